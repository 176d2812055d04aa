/*
 * Turns a response's status and headers into a verdict and the span of the file its body may fill.
 * CheckResponse tests the status in a fixed order, with retryable errors first, then web pages,
 * then 206, 200 and 416, and the first matching case decides. The header parsers are strict about
 * ranges and return nullopt for malformed text, which leads to a refusal rather than a guess. HTTP
 * gives an inclusive last byte while the decision uses an exclusive end, hence the + 1 in the
 * conversions.
 */
#include "response_check.h"

#include <algorithm>
#include <cctype>

namespace norr::p2sp {
namespace {

bool ParseNumber(const std::string& s, size_t* pos, uint64_t* out) {
  size_t start = *pos;
  uint64_t v = 0;
  while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) {
    // Nineteen digits always fit in 64 bits, while twenty may overflow, so longer numbers are
    // refused. *out is then left untouched, though *pos has moved.
    if (*pos - start >= 19) return false;
    v = v * 10 + static_cast<uint64_t>(s[*pos] - '0');
    ++*pos;
  }
  *out = v;
  return *pos > start;
}

void SkipSpaces(const std::string& s, size_t* pos) {
  while (*pos < s.size() && (s[*pos] == ' ' || s[*pos] == '\t')) ++*pos;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(const std::string& value) {
  size_t pos = 0;
  SkipSpaces(value, &pos);
  // pos is at most the size here, so compare does not throw, and a shorter text simply compares
  // unequal.
  if (value.compare(pos, 5, "bytes") != 0) return {};
  pos += 5;
  SkipSpaces(value, &pos);
  ContentRange out;
  if (!ParseNumber(value, &pos, &out.first) || pos >= value.size() || value[pos++] != '-')
    return {};
  if (!ParseNumber(value, &pos, &out.last) || pos >= value.size() || value[pos++] != '/')
    return {};
  if (out.last < out.first) return {};
  if (pos < value.size() && value[pos] == '*') {
    ++pos;
  } else {
    uint64_t total;
    // last is inclusive, so the total must exceed it: "bytes 0-99/100" passes and "bytes 0-99/99"
    // does not.
    if (!ParseNumber(value, &pos, &total) || total <= out.last) return {};
    out.total = total;
  }
  SkipSpaces(value, &pos);
  // Text left over after the total makes the whole value invalid.
  if (pos != value.size()) return {};
  return out;
}

std::optional<uint64_t> ParseUnsatisfiedRange(const std::string& value) {
  size_t pos = 0;
  SkipSpaces(value, &pos);
  if (value.compare(pos, 5, "bytes") != 0) return {};
  pos += 5;
  SkipSpaces(value, &pos);
  if (pos >= value.size() || value[pos++] != '*') return {};
  SkipSpaces(value, &pos);
  if (pos >= value.size() || value[pos++] != '/') return {};
  uint64_t total;
  if (!ParseNumber(value, &pos, &total)) return {};
  SkipSpaces(value, &pos);
  if (pos != value.size()) return {};
  return total;
}

namespace {

// 416 with "bytes */N" tells the file's size: an empty file when asked from 0 and N is 0 (an
// object store's answer for it), else another size than the one held.
ResponseDecision DecideUnsatisfiable(const RangeRequest& request, const ResponseHead& head,
                                     uint64_t knownSize) {
  ResponseDecision d;
  d.verdict = Verdict::Fatal;
  std::optional<uint64_t> total;
  if (head.contentRange) total = ParseUnsatisfiedRange(*head.contentRange);
  // Without a readable size the answer stays Fatal.
  if (!total) return d;
  if (*total == 0 && request.begin == 0 && !knownSize) {
    d.verdict = Verdict::Write;
    // The default end is kOpenEnd, so 0 must be set to make the span empty.
    d.writeEnd = 0;
    d.emptyFile = true;
    d.rangeSupported = true;
    return d;
  }
  // A total equal to the known size stays Fatal: the size agrees, yet the range was refused.
  if (*total != knownSize) {
    d.verdict = Verdict::Mismatch;
    d.totalSize = *total;
    d.emptyFile = *total == 0;
  }
  return d;
}

}  // namespace

std::optional<uint64_t> ParseRetryAfter(const std::string& value) {
  size_t pos = 0;
  SkipSpaces(value, &pos);
  uint64_t seconds;
  // A date starts with a weekday name, not a digit, so it fails here and gives nullopt.
  if (!ParseNumber(value, &pos, &seconds)) return {};
  return seconds;
}

bool NamesAWebPage(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  // min turns npos into the URL's length, so end is a valid bound whether or not a query follows.
  const size_t end = std::min(url.find_first_of("?#", from), url.size());
  const size_t path = url.find('/', from);
  // A slash found only inside the query or fragment is not a path, so the URL counts as naming no
  // file.
  if (path == std::string::npos || path >= end) return true;
  std::string name = url.substr(path, end - path);
  name = name.substr(name.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string::npos) return true;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* page : {"htm", "html", "shtml", "xhtml", "php", "asp", "aspx", "jsp", "cgi"})
    if (ext == page) return true;
  return false;
}

ResponseDecision CheckResponse(const RangeRequest& request, const ResponseHead& head,
                               uint64_t knownSize) {
  ResponseDecision d;
  long s = head.status;
  // Tested before the page check, so that a 503 with an HTML body is retried instead of being
  // taken for a web page.
  if (s == 408 || s == 429 || (s >= 500 && s <= 599)) {
    d.verdict = Verdict::Transient;
    return d;
  }
  if ((s == 200 || s == 206) && head.webPage && !request.pageExpected) {
    d.verdict = Verdict::WebPage;
    return d;
  }
  if (s == 206) {
    std::optional<ContentRange> cr;
    if (head.contentRange) cr = ParseContentRange(*head.contentRange);
    // The answer must start exactly where asked but may stop early. For [100,200), "100-199" and
    // "100-149" pass, while "100-200" reaches one byte too far.
    if (!cr || !request.sentRange || cr->first != request.begin ||
        (request.end != kOpenEnd && cr->last >= request.end)) {
      d.verdict = Verdict::WrongRange;
      return d;
    }
    uint64_t total = cr->total.value_or(0);
    // A mismatch is two known sizes that differ, or no size from either side. When just one side
    // knows it, that size is used.
    if ((knownSize && total && total != knownSize) || (!knownSize && !total)) {
      d.verdict = Verdict::Mismatch;
      d.totalSize = total;  // what the mirror offers instead, for the task to weigh
      return d;
    }
    // The body must be as long as the range claims: 100-199 needs a Content-Length of 100. An
    // absent length is accepted.
    if (head.contentLength && *head.contentLength != cr->last - cr->first + 1) {
      d.verdict = Verdict::WrongRange;
      return d;
    }
    d.verdict = Verdict::Write;
    d.writeBegin = cr->first;
    d.writeEnd = cr->last + 1;
    d.totalSize = total ? total : knownSize;
    d.rangeSupported = true;
    return d;
  }
  if (s == 200) {
    // A 200 carries the file from byte 0, so its body would land at the wrong offset.
    if (request.begin != 0) {
      d.verdict = Verdict::NoRange;
      return d;
    }
    uint64_t total = head.contentLength.value_or(0);
    // Tests that the header is present, not that total is non-zero, so a Content-Length of 0
    // against a known size is still a mismatch.
    if (knownSize && head.contentLength && total != knownSize) {
      d.verdict = Verdict::Mismatch;
      d.totalSize = total;
      return d;
    }
    d.verdict = Verdict::Write;
    d.writeBegin = 0;
    d.totalSize = total ? total : knownSize;
    d.writeEnd = d.totalSize ? d.totalSize : kOpenEnd;
    // A whole-file answer is cut to what was asked: for [0,500) of 2000 bytes, writeEnd is 500 and
    // totalSize stays 2000.
    if (request.end != kOpenEnd && d.writeEnd > request.end) d.writeEnd = request.end;
    return d;
  }
  if (s == 416) return DecideUnsatisfiable(request, head, knownSize);
  // Any other status ends here, including a 3xx that reaches this point.
  d.verdict = Verdict::Fatal;
  return d;
}

}  // namespace norr::p2sp
