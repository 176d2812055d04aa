// Proxy auto-configuration through the platform's resolver (WinHTTP cannot share a unit with
// WinINet's header).
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "proxy_rules.h"
#include "system_proxy.h"
#include "utf.h"

namespace norr::p2sp {
namespace {

// Lets unique_ptr close a WinHTTP handle, so that each early return releases the session.
struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// Copying unit by unit is enough because wchar_t is 16 bits wide on Windows.
std::wstring Wide(const std::string& utf8) {
  const std::u16string w = Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

// Only copies the text; freeing it stays with the caller. Null gives an empty string.
std::string Narrow(LPWSTR text) {
  if (!text) return {};
  return Utf8FromUtf16(reinterpret_cast<const char16_t*>(text), wcslen(text));
}

// A script that cannot be fetched must not hold the engine for long.
constexpr int kScriptTimeoutMs = 5000;

}  // namespace

bool ProxyFromAutoConfig(const std::string& url, const std::string& scriptUrl, std::string* proxy) {
  InternetHandle session(WinHttpOpen(L"NorrP2SP/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  WinHttpSetTimeouts(session.get(), kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                     kScriptTimeoutMs);
  const std::wstring script = Wide(scriptUrl);
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  if (!scriptUrl.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  if (!WinHttpGetProxyForUrl(session.get(), Wide(url).c_str(), &options, &info)) return false;
  const std::string list = Narrow(info.lpszProxy);
  if (info.lpszProxy) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    *proxy = "direct";
    return true;
  }
  UrlParts parts;
  SplitHttpUrl(url, &parts);
  std::string candidates;
  for (const std::string& c : ProxyCandidatesFromResolver(list, parts.scheme))
    candidates += (candidates.empty() ? "" : ";") + c;
  *proxy = candidates;
  return true;
}

std::string UserAutoConfigScript() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  const std::string script = Narrow(config.lpszAutoConfigUrl);
  for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
    if (text) GlobalFree(text);
  return script;
}

}  // namespace norr::p2sp
