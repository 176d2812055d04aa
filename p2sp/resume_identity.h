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
std::string FileNameOf(const std::string& url);

// The file an earlier run recorded (recordedUrl) may be the one `url` serves: the same file
// name, or the same URL where it names none.
bool MayServeRecordedFile(const std::string& recordedUrl, const std::string& url);

// Spans of `held` the mirrors are asked for before a resume adds to it, spread over what is
// held (its start, its end and between): a file changed in the middle shows as well as one
// changed at its end. Each at most `each` bytes; at most `count` of them.
std::vector<ByteRange> ResumeSamples(const RangeSet& held, uint64_t each, int count);

}  // namespace norr::p2sp
