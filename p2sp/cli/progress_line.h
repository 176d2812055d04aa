#pragma once
#include <cstdint>
#include <string>

namespace norr::p2sp {

// "[#####.....]  45.2%  3.1 MiB/s  ETA 0:12" for a terminal line.
std::string FormatProgressBar(uint64_t done, uint64_t total, uint64_t speed, int width);
// "45.2% 1234/5678 bytes 3.1 MiB/s ETA 0:12" for logs and pipes.
std::string FormatProgressPlain(uint64_t done, uint64_t total, uint64_t speed);
std::string FormatRate(uint64_t bytesPerSecond);
std::string FormatRemaining(uint64_t done, uint64_t total, uint64_t speed);

}  // namespace norr::p2sp
