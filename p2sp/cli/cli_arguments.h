#pragma once
// norr-get's command line as data: what to download, where, and the engine options to set.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norr::p2sp {

extern const char kVersion[];
extern const char kUsage[];

// The engine's limits, as the usage text states them.
constexpr uint32_t kConnectionsByDefault = 8;
constexpr uint32_t kMostConnections = 16;

// What the command line asks of the engine; norr-get sets each as the engine option of the
// same name. Kept apart from the engine's header, which brings libtorrent's with it.
enum class Setting {
  StallTimeoutMs, BackoffBaseMs, MaxFailures, SwarmUploadLimit, RateLimit, SwarmDiscovery,
  SwarmPortMapping, SwarmLocalPeers, SeedUrl, SwarmListen, SwarmPeer, LogDirectory, Proxy,
  CaFile, DhtBootstrap,
};

enum class Checksum { None, Md5, Sha256 };

struct Arguments {
  bool help = false;
  bool version = false;
  uint32_t connections = kConnectionsByDefault;
  std::vector<std::pair<Setting, uint32_t>> options;
  std::vector<std::pair<Setting, std::string>> texts;  // UTF-8
  bool seed = false;  // keep uploading after the download, until interrupted
  bool quiet = false;
  bool overwrite = false;
  Checksum checksum = Checksum::None;
  std::string checksumHex;  // lowercase
  std::string link;
  std::string output;     // -o or the positional OUTPUT; empty: named after the URL
  std::string directory;  // -d
};

// Why the command line does not fit the usage; empty when it does.
std::string ParseArguments(const std::vector<std::string>& args, Arguments* out);

// "500", "64k", "1.5M", "1g": bytes per second (k, m, g: KiB, MiB, GiB; a fraction of a byte
// dropped), from 1 up to 4 GiB; 4 GiB itself is given as the largest value the engine option
// holds.
bool ParseRate(std::string text, uint32_t* out);

}  // namespace norr::p2sp
