#pragma once
// The system's trusted root certificates read ahead of the first https request. Wine reads its
// host's root certificates the first time a process opens the store (about 150 ms); the
// request would wait for that after its handshake. Read on a thread of their own, they are
// ready by then. Windows reads its store at once: nothing is lost there.
#include <windows.h>

#include <string>

class CTrustedRootsReader {
 public:
  CTrustedRootsReader() = default;
  ~CTrustedRootsReader() { Wait(); }
  CTrustedRootsReader(const CTrustedRootsReader&) = delete;
  CTrustedRootsReader& operator=(const CTrustedRootsReader&) = delete;

  // Starts reading when `url` is an https address; false when nothing was started.
  bool StartFor(const std::wstring& url);
  // Until the reading is done (it reads local files only).
  void Wait();

 private:
  HANDLE m_hThread = nullptr;  // owned
};

bool IsHttpsUrl(const std::wstring& url);
