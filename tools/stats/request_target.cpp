/*
 * Splits a logged request into a decoded path and an ordered list of decoded parameters.
 * ParseRequestTarget drops the scheme and host, cuts at the first "?", and passes each piece
 * between "&" signs to AddParam; FindParam then searches the result.
 */
#include "tools/stats/request_target.h"

#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

std::string_view StripSchemeAndHost(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (uri.rfind(scheme, 0) == 0) {
      const size_t slash = uri.find_first_of("/?", scheme.size());
      if (slash == std::string_view::npos) return "/";
      return uri.substr(slash);
    }
  }
  return uri;
}

void AddParam(std::string_view pair, RequestTarget* pTarget) {
  if (pair.empty()) return;  // "a=1&&b=2", and the trailing "&" of dlsuccess
  const size_t equals = pair.find('=');
  // Without "=" the whole pair is the name and the value is empty, so FindParam still finds a bare
  // flag.
  const std::string_view name = pair.substr(0, equals);
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
  pTarget->params.emplace_back(PercentDecode(name), PercentDecode(value));
}

}  // namespace

RequestTarget ParseRequestTarget(std::string_view uri) {
  uri = StripSchemeAndHost(uri);
  RequestTarget target;
  const size_t question = uri.find('?');
  target.path = PercentDecode(uri.substr(0, question));
  if (target.path.empty()) target.path = "/";  // "http://host?query"
  if (question == std::string_view::npos) return target;
  target.hasQuery = true;
  std::string_view query = uri.substr(question + 1);
  // The piece after the last "&" is added before the loop ends; "a=1&&b" gives (a, 1) and (b,
  // empty).
  for (;;) {
    const size_t amp = query.find('&');
    AddParam(query.substr(0, amp), &target);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return target;
}

// The pointer leads into target.params, so it is valid only while the target lives and its list is
// unchanged. Names are compared exactly, including case.
const std::string* FindParam(const RequestTarget& target, std::string_view name) {
  for (const auto& param : target.params) {
    if (param.first == name) return &param.second;
  }
  return nullptr;
}

}  // namespace norr::stats
