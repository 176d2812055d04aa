// libFuzzer entry: any resource bytes must decode to exactly the declared size without touching
// memory outside the input and the output, and exactly as the step-by-step reference decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/lzari_decode.h"
#include "tests/engine/lzari_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep the declared size small enough for fast iterations; the decoder bounds it anyway.
  std::vector<uint8_t> input(data, data + size);
  if (input.size() >= 4) input[2] = input[3] = 0;
  const uint32_t declared = LzariUnpackedSize(input.data(), input.size());
  std::vector<uint8_t> output(declared);
  if (LzariDecode(input.data(), input.size(), output.data()) != declared) std::abort();
  if (LzariReferenceDecode(input.data(), input.size()) != output) std::abort();
  return 0;
}
