// The current user's Internet settings, as every WinINet program of theirs sees them.
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <map>
#include <mutex>

#include "cached_lookup.h"
#include "proxy_rules.h"
#include "system_proxy.h"
#include "utf.h"

namespace norr::p2sp {
namespace {

// The defaults stand for a failed query: with just the direct flag and no server, SystemProxyFor
// returns an empty string and libcurl's own rule applies.
struct InternetSettings {
  DWORD flags = PROXY_TYPE_DIRECT;
  std::string server;
  std::string bypass;
  std::string scriptUrl;
};

// Takes ownership: WinINet allocates these strings for the caller to release with GlobalFree, so a
// pointer may be passed here once and not used afterwards. Null, an option that is not set,
// becomes an empty string.
std::string TakeText(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = Utf8FromUtf16(reinterpret_cast<const char16_t*>(text), wcslen(text));
  GlobalFree(text);
  return utf8;
}

InternetSettings ReadInternetSettings() {
  INTERNET_PER_CONN_OPTIONW options[4] = {};
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
  INTERNET_PER_CONN_OPTION_LISTW list = {};
  list.dwSize = sizeof list;
  list.dwOptionCount = 4;
  list.pOptions = options;
  DWORD size = sizeof list;
  InternetSettings settings;
  if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size))
    return settings;
  settings.flags = options[0].Value.dwValue;
  settings.server = TakeText(options[1].Value.pszValue);
  settings.bypass = TakeText(options[2].Value.pszValue);
  settings.scriptUrl = TakeText(options[3].Value.pszValue);
  if (!(settings.flags & PROXY_TYPE_AUTO_PROXY_URL) || settings.scriptUrl.empty()) {
    // Wine's WinINet reports no script where its WinHTTP reads one from the same settings.
    settings.scriptUrl = UserAutoConfigScript();
    if (!settings.scriptUrl.empty()) settings.flags |= PROXY_TYPE_AUTO_PROXY_URL;
  }
  return settings;
}

std::string FromStaticSettings(const InternetSettings& settings, const UrlParts& url) {
  if (!(settings.flags & PROXY_TYPE_PROXY) || settings.server.empty()) return {};
  if (BypassesProxy(settings.bypass, url.host)) return "direct";
  const std::string proxy = ProxyFromServerList(settings.server, url.scheme);
  // An empty string would hand the choice to the environment's proxy, so a server list that yields
  // nothing for this scheme becomes an explicit "direct".
  return proxy.empty() ? "direct" : proxy;
}

// A script's answer costs a download and a run: it is kept a while per scheme and host.
class AutoConfigCache {
 public:
  bool Find(const std::string& key, std::string* proxy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    // An expired entry is not erased here; it counts as a miss until Store overwrites it.
    if (it == m_entries.end() || Clock::now() - it->second.at > kKeep) return false;
    *proxy = it->second.proxy;
    return true;
  }
  void Store(const std::string& key, const std::string& proxy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[key] = {proxy, Clock::now()};
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kKeep = std::chrono::minutes(5);
  struct Entry {
    std::string proxy;
    Clock::time_point at;
  };
  std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
};

AutoConfigCache& Cache() {
  static AutoConfigCache cache;  // no thread of its own: safe to destroy as the DLL unloads
  return cache;
}

// What one URL needs asked of the system.
struct Query {
  InternetSettings settings;
  UrlParts parts;
  bool automatic = false;
  std::string key;  // of the cache: the answer is kept per scheme and host
  std::string url;
};

bool Prepare(const std::string& url, Query* q) {
  if (!SplitHttpUrl(url, &q->parts)) return false;
  q->settings = ReadInternetSettings();
  const DWORD flags = q->settings.flags;
  q->automatic = (flags & PROXY_TYPE_AUTO_DETECT) ||
                 ((flags & PROXY_TYPE_AUTO_PROXY_URL) && !q->settings.scriptUrl.empty());
  q->key = q->parts.scheme + "://" + q->parts.host;
  q->url = url;
  return true;
}

// The automatic configuration's answer when it gave one, else the static settings'.
std::string Decide(const Query& q, const std::string& automaticAnswer) {
  return automaticAnswer.empty() ? FromStaticSettings(q.settings, q.parts) : automaticAnswer;
}

// Waits on WinHTTP; "" when it gave no answer.
std::string AskAutoConfig(const Query& q) {
  const std::string script =
      q.settings.flags & PROXY_TYPE_AUTO_PROXY_URL ? q.settings.scriptUrl : "";
  std::string proxy;
  if (!ProxyFromAutoConfig(q.url, script, &proxy)) proxy.clear();
  return proxy;
}

// A failure is kept as "" too, so that it is not waited for again soon.
std::string LookUp(const Query& q) {
  const std::string proxy = AskAutoConfig(q);
  Cache().Store(q.key, proxy);
  return proxy;
}

}  // namespace

std::string SystemProxyFor(const std::string& url) {
  Query q;
  if (!Prepare(url, &q)) return {};
  if (!q.automatic) return FromStaticSettings(q.settings, q.parts);
  std::string proxy;
  if (!Cache().Find(q.key, &proxy)) proxy = LookUp(q);
  return Decide(q, proxy);
}

struct SystemProxyLookup::State {
  // The automatic configuration's answers, each a Query's: "" when it gave none.
  CachedLookup answers{[](const std::string& url) {
    Query q;
    return Prepare(url, &q) ? AskAutoConfig(q) : std::string();
  }};
};

SystemProxyLookup::SystemProxyLookup() : m_state(std::make_shared<State>()) {}

SystemProxyLookup::~SystemProxyLookup() = default;

std::optional<std::string> SystemProxyLookup::For(const std::string& url) {
  Query q;
  if (!Prepare(url, &q)) return std::string();
  if (!q.automatic) return FromStaticSettings(q.settings, q.parts);
  const std::optional<std::string> answer = m_state->answers.Find(q.key, url);
  if (!answer) return std::nullopt;
  return Decide(q, *answer);
}

}  // namespace norr::p2sp
