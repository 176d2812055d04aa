/*
 * Feeds the file to MD5 in reads of up to 1 MiB, so memory use does not grow with the file, and
 * compares the generation before each read.
 */
#include "file_hash.h"

#include <vector>

#include "digest/file_md5.h"
#include "digest/md5.h"

namespace norr::p2sp {

std::string Md5OfFile(const PathString& path, const std::atomic<uint64_t>& generation,
                      uint64_t wanted) {
  auto file = File::Open(path, File::Mode::ReadOnly);
  if (!file) return {};
  norr::CMd5 md5;
  std::vector<char> buf(1024 * 1024);
  uint64_t offset = 0;
  for (;;) {
    if (generation != wanted) return {};
    long long n = file->ReadAt(offset, buf.data(), buf.size());
    if (n < 0) return {};
    // Zero bytes read is the end of the file. An empty file stops here at once and still gets a
    // digest, that of no data.
    if (n == 0) break;
    md5.Update(buf.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  uint8_t digest[norr::CMd5::kDigestSize];
  md5.Final(digest);
  return norr::HexDigest(digest, sizeof digest);
}

}  // namespace norr::p2sp
