// How long the program's start-up spends on its engine library: unpacking resource 120 to the
// temporary directory and loading and binding it, next to a plain copy of the same unpacked
// bytes followed by the same load; and the decoder's speed in memory, next to the tests'
// step-by-step reference decoder.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/download_manager.h"
#include "engine/extract_library.h"
#include "engine/lzari_decode.h"
#include "tests/engine/lzari_reference.h"
#include "tests/engine/test_paths.h"
#include "bench/bench_windows.h"

namespace {

using norr_bench::NowMs;

// Takes the samples by value, so sorting leaves the caller's vector in run order. With the nine
// runs used here it returns element 9 / 2 = 4, the fifth smallest; the vector must not be empty.
double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

std::wstring TempPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  // GetTempPathW ends its text with a backslash, so the name can follow directly.
  return std::wstring(dir) + L"norr_bench_" + name;
}

}  // namespace

int wmain() {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(kEngineLibraryResourceId),
                             kEngineLibraryResourceType);
  if (info == nullptr) {
    std::fprintf(stderr, "no engine resource in this build\n");
    return 1;
  }
  const auto* packed = static_cast<const uint8_t*>(LockResource(LoadResource(self, info)));
  const DWORD packedSize = SizeofResource(self, info);
  std::vector<uint8_t> unpacked(LzariUnpackedSize(packed, packedSize));

  const int kRuns = 9;
  std::vector<double> decode, referenceDecode, extractLoad, copyLoad;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = NowMs();
    LzariDecode(packed, packedSize, unpacked.data());
    decode.push_back(NowMs() - t0);
    t0 = NowMs();
    const bool same = LzariReferenceDecode(packed, packedSize) == unpacked;
    referenceDecode.push_back(NowMs() - t0);
    if (!same) {
      std::fprintf(stderr, "the decoders disagree\n");
      return 1;
    }
  }

  const std::wstring enginePath = TempPath(L"NorrP2SP.dll");
  for (int run = 0; run < kRuns; ++run) {
    const double t0 = NowMs();
    auto host = std::make_unique<CDownloadManager>(enginePath);
    const double t1 = NowMs();
    if (!host->IsBound()) {
      std::fprintf(stderr, "the engine did not bind\n");
      return 1;
    }
    extractLoad.push_back(t1 - t0);
  }

  // The alternative: the same library shipped unpacked beside the program and copied.
  const std::wstring source = TempPath(L"source.dll");
  const std::wstring copy = TempPath(L"copy.dll");
  WriteFileBytes(source, unpacked);
  for (int run = 0; run < kRuns; ++run) {
    const double t0 = NowMs();
    CopyFileW(source.c_str(), copy.c_str(), FALSE);
    HMODULE module = LoadLibraryW(copy.c_str());
    const bool bound = module != nullptr && GetProcAddress(module, "SetP2spOption") != nullptr;
    const double t1 = NowMs();
    if (!bound) return 1;
    copyLoad.push_back(t1 - t0);
    FreeLibrary(module);
    DeleteFileW(copy.c_str());
  }
  DeleteFileW(source.c_str());

  const double megabytes = unpacked.size() / 1e6;
  std::printf("engine library: %lu bytes packed, %zu bytes unpacked\n",
              static_cast<unsigned long>(packedSize), unpacked.size());
  std::printf("%-34s %8.2f ms  (median of %d)\n", "extract + load + bind:", Median(extractLoad),
              kRuns);
  std::printf("%-34s %8.2f ms\n", "plain copy + load:", Median(copyLoad));
  std::printf("%-34s %8.2f ms  %.1f MB/s of output\n", "decode in memory:", Median(decode),
              megabytes / (Median(decode) / 1000.0));
  std::printf("%-34s %8.2f ms  %.1f MB/s of output\n", "reference decoder in memory:",
              Median(referenceDecode), megabytes / (Median(referenceDecode) / 1000.0));
  std::printf("ratios: extract + load + bind / plain copy + load %.2f; / target 300 ms %.2f; "
              "decoder speed / reference %.2f\n",
              Median(extractLoad) / Median(copyLoad), Median(extractLoad) / 300.0,
              Median(referenceDecode) / Median(decode));
  return 0;
}
