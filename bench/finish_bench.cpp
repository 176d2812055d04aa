// One download through the engine: the time from its last byte to the finished, checked file,
// and how much of the file the front hasher had read by that last byte (bench/finish.sh).
//   finish_bench URL SIZE MD5 OUTPUT
// Prints: download_ms finish_ms hashed_at_last_byte state digest_flags
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine.h"

using namespace norr::p2sp;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: finish_bench URL SIZE MD5 OUTPUT\n");
    return 2;
  }
  const std::string link = std::string("pdown://b2=") + argv[2] + "|" + argv[1] + "|h1=" + argv[3];
  Engine engine;
  const int id = engine.CreateTask(link, PathFromUtf8(argv[4]));
  if (!id || !engine.StartTask(id)) return 1;
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  Clock::time_point lastByte{};
  uint64_t hashedAtLastByte = 0;
  TaskStatus s;
  for (;;) {
    engine.QueryTask(id, &s);
    if (lastByte == Clock::time_point{} && s.totalSize && s.downloaded == s.totalSize) {
      lastByte = Clock::now();
      hashedAtLastByte = s.frontHashed;
    }
    if (s.state != kStateRunning) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto end = Clock::now();
  if (lastByte == Clock::time_point{}) lastByte = end;
  const auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf("%lld %lld %llu %d %d\n", ms(lastByte - began), ms(end - lastByte),
              static_cast<unsigned long long>(hashedAtLastByte), s.state, s.digestFlags);
  return s.state == kStateFinished ? 0 : 1;
}
