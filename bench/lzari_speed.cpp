// Decoder speed natively: packs the given file (default: a generated mix of text and binary)
// with norr-pack's encoder and decodes it repeatedly, next to the tests' step-by-step
// reference decoder (one bit per doubling, binary searches) on the same stream.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "engine/lzari_decode.h"
#include "tests/engine/lzari_reference.h"
#include "tools/pack/lzari_encode.h"

namespace {

std::vector<uint8_t> SampleInput(const char* path) {
  if (path != nullptr) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
  }
  // The fixed seed makes the generated data identical on every run, so sizes and speeds can be
  // compared between builds.
  std::mt19937 random(1);
  std::vector<uint8_t> data;
  // Whole pieces are appended, so the result can pass 4 MiB (4194304 bytes) by up to 199 bytes.
  while (data.size() < (4u << 20)) {
    // The text has 56 characters; the 57 bytes copied below include its terminating zero.
    const char* text = "engine library text section; download, verify, install. ";
    if (random() % 3 == 0)
      for (int i = 0; i < 200; ++i) data.push_back(static_cast<uint8_t>(random()));
    else
      data.insert(data.end(), text, text + 57);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<uint8_t> input = SampleInput(argc > 1 ? argv[1] : nullptr);
  std::vector<uint8_t> packed;
  const auto p0 = std::chrono::steady_clock::now();
  LzariEncode(input.data(), input.size(), &packed);
  const double packSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();

  // Alternated, so that both see the same load of the machine.
  std::vector<uint8_t> output(input.size()), reference;
  std::vector<double> seconds, referenceSeconds;
  for (int run = 0; run < 7; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    LzariDecode(packed.data(), packed.size(), output.data());
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    t0 = std::chrono::steady_clock::now();
    reference = LzariReferenceDecode(packed.data(), packed.size());
    referenceSeconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(referenceSeconds.begin(), referenceSeconds.end());
  if (output != input || reference != input) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }
  std::printf("input %zu bytes, packed %zu (%.1f %%), pack %.2f s\n", input.size(), packed.size(),
              100.0 * packed.size() / input.size(), packSeconds);
  const double median = seconds[seconds.size() / 2];
  const double referenceMedian = referenceSeconds[referenceSeconds.size() / 2];
  std::printf("decode (native, median of 7): %.1f MB/s of output\n", input.size() / 1e6 / median);
  std::printf("reference decoder (same run):  %.1f MB/s; ratio decoder / reference %.2f\n",
              input.size() / 1e6 / referenceMedian, referenceMedian / median);
  return 0;
}
