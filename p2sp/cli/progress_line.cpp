/*
 * Formats numbers into the text for progress, results and source errors. The public functions
 * build whole lines from small helpers for percentage, bar, rate and time, and hand back strings
 * without printing or keeping state. Sizes are in bytes, speeds in bytes per second and elapsed
 * times in milliseconds, while Clock takes whole seconds.
 */
#include "progress_line.h"

#include <cstdio>

namespace norr::p2sp {

// KiB is the smallest unit, so 512 gives "0.5 KiB/s"; MiB starts at 1,048,576.
std::string FormatRate(uint64_t bps) {
  char buf[32];
  if (bps >= 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MiB/s", double(bps) / (1024.0 * 1024.0));
  else
    std::snprintf(buf, sizeof buf, "%.1f KiB/s", double(bps) / 1024.0);
  return buf;
}

// "3:05" or "1:02:03".
static std::string Clock(uint64_t s) {
  char buf[32];
  // 3723 seconds split into 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, giving "1:02:03".
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", (unsigned long long)(s / 3600),
                  (unsigned long long)(s / 60 % 60), (unsigned long long)(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%llu:%02llu", (unsigned long long)(s / 60),
                  (unsigned long long)(s % 60));
  return buf;
}

std::string FormatRemaining(uint64_t done, uint64_t total, uint64_t speed) {
  // Besides the unknown cases, this keeps the division from a zero speed and the unsigned
  // subtraction from wrapping when done exceeds total.
  if (!total || !speed || done >= total) return "--:--";
  return Clock((total - done) / speed);
}

static double Percent(uint64_t done, uint64_t total) {
  return total ? 100.0 * double(done) / double(total) : 0.0;
}

static std::string Bar(uint64_t done, uint64_t total, int width) {
  // Rounds down: 45 of 100 at width 30 is 13.5, so 13 marks. The cap below keeps width - filled
  // from going negative, which would ask for a huge string.
  int filled = total ? static_cast<int>(double(width) * double(done) / double(total)) : 0;
  if (filled > width) filled = width;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

static uint64_t AverageRate(uint64_t bytes, uint64_t elapsedMs) {
  // An elapsed time of 0 counts as 1 ms to avoid dividing by zero; 3,000,000 bytes in 1500 ms give
  // 2,000,000 per second.
  return bytes * 1000 / (elapsedMs ? elapsedMs : 1);
}

std::string FormatProgressBar(uint64_t done, uint64_t total, uint64_t speed, int width) {
  std::string bar = Bar(done, total, width);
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

std::string FormatFinishedBar(uint64_t total, uint64_t received, uint64_t elapsedMs, int width) {
  // Passing total as done fills the bar, while the average is worked out from received, which can
  // differ from total.
  return Bar(total, total, width) + " 100.0%  " + FormatRate(AverageRate(received, elapsedMs)) +
         " average  in " + FormatDuration(elapsedMs);
}

std::string FormatFinishedPlain(uint64_t total, uint64_t received, uint64_t elapsedMs) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "100.0%% %llu/%llu bytes in ", (unsigned long long)total,
                (unsigned long long)total);
  return buf + FormatDuration(elapsedMs) + ", " + FormatRate(AverageRate(received, elapsedMs)) +
         " average";
}

std::string FormatDuration(uint64_t ms) {
  // From one minute up the fraction is dropped: 60,900 ms becomes "1:00".
  if (ms >= 60000) return Clock(ms / 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", double(ms) / 1000.0);
  return buf;
}

std::string FormatSourceEvent(const std::string& source, const std::string& error,
                              uint64_t retryInMs, bool givenUp) {
  std::string line = source + ": " + error;
  // Giving up takes precedence over whatever retry delay was passed in.
  if (givenUp) return line + "; giving up on this source";
  if (!retryInMs) return line + "; retrying";
  return line + "; retrying in " + FormatDuration(retryInMs);
}

}  // namespace norr::p2sp
