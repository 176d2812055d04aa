// The program's one HTTP client: a single plain-HTTP GET per call over WinINet, either
// into a file (or thrown away) or only up to the Content-Length header.
#pragma once

#include <windows.h>

#include <cstdint>

namespace norr {

// Progress stages reported through IHttpDownloadCallback::OnProgress.
enum HttpProgressStatus {
  kHttpInternetOpened = 2,
  kHttpBodyStarted = 4,
  kHttpBodyProgress = 5,
  kHttpBodyEnded = 6,
};

class IHttpDownloadCallback {
 public:
  virtual int OnProgress(uint32_t nReceived, uint32_t nTotal, int nStatus) = 0;

 protected:
  ~IHttpDownloadCallback() = default;
};

struct HttpUrl;  // a URL as WinINet takes it apart (http_download.cpp)

class CHttpDownload {
 public:
  CHttpDownload();
  virtual ~CHttpDownload();
  CHttpDownload(const CHttpDownload&) = delete;
  CHttpDownload& operator=(const CHttpDownload&) = delete;

  // Milliseconds; 0 leaves the system default.
  void SetTimeouts(uint32_t nConnect, uint32_t nSend, uint32_t nReceive);
  void SetAllTimeouts(uint32_t nMilliseconds);
  void SetCallback(IHttpDownloadCallback* pCallback);

  // With a null path the body is read and thrown away. A body that is known to be
  // incomplete, or that could not be written, fails the call and leaves the path as it was.
  bool DownloadToFile(const wchar_t* pszUrl, const wchar_t* pszPath);
  // The output is untouched on false; the body is never read.
  bool QueryContentLength(const wchar_t* pszUrl, uint64_t* pnLength);

  // HTTP status of the last request, 0 when no response arrived.
  uint32_t GetStatusCode() const { return m_nStatusCode; }

 private:
  class CRequest;

  void Report(uint32_t nReceived, uint32_t nTotal, int nStatus);
  void ApplyTimeouts(void* hHandle) const;  // hHandle: any HINTERNET of the request
  // https redirects are followed here, and only to https.
  bool SendRequest(const wchar_t* pszUrl, CRequest* pRequest, const wchar_t* pszVerb = L"GET");
  bool ConnectAndSend(const HttpUrl& url, CRequest* pRequest, const wchar_t* pszVerb);
  bool ReadContentLength(const wchar_t* pszUrl, const wchar_t* pszVerb, uint64_t* pnLength);
  bool ReadBody(void* hRequest, HANDLE hFile);  // hRequest: the HINTERNET request

  uint32_t m_nConnectTimeout;
  uint32_t m_nSendTimeout;
  uint32_t m_nReceiveTimeout;
  IHttpDownloadCallback* m_pCallback;  // not owned
  uint32_t m_nStatusCode;
};

bool IsOnline();

// The connected-state query behind IsOnline; tests replace it to take the machine
// offline. Null restores InternetGetConnectedState.
typedef BOOL(WINAPI* ConnectedStateQuery)(LPDWORD pdwFlags, DWORD dwReserved);
void SetConnectedStateQuery(ConnectedStateQuery pfnQuery);

}  // namespace norr
