#include "cli_arguments.h"

#include <algorithm>

#include "digest/md5.h"
#include "digest/sha256.h"

namespace norr::p2sp {

const char kVersion[] = "norr-get 1.0\n";

const char kUsage[] =
    "usage: norr-get [options] LINK [OUTPUT]\n"
    "Downloads LINK, an http:// or https:// URL or a pdown:// link of mirrors, to OUTPUT;\n"
    "without OUTPUT, to the file the URL names, in the current directory. An interrupted\n"
    "download resumes from OUTPUT.P2P when run again.\n"
    "\n"
    "  -o, --output FILE        save to FILE (instead of OUTPUT)\n"
    "  -d, --directory DIR      save in DIR (created when missing)\n"
    "      --overwrite          replace an existing OUTPUT once the download is complete\n"
    "      --checksum ALGO=HEX  check the file afterwards; ALGO is md5 or sha-256\n"
    "  -q, --quiet              no progress output; errors still go to standard error\n"
    "      --limit-rate RATE    at most RATE bytes per second in all; a k, m or g suffix\n"
    "                           means KiB, MiB or GiB, as in 1.5m (up to 4 GiB/s)\n"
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
    "                           (without it: only while the download runs)\n"
    "      --listen ADDR:PORT   where the swarm listens\n"
    "      --peer HOST:PORT     a swarm peer to connect to (repeatable)\n"
    "      --dht-bootstrap NODES\n"
    "                           the DHT's first contacts, HOST:PORT separated by commas;\n"
    "                           \"none\": only the nodes the last run saved\n"
    "      --no-discovery       no DHT or local peer discovery\n"
    "      --port-mapping       ask the router for a port (UPnP, NAT-PMP)\n"
    "      --no-local-peers     peers on the local network get the internet upload limit\n"
    "      --upload-limit KIB   swarm upload limit in KiB per second\n"
    "      --log DIR            write the engine's log in DIR\n"
    "  -h, --help               show this help\n"
    "      --version            show the version\n"
    "  --                       ends the options\n"
    "\n"
    "Exit codes: 0 done, 1 internal error, 2 usage or link or output refused, 3 every\n"
    "source failed, 4 disk error, 5 checksum mismatch, 130 interrupted, 143 terminated.\n";

namespace {

// This is 2^32, one more than a uint32_t holds; ParseRate lowers the result by one for that case.
constexpr uint64_t kMaxRate = 4ULL << 30;  // bytes per second
// The swarm's limit is given in KiB but travels in bytes through a 32-bit option.
constexpr uint32_t kMaxUploadKib = 0x1fffff;

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters pass
// through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Decimal digits only (no sign, no spaces), at most limit.
bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t* out) {
  // Without this an empty text would pass as 0.
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Tested after every digit, so v is within the limit before the next multiplication. The
    // limits passed here are at most 2^32, so v * 10 + 9 cannot overflow 64 bits, however long the
    // text.
    if (v > limit) return false;
  }
  *out = v;
  return true;
}

// Accepts the full 32-bit range including 0: 4294967295 passes, 4294967296 does not. Narrower
// ranges are up to the caller.
bool ParseCount(const std::string& text, uint32_t* out) {
  uint64_t v = 0;
  if (!ParseDecimal(text, 0xffffffffULL, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// "md5=HEX" or "sha-256=HEX", either in any letter case.
bool ParseChecksum(const std::string& text, Arguments* out) {
  // Without an '=' there is no algorithm to choose, so a bare digest is refused.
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
  // Two digits per digest byte: 32 for MD5, 64 for SHA-256. The text is already lowercase, so a to
  // f is enough. A refusal here comes after out->checksum was set.
  if (hex.size() != digits || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
    return false;
  out->checksumHex = hex;
  return true;
}

// In this order: flags, then options with a number, then options with text.
enum class Opt {
  Help, Version, Quiet, Overwrite, Seed, NoDiscovery, PortMapping, NoLocalPeers,
  Connections, StallMs, BackoffMs, MaxFailures, UploadLimit, LimitRate,
  Torrent, Listen, Peer, DhtBootstrap, Log, Proxy, CaCertificate, Output, Directory, Checksum,
};

// Relies on Connections being the first enumerator with a value, as TakesNumber relies on Torrent
// being the first with text. A new option placed in the wrong group would be sent to the wrong
// Apply function.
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
    {"--port-mapping", Opt::PortMapping},
    {"--no-local-peers", Opt::NoLocalPeers},
    {"-n", Opt::Connections},
    {"--stall-ms", Opt::StallMs},
    {"--backoff-ms", Opt::BackoffMs},
    {"--max-failures", Opt::MaxFailures},
    {"--upload-limit", Opt::UploadLimit},
    {"--limit-rate", Opt::LimitRate},
    {"--torrent", Opt::Torrent},
    {"--listen", Opt::Listen},
    {"--peer", Opt::Peer},
    {"--dht-bootstrap", Opt::DhtBootstrap},
    {"--log", Opt::Log},
    {"--proxy", Opt::Proxy},
    {"--ca-certificate", Opt::CaCertificate},
    {"-o", Opt::Output},
    {"--output", Opt::Output},
    {"-d", Opt::Directory},
    {"--directory", Opt::Directory},
    {"--checksum", Opt::Checksum},
};

// Compares whole names, letter case included: "--out" is not taken as short for "--output".
bool FindOption(const std::string& name, Opt* id) {
  for (const auto& [optionName, optionId] : kOptions) {
    if (name != optionName) continue;
    *id = optionId;
    return true;
  }
  return false;
}

// Flags for norr-get itself set a field; those for the engine are queued as a setting with 0 for
// off or 1 for on.
void ApplyFlag(Opt id, Arguments* out) {
  switch (id) {
    case Opt::Help: out->help = true; break;
    case Opt::Version: out->version = true; break;
    case Opt::Quiet: out->quiet = true; break;
    case Opt::Overwrite: out->overwrite = true; break;
    case Opt::Seed: out->seed = true; break;
    case Opt::NoDiscovery: out->options.emplace_back(Setting::SwarmDiscovery, 0); break;
    case Opt::PortMapping: out->options.emplace_back(Setting::SwarmPortMapping, 1); break;
    case Opt::NoLocalPeers: out->options.emplace_back(Setting::SwarmLocalPeers, 0); break;
    default: break;
  }
}

// Called for three options only, so the default stands for MaxFailures. A further option that
// shares that path in ApplyNumber needs its own case here.
Setting CountSetting(Opt id) {
  switch (id) {
    case Opt::StallMs: return Setting::StallTimeoutMs;
    case Opt::BackoffMs: return Setting::BackoffBaseMs;
    default: return Setting::MaxFailures;
  }
}

// False for a malformed or out-of-range number, which ParseArguments reports together with the
// option name and the value.
bool ApplyNumber(Opt id, const std::string& value, Arguments* out) {
  uint32_t v = 0;
  switch (id) {
    case Opt::Connections:
      // The number is stored before its range is tested, so after a failure the field may hold a
      // refused value such as 0 or 17.
      return ParseCount(value, &out->connections) && out->connections >= 1 &&
             out->connections <= kMostConnections;
    case Opt::StallMs:
    case Opt::BackoffMs:
    case Opt::MaxFailures:
      if (!ParseCount(value, &v)) return false;
      out->options.emplace_back(CountSetting(id), v);
      return true;
    case Opt::UploadLimit:
      if (!ParseCount(value, &v) || v > kMaxUploadKib) return false;
      // KiB to bytes: the largest accepted value, 0x1fffff, gives 2147482624, just below 2^31, so
      // the product cannot wrap.
      out->options.emplace_back(Setting::SwarmUploadLimit, v * 1024);
      return true;
    case Opt::LimitRate:
      if (!ParseRate(value, &v)) return false;
      out->options.emplace_back(Setting::RateLimit, v);
      return true;
    default:
      return false;
  }
}

bool ApplyText(Opt id, const std::string& value, Arguments* out) {
  if (value.empty()) return false;
  switch (id) {
    case Opt::Torrent: out->texts.emplace_back(Setting::SeedUrl, value); return true;
    case Opt::Listen: out->texts.emplace_back(Setting::SwarmListen, value); return true;
    case Opt::Peer: out->texts.emplace_back(Setting::SwarmPeer, value); return true;
    case Opt::DhtBootstrap:
      out->texts.emplace_back(Setting::DhtBootstrap, Lower(value) == "none" ? "" : value);
      return true;
    case Opt::Log: out->texts.emplace_back(Setting::LogDirectory, value); return true;
    case Opt::Proxy:
      out->texts.emplace_back(Setting::Proxy, Lower(value) == "direct" ? "direct" : value);
      return true;
    case Opt::CaCertificate: out->texts.emplace_back(Setting::CaFile, value); return true;
    case Opt::Output: out->output = value; return true;
    case Opt::Directory: out->directory = value; return true;
    case Opt::Checksum: return ParseChecksum(value, out);
    default: return false;
  }
}

// A lone "-" counts as positional. "--" passes as an option here and is picked out by
// ParseArguments before the lookup.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// "-n4", "-ofile": a short option that takes a value, with the value attached.
bool SplitAttachedValue(const std::string& arg, std::string* name, std::string* value) {
  Opt id;
  if (arg.size() <= 2 || arg[1] == '-' || !FindOption(arg.substr(0, 2), &id) || !TakesValue(id))
    return false;
  *name = arg.substr(0, 2);
  *value = arg.substr(2);
  return true;
}

std::string CheckPositionals(const std::vector<std::string>& positional, Arguments* out) {
  if (out->help || out->version) return {};
  if (positional.empty()) return "no LINK given";
  if (positional.size() > 2) return "too many arguments: \"" + positional[2] + "\"";
  if (positional.size() == 2 && !out->output.empty())
    return "-o and OUTPUT both name the file: give one";
  if (positional.size() == 2 && positional[1].empty()) return "OUTPUT is empty";
  out->link = positional[0];
  if (positional.size() == 2) out->output = positional[1];
  // The file is written in place and resumed: it cannot be a stream.
  if (out->output == "-")
    return "\"-\": cannot write to standard output; name a file (./- for one called \"-\")";
  return {};
}

}  // namespace

bool ParseRate(std::string text, uint32_t* out) {
  uint64_t unit = 1;
  const char last = text.empty() ? '\0' : text.back();
  if (last == 'k' || last == 'K') unit = 1024;
  if (last == 'm' || last == 'M') unit = 1024 * 1024;
  if (last == 'g' || last == 'G') unit = 1024 * 1024 * 1024;
  if (unit > 1) text.pop_back();
  // "1.5": whole and fractional digits, the fraction of a byte dropped.
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  constexpr size_t kMostFractionDigits = 9;
  uint64_t v = 0, f = 0;
  if (!ParseDecimal(whole, kMaxRate / unit, &v)) return false;
  if (dot != std::string::npos &&
      (fraction.size() > kMostFractionDigits || !ParseDecimal(fraction, UINT64_MAX / 10, &f)))
    return false;
  uint64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  const uint64_t bytes = v * unit + f * unit / scale;
  if (bytes == 0 || bytes > kMaxRate) return false;
  *out = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xffffffffULL));
  return true;
}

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
    // "--name=value" as well as "--name value"; "-n4" as well as "-n 4".
    std::string name, attached;
    const bool isAttached = SplitAttachedValue(arg, &name, &attached);
    const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    if (!isAttached) name = arg.substr(0, eq);
    Opt id;
    if (!FindOption(name, &id)) return "unknown option " + name;
    if (!TakesValue(id)) {
      if (eq != std::string::npos) return name + " takes no value";
      ApplyFlag(id, out);
      continue;
    }
    if (!isAttached && eq == std::string::npos && i + 1 >= args.size())
      return name + " needs a value";
    const std::string value =
        isAttached ? attached : eq != std::string::npos ? arg.substr(eq + 1) : args[++i];
    const bool applied =
        TakesNumber(id) ? ApplyNumber(id, value, out) : ApplyText(id, value, out);
    if (!applied) return "bad value for " + name + ": \"" + value + "\"";
  }
  return CheckPositionals(positional, out);
}

}  // namespace norr::p2sp
