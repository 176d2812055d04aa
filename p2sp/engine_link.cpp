/*
 * Cuts a link at its bars and sorts the elements by prefix into an EngineLink. A malformed size or
 * hash leaves its field as it was instead of failing the link. WhyLinkUnusable asks the same
 * parser, so its answer agrees with the mirrors a task is given.
 */
#include "engine_link.h"

#include <cctype>
#include <cstdio>

namespace norr::p2sp {
namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool ParseDecimal(const std::string& digits, uint64_t* value) {
  // Nineteen nines are below 2^64, about 1.8e19, so the sum cannot overflow; any 20-digit number
  // is refused, even one that would fit.
  if (digits.empty() || digits.size() > 19) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

bool ParseMd5(const std::string& hex, std::string* out) {
  if (hex.size() != 32) return false;
  std::string lower;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  *out = lower;
  return true;
}

}  // namespace

EngineLink ParseEngineLink(const std::string& link) {
  EngineLink out;
  std::string body = StartsWithNoCase(link, "pdown://") ? link.substr(8) : link;
  size_t pos = 0;
  // In "b2=1024|b7=1" the bar is at 7, so the second element starts at 8; it ends at 12, and pos
  // becomes 13, which ends the loop.
  while (pos <= body.size()) {
    size_t bar = body.find('|', pos);
    if (bar == std::string::npos) bar = body.size();
    std::string element = body.substr(pos, bar - pos);
    pos = bar + 1;
    if (element.empty()) continue;
    if (StartsWithNoCase(element, "http://") || StartsWithNoCase(element, "https://")) {
      out.mirrors.push_back(element);
    } else if (StartsWithNoCase(element, "b2=")) {
      uint64_t size = 0;
      if (ParseDecimal(element.substr(3), &size)) out.expectedSize = size;
    } else if (StartsWithNoCase(element, "h1=")) {
      ParseMd5(element.substr(3), &out.md5Hex);
    } else if (StartsWithNoCase(element, "b7=")) {
      // Only exactly "1" turns this on, and a later element overrides an earlier one.
      out.verifyExisting = element.substr(3) == "1";
    }
  }
  return out;
}

std::string WhyLinkUnusable(const std::string& link) {
  if (!ParseEngineLink(link).mirrors.empty()) return {};
  if (StartsWithNoCase(link, "pdown://")) return "the link names no http:// or https:// source";
  size_t scheme = link.find("://");
  if (scheme != std::string::npos && scheme > 0)
    return link.substr(0, scheme + 3) + " is not supported: only http:// and https:// links are";
  return "not a link: only http:// and https:// links are supported";
}

std::string EscapeUrl(const std::string& url) {
  std::string out;
  for (unsigned char c : url) {
    // A '%' passes unchanged, so existing escapes are not escaped twice. The unsigned type matters
    // for high bytes: C3 A9 becomes %C3%A9.
    if (c <= 0x20 || c >= 0x7f) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace norr::p2sp
