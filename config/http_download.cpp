#include "config/http_download.h"

#include <wininet.h>

#include <cwchar>
#include <string>

#include "config/number_text.h"
#include "framework/win_handles.h"

namespace norr {

struct HttpUrl {
  std::wstring host;
  INTERNET_PORT nPort = INTERNET_DEFAULT_HTTP_PORT;
  std::wstring object;  // path and query together
  bool bSecure = false;  // https: the platform checks the server's certificate
};

namespace {

const wchar_t kUserAgent[] = L"Mozila/4.0 (compatible; MSIE 5.0; HARBEL)";
const DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
const DWORD kReadChunk = 1024;
const DWORD kFlagModem = 0x1, kFlagLan = 0x2, kFlagProxy = 0x4, kFlagOffline = 0x20;

ConnectedStateQuery g_pfnConnectedState = nullptr;

class CInternetHandle {
 public:
  CInternetHandle() : m_h(nullptr) {}
  ~CInternetHandle() { Reset(nullptr); }
  CInternetHandle(const CInternetHandle&) = delete;
  CInternetHandle& operator=(const CInternetHandle&) = delete;
  void Reset(HINTERNET h) {
    if (m_h != nullptr) InternetCloseHandle(m_h);
    m_h = h;
  }
  HINTERNET Get() const { return m_h; }

 private:
  HINTERNET m_h;  // owned
};


bool CrackHttpUrl(const wchar_t* pszUrl, HttpUrl* pUrl) {
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = 1;
  parts.dwHostNameLength = 1;
  parts.dwUserNameLength = 1;
  parts.dwPasswordLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(pszUrl, 0, 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return false;
  if (parts.lpszHostName == nullptr) return false;
  pUrl->bSecure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // The platform's host buffer holds 255 characters.
  pUrl->host.assign(parts.lpszHostName,
                    parts.dwHostNameLength < 255 ? parts.dwHostNameLength : 255);
  const INTERNET_PORT nDefaultPort =
      pUrl->bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  pUrl->nPort = parts.nPort != 0 ? parts.nPort : nDefaultPort;
  // The path pointer runs on into the query: the object is the rest of the URL.
  pUrl->object = parts.lpszUrlPath != nullptr ? parts.lpszUrlPath : L"";
  return true;
}

// Revocation soft-fails as browsers have it: a status nobody could learn (no list named, the
// list unreachable) lets the request go again without that check. A certificate found
// revoked, an untrusted root, another host name or a date out of range still fail.
bool RevocationUnknown(DWORD dwError) {
  return dwError == ERROR_INTERNET_SEC_CERT_NO_REV || dwError == ERROR_INTERNET_SEC_CERT_REV_FAILED;
}

bool SkipRevocationCheck(HINTERNET hRequest) {
  DWORD dwFlags = 0;
  DWORD dwSize = sizeof(dwFlags);
  InternetQueryOptionW(hRequest, INTERNET_OPTION_SECURITY_FLAGS, &dwFlags, &dwSize);
  dwFlags |= SECURITY_FLAG_IGNORE_REVOCATION;
  return InternetSetOptionW(hRequest, INTERNET_OPTION_SECURITY_FLAGS, &dwFlags,
                            sizeof(dwFlags)) != FALSE;
}

// Opens the request on the connection and sends it; its handle goes to *pRequest either way.
template <typename ApplyTimeouts>
bool OpenAndSend(const HttpUrl& url, HINTERNET hConnection, CInternetHandle* pRequest,
                 const wchar_t* pszVerb, bool bSkipRevocation, ApplyTimeouts applyTimeouts) {
  const wchar_t* acceptTypes[] = {L"*/*", nullptr};
  // No flag that relaxes the certificate check: a certificate error fails the request.
  const DWORD dwFlags =
      kRequestFlags | (url.bSecure ? INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT : 0);
  pRequest->Reset(HttpOpenRequestW(hConnection, pszVerb, url.object.c_str(), L"HTTP/1.1",
                                   nullptr, acceptTypes, dwFlags, 0));
  HINTERNET hRequest = pRequest->Get();
  if (hRequest == nullptr) return false;
  applyTimeouts(hRequest);
  if (bSkipRevocation && !SkipRevocationCheck(hRequest)) return false;
  return HttpSendRequestW(hRequest, nullptr, 0, nullptr, 0) != FALSE;
}

// Where an https answer sends us: only on to https. The platform would follow a redirect to
// plain http, where anyone on the way could answer; so https redirects are followed here.
bool IsRedirect(DWORD dwStatus) {
  return dwStatus == 301 || dwStatus == 302 || dwStatus == 303 || dwStatus == 307 ||
         dwStatus == 308;
}

bool SecureRedirectTarget(HINTERNET hRequest, const std::wstring& base, std::wstring* pTarget) {
  wchar_t location[2084] = {};
  DWORD dwSize = sizeof(location) - sizeof(wchar_t);
  if (!HttpQueryInfoW(hRequest, HTTP_QUERY_LOCATION, location, &dwSize, nullptr)) return false;
  wchar_t combined[2084] = {};
  DWORD nChars = 2083;
  if (!InternetCombineUrlW(base.c_str(), location, combined, &nChars, ICU_NO_ENCODE)) return false;
  *pTarget = combined;
  return _wcsnicmp(combined, L"https://", 8) == 0;
}

}  // namespace

// The three handles of one request; closed request first, Internet handle last.
class CHttpDownload::CRequest {
 public:
  CInternetHandle m_internet;
  CInternetHandle m_connection;
  CInternetHandle m_request;
};

void SetConnectedStateQuery(ConnectedStateQuery pfnQuery) { g_pfnConnectedState = pfnQuery; }

bool IsOnline() {
  ConnectedStateQuery pfnQuery =
      g_pfnConnectedState != nullptr ? g_pfnConnectedState : &InternetGetConnectedState;
  DWORD dwFlags = 0;
  if (!pfnQuery(&dwFlags, 0)) return false;
  return (dwFlags & kFlagOffline) == 0 && (dwFlags & (kFlagModem | kFlagLan | kFlagProxy)) != 0;
}

CHttpDownload::CHttpDownload()
    : m_nConnectTimeout(0),
      m_nSendTimeout(0),
      m_nReceiveTimeout(0),
      m_pCallback(nullptr),
      m_nStatusCode(0) {}

CHttpDownload::~CHttpDownload() {}

void CHttpDownload::SetTimeouts(uint32_t nConnect, uint32_t nSend, uint32_t nReceive) {
  m_nConnectTimeout = nConnect;
  m_nSendTimeout = nSend;
  m_nReceiveTimeout = nReceive;
}

void CHttpDownload::SetAllTimeouts(uint32_t nMilliseconds) {
  SetTimeouts(nMilliseconds, nMilliseconds, nMilliseconds);
}

void CHttpDownload::SetCallback(IHttpDownloadCallback* pCallback) { m_pCallback = pCallback; }

void CHttpDownload::Report(uint32_t nReceived, uint32_t nTotal, int nStatus) {
  if (m_pCallback != nullptr) m_pCallback->OnProgress(nReceived, nTotal, nStatus);
}

// The timeouts go on every handle of the request: not every WinINet passes those of the
// Internet handle down (Wine's does not), and a server that stops sending must not hold the
// caller for ever.
void CHttpDownload::ApplyTimeouts(void* hHandle) const {
  const struct {
    DWORD dwOption;
    uint32_t nValue;
  } timeouts[] = {{INTERNET_OPTION_CONNECT_TIMEOUT, m_nConnectTimeout},
                  {INTERNET_OPTION_SEND_TIMEOUT, m_nSendTimeout},
                  {INTERNET_OPTION_RECEIVE_TIMEOUT, m_nReceiveTimeout}};
  for (const auto& timeout : timeouts) {
    DWORD dwValue = timeout.nValue;
    if (dwValue != 0) InternetSetOptionW(hHandle, timeout.dwOption, &dwValue, sizeof(dwValue));
  }
}

// Opens, connects and sends; true when the server answered 200.
bool CHttpDownload::SendRequest(const wchar_t* pszUrl, CRequest* pRequest, const wchar_t* pszVerb) {
  const int kMaxRedirects = 5;
  HttpUrl url;
  if (!CrackHttpUrl(pszUrl, &url)) return false;
  pRequest->m_internet.Reset(
      InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (pRequest->m_internet.Get() == nullptr) return false;
  ApplyTimeouts(pRequest->m_internet.Get());
  Report(0, 0, kHttpInternetOpened);
  std::wstring current = pszUrl;
  for (int nHop = 0;; ++nHop) {
    if (!ConnectAndSend(url, pRequest, pszVerb)) return false;
    if (!url.bSecure || !IsRedirect(m_nStatusCode)) break;
    std::wstring next;
    if (nHop == kMaxRedirects ||
        !SecureRedirectTarget(pRequest->m_request.Get(), current, &next) ||
        !CrackHttpUrl(next.c_str(), &url))
      return false;
    current = next;
  }
  return m_nStatusCode == 200;
}

// One hop: a connection to the URL's server and the request sent on it; the status noted.
bool CHttpDownload::ConnectAndSend(const HttpUrl& url, CRequest* pRequest, const wchar_t* pszVerb) {
  m_nStatusCode = 0;
  pRequest->m_request.Reset(nullptr);
  pRequest->m_connection.Reset(InternetConnectW(pRequest->m_internet.Get(), url.host.c_str(),
                                                url.nPort, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0));
  if (pRequest->m_connection.Get() == nullptr) return false;
  ApplyTimeouts(pRequest->m_connection.Get());
  auto applyTimeouts = [this](HINTERNET hHandle) { ApplyTimeouts(hHandle); };
  HINTERNET hConnection = pRequest->m_connection.Get();
  bool bSent = OpenAndSend(url, hConnection, &pRequest->m_request, pszVerb, false, applyTimeouts);
  if (!bSent && url.bSecure && RevocationUnknown(GetLastError()))
    bSent = OpenAndSend(url, hConnection, &pRequest->m_request, pszVerb, true, applyTimeouts);
  HINTERNET hRequest = pRequest->m_request.Get();
  if (hRequest == nullptr) return false;
  DWORD dwStatus = 0;
  DWORD dwSize = sizeof(dwStatus);
  if (HttpQueryInfoW(hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatus, &dwSize,
                     nullptr))
    m_nStatusCode = dwStatus;
  return bSent;
}

bool CHttpDownload::ReadBody(void* hRequest, HANDLE hFile) {
  DWORD dwLength = 0;
  DWORD dwSize = sizeof(dwLength);
  bool bLengthKnown = HttpQueryInfoW(hRequest, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                     &dwLength, &dwSize, nullptr) != FALSE;
  Report(0, 0, kHttpBodyStarted);

  char chunk[kReadChunk];
  uint32_t nTotal = 0;
  uint32_t nChunks = 0;
  bool bComplete = !bLengthKnown || dwLength == 0;
  bool bWriteFailed = false;
  bool bReadFailed = false;
  for (;;) {
    DWORD dwRead = 0;
    if (!InternetReadFile(hRequest, chunk, kReadChunk, &dwRead)) {
      bReadFailed = true;
      break;
    }
    if (dwRead == 0) break;
    if (hFile != INVALID_HANDLE_VALUE) {
      DWORD dwWritten = 0;
      if (!WriteFile(hFile, chunk, dwRead, &dwWritten, nullptr) || dwWritten != dwRead) {
        bWriteFailed = true;
        break;
      }
    }
    nTotal += dwRead;
    if (nChunks % 10 == 0) Report(nTotal, dwLength, kHttpBodyProgress);
    ++nChunks;
    if (bLengthKnown && nTotal >= dwLength) {
      bComplete = true;
      break;
    }
  }
  Report(0, 0, kHttpBodyEnded);
  // A cut body must not pass for the whole document or image.
  return bComplete && !bReadFailed && !bWriteFailed;
}

bool CHttpDownload::DownloadToFile(const wchar_t* pszUrl, const wchar_t* pszPath) {
  m_nStatusCode = 0;
  if (pszUrl == nullptr || !IsOnline()) return false;
  HttpUrl url;
  if (!CrackHttpUrl(pszUrl, &url)) return false;
  if (pszPath == nullptr) {
    CRequest request;
    return SendRequest(pszUrl, &request) && ReadBody(request.m_request.Get(), INVALID_HANDLE_VALUE);
  }
  // The body lands under a name of its own and takes the path only once it is whole: a cut
  // or failed transfer never leaves a file there that could pass for the real one. A file
  // that cannot be created fails the call before any traffic.
  const std::wstring partPath = std::wstring(pszPath) + L".part";
  bool bWhole = false;
  {
    CScopedFile file(CreateFileW(partPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return false;
    CRequest request;
    bWhole = SendRequest(pszUrl, &request) && ReadBody(request.m_request.Get(), file.Get()) &&
             FlushFileBuffers(file.Get());
  }
  if (bWhole && MoveFileExW(partPath.c_str(), pszPath, MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(partPath.c_str());
  return false;
}

bool CHttpDownload::QueryContentLength(const wchar_t* pszUrl, uint64_t* pnLength) {
  m_nStatusCode = 0;
  if (pszUrl == nullptr || pnLength == nullptr || !IsOnline()) return false;
  // HEAD first: a WinINet that drains the unread body of a GET when its handle closes (Wine's
  // does) would fetch the whole installer only to learn its size. Servers that do not answer
  // HEAD with a length still get the GET.
  if (ReadContentLength(pszUrl, L"HEAD", pnLength)) return true;
  // A server that did not answer at all will not answer the GET either.
  if (m_nStatusCode == 0) return false;
  return ReadContentLength(pszUrl, L"GET", pnLength);
}

bool CHttpDownload::ReadContentLength(const wchar_t* pszUrl, const wchar_t* pszVerb,
                                      uint64_t* pnLength) {
  CRequest request;
  if (!SendRequest(pszUrl, &request, pszVerb)) return false;
  wchar_t text[64] = {};  // 128 bytes
  DWORD dwSize = sizeof(text);
  if (!HttpQueryInfoW(request.m_request.Get(), HTTP_QUERY_CONTENT_LENGTH, text, &dwSize, nullptr))
    return false;
  text[63] = L'\0';
  const uint64_t nLength = ParseContentLengthText(text);
  // Some servers answer HEAD with a length of 0 whatever the body: only the GET's 0 counts.
  if (nLength == 0 && std::wcscmp(pszVerb, L"HEAD") == 0) return false;
  *pnLength = nLength;
  return true;
}

}  // namespace norr
