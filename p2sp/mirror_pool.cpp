/*
 * Chooses a mirror for each new transfer by weighing its speed against its open connections, and
 * turns the outcome of transfers into backoff, caps and exclusion that steer later choices.
 * Failures and waiting times are kept per mirror, while the connection cap and its hold belong to
 * the host and are shared by its mirrors. Pick reserves nothing: the caller must report OnStart
 * before picking again, and OnEnd once for each start, or the load and the caps are counted
 * wrongly. Mirror indexes are not range-checked.
 */
#include "mirror_pool.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace norr::p2sp {
namespace {

// Servers cap connections per address, so mirrors on one host share one cap.
std::string HostKey(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", from);
  if (end == std::string::npos) end = url.size();
  // Login data before the '@' is dropped, so two logins on one host share a key. An '@' in the
  // path lies behind `end` and is not found.
  const size_t at = url.rfind('@', end);
  const size_t hostFrom = at == std::string::npos || at < from ? from : at + 1;
  std::string key = url.substr(0, from) + url.substr(hostFrom, end - hostFrom);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

MirrorPool::MirrorPool(std::vector<std::string> urls, MirrorOptions options)
    : m_options(options) {
  for (auto& url : urls) {
    Mirror m;
    const std::string key = HostKey(url);
    auto host = std::find_if(m_hosts.begin(), m_hosts.end(),
                             [&](const Host& h) { return h.key == key; });
    if (host == m_hosts.end()) {
      Host h;
      h.key = key;
      h.cap = std::max(1, m_options.hostConnections);
      m_hosts.push_back(h);
      host = m_hosts.end() - 1;
    }
    // An index and not a pointer, because m_hosts may move its elements while it grows.
    m.host = static_cast<int>(host - m_hosts.begin());
    m.url = std::move(url);
    m_mirrors.push_back(std::move(m));
  }
}

int MirrorPool::HostActive(int host) const {
  int active = 0;
  for (const Mirror& m : m_mirrors)
    if (m.host == host) active += m.active;
  return active;
}

bool MirrorPool::OnCongested(int m, uint64_t nowMs, std::optional<uint64_t> retryAfterSeconds,
                             int working, int open, uint64_t startedUnder) {
  if (working <= 0 && open <= 0) return false;
  Host& host = m_hosts[m_mirrors[m].host];
  // Transfers started under one cap may be refused together; only the first refusal lowers it.
  // With three connections working, a cap of 16 goes to 8, 4 and then 3.
  if (startedUnder == host.serial) {
    host.cap = std::max<double>({1.0, double(working), std::floor(host.cap / 2)});
    ++host.serial;
  }
  if (retryAfterSeconds)
    host.holdUntilMs = std::max(
        host.holdUntilMs, nowMs + std::min(*retryAfterSeconds * 1000, m_options.retryAfterMaxMs));
  return true;
}

void MirrorPool::OnGoodAnswer(int m) {
  Host& host = m_hosts[m_mirrors[m].host];
  // From 4 the cap goes to 4.25, then to about 4.49. Pick uses the whole part, so a fifth
  // connection waits until 5 is reached.
  host.cap = std::min<double>(host.cap + 1 / host.cap, std::max(1, m_options.hostConnections));
}

int MirrorPool::Find(const std::string& url) const {
  for (size_t i = 0; i < m_mirrors.size(); ++i)
    if (m_mirrors[i].url == url) return static_cast<int>(i);
  return -1;
}

bool MirrorPool::Demoted(const Mirror& m) const {
  if (m.consecutiveFailures >= 2) return true;
  uint64_t best = 0;
  for (const Mirror& o : m_mirrors)
    if (!o.disabled) best = std::max(best, o.speed);
  // An unmeasured mirror is not called slow. Against a best of 1000, a speed of 249 is demoted and
  // 250 is not.
  return m.speed && best && m.speed * 4 < best;
}

int MirrorPool::Pick(uint64_t nowMs, bool needsRange) const {
  int chosen = -1;
  double chosenLoad = 0;
  // Starts at 1 so that the weight below cannot be zero while no speed is known. An unmeasured
  // mirror weighs as much as the fastest, so it gets tried.
  uint64_t best = 1;
  for (const Mirror& m : m_mirrors) best = std::max(best, m.speed);
  for (size_t i = 0; i < m_mirrors.size(); ++i) {
    const Mirror& m = m_mirrors[i];
    if (m.disabled || nowMs < m.retryAtMs || (needsRange && m.noRange)) continue;
    // A demoted mirror keeps at most one connection, through which it can still show a better
    // speed.
    if (Demoted(m) && m.active >= 1) continue;
    const Host& host = m_hosts[m.host];
    if (nowMs < host.holdUntilMs || HostActive(m.host) >= static_cast<int>(host.cap)) continue;
    // Connections per unit of speed: a mirror twice as fast carries twice the connections.
    double weight = double(m.speed ? m.speed : best);
    // Speed 200 with one active gives 2/200, and speed 100 with none gives 1/100: a tie, which the
    // lower index wins.
    double load = double(m.active + 1) / weight;
    if (chosen < 0 || load < chosenLoad) {
      chosen = static_cast<int>(i);
      chosenLoad = load;
    }
  }
  return chosen;
}

void MirrorPool::OnSpeedSample(int m, uint64_t bytesPerSecond) {
  uint64_t& s = m_mirrors[m].speed;
  // The newest sample counts half: 800 followed by 400 gives 600.
  s = s ? (s + bytesPerSecond) / 2 : bytesPerSecond;
}

void MirrorPool::OnTransient(int m, uint64_t nowMs, std::optional<uint64_t> retryAfterSeconds) {
  Mirror& mirror = m_mirrors[m];
  ++mirror.consecutiveFailures;
  if (mirror.consecutiveFailures >= m_options.maxConsecutiveFailures) {
    mirror.disabled = true;
    return;
  }
  // With the defaults the waits are 500, 1000, 2000 ms and so on; the seventh would be 32000 and
  // is cut to 30000. The limit of 20 keeps the shift small if more failures are allowed.
  uint32_t exponent = std::min<uint32_t>(mirror.consecutiveFailures - 1, 20);
  uint64_t delay = std::min(m_options.backoffBaseMs << exponent, m_options.backoffMaxMs);
  if (retryAfterSeconds)
    delay = std::max(delay, std::min(*retryAfterSeconds * 1000, m_options.retryAfterMaxMs));
  mirror.retryAtMs = std::max(mirror.retryAtMs, nowMs + delay);
}

void MirrorPool::OnPermanentError(int m, uint64_t nowMs) {
  // Two such errors count only without an OnBytes between them, which resets both counters.
  if (++m_mirrors[m].permanentFailures >= 2) {
    m_mirrors[m].disabled = true;
    return;
  }
  OnTransient(m, nowMs, std::nullopt);
}

void MirrorPool::OnConnectionLost(int m, uint64_t nowMs, uint64_t deliveredBytes) {
  if (deliveredBytes < m_options.progressBytes) OnTransient(m, nowMs, std::nullopt);
}

void MirrorPool::OnError(int m, std::string text) {
  m_mirrors[m].lastError = std::move(text);
  ++m_mirrors[m].errors;
}

bool MirrorPool::AllDisabled() const {
  // True for an empty pool too. Suspended mirrors count as disabled, those merely waiting for a
  // retry do not.
  return std::all_of(m_mirrors.begin(), m_mirrors.end(),
                     [](const Mirror& m) { return m.disabled; });
}

bool MirrorPool::AnyUsableWithRange() const {
  return std::any_of(m_mirrors.begin(), m_mirrors.end(),
                     [](const Mirror& m) { return !m.disabled && !m.noRange; });
}

}  // namespace norr::p2sp
