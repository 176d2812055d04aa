#pragma once
// The lines norr-get prints: progress on a terminal and in logs, the result, source errors.
#include <cstdint>
#include <string>

namespace norr::p2sp {

// "[#####.....]  45.2%  3.1 MiB/s  ETA 0:12" for a terminal line.
std::string FormatProgressBar(uint64_t done, uint64_t total, uint64_t speed, int width);
// "45.2% 1234/5678 bytes 3.1 MiB/s ETA 0:12" for logs and pipes.
std::string FormatProgressPlain(uint64_t done, uint64_t total, uint64_t speed);
// After success, the time taken and the average speed in place of the speed and the ETA:
// "[##########] 100.0%  3.1 MiB/s average  in 12.0 s" and
// "100.0% 5678/5678 bytes in 12.0 s, 3.1 MiB/s average".
std::string FormatFinishedBar(uint64_t total, uint64_t received, uint64_t elapsedMs, int width);
std::string FormatFinishedPlain(uint64_t total, uint64_t received, uint64_t elapsedMs);
std::string FormatRate(uint64_t bytesPerSecond);
std::string FormatRemaining(uint64_t done, uint64_t total, uint64_t speed);
// "4.2 s" under a minute, else "3:05" or "1:02:03".
std::string FormatDuration(uint64_t ms);
// "host:1: connection refused; retrying in 2.0 s" (or "; giving up on this source").
std::string FormatSourceEvent(const std::string& source, const std::string& error,
                              uint64_t retryInMs, bool givenUp);

}  // namespace norr::p2sp
