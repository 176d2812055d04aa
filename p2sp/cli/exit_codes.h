#pragma once
// norr-get's exit codes; the README's norr-get section lists them for scripts.

namespace norr::p2sp {

enum ExitCode : int {
  kExitOk = 0,
  kExitInternal = 1,        // the engine could not start
  kExitUsage = 2,           // bad command line, unusable link, output refused
  kExitSourcesFailed = 3,
  kExitLocalFailure = 4,    // the file could not be written or read back
  kExitChecksum = 5,
  kExitInterrupted = 130,   // SIGINT: 128 + 2, as shells report it
  kExitTerminated = 143,    // SIGTERM: 128 + 15
};

}  // namespace norr::p2sp
