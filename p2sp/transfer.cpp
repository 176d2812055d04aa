#include "transfer.h"

#include <cctype>

#include "proxy_rules.h"
#include "system_proxy.h"

namespace norr::p2sp {

Transfer::Transfer(DownloadTask* owner, int transferId, int mirrorIndex)
    : task(owner), id(transferId), mirror(mirrorIndex) {}

Transfer::~Transfer() {
  // The handle goes first: libcurl does not copy a header list, so the list must outlive the
  // handle that may point to it.
  if (easy) curl_easy_cleanup(easy);
  if (headers) curl_slist_free_all(headers);
}

void SetHttpOnlyRequest(CURL* e) {
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(e, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "NorrP2SP/1.0");
}

std::string SetProxy(CURL* e, const std::string& url, const std::string& option) {
  const std::string proxies = option.empty() ? SystemProxyFor(url) : option;
  const std::vector<std::string> candidates = ProxyCandidates(proxies);
  return ApplyProxy(e, candidates.empty() ? proxies : candidates.front());
}

std::string ApplyProxy(CURL* e, const std::string& proxy) {
  // Whatever the proxy asks for (Basic, Digest, NTLM, Negotiate), with the credentials of its
  // URL; libcurl picks the safest it offers.
  curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  // A handle asked again after a redirect forgets the proxy of the hop before.
  curl_easy_setopt(e, CURLOPT_PROXYUSERPWD, static_cast<const char*>(nullptr));
  curl_easy_setopt(e, CURLOPT_PROXY, static_cast<const char*>(nullptr));
  if (proxy.empty()) return {};  // libcurl's own rule: the environment's proxy, if any
  // An empty proxy turns off the environment's as well.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy == "direct" ? "" : proxy.c_str());
  if (proxy == "direct") return {};
#ifdef _WIN32
  // A proxy without credentials of its own (the office's, from the system): the user's
  // Windows logon through SSPI, as their browser does, for NTLM and Negotiate.
  if (!ProxyUrlHasCredentials(proxy)) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERPWD, ":");
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
  }
#endif
  return proxy;
}

bool ProxyUrlHasCredentials(const std::string& proxy) {
  const size_t scheme = proxy.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = proxy.find('@', from);
  return at != std::string::npos && at < proxy.find_first_of("/?#", from);
}

void SetTrustedCertificates(CURL* e, const std::string& caFile) {
  if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
}

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Ignores case in name only, so want must be given in lower case. The final length check rejects
// names that merely begin with want.
bool NameIs(const std::string& name, const char* want) {
  size_t i = 0;
  for (; want[i]; ++i)
    if (i >= name.size() || std::tolower(static_cast<unsigned char>(name[i])) != want[i])
      return false;
  return i == name.size();
}

}  // namespace

void ParseHeaderLine(const std::string& line, ResponseHead* head) {
  if (line.compare(0, 5, "HTTP/") == 0) {
    *head = ResponseHead();
    size_t sp = line.find(' ');
    if (sp != std::string::npos) head->status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  std::string name = Trim(line.substr(0, colon));
  std::string value = Trim(line.substr(colon + 1));
  if (NameIs(name, "content-range")) {
    head->contentRange = value;
  } else if (NameIs(name, "content-length")) {
    bool digits = !value.empty() && value.size() <= 19;
    for (char c : value) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) head->contentLength = std::stoull(value);
  } else if (NameIs(name, "etag")) {
    head->etag = value;
  } else if (NameIs(name, "last-modified")) {
    head->lastModified = value;
  } else if (NameIs(name, "transfer-encoding")) {
    std::string lower = value;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    head->chunked = lower.find("chunked") != std::string::npos;
  } else if (NameIs(name, "content-type")) {
    std::string lower = value.substr(0, value.find(';'));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    head->webPage = Trim(lower) == "text/html";
  } else if (NameIs(name, "location")) {
    head->location = value;
  } else if (NameIs(name, "retry-after")) {
    head->retryAfterSeconds = ParseRetryAfter(value);
  }
}

}  // namespace norr::p2sp
