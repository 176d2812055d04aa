// norr-get [options] LINK [OUTPUT]
// Downloads LINK (a URL or a multi-source link) to OUTPUT, resuming from OUTPUT.P2P, from
// its mirrors and, given a torrent, from the swarm as well.
// Exit code 0 only when the file is complete and verified; see exit_codes.h for the rest.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_arguments.h"
#include "digest/file_md5.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "engine.h"
#include "engine_link.h"
#include "exit_codes.h"
#include "output_path.h"
#include "platform.h"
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

std::atomic<int> g_signal{0};

void OnSignal(int signal) { g_signal = signal; }

int SignalExitCode(int signal) { return signal == SIGTERM ? kExitTerminated : kExitInterrupted; }

void SetU32(Engine& engine, int code, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  engine.SetOption(code, b, 4);
}

void SetText(Engine& engine, int code, const std::string& utf8) {
  const std::u16string text = Utf16FromUtf8(utf8);
  engine.SetOption(code, text.data(), text.size() * 2);
}

static_assert(kConnectionsByDefault == kDefaultConnections && kMostConnections == kMaxConnections,
              "the usage text states the engine's limits");

int EngineOption(Setting setting) {
  switch (setting) {
    case Setting::StallTimeoutMs: return kOptionStallTimeoutMs;
    case Setting::BackoffBaseMs: return kOptionBackoffBaseMs;
    case Setting::MaxFailures: return kOptionMaxFailures;
    case Setting::SwarmUploadLimit: return kOptionSwarmUploadLimit;
    case Setting::RateLimit: return kOptionRateLimit;
    case Setting::SwarmDiscovery: return kOptionSwarmDiscovery;
    case Setting::SwarmPortMapping: return kOptionSwarmPortMapping;
    case Setting::SwarmLocalPeers: return kOptionSwarmLocalPeers;
    case Setting::SeedUrl: return kOptionSeedUrl;
    case Setting::SwarmListen: return kOptionSwarmListen;
    case Setting::SwarmPeer: return kOptionSwarmPeer;
    case Setting::LogDirectory: return kOptionLogDirectory;
    case Setting::Proxy: return kOptionProxy;
    case Setting::CaFile: return kOptionCaFile;
    case Setting::DhtBootstrap: return kOptionDhtBootstrap;
  }
  return 0;
}

// ---- where the file goes ------------------------------------------------------------

bool PartialDownloadExists(const std::string& output) {
  return PathExists(PathFromUtf8(output + ".P2P")) &&
         PathExists(PathFromUtf8(output + ".P2P.map"));
}

// The -d directory, created when missing (with its parents); kExitOk when it is there.
int MakeDirectory(const std::string& directory) {
  const PathString path = PathFromUtf8(directory);
  if (directory.empty() || DirectoryExists(path)) return kExitOk;
  if (PathExists(path)) {
    std::fprintf(stderr, "norr-get: %s: not a directory\n", directory.c_str());
    return kExitUsage;
  }
  if (CreateDirectories(path)) return kExitOk;
  std::fprintf(stderr, "norr-get: %s: cannot create the directory: %s\n", directory.c_str(),
               LastSystemError().c_str());
  return kExitLocalFailure;
}

// The path to save to, or an empty string after telling why nothing may be saved (and with
// which exit code).
std::string ChooseOutput(const Arguments& arguments, int* refused) {
  *refused = kExitUsage;
  std::string name = arguments.output, why;
  if (name.empty() && !NameFromLink(arguments.link, &name, &why)) {
    std::fprintf(stderr, "norr-get: %s: %s; name the file with -o FILE\n",
                 EscapeUrl(arguments.link).c_str(), why.c_str());
    return {};
  }
  *refused = MakeDirectory(arguments.directory);
  if (*refused != kExitOk) return {};
  *refused = kExitUsage;
  const std::string output = OutputPath(arguments.directory, name);
  const PathString path = PathFromUtf8(output);
  if (DirectoryExists(path)) {
    std::fprintf(stderr, "norr-get: %s is a directory; save into it with -d\n", output.c_str());
    return {};
  }
  // The engine replaces the file only once the new one is complete, so --overwrite needs
  // nothing more here.
  if (PathExists(path) && !arguments.overwrite && !PartialDownloadExists(output)) {
    std::fprintf(stderr, "norr-get: %s already exists; --overwrite replaces it\n",
                 output.c_str());
    return {};
  }
  return output;
}

// ---- the file's own checksum --------------------------------------------------------

// The file's digest in lowercase hex; empty when it cannot be read or a signal came.
template <class Hash>
std::string FileDigest(const std::string& output) {
  auto file = File::Open(PathFromUtf8(output), File::Mode::ReadOnly);
  if (!file) return {};
  Hash hash;
  std::vector<uint8_t> block(1 << 20);
  for (uint64_t at = 0;;) {
    if (g_signal) return {};
    const long long n = file->ReadAt(at, block.data(), block.size());
    if (n < 0) return {};
    if (n == 0) break;
    hash.Update(block.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  uint8_t digest[Hash::kDigestSize];
  hash.Final(digest);
  return norr::HexDigest(digest, Hash::kDigestSize);
}

int CheckChecksum(const Arguments& arguments, const std::string& output) {
  const bool md5 = arguments.checksum == Checksum::Md5;
  const char* algorithm = md5 ? "md5" : "sha-256";
  const std::string actual =
      md5 ? FileDigest<norr::CMd5>(output) : FileDigest<norr::CSha256>(output);
  if (g_signal) {
    std::fprintf(stderr, "norr-get: interrupted while checking %s; it is complete but unchecked\n",
                 output.c_str());
    return SignalExitCode(g_signal);
  }
  if (actual.empty()) {
    std::fprintf(stderr, "norr-get: %s: cannot be read to check its %s\n", output.c_str(),
                 algorithm);
    return kExitLocalFailure;
  }
  if (actual == arguments.checksumHex) return kExitOk;
  std::fprintf(stderr,
               "norr-get: %s: %s mismatch\n"
               "norr-get:   expected %s\n"
               "norr-get:   actual   %s\n"
               "norr-get: the file is left in place; do not trust it\n",
               output.c_str(), algorithm, arguments.checksumHex.c_str(), actual.c_str());
  return kExitChecksum;
}

// ---- progress and errors while it runs ------------------------------------------------

// Progress on standard output: redrawn in place on a terminal, elsewhere a plain line now
// and then and one at the end; nothing at all when quiet.
class ProgressOutput {
 public:
  explicit ProgressOutput(bool quiet)
      : m_quiet(quiet), m_terminal(isatty(fileno(stdout)) != 0) {}

  void Show(const TaskStatus& s, bool now) {
    if (m_quiet) return;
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
    if (m_quiet) return;
    if (m_terminal)
      Redraw(FormatFinishedBar(s.totalSize, s.received, elapsedMs, kBarWidth));
    else
      Line(FormatFinishedPlain(s.totalSize, s.received, elapsedMs));
    EndLine();
  }
  void Say(const std::string& text) {
    if (m_quiet) return;
    EndLine();
    Line(text);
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

  const bool m_quiet;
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
      return kExitSourcesFailed;
    case kStateLocalFailure:
      std::fprintf(stderr, "norr-get: %s: %s\n", output.c_str(),
                   report.failure.empty() ? "cannot be written" : report.failure.c_str());
      return kExitLocalFailure;
    default:
      return kExitInternal;
  }
}

// The swarm side's TLS library takes the roots it trusts from OpenSSL's defaults, which this
// variable names; on Windows it reads the system's root store instead.
void TrustForSwarmSide(const std::string& caFile) {
#ifndef _WIN32
  setenv("SSL_CERT_FILE", caFile.c_str(), 1);
#endif
}

void ConfigureEngine(Engine& engine, const Arguments& arguments) {
  SetU32(engine, kOptionConnections, arguments.connections);
  SetU32(engine, kOptionSeedFilesAllowed, 1);
  if (arguments.seed) {  // asked for: no bound but the interrupt
    SetU32(engine, kOptionSeedSeconds, 0);
    SetU32(engine, kOptionSeedRatioPercent, 0);
  }
  for (auto& [setting, value] : arguments.options) SetU32(engine, EngineOption(setting), value);
  for (auto& [setting, text] : arguments.texts) {
    SetText(engine, EngineOption(setting), text);
    if (setting == Setting::CaFile) TrustForSwarmSide(text);
  }
}

// Polls the task until it ends or a signal comes; kExitOk once the file is complete.
int Follow(Engine& engine, int id, const std::string& output, ProgressOutput& progress,
           TaskStatus* status) {
  SourceErrors errors;
  TaskReport report;
  for (;;) {
    std::this_thread::sleep_for(kPollInterval);
    engine.QueryTask(id, status);
    engine.QueryReport(id, &report);
    errors.Tell(report, progress);
    if (status->state != kStateRunning) break;
    if (g_signal) {
      progress.Show(*status, true);
      progress.EndLine();
      std::fprintf(stderr, "norr-get: interrupted; run again to resume\n");
      return SignalExitCode(g_signal);  // the engine's destructor keeps the progress
    }
    progress.Show(*status, false);
  }
  if (status->state == kStateFinished) return kExitOk;
  progress.Show(*status, true);
  progress.EndLine();
  return ReportFailure(*status, report, output);
}

void Seed(ProgressOutput& progress) {
  progress.Say("seeding; interrupt to stop");
  while (!g_signal) std::this_thread::sleep_for(kPollInterval);
}

int Run(const std::vector<std::string>& args) {
  Arguments arguments;
  const std::string usageError = ParseArguments(args, &arguments);
  if (!usageError.empty()) {
    // One line, as curl does: the whole help would push the reason off the screen.
    std::fprintf(stderr, "norr-get: %s (see norr-get --help)\n", usageError.c_str());
    return kExitUsage;
  }
  if (arguments.help || arguments.version) {
    std::fputs(arguments.help ? kUsage : kVersion, stdout);
    return kExitOk;
  }
  const std::string why = WhyLinkUnusable(arguments.link);
  if (!why.empty()) {
    std::fprintf(stderr, "norr-get: %s: %s\n", arguments.link.c_str(), why.c_str());
    return kExitUsage;
  }
  int refused = kExitUsage;
  const std::string output = ChooseOutput(arguments, &refused);
  if (output.empty()) return refused;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  ProgressOutput progress(arguments.quiet);
  if (arguments.output.empty()) progress.Say("saving to " + output);
  Engine engine;
  ConfigureEngine(engine, arguments);
  const int id = engine.CreateTask(arguments.link, PathFromUtf8(output));
  if (!id || !engine.StartTask(id)) {
    std::fprintf(stderr, "norr-get: cannot start the download engine\n");
    return kExitInternal;
  }
  const auto began = Clock::now();
  TaskStatus status;
  const int code = Follow(engine, id, output, progress, &status);
  if (code != kExitOk) return code;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  progress.Finished(status, static_cast<uint64_t>(elapsed.count()));
  if (arguments.checksum != Checksum::None) {
    const int checked = CheckChecksum(arguments, output);
    if (checked != kExitOk) return checked;
  }
  // Interrupting the seeding is how it is meant to end: the download itself succeeded.
  if (arguments.seed) Seed(progress);
  return kExitOk;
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
