#pragma once
// The proxy the user's system gives for a URL.
#include <memory>
#include <optional>
#include <string>

namespace norr::p2sp {

// A proxy URL; "direct" when the system says to connect directly; "" when the system leaves
// it open (libcurl then follows the conventional environment variables). May wait on the
// automatic configuration: for threads of their own.
std::string SystemProxyFor(const std::string& url);

// The same for the engine thread, which never waits: the automatic configuration (a script
// fetched and run, or detection, seconds when it does not answer) is asked on a worker of its
// own, and its answers are kept a while for every task.
class SystemProxyLookup {
 public:
  SystemProxyLookup();
  ~SystemProxyLookup();  // lookups not begun are dropped; a running one is waited for
  SystemProxyLookup(const SystemProxyLookup&) = delete;
  SystemProxyLookup& operator=(const SystemProxyLookup&) = delete;
  // As SystemProxyFor; nullopt while the answer is being looked up (ask again later).
  std::optional<std::string> For(const std::string& url);

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

#ifdef _WIN32
// What the automatic configuration (a script's address, or detection) gives for url: true
// with a proxy URL or "direct", false when it could not answer.
bool ProxyFromAutoConfig(const std::string& url, const std::string& scriptUrl, std::string* proxy);
// The user's automatic configuration script as WinHTTP reads the Internet settings; "" for none.
std::string UserAutoConfigScript();
#endif

}  // namespace norr::p2sp
