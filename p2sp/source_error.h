#pragma once
// Why a source failed, in a few lower-case words ("connection refused", "HTTP 404"), and a
// short name for the source, for the log and for norr-get.
#include <curl/curl.h>

#include <string>
#include <vector>

#include "response_check.h"

namespace norr::p2sp {

// A transfer that ended with a transport error; osErrno as curl reports it (0 when none),
// detail what curl wrote into the transfer's error buffer (shown where our words are vague).
std::string DescribeTransportError(CURLcode code, long osErrno, const std::string& detail = "");
// The proxy (its URL; "" when libcurl chose it from the environment) refused to carry a
// request, with this HTTP status (to the request itself or to its CONNECT).
std::string DescribeProxyRefusal(long status, const std::string& proxy);
// The proxy could not be reached (why, in our words); `next` is tried instead.
std::string DescribeUnreachableProxy(const std::string& proxy, const std::string& why,
                                     const std::string& next);
// An error another try would meet again (a certificate refused, a name that does not
// resolve, a redirect loop or to another scheme, a proxy that wants credentials): the source
// is tried once more at most. proxyStatus: the proxy's answer to CONNECT (0 when none).
bool IsPermanentTransportError(CURLcode code, long proxyStatus);
// A response refused before a byte was written.
std::string DescribeRefusedResponse(Verdict verdict, const ResponseHead& head);
// "host:port" of the URL, without any user name or password; the whole URL (still without
// them) when another of the sources has the same host and port.
std::string SourceLabel(const std::string& url, const std::vector<std::string>& allUrls);

}  // namespace norr::p2sp
