#include "stream_digests.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace norr::p2sp {
namespace {

// A digest context the library cannot make or start is a broken build, never a state to go on
// from with wrong digests.
EVP_MD_CTX* NewContext(const EVP_MD* type) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context || !EVP_DigestInit_ex(context, type, nullptr)) std::abort();
  return context;
}

void Finish(const EVP_MD_CTX* running, uint8_t* out) {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned int size = 0;
  if (!copy || !EVP_MD_CTX_copy_ex(copy, running) || !EVP_DigestFinal_ex(copy, out, &size))
    std::abort();
  EVP_MD_CTX_free(copy);
}

}  // namespace

StreamDigests::StreamDigests()
    : m_md5(NewContext(EVP_md5())), m_sha256(NewContext(EVP_sha256())) {}

StreamDigests::~StreamDigests() {
  EVP_MD_CTX_free(m_md5);
  EVP_MD_CTX_free(m_sha256);
}

void StreamDigests::Restart() {
  if (!EVP_DigestInit_ex(m_md5, EVP_md5(), nullptr) ||
      !EVP_DigestInit_ex(m_sha256, EVP_sha256(), nullptr))
    std::abort();
}

void StreamDigests::Update(const void* data, size_t size) {
  if (!EVP_DigestUpdate(m_md5, data, size) || !EVP_DigestUpdate(m_sha256, data, size))
    std::abort();
}

FileDigests StreamDigests::Current() const {
  FileDigests digests;
  Finish(m_md5, digests.md5);
  Finish(m_sha256, digests.sha256);
  return digests;
}

}  // namespace norr::p2sp
