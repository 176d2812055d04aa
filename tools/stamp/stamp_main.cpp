// norr-stamp: writes a build identity into the version block of a built program.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/stamp/stamp_file.h"

namespace {

// Exit status 2 marks a wrong command line; failures while handling the file return 1.
int Usage() {
  std::fprintf(stderr,
               "usage: norr-stamp PROGRAM.exe '{GUID}_GAME_CHANNEL'   write the identity\n"
               "       norr-stamp --print PROGRAM.exe                 show the identity, then\n"
               "                                                      the trusted publisher\n"
               "       norr-stamp --clear PROGRAM.exe                 remove the identity\n"
               "At most 128 characters.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (argc == 3 && std::strcmp(argv[1], "--print") == 0) {
    std::string text, publisher;
    if (!norr::stamp::PrintStamp(argv[2], &text, &error, &publisher)) {
      std::fprintf(stderr, "norr-stamp: %s\n", error.c_str());
      return 1;
    }
    // The identity stays the first line: scripts read it alone.
    std::printf("%s\ntrusted publisher: %s\n", text.c_str(), publisher.empty() ? "none" : publisher.c_str());
    return 0;
  }
  // With --clear the path moves to the second argument; otherwise it is the first, followed by the
  // text.
  const bool clear = argc == 3 && std::strcmp(argv[1], "--clear") == 0;
  // The count is tested first, so argv[1] is not read when it is missing. Another leading dash
  // counts as a mistyped option, not a file name; a program called -a.exe can be given as
  // ./-a.exe.
  if (argc != 3 || (argv[1][0] == '-' && !clear)) return Usage();
  const char* path = clear ? argv[2] : argv[1];
  const char* text = clear ? "" : argv[2];
  // Writing and clearing share this call, so both get the same checks and file replacement.
  if (!norr::stamp::StampFile(path, text, &error)) {
    std::fprintf(stderr, "norr-stamp: %s (file left unchanged)\n", error.c_str());
    return 1;
  }
  return 0;
}
