// norr-get [-n CONNECTIONS] [--stall-ms MS] [--backoff-ms MS] [--max-failures N] LINK OUTPUT
// Downloads LINK (a URL or a multi-source link) to OUTPUT, resuming from OUTPUT.P2P.
// Exit code 0 only when the file is complete and verified.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "progress_line.h"
#include "task_status.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace norr::p2sp;

namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted = true; }

int Usage() {
  std::fprintf(stderr,
               "usage: norr-get [-n CONNECTIONS] [--stall-ms MS] [--backoff-ms MS]\n"
               "                [--max-failures N] LINK OUTPUT\n");
  return 2;
}

void SetU32(Engine& engine, int code, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  engine.SetOption(code, b, 4);
}

bool ParseCount(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end || v > 0xffffffffUL) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int Run(const std::vector<std::string>& args) {
  uint32_t connections = kDefaultConnections;
  std::vector<std::pair<int, uint32_t>> options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](uint32_t* out) { return i + 1 < args.size() && ParseCount(args[++i], out); };
    uint32_t v;
    if (a == "-n") {
      if (!value(&connections) || connections < 1 || connections > kMaxConnections) return Usage();
    } else if (a == "--stall-ms") {
      if (!value(&v)) return Usage();
      options.emplace_back(kOptionStallTimeoutMs, v);
    } else if (a == "--backoff-ms") {
      if (!value(&v)) return Usage();
      options.emplace_back(kOptionBackoffBaseMs, v);
    } else if (a == "--max-failures") {
      if (!value(&v)) return Usage();
      options.emplace_back(kOptionMaxFailures, v);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Usage();

  Engine engine;
  SetU32(engine, kOptionConnections, connections);
  for (auto& [code, value] : options) SetU32(engine, code, value);
  int id = engine.CreateTask(positional[0], PathFromUtf8(positional[1]));
  if (!id || !engine.StartTask(id)) {
    std::fprintf(stderr, "norr-get: cannot start the download\n");
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  bool terminal = isatty(fileno(stdout));
  auto lastPlain = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  TaskStatus status;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine.QueryTask(id, &status);
    auto now = std::chrono::steady_clock::now();
    bool ended = status.state != kStateRunning;
    if (terminal) {
      if (now - lastPlain >= std::chrono::milliseconds(200) || ended) {
        lastPlain = now;
        std::printf("\r%s ", FormatProgressBar(status.downloaded, status.totalSize,
                                               status.serverSpeed, 30).c_str());
        std::fflush(stdout);
      }
    } else if (now - lastPlain >= std::chrono::seconds(1) || status.state != kStateRunning) {
      std::printf("%s\n", FormatProgressPlain(status.downloaded, status.totalSize,
                                               status.serverSpeed).c_str());
      std::fflush(stdout);
      lastPlain = now;
    }
    if (status.state != kStateRunning) break;
    if (g_interrupted) {
      if (terminal) std::printf("\n");
      std::fprintf(stderr, "norr-get: interrupted; run again to resume\n");
      return 130;  // the engine's destructor keeps the progress
    }
  }
  if (terminal) std::printf("\n");
  switch (status.state) {
    case kStateFinished:
      return 0;
    case kStateSourcesFailed:
      std::fprintf(stderr, "norr-get: every source failed\n");
      return 3;
    case kStateLocalFailure:
      std::fprintf(stderr, "norr-get: cannot write the file, or its MD5 does not match\n");
      return 4;
    default:
      return 1;
  }
}

}  // namespace

#ifdef _WIN32
#include "utf.h"
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(Utf8FromUtf16(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i])));
  return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
