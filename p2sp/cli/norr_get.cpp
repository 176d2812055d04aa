// norr-get [options] LINK OUTPUT
// Downloads LINK (a URL or a multi-source link) to OUTPUT, resuming from OUTPUT.P2P, from
// its mirrors and, given a torrent, from the swarm as well.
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
#include "engine_link.h"
#include "progress_line.h"
#include "source_error.h"
#include "task_report.h"
#include "task_status.h"
#include "utf.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace norr::p2sp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kTerminalInterval = std::chrono::milliseconds(200);
// Logs and pipes keep every line: one every few seconds is plenty to follow a download.
constexpr auto kPlainInterval = std::chrono::seconds(5);
constexpr int kBarWidth = 30;

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted = true; }

int Usage() {
  std::fprintf(stderr,
               "usage: norr-get [-n CONNECTIONS] [--stall-ms MS] [--backoff-ms MS]\n"
               "                [--max-failures N] [--torrent URL|FILE] [--seed]\n"
               "                [--listen ADDR:PORT] [--peer HOST:PORT]... [--no-discovery]\n"
               "                [--upload-limit KIB] [--log DIR] LINK OUTPUT\n");
  return 2;
}

void SetU32(Engine& engine, int code, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  engine.SetOption(code, b, 4);
}

void SetText(Engine& engine, int code, const std::string& utf8) {
  const std::u16string text = Utf16FromUtf8(utf8);
  engine.SetOption(code, text.data(), text.size() * 2);
}

bool ParseCount(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end || v > 0xffffffffUL) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

struct Arguments {
  uint32_t connections = kDefaultConnections;
  std::vector<std::pair<int, uint32_t>> options;
  std::vector<std::pair<int, std::string>> texts;
  bool seed = false;  // keep uploading after the download, until interrupted
  std::string link;
  std::string output;
};

// False on a command line that does not fit the usage.
bool ParseArguments(const std::vector<std::string>& args, Arguments* out) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](uint32_t* v) { return i + 1 < args.size() && ParseCount(args[++i], v); };
    uint32_t v;
    if (a == "-n") {
      if (!value(&out->connections) || out->connections < 1 ||
          out->connections > kMaxConnections)
        return false;
    } else if (a == "--stall-ms" || a == "--backoff-ms" || a == "--max-failures") {
      if (!value(&v)) return false;
      int code = a == "--stall-ms"     ? kOptionStallTimeoutMs
                 : a == "--backoff-ms" ? kOptionBackoffBaseMs
                                       : kOptionMaxFailures;
      out->options.emplace_back(code, v);
    } else if (a == "--torrent" || a == "--listen" || a == "--peer" || a == "--log") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return false;
      int code = a == "--torrent"  ? kOptionSeedUrl
                 : a == "--listen" ? kOptionSwarmListen
                 : a == "--peer"   ? kOptionSwarmPeer
                                   : kOptionLogDirectory;
      out->texts.emplace_back(code, args[++i]);
    } else if (a == "--upload-limit") {
      if (!value(&v) || v > 0x1fffff) return false;
      out->options.emplace_back(kOptionSwarmUploadLimit, v * 1024);
    } else if (a == "--no-discovery") {
      out->options.emplace_back(kOptionSwarmDiscovery, 0);
    } else if (a == "--seed") {
      out->seed = true;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return false;
  out->link = positional[0];
  out->output = positional[1];
  return true;
}

// Progress on standard output: redrawn in place on a terminal, elsewhere a plain line now
// and then and one at the end.
class ProgressOutput {
 public:
  ProgressOutput() : m_terminal(isatty(fileno(stdout)) != 0) {}

  void Show(const TaskStatus& s, bool now) {
    const auto time = Clock::now();
    // A terminal shows the bar at once; a log gets its first line after an interval, so a
    // short download or a quick failure writes just the line at the end.
    if (!now && (m_shown || !m_terminal) &&
        time - m_last < (m_terminal ? kTerminalInterval : kPlainInterval))
      return;
    m_shown = true;
    m_last = time;
    if (m_terminal)
      Redraw(FormatProgressBar(s.downloaded, s.totalSize, s.serverSpeed + s.peerSpeed, kBarWidth));
    else
      Line(FormatProgressPlain(s.downloaded, s.totalSize, s.serverSpeed + s.peerSpeed));
  }
  void Finished(const TaskStatus& s, uint64_t elapsedMs) {
    if (m_terminal)
      Redraw(FormatFinishedBar(s.totalSize, s.received, elapsedMs, kBarWidth));
    else
      Line(FormatFinishedPlain(s.totalSize, s.received, elapsedMs));
    EndLine();
  }
  // Ends a line drawn in place, so that what follows starts on a line of its own.
  void EndLine() {
    if (!m_midLine) return;
    std::printf("\n");
    std::fflush(stdout);
    m_midLine = false;
  }

 private:
  void Redraw(const std::string& line) {
    std::printf("\r%s ", line.c_str());
    std::fflush(stdout);
    m_midLine = true;
  }
  void Line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  const bool m_terminal;
  bool m_shown = false;
  bool m_midLine = false;
  Clock::time_point m_last = Clock::now();
};

std::vector<std::string> SourceUrls(const TaskReport& report) {
  std::vector<std::string> urls;
  for (const SourceReport& source : report.sources) urls.push_back(source.url);
  return urls;
}

// Tells on standard error each new error of a source, and whether and when it is tried again.
class SourceErrors {
 public:
  void Tell(const TaskReport& report, ProgressOutput& progress) {
    m_told.resize(report.sources.size(), 0);
    const std::vector<std::string> urls = SourceUrls(report);
    const uint64_t now = NowMs();
    for (size_t i = 0; i < report.sources.size(); ++i) {
      const SourceReport& source = report.sources[i];
      if (source.errors == m_told[i] || source.lastError.empty()) continue;
      m_told[i] = source.errors;
      const uint64_t retryIn = source.retryAtMs > now ? source.retryAtMs - now : 0;
      progress.EndLine();
      std::fprintf(stderr, "norr-get: %s\n",
                   FormatSourceEvent(SourceLabel(source.url, urls), source.lastError, retryIn,
                                     source.givenUp)
                       .c_str());
    }
  }

 private:
  std::vector<uint32_t> m_told;  // per source, the error count last told
};

int ReportFailure(const TaskStatus& status, const TaskReport& report, const std::string& output) {
  const std::vector<std::string> urls = SourceUrls(report);
  switch (status.state) {
    case kStateSourcesFailed:
      std::fprintf(stderr, "norr-get: download failed: %s\n",
                   report.failure.empty() ? "every source failed" : report.failure.c_str());
      for (const SourceReport& source : report.sources) {
        if (source.lastError.empty()) continue;
        std::fprintf(stderr, "norr-get:   %s: %s\n", SourceLabel(source.url, urls).c_str(),
                     source.lastError.c_str());
      }
      return 3;
    case kStateLocalFailure:
      std::fprintf(stderr, "norr-get: %s: %s\n", output.c_str(),
                   report.failure.empty() ? "cannot be written" : report.failure.c_str());
      return 4;
    default:
      return 1;
  }
}

int Run(const std::vector<std::string>& args) {
  Arguments arguments;
  if (!ParseArguments(args, &arguments)) return Usage();
  const std::string why = WhyLinkUnusable(arguments.link);
  if (!why.empty()) {
    std::fprintf(stderr, "norr-get: %s: %s\n", arguments.link.c_str(), why.c_str());
    return 2;
  }

  Engine engine;
  SetU32(engine, kOptionConnections, arguments.connections);
  SetU32(engine, kOptionSeedFilesAllowed, 1);
  for (auto& [code, value] : arguments.options) SetU32(engine, code, value);
  for (auto& [code, text] : arguments.texts) SetText(engine, code, text);
  int id = engine.CreateTask(arguments.link, PathFromUtf8(arguments.output));
  if (!id || !engine.StartTask(id)) {
    std::fprintf(stderr, "norr-get: cannot start the download engine\n");
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const auto began = Clock::now();
  ProgressOutput progress;
  SourceErrors errors;
  TaskStatus status;
  TaskReport report;
  for (;;) {
    std::this_thread::sleep_for(kPollInterval);
    engine.QueryTask(id, &status);
    engine.QueryReport(id, &report);
    errors.Tell(report, progress);
    if (status.state != kStateRunning) break;
    if (g_interrupted) {
      progress.Show(status, true);
      progress.EndLine();
      std::fprintf(stderr, "norr-get: interrupted; run again to resume\n");
      return 130;  // the engine's destructor keeps the progress
    }
    progress.Show(status, false);
  }
  if (status.state == kStateFinished) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    progress.Finished(status, static_cast<uint64_t>(elapsed.count()));
    if (arguments.seed) {
      std::printf("seeding; interrupt to stop\n");
      std::fflush(stdout);
      while (!g_interrupted) std::this_thread::sleep_for(kPollInterval);
    }
    return 0;
  }
  progress.Show(status, true);
  progress.EndLine();
  return ReportFailure(status, report, arguments.output);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(Utf8FromUtf16(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i])));
  return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
