/*
 * Judges whether bytes kept from an earlier run belong to the file now offered, using URLs,
 * validators and samples of the held bytes. The URL helpers compare text only. MirrorValidators
 * gathers answers through OnAnswer, and Contradicts stays false until they are stable.
 * ResumeSamples picks the held spans to compare with a mirror.
 */
#include "resume_identity.h"

#include <algorithm>

namespace norr::p2sp {

std::string UrlFileName(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t pathAt = url.find('/', from);
  const size_t end = std::min(url.find_first_of("?#", from), url.size());
  if (pathAt == std::string::npos || pathAt >= end) return {};
  // The search starts before end, so slashes in a query are ignored; the slash at pathAt
  // guarantees a hit.
  const size_t slash = url.rfind('/', end - 1);
  return url.substr(slash + 1, end - slash - 1);
}

bool MayServeRecordedFile(const std::string& recordedUrl, const std::string& url) {
  const std::string name = UrlFileName(recordedUrl);
  // Two URLs without a file name would otherwise match through their empty names.
  if (name.empty()) return recordedUrl == url;
  return name == UrlFileName(url);
}

namespace {

std::string WithoutQuery(const std::string& url) {
  return url.substr(0, std::min(url.find_first_of("?#"), url.size()));
}

}  // namespace

bool SameResource(const std::string& a, const std::string& b) {
  return WithoutQuery(a) == WithoutQuery(b);
}

void MirrorValidators::OnAnswer(const std::string& etag, const std::string& lastModified) {
  // An answer with neither validator says nothing, so it counts neither for nor against stability.
  if (etag.empty() && lastModified.empty()) return;
  if (m_agreeing == 0) {
    m_etag = etag;
    m_lastModified = lastModified;
    m_agreeing = 1;
  } else if (etag == m_etag && lastModified == m_lastModified) {
    ++m_agreeing;
  } else {
    // Never reset: one differing answer rules out stability for the life of the object.
    m_varies = true;
  }
}

bool MirrorValidators::Contradicts(const std::string& etag, const std::string& lastModified) const {
  if (!Stable()) return false;
  const bool etags = !etag.empty() && !m_etag.empty();
  const bool times = !lastModified.empty() && !m_lastModified.empty();
  if (!etags && !times) return false;
  // One validator that agrees is enough to avoid a contradiction; a pair missing on either side is
  // left out.
  return (!etags || etag != m_etag) && (!times || lastModified != m_lastModified);
}

std::vector<ByteRange> ResumeSamples(const RangeSet& held, uint64_t each, int count) {
  std::vector<ByteRange> out;
  const uint64_t total = held.TotalBytes();
  if (!total || !each || count <= 0) return out;
  const std::vector<ByteRange> ranges = held.Ranges();
  // Places in the held bytes counted without their gaps: evenly from the first byte to the
  // last, so the ends are always among them.
  for (int i = 0; i < count; ++i) {
    const uint64_t span = std::min(each, total);
    // Dividing before multiplying keeps the product from overflowing. With 1000 bytes held, each
    // 100 and count 4, the places are 0, 300, 600 and 900.
    const uint64_t at = count == 1 ? total - span : (total - span) / uint64_t(count - 1) * uint64_t(i);
    uint64_t skipped = 0;
    for (const ByteRange& r : ranges) {
      if (at < skipped + r.Length()) {
        // Maps a place in the held bytes to a file offset: with [0,500) and [800,1300) held, place
        // 600 is offset 900.
        const uint64_t begin = r.begin + (at - skipped);
        ByteRange sample{begin, std::min(begin + span, r.end)};
        if (out.empty() || !(out.back() == sample)) {
          // When samples overlap, the later one starts where the previous ends, so no byte is
          // asked for twice.
          if (!out.empty() && sample.begin < out.back().end) sample.begin = out.back().end;
          if (sample.begin < sample.end) out.push_back(sample);
        }
        break;
      }
      skipped += r.Length();
    }
  }
  return out;
}

}  // namespace norr::p2sp
