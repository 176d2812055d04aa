#pragma once
// What makes bytes of an earlier run part of this download: the same file (its name, its
// size, what its bytes say), not the same URL: a signed link changes its query every time it
// is handed out, and the nodes of one mirror name one file differently.
#include <cstdint>
#include <string>
#include <vector>

#include "range_set.h"

namespace norr::p2sp {

// The last segment of the URL's path, without query or fragment ("" for none).
std::string UrlFileName(const std::string& url);

// The file an earlier run recorded (recordedUrl) may be the one `url` serves: the same file
// name, or the same URL where it names none.
bool MayServeRecordedFile(const std::string& recordedUrl, const std::string& url);

// The same resource: the URLs without their queries and fragments are equal.
bool SameResource(const std::string& a, const std::string& b);

// What a mirror calls the file (ETag, Last-Modified), answer after answer: stable once
// kStableAnswers answers agree and none differed. The nodes of a balancer differ, and answers
// to requests sent together arrive in any order, so a few alike prove nothing.
class MirrorValidators {
 public:
  static constexpr int kStableAnswers = 6;
  void OnAnswer(const std::string& etag, const std::string& lastModified);
  bool Stable() const { return m_agreeing >= kStableAnswers && !m_varies; }
  // A stable mirror names the file otherwise than `etag`/`lastModified` recorded earlier:
  // each that both sides give differs.
  bool Contradicts(const std::string& etag, const std::string& lastModified) const;

 private:
  std::string m_etag, m_lastModified;
  int m_agreeing = 0;
  bool m_varies = false;
};

// Spans of `held` the mirrors are asked for before a resume adds to it, spread over what is
// held (its start, its end and between): a file changed in the middle shows as well as one
// changed at its end. Each at most `each` bytes; at most `count` of them.
std::vector<ByteRange> ResumeSamples(const RangeSet& held, uint64_t each, int count);

}  // namespace norr::p2sp
