/*
 * Turns curl codes, HTTP statuses and response verdicts into short texts, and decides which
 * transport errors are permanent. Fixed words serve where the code is clear, and WithDetail adds
 * curl's own message where it is not. Proxy and source URLs pass through WithoutCredentials before
 * Authority shortens them, so the user name and password are cut while the URL is still whole.
 */
#include "source_error.h"

#include <cctype>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace norr::p2sp {
namespace {

#ifdef _WIN32
// curl passes on the system's own error number, which on Windows is a Winsock code rather than an
// errno value.
constexpr long kRefused = WSAECONNREFUSED;
constexpr long kTimedOut = WSAETIMEDOUT;
constexpr long kUnreachable = WSAENETUNREACH;
constexpr long kHostUnreachable = WSAEHOSTUNREACH;
#else
constexpr long kRefused = ECONNREFUSED;
constexpr long kTimedOut = ETIMEDOUT;
constexpr long kUnreachable = ENETUNREACH;
constexpr long kHostUnreachable = EHOSTUNREACH;
#endif

// "Couldn't resolve" goes on in lower case after a colon; "SSL peer certificate" keeps its
// acronym.
std::string LowerFirst(std::string text) {
  const auto upper = [&](size_t i) {
    return i < text.size() && std::isupper(static_cast<unsigned char>(text[i]));
  };
  if (upper(0) && !upper(1))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Our words, and curl's own account of the failure when it tells more.
std::string WithDetail(const std::string& words, CURLcode code, const std::string& detail) {
  if (detail.empty() || detail == curl_easy_strerror(code)) return words;
  std::string said = detail;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
    said.pop_back();
  // Compared again after trimming and lowering, so that the default case of DescribeTransportError
  // does not print the same words twice. A detail that says more is kept, as in "connection broken
  // (Recv failure: Connection reset by peer)".
  if (said.empty() || LowerFirst(said) == words) return words;
  return words + " (" + said + ")";
}

std::string DescribeConnectFailure(long osErrno) {
  switch (osErrno) {
    case kRefused:
      return "connection refused";
    case kTimedOut:
      return "connection timed out";
    case kUnreachable:
    case kHostUnreachable:
      return "host unreachable";
    // Also reached with 0, when curl has no error number to give.
    default:
      return "cannot connect";
  }
}

// The URL without "user:password@" in its authority.
std::string WithoutCredentials(const std::string& url) {
  // The search for '@' runs backwards from the end of the authority, so one in the path is left
  // alone and a password that itself contains '@' goes completely: "u:p@h:80/a@b" becomes
  // "h:80/a@b".
  size_t scheme = url.find("://");
  size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", from);
  size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < from) return url;
  return url.substr(0, from) + url.substr(at + 1);
}

// Keeps the port, and credentials too, so callers strip those first. Nothing is normalized: "h"
// and "h:80" count as different authorities in SourceLabel.
std::string Authority(const std::string& url) {
  size_t scheme = url.find("://");
  size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", from);
  return url.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

std::string DescribeTransportError(CURLcode code, long osErrno, const std::string& detail) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return DescribeConnectFailure(osErrno);
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not found";
    case CURLE_OPERATION_TIMEDOUT:
      // A refusal recorded by the system says more than the time limit that ended the attempt.
      return osErrno == kRefused ? "connection refused" : "timed out";
    case CURLE_PARTIAL_FILE:
      return "connection closed before the end of the data";
    case CURLE_GOT_NOTHING:
      return "connection closed without an answer";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return WithDetail("connection broken", code, detail);
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "redirected to an address that is not http or https";
    default:
      return WithDetail(LowerFirst(curl_easy_strerror(code)), code, detail);
  }
}

// The code is judged first; a 407 from the proxy then makes any remaining code permanent as well.
// Without it, refused connections, timeouts and broken transfers return false.
bool IsPermanentTransportError(CURLcode code, long proxyStatus) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return true;
    default:
      return proxyStatus == 407;
  }
}

std::string DescribeUnreachableProxy(const std::string& proxy, const std::string& why,
                                     const std::string& next) {
  // "direct" is a keyword here, not the address of a proxy.
  const std::string then =
      next == "direct" ? "connecting directly" : "trying the proxy " + Authority(WithoutCredentials(next));
  return "the proxy " + Authority(WithoutCredentials(proxy)) + " cannot be reached (" + why +
         "); " + then;
}

std::string DescribeProxyRefusal(long status, const std::string& proxy) {
  // With no proxy URL, or one whose authority is empty, the text says just "the proxy".
  const std::string clean = proxy.empty() ? "" : Authority(WithoutCredentials(proxy));
  const std::string who = clean.empty() ? "the proxy" : "the proxy " + clean;
  if (status == 407)
    return who + " refused with HTTP 407: it asks for a user name and password it accepts";
  return who + " refused with HTTP " + std::to_string(status);
}

std::string DescribeRefusedResponse(Verdict verdict, const ResponseHead& head) {
  switch (verdict) {
    case Verdict::WrongRange:
      return "answered with another part of the file than was asked for";
    case Verdict::Mismatch:
      return "gives another size than the other sources";
    case Verdict::NoRange:
      return "cannot send parts of the file";
    case Verdict::WebPage:
      return "answered with a web page instead of the file";
    // These verdicts share the status text below: status 503 with a wait of 30 gives "HTTP 503,
    // asked to retry after 30 s".
    case Verdict::Transient:
    case Verdict::Fatal:
    case Verdict::Write:
      break;
  }
  std::string text = "HTTP " + std::to_string(head.status);
  if (head.retryAfterSeconds)
    text += ", asked to retry after " + std::to_string(*head.retryAfterSeconds) + " s";
  return text;
}

// An entry equal to url is skipped, so the list may include the source itself. "h/a" beside "h/b"
// keeps its whole URL, while "h/a" alone becomes "h". URLs that differ only in their credentials
// still end up with the same label.
std::string SourceLabel(const std::string& url, const std::vector<std::string>& allUrls) {
  const std::string clean = WithoutCredentials(url);
  const std::string authority = Authority(clean);
  for (const std::string& other : allUrls) {
    if (other != url && Authority(WithoutCredentials(other)) == authority) return clean;
  }
  return authority;
}

}  // namespace norr::p2sp
