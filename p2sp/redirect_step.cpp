/*
 * Judges one redirect hop and returns either the absolute URL to follow or the reason for refusing
 * it. The Location is resolved first, so the scheme, downgrade and loop checks all see the final
 * address. No state is kept between hops: the caller passes the earlier URLs in visited.
 */
#include "redirect_step.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace norr::p2sp {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  return colon == std::string::npos ? std::string() : Lower(url.substr(0, colon));
}

// follow keeps its default of false, so setting the text is enough to refuse.
RedirectStep Refused(const std::string& why) {
  RedirectStep step;
  step.refusal = why;
  return step;
}

}  // namespace

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectStep NextRedirect(const std::string& current, const std::string& location,
                          const std::vector<std::string>& visited) {
  if (location.empty()) return Refused("redirected without an address");
  // Resolved as libcurl resolves it, against the URL that answered.
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  char* resolved = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, current.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
    return Refused("redirected to a malformed address");
  // libcurl allocated this string apart from the handle, so it is copied and then released with
  // curl_free.
  const std::string next = resolved;
  curl_free(resolved);
  const std::string scheme = SchemeOf(next);
  if (scheme != "http" && scheme != "https")
    return Refused("redirected to an address that is not http or https");
  // On plain http anyone on the path could answer in the source's name.
  if (SchemeOf(current) == "https" && scheme == "http")
    return Refused("redirected from https to plain http (" + next + "): refused");
  // current is compared separately because visited holds only the URLs before it.
  if (next == current || std::find(visited.begin(), visited.end(), next) != visited.end())
    return Refused("too many redirects (a loop back to " + next + ")");
  // visited is empty on the first hop, so sizes 0 to 4 allow five redirects and the sixth is
  // refused.
  if (static_cast<int>(visited.size()) >= kMaxRedirects)
    return Refused("too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
  RedirectStep step;
  step.follow = true;
  step.url = next;
  return step;
}

}  // namespace norr::p2sp
