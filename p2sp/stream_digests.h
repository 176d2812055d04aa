#pragma once
// MD5 and SHA-256 of one stream of bytes, through the TLS library's digests: its assembly (and
// the processor's SHA instructions where there are any) runs several times faster than our
// portable code, which matters when the hasher must keep up with a download of hundreds of MB/s.
#include <cstddef>
#include <cstdint>

#include "digest/md5.h"
#include "digest/sha256.h"

struct evp_md_ctx_st;

namespace norr::p2sp {

struct FileDigests {
  uint8_t md5[norr::CMd5::kDigestSize] = {};
  uint8_t sha256[norr::CSha256::kDigestSize] = {};
};

class StreamDigests {
 public:
  StreamDigests();
  ~StreamDigests();
  StreamDigests(const StreamDigests&) = delete;
  StreamDigests& operator=(const StreamDigests&) = delete;

  // Starts both digests over.
  void Restart();
  void Update(const void* data, size_t size);
  // The digests of what was fed so far; feeding may go on afterwards.
  FileDigests Current() const;

 private:
  evp_md_ctx_st* m_md5 = nullptr;     // owned
  evp_md_ctx_st* m_sha256 = nullptr;  // owned
};

}  // namespace norr::p2sp
