#include "progress_line.h"

#include <cstdio>

namespace norr::p2sp {

std::string FormatRate(uint64_t bps) {
  char buf[32];
  if (bps >= 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MiB/s", double(bps) / (1024.0 * 1024.0));
  else
    std::snprintf(buf, sizeof buf, "%.1f KiB/s", double(bps) / 1024.0);
  return buf;
}

std::string FormatRemaining(uint64_t done, uint64_t total, uint64_t speed) {
  if (!total || !speed || done >= total) return "--:--";
  uint64_t s = (total - done) / speed;
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", (unsigned long long)(s / 3600),
                  (unsigned long long)(s / 60 % 60), (unsigned long long)(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%llu:%02llu", (unsigned long long)(s / 60),
                  (unsigned long long)(s % 60));
  return buf;
}

static double Percent(uint64_t done, uint64_t total) {
  return total ? 100.0 * double(done) / double(total) : 0.0;
}

std::string FormatProgressBar(uint64_t done, uint64_t total, uint64_t speed, int width) {
  int filled = total ? static_cast<int>(double(width) * double(done) / double(total)) : 0;
  if (filled > width) filled = width;
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
  char buf[128];
  std::snprintf(buf, sizeof buf, " %5.1f%%  %s  ETA %s", Percent(done, total),
                FormatRate(speed).c_str(), FormatRemaining(done, total, speed).c_str());
  return bar + buf;
}

std::string FormatProgressPlain(uint64_t done, uint64_t total, uint64_t speed) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.1f%% %llu/%llu bytes %s ETA %s", Percent(done, total),
                (unsigned long long)done, (unsigned long long)total, FormatRate(speed).c_str(),
                FormatRemaining(done, total, speed).c_str());
  return buf;
}

}  // namespace norr::p2sp
