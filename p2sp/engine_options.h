#pragma once
#include <cstdint>

#include <string>

#include "mirror_pool.h"
#include "scheduler.h"
#include "swarm_settings.h"

namespace norr::p2sp {

constexpr int kDefaultConnections = 8;
constexpr int kMaxConnections = 16;

struct EngineOptions {
  int connections = kDefaultConnections;
  uint64_t stallTimeoutMs = 20000;    // no byte for this long: the connection goes elsewhere
  uint64_t connectTimeoutMs = 15000;
  uint64_t checkpointIntervalMs = 1000;  // progress a crash may cost
  uint32_t pieceSize = 1024 * 1024;
  MirrorOptions mirror;
  SchedulerOptions scheduler;
  std::string seed;               // a torrent's URL or a magnet link: join its swarm
  bool seedFilesAllowed = false;  // the seed may be a local torrent file (command line only)
  // "": the system's proxy (the user's Internet settings on Windows, the conventional
  // environment variables elsewhere); "direct": none; else the proxy's URL.
  std::string proxy;
  uint64_t rateLimit = 0;  // bytes per second over all connections; 0 unlimited
  std::string caFile;      // certificates https sources are checked against; "": the system's
  // Tests only: the finishing check reads at most this many bytes per second, and reads the
  // whole file then (nothing ahead while downloading), so that it outlasts a stall period.
  uint64_t finishCheckPace = 0;
  SwarmOptions swarm;
};

// Option codes of SetP2spOption beyond the program's (3 seed URL, 4 log directory); the data
// is a little-endian 32-bit value. Used by tests and tools.
enum EngineOptionCode {
  kOptionSeedUrl = 3,
  kOptionLogDirectory = 4,
  kOptionConnections = 100,
  kOptionStallTimeoutMs = 101,
  kOptionBackoffBaseMs = 102,
  kOptionMaxFailures = 103,
  kOptionConnectTimeoutMs = 104,
  kOptionCheckpointIntervalMs = 105,
  kOptionSwarmListen = 106,       // UTF-16 listen interfaces, "127.0.0.1:6881"
  kOptionSwarmDiscovery = 107,    // 0: no DHT or local peer discovery
  kOptionSwarmUploadLimit = 108,  // bytes per second; 0 unlimited
  kOptionSwarmPeer = 109,         // UTF-16 "host:port" every swarm is asked to connect to
  kOptionSeedFilesAllowed = 110,  // 1: the seed may be a torrent file's path
  kOptionProxy = 111,             // UTF-16 proxy URL, "direct", or empty for the system's
  kOptionRateLimit = 112,         // bytes per second over all tasks together; 0 unlimited
  kOptionCaFile = 113,            // UTF-16 path of PEM certificates trusted for https
  kOptionSwarmPortMapping = 114,  // 1: ask the router for a port (UPnP, NAT-PMP)
  kOptionSwarmLocalPeers = 115,   // 0: peers on the local network count as on the internet
  kOptionSeedSeconds = 116,       // a finished file is uploaded at most this long; 0: no bound
  kOptionSeedRatioPercent = 117,  // or until this share of it went out; 0: no bound
  kOptionFinishCheckPace = 121,   // tests: finishing check pace in bytes per second; 0 unlimited
  kOptionDhtBootstrap = 126,      // UTF-16 DHT bootstrap nodes, "host:port,..."; "" none
};

}  // namespace norr::p2sp
