/*
 * Runs a child with empty standard input and both output streams on one pipe, reads that pipe to
 * its end, then collects the exit status. Pipe and SpawnActions release their resources in their
 * destructors, so the early returns need no cleanup.
 */
#include "tools/publish/command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace norr::publish {

namespace {

class Pipe {
 public:
  Pipe() {
    if (::pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
  }
  ~Pipe() {
    CloseWriteEnd();
    if (m_fds[0] >= 0) ::close(m_fds[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return m_fds[0] >= 0; }
  int readEnd() const { return m_fds[0]; }
  int writeEnd() const { return m_fds[1]; }
  // The -1 makes a second call harmless: the destructor calls this again, and by then the number
  // could belong to another descriptor.
  void CloseWriteEnd() {
    if (m_fds[1] >= 0) ::close(m_fds[1]);
    m_fds[1] = -1;
  }

 private:
  int m_fds[2];
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  if (argv.empty()) {
    result.error = "no program named";
    return result;
  }
  Pipe pipe;
  if (!pipe.ok()) {
    result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not inherit close-on-exec, so 1 and 2 survive in the child while
  // the pipe's own descriptors close.
  posix_spawn_file_actions_adddup2(actions.get(), pipe.writeEnd(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), pipe.writeEnd(), 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  // While the parent held a write end, ReadAll would never see end of file.
  pipe.CloseWriteEnd();
  if (spawned != 0) {
    result.error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  result.started = true;
  // Read before waiting: a child that fills the pipe blocks until someone reads, and would never
  // exit.
  result.output = ReadAll(pipe.readEnd());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal keeps exitStatus at -1.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

}  // namespace norr::publish
