// The current user's Internet settings, as every WinINet program of theirs sees them.
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <map>
#include <mutex>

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
  // The answers come back in the slots they were asked in, so these indexes must follow the order
  // of the options above.
  settings.flags = options[0].Value.dwValue;
  settings.server = TakeText(options[1].Value.pszValue);
  settings.bypass = TakeText(options[2].Value.pszValue);
  settings.scriptUrl = TakeText(options[3].Value.pszValue);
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

std::string FromAutoConfig(const InternetSettings& settings, const std::string& url,
                           const UrlParts& parts) {
  static AutoConfigCache cache;
  const std::string key = parts.scheme + "://" + parts.host;
  std::string proxy;
  if (cache.Find(key, &proxy)) return proxy;
  // A script address counts only while its flag is set. Otherwise the auto-detect flag is what led
  // here, and the empty string leaves just detection.
  const std::string script = settings.flags & PROXY_TYPE_AUTO_PROXY_URL ? settings.scriptUrl : "";
  if (!ProxyFromAutoConfig(url, script, &proxy)) proxy.clear();
  // Failures are stored too, as an empty string: for five minutes the host goes straight to the
  // static settings instead of waiting for the script again.
  cache.Store(key, proxy);
  return proxy;
}

}  // namespace

// Automatic configuration comes first, and its "direct" is final because it is not empty. Only an
// empty answer falls through to the static server list. The settings are read anew at each call.
std::string SystemProxyFor(const std::string& url) {
  UrlParts parts;
  if (!SplitHttpUrl(url, &parts)) return {};
  const InternetSettings settings = ReadInternetSettings();
  const bool automatic = (settings.flags & PROXY_TYPE_AUTO_DETECT) ||
                         ((settings.flags & PROXY_TYPE_AUTO_PROXY_URL) && !settings.scriptUrl.empty());
  if (automatic) {
    const std::string proxy = FromAutoConfig(settings, url, parts);
    if (!proxy.empty()) return proxy;
  }
  return FromStaticSettings(settings, parts);
}

}  // namespace norr::p2sp
