#pragma once
// The mirrors of one task: which one a new transfer goes to, backoff after errors, demotion
// of slow or failing mirrors, and when a mirror is given up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norr::p2sp {

struct MirrorOptions {
  uint64_t backoffBaseMs = 500;
  uint64_t backoffMaxMs = 30000;
  uint64_t retryAfterMaxMs = 120000;
  uint32_t maxConsecutiveFailures = 8;  // this many in a row and the mirror is exhausted
  // A connection that delivered this much before it broke made progress: it counts as no
  // failure, so a server that cuts every connection is still used to the end.
  uint64_t progressBytes = 64 * 1024;
  // Connections to one host before any answer said it takes fewer.
  int hostConnections = 16;
};

class MirrorPool {
 public:
  MirrorPool(std::vector<std::string> urls, MirrorOptions options);

  // Index of the mirror for a new transfer, or -1 when none may be used now.
  int Pick(uint64_t nowMs, bool needsRange) const;
  void OnStart(int m) { ++m_mirrors[m].active; }
  void OnEnd(int m) { --m_mirrors[m].active; }
  void OnBytes(int m) { m_mirrors[m].consecutiveFailures = m_mirrors[m].permanentFailures = 0; }
  void OnSpeedSample(int m, uint64_t bytesPerSecond);
  void OnTransient(int m, uint64_t nowMs, std::optional<uint64_t> retryAfterSeconds);
  // A 503 or 429 while `open` other connections to the mirror's host are open, `working` of
  // them receiving: the host caps connections, and the mirror has not failed. Its cap is
  // halved (not below what works, nor below one), once for the transfers started under one
  // cap (`startedUnder`, its CapSerial then); Retry-After holds new connections back
  // meanwhile. False when no other connection is open: a failure of the mirror.
  bool OnCongested(int m, uint64_t nowMs, std::optional<uint64_t> retryAfterSeconds, int working,
                   int open, uint64_t startedUnder);
  // A response that is written: the host's cap grows by one over about as many answers.
  void OnGoodAnswer(int m);
  uint64_t CapSerial(int m) const { return m_hosts[m_mirrors[m].host].serial; }
  int HostCap(int m) const { return static_cast<int>(m_hosts[m_mirrors[m].host].cap); }
  bool SameHost(int a, int b) const { return m_mirrors[a].host == m_mirrors[b].host; }
  // A connection broke (transport error, cut body, stall) after delivering some bytes.
  void OnConnectionLost(int m, uint64_t nowMs, uint64_t deliveredBytes);
  void OnFatal(int m) {
    m_mirrors[m].disabled = true;
    m_mirrors[m].suspended = false;
  }
  // Kept out while the bytes it wrote are fetched from the others, then let in again unless
  // it was given up meanwhile.
  void Suspend(int m) {
    if (!m_mirrors[m].disabled) m_mirrors[m].disabled = m_mirrors[m].suspended = true;
  }
  void Restore(int m) {
    if (m_mirrors[m].suspended) m_mirrors[m].disabled = m_mirrors[m].suspended = false;
  }
  // An error that does not go away by waiting: one more try, then the mirror is given up.
  void OnPermanentError(int m, uint64_t nowMs);
  void OnNoRange(int m) { m_mirrors[m].noRange = true; }
  // What went wrong with the mirror last, in words.
  void OnError(int m, std::string text);

  const std::string& Url(int m) const { return m_mirrors[m].url; }
  int Count() const { return static_cast<int>(m_mirrors.size()); }
  int Find(const std::string& url) const;
  bool Usable(int m) const { return !m_mirrors[m].disabled; }
  bool AllDisabled() const;
  bool AnyUsableWithRange() const;
  int ActiveConnections(int m) const { return m_mirrors[m].active; }
  uint64_t SpeedOf(int m) const { return m_mirrors[m].speed; }
  const std::string& LastError(int m) const { return m_mirrors[m].lastError; }
  uint32_t ErrorCount(int m) const { return m_mirrors[m].errors; }
  uint64_t RetryAtMs(int m) const { return m_mirrors[m].retryAtMs; }

 private:
  struct Host {
    std::string key;  // scheme, host and port
    double cap = 0;
    uint64_t holdUntilMs = 0;
    uint64_t serial = 0;  // bumped by every decrease
  };
  struct Mirror {
    std::string url;
    int host = 0;
    int active = 0;
    uint32_t consecutiveFailures = 0;
    uint32_t permanentFailures = 0;
    uint64_t retryAtMs = 0;
    uint64_t speed = 0;  // per connection, bytes per second; 0 while unknown
    bool disabled = false;
    bool suspended = false;
    bool noRange = false;
    std::string lastError;
    uint32_t errors = 0;
  };
  bool Demoted(const Mirror& m) const;
  int HostActive(int host) const;

  std::vector<Host> m_hosts;
  std::vector<Mirror> m_mirrors;
  MirrorOptions m_options;
};

}  // namespace norr::p2sp
