// Times the program's MD5 on one file and prints "<hex digest> <best ms> <MiB/s>".
// Under Windows it runs ComputeFileMd5 itself (file reading included); natively it streams the
// same file through the same digest code, which shows the cost of the digest alone.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "digest/file_md5.h"
#include "digest/md5.h"

namespace {

const int kRuns = 3;

#ifdef _WIN32
bool HashFile(const wchar_t* path, uint8_t digest[16], uint64_t* pnBytes) {
  if (!norr::ComputeFileMd5(path, digest)) return false;
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return false;
  _fseeki64(file, 0, SEEK_END);
  *pnBytes = norr::GetMd5Range(static_cast<uint64_t>(_ftelli64(file))).nLength;
  fclose(file);
  return true;
}
#else
bool HashFile(const char* path, uint8_t digest[16], uint64_t* pnBytes) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  fseeko(file, 0, SEEK_END);
  const norr::Md5Range range = norr::GetMd5Range(static_cast<uint64_t>(ftello(file)));
  fseeko(file, static_cast<off_t>(range.nOffset), SEEK_SET);
  std::vector<uint8_t> slice(1 << 20);
  norr::CMd5 md5;
  uint64_t nLeft = range.nLength;
  while (nLeft > 0) {
    size_t nWant = nLeft < slice.size() ? static_cast<size_t>(nLeft) : slice.size();
    size_t nRead = fread(slice.data(), 1, nWant, file);
    if (nRead != nWant) break;
    md5.Update(slice.data(), nRead);
    nLeft -= nRead;
  }
  fclose(file);
  md5.Final(digest);
  *pnBytes = range.nLength;
  return nLeft == 0;
}
#endif

template <typename Char>
int Run(const Char* path) {
  double bestMs = 1e30;
  uint8_t digest[16] = {};
  uint64_t nBytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!HashFile(path, digest, &nBytes)) {
      fprintf(stderr, "cannot hash the file\n");
      return 1;
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms < bestMs) bestMs = ms;
  }
  printf("%s %.1f %.1f\n", norr::HexDigest(digest, 16).c_str(), bestMs,
         nBytes / 1048576.0 / (bestMs / 1000.0));
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  if (argc != 2) {
    fprintf(stderr, "usage: md5_bench FILE\n");
    return 2;
  }
  return Run(argv[1]);
}
