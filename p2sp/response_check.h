#pragma once
// Decides what may be written from an HTTP response, before a single byte is.
#include <cstdint>
#include <optional>
#include <string>

namespace norr::p2sp {

constexpr uint64_t kOpenEnd = UINT64_MAX;

struct RangeRequest {
  uint64_t begin = 0;
  uint64_t end = kOpenEnd;  // exclusive; kOpenEnd asks to the end of the file
  bool sentRange = true;
  // The link names a web page (or no file at all): an HTML answer may be it.
  bool pageExpected = false;
};

struct ResponseHead {
  long status = 0;
  std::optional<std::string> contentRange;
  std::optional<uint64_t> contentLength;
  std::string etag;
  std::string lastModified;
  std::optional<uint64_t> retryAfterSeconds;
  bool chunked = false;  // its end is marked, so a cut shows as an error
  bool webPage = false;  // Content-Type text/html
  std::string location;  // of a redirect
};

enum class Verdict {
  Write,         // write [writeBegin, writeEnd) as the body arrives
  NoRange,       // 200 to a range starting after 0: the mirror cannot serve spans
  WrongRange,    // a 206 whose Content-Range does not match the request
  Mismatch,      // a size that disagrees with the file's: an inconsistent mirror
  WebPage,       // an HTML page for a link to a file: a portal's or an error page, not the file
  Transient,     // 408, 429, 5xx: retry later
  Fatal,         // 4xx and the rest: this mirror will not serve the file
};

struct ResponseDecision {
  Verdict verdict = Verdict::Fatal;
  uint64_t writeBegin = 0;
  uint64_t writeEnd = kOpenEnd;  // exclusive; kOpenEnd: size unknown, until the body ends
  // 0 when the response does not tell; with Mismatch, the size the mirror offers instead.
  uint64_t totalSize = 0;
  bool emptyFile = false;  // the response says the file has no bytes
  bool rangeSupported = false;
};

struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  std::optional<uint64_t> total;
};
std::optional<ContentRange> ParseContentRange(const std::string& value);

// Whether an HTML answer may be what the URL names (its file name is a page's, or none).
bool NamesAWebPage(const std::string& url);

// knownSize 0: not known yet.
ResponseDecision CheckResponse(const RangeRequest& request, const ResponseHead& head,
                               uint64_t knownSize);

// The size N of a 416's "bytes */N".
std::optional<uint64_t> ParseUnsatisfiedRange(const std::string& value);

// Retry-After in seconds (delta form only; a date is ignored).
std::optional<uint64_t> ParseRetryAfter(const std::string& value);

}  // namespace norr::p2sp
