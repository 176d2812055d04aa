#pragma once
// Runs a program to its end and collects what it printed (standard output and error
// together). The one place norr-publish starts other programs.
#include <functional>
#include <string>
#include <vector>

namespace norr::publish {

struct CommandResult {
  bool started = false;  // false: the program could not be started (`error` says why)
  int exitStatus = -1;   // -1 when it did not exit normally
  std::string output;
  std::string error;
};

using CommandRunner = std::function<CommandResult(const std::vector<std::string>& argv)>;

// argv[0] is looked up in PATH.
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace norr::publish
