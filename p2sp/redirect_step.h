#pragma once
// The engine follows redirects itself, one hop at a time, so that each hop is checked and
// goes through the proxy chosen for its own URL.
#include <string>
#include <vector>

namespace norr::p2sp {

constexpr int kMaxRedirects = 5;

struct RedirectStep {
  bool follow = false;
  std::string url;      // the next URL, absolute, when followed
  std::string refusal;  // why not, when refused: a permanent error of the source
};

// What a 3xx answer for `current` with this Location leads to; `visited` are the URLs that
// redirected before it, the first one first (empty on the first hop).
RedirectStep NextRedirect(const std::string& current, const std::string& location,
                          const std::vector<std::string>& visited);

// 301, 302, 303, 307 and 308 lead on when they name where.
bool IsRedirectStatus(long status);

}  // namespace norr::p2sp
