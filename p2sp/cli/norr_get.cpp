// norr-get [options] LINK [OUTPUT]
// Downloads LINK (a URL or a multi-source link) to OUTPUT, resuming from OUTPUT.P2P, from
// its mirrors and, given a torrent, from the swarm as well.
// Exit code 0 only when the file is complete and verified; see exit_codes.h for the rest.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "download/file_md5.h"
#include "download/md5.h"
#include "download/sha256.h"
#include "engine.h"
#include "engine_link.h"
#include "exit_codes.h"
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
constexpr uint64_t kMaxRate = 4ULL << 30;  // bytes per second
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

const char kVersion[] = "norr-get 1.0\n";

const char kUsage[] =
    "usage: norr-get [options] LINK [OUTPUT]\n"
    "Downloads LINK, an http:// or https:// URL or a pdown:// link of mirrors, to OUTPUT;\n"
    "without OUTPUT, to the file the URL names, in the current directory. An interrupted\n"
    "download resumes from OUTPUT.P2P when run again.\n"
    "\n"
    "  -o, --output FILE        save to FILE (instead of OUTPUT)\n"
    "  -d, --directory DIR      save in DIR\n"
    "      --overwrite          replace an existing OUTPUT once the download is complete\n"
    "      --checksum ALGO=HEX  check the file afterwards; ALGO is md5 or sha-256\n"
    "  -q, --quiet              no progress output; errors still go to standard error\n"
    "      --limit-rate RATE    at most RATE bytes per second in all; a k or m suffix\n"
    "                           means KiB or MiB (up to 4 GiB/s)\n"
    "      --proxy URL          use this proxy; \"direct\" for none (default: the system's,\n"
    "                           from http_proxy, https_proxy and no_proxy elsewhere than\n"
    "                           Windows)\n"
    "      --ca-certificate FILE\n"
    "                           check https servers against the PEM certificates in\n"
    "                           FILE instead of the system's\n"
    "  -n CONNECTIONS           connections at once, 1 to 16 (default 8)\n"
    "      --stall-ms MS        move a connection that got nothing for MS elsewhere\n"
    "      --backoff-ms MS      first wait before a failed source is tried again\n"
    "      --max-failures N     give up on a source after N failures in a row\n"
    "      --torrent URL|FILE   also download from the swarm of this torrent or magnet link\n"
    "      --seed               keep uploading after the download, until interrupted\n"
    "      --listen ADDR:PORT   where the swarm listens\n"
    "      --peer HOST:PORT     a swarm peer to connect to (repeatable)\n"
    "      --no-discovery       no DHT, local discovery, UPnP or NAT-PMP\n"
    "      --upload-limit KIB   swarm upload limit in KiB per second\n"
    "      --log DIR            write the engine's log in DIR\n"
    "  -h, --help               show this help\n"
    "      --version            show the version\n"
    "  --                       ends the options\n"
    "\n"
    "Exit codes: 0 done, 1 internal error, 2 usage or link or output refused, 3 every\n"
    "source failed, 4 disk error, 5 checksum mismatch, 130 interrupted, 143 terminated.\n";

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

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Decimal digits only (no sign, no spaces), at most limit.
bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > limit) return false;
  }
  *out = v;
  return true;
}

bool ParseCount(const std::string& text, uint32_t* out) {
  uint64_t v = 0;
  if (!ParseDecimal(text, 0xffffffffULL, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// "500", "64k", "2M": bytes per second, from 1 up to 4 GiB; 4 GiB itself is sent as the
// largest value the engine option holds.
bool ParseRate(std::string text, uint32_t* out) {
  uint64_t unit = 1;
  const char last = text.empty() ? '\0' : text.back();
  if (last == 'k' || last == 'K') unit = 1024;
  if (last == 'm' || last == 'M') unit = 1024 * 1024;
  if (unit > 1) text.pop_back();
  uint64_t v = 0;
  if (!ParseDecimal(text, kMaxRate / unit, &v) || v == 0) return false;
  *out = static_cast<uint32_t>(std::min<uint64_t>(v * unit, 0xffffffffULL));
  return true;
}

enum class Checksum { None, Md5, Sha256 };

struct Arguments {
  bool help = false;
  bool version = false;
  uint32_t connections = kDefaultConnections;
  std::vector<std::pair<int, uint32_t>> options;
  std::vector<std::pair<int, std::string>> texts;
  bool seed = false;  // keep uploading after the download, until interrupted
  bool quiet = false;
  bool overwrite = false;
  Checksum checksum = Checksum::None;
  std::string checksumHex;  // lowercase
  std::string link;
  std::string output;     // -o or the positional OUTPUT; empty: named after the URL
  std::string directory;  // -d
};

// "md5=HEX" or "sha-256=HEX", either in any letter case.
bool ParseChecksum(const std::string& text, Arguments* out) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  const std::string algorithm = Lower(text.substr(0, eq));
  const std::string hex = Lower(text.substr(eq + 1));
  size_t digits = 0;
  if (algorithm == "md5") {
    out->checksum = Checksum::Md5;
    digits = 2 * norr::CMd5::kDigestSize;
  } else if (algorithm == "sha-256" || algorithm == "sha256") {
    out->checksum = Checksum::Sha256;
    digits = 2 * norr::CSha256::kDigestSize;
  } else {
    return false;
  }
  if (hex.size() != digits || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
    return false;
  out->checksumHex = hex;
  return true;
}

// In this order: flags, then options with a number, then options with text.
enum class Opt {
  Help, Version, Quiet, Overwrite, Seed, NoDiscovery,
  Connections, StallMs, BackoffMs, MaxFailures, UploadLimit, LimitRate,
  Torrent, Listen, Peer, Log, Proxy, CaCertificate, Output, Directory, Checksum,
};

bool TakesValue(Opt id) { return id >= Opt::Connections; }
bool TakesNumber(Opt id) { return TakesValue(id) && id < Opt::Torrent; }

const std::pair<const char*, Opt> kOptions[] = {
    {"-h", Opt::Help},
    {"--help", Opt::Help},
    {"--version", Opt::Version},
    {"-q", Opt::Quiet},
    {"--quiet", Opt::Quiet},
    {"--overwrite", Opt::Overwrite},
    {"--seed", Opt::Seed},
    {"--no-discovery", Opt::NoDiscovery},
    {"-n", Opt::Connections},
    {"--stall-ms", Opt::StallMs},
    {"--backoff-ms", Opt::BackoffMs},
    {"--max-failures", Opt::MaxFailures},
    {"--upload-limit", Opt::UploadLimit},
    {"--limit-rate", Opt::LimitRate},
    {"--torrent", Opt::Torrent},
    {"--listen", Opt::Listen},
    {"--peer", Opt::Peer},
    {"--log", Opt::Log},
    {"--proxy", Opt::Proxy},
    {"--ca-certificate", Opt::CaCertificate},
    {"-o", Opt::Output},
    {"--output", Opt::Output},
    {"-d", Opt::Directory},
    {"--directory", Opt::Directory},
    {"--checksum", Opt::Checksum},
};

bool FindOption(const std::string& name, Opt* id) {
  for (const auto& [optionName, optionId] : kOptions) {
    if (name != optionName) continue;
    *id = optionId;
    return true;
  }
  return false;
}

void ApplyFlag(Opt id, Arguments* out) {
  switch (id) {
    case Opt::Help: out->help = true; break;
    case Opt::Version: out->version = true; break;
    case Opt::Quiet: out->quiet = true; break;
    case Opt::Overwrite: out->overwrite = true; break;
    case Opt::Seed: out->seed = true; break;
    case Opt::NoDiscovery: out->options.emplace_back(kOptionSwarmDiscovery, 0); break;
    default: break;
  }
}

bool ApplyNumber(Opt id, const std::string& value, Arguments* out) {
  uint32_t v = 0;
  switch (id) {
    case Opt::Connections:
      return ParseCount(value, &out->connections) && out->connections >= 1 &&
             out->connections <= kMaxConnections;
    case Opt::StallMs:
    case Opt::BackoffMs:
    case Opt::MaxFailures:
      if (!ParseCount(value, &v)) return false;
      out->options.emplace_back(id == Opt::StallMs     ? kOptionStallTimeoutMs
                                : id == Opt::BackoffMs ? kOptionBackoffBaseMs
                                                       : kOptionMaxFailures,
                                v);
      return true;
    case Opt::UploadLimit:
      if (!ParseCount(value, &v) || v > 0x1fffff) return false;
      out->options.emplace_back(kOptionSwarmUploadLimit, v * 1024);
      return true;
    case Opt::LimitRate:
      if (!ParseRate(value, &v)) return false;
      out->options.emplace_back(kOptionRateLimit, v);
      return true;
    default:
      return false;
  }
}

bool ApplyText(Opt id, const std::string& value, Arguments* out) {
  if (value.empty()) return false;
  switch (id) {
    case Opt::Torrent: out->texts.emplace_back(kOptionSeedUrl, value); return true;
    case Opt::Listen: out->texts.emplace_back(kOptionSwarmListen, value); return true;
    case Opt::Peer: out->texts.emplace_back(kOptionSwarmPeer, value); return true;
    case Opt::Log: out->texts.emplace_back(kOptionLogDirectory, value); return true;
    case Opt::Proxy:
      out->texts.emplace_back(kOptionProxy, Lower(value) == "direct" ? "direct" : value);
      return true;
    case Opt::CaCertificate: out->texts.emplace_back(kOptionCaFile, value); return true;
    case Opt::Output: out->output = value; return true;
    case Opt::Directory: out->directory = value; return true;
    case Opt::Checksum: return ParseChecksum(value, out);
    default: return false;
  }
}

bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Why the command line does not fit the usage; empty when it does.
std::string ParseArguments(const std::vector<std::string>& args, Arguments* out) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !IsOption(arg)) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" as well as "--name value".
    const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, eq);
    Opt id;
    if (!FindOption(name, &id)) return "unknown option " + name;
    if (!TakesValue(id)) {
      if (eq != std::string::npos) return name + " takes no value";
      ApplyFlag(id, out);
      continue;
    }
    if (eq == std::string::npos && i + 1 >= args.size()) return name + " needs a value";
    const std::string value = eq != std::string::npos ? arg.substr(eq + 1) : args[++i];
    const bool applied =
        TakesNumber(id) ? ApplyNumber(id, value, out) : ApplyText(id, value, out);
    if (!applied) return "bad value for " + name + ": \"" + value + "\"";
  }
  if (out->help || out->version) return {};
  if (positional.empty()) return "no LINK given";
  if (positional.size() > 2) return "too many arguments: \"" + positional[2] + "\"";
  if (positional.size() == 2 && !out->output.empty())
    return "-o and OUTPUT both name the file: give one";
  if (positional.size() == 2 && positional[1].empty()) return "OUTPUT is empty";
  out->link = positional[0];
  if (positional.size() == 2) out->output = positional[1];
  return {};
}

// ---- where the file goes ------------------------------------------------------------

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" is "A"; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The URL's last path segment, as written: "" when the URL has no path or ends with "/".
std::string LastPathSegment(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("?#", start), url.size());
  const std::string authorityAndPath = url.substr(start, end - start);
  const size_t lastSlash = authorityAndPath.rfind('/');
  if (lastSlash == std::string::npos) return {};
  return authorityAndPath.substr(lastSlash + 1);
}

// Device names that Windows opens in any directory, whatever the extension.
bool IsWindowsDeviceName(const std::string& name) {
  std::string base = Lower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// A name that stays inside the directory it is put in, on every system norr-get runs on:
// no separators or drive colons, no control characters, nothing Windows would rename or
// open as a device.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c)) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsWindowsDeviceName(name);
}

// The file name the link's first mirror gives, or why there is none.
bool NameFromLink(const std::string& link, std::string* name, std::string* why) {
  const EngineLink parsed = ParseEngineLink(link);
  const std::string url = parsed.mirrors.empty() ? link : parsed.mirrors.front();
  const std::string segment = LastPathSegment(url);
  *name = PercentDecode(segment);
  if (segment.empty()) {
    *why = "the URL ends without a file name";
    return false;
  }
  if (!IsPlainFileName(*name)) {
    *why = "\"" + EscapeUrl(*name) + "\" is not a plain file name";
    return false;
  }
  return true;
}

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  return (path.size() >= 2 && path[1] == ':') ||
         (!path.empty() && (path[0] == '/' || path[0] == '\\'));
#else
  return !path.empty() && path[0] == '/';
#endif
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  const char last = directory.back();
  // On Windows "C:" is the drive's working directory, which a separator would change.
  if (last == '/' || last == kPathSeparator || (kPathSeparator == '\\' && last == ':'))
    return directory + name;
  return directory + kPathSeparator + name;
}

bool PartialDownloadExists(const std::string& output) {
  return PathExists(PathFromUtf8(output + ".P2P")) &&
         PathExists(PathFromUtf8(output + ".P2P.map"));
}

// The path to save to, or an empty string after telling why nothing may be saved.
std::string ChooseOutput(const Arguments& arguments) {
  if (!arguments.directory.empty() && !DirectoryExists(PathFromUtf8(arguments.directory))) {
    std::fprintf(stderr, "norr-get: %s: no such directory\n", arguments.directory.c_str());
    return {};
  }
  std::string name = arguments.output, why;
  if (name.empty() && !NameFromLink(arguments.link, &name, &why)) {
    std::fprintf(stderr, "norr-get: %s: %s; name the file with -o FILE\n",
                 EscapeUrl(arguments.link).c_str(), why.c_str());
    return {};
  }
  const std::string output = arguments.directory.empty() || IsAbsolutePath(name)
                                 ? name
                                 : JoinPath(arguments.directory, name);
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

void ConfigureEngine(Engine& engine, const Arguments& arguments) {
  SetU32(engine, kOptionConnections, arguments.connections);
  SetU32(engine, kOptionSeedFilesAllowed, 1);
  for (auto& [code, value] : arguments.options) SetU32(engine, code, value);
  for (auto& [code, text] : arguments.texts) SetText(engine, code, text);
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
    std::fprintf(stderr, "norr-get: %s\n%s", usageError.c_str(), kUsage);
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
  const std::string output = ChooseOutput(arguments);
  if (output.empty()) return kExitUsage;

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
