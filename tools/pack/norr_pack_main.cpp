// norr-pack: packs a file into the resource layout the program unpacks (4-byte size header and
// LZARI stream) and unpacks such a resource with the program's own decoder.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "engine/lzari_decode.h"
#include "tools/pack/lzari_encode.h"

namespace {

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Written beside the target and renamed over it, so a failed run never leaves a partial file
// under the final name.
bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = std::string(path) + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool Pack(const std::vector<uint8_t>& input, std::vector<uint8_t>* output) {
  return LzariEncode(input.data(), input.size(), output);
}

bool Unpack(const std::vector<uint8_t>& input, std::vector<uint8_t>* output) {
  if (input.size() < 4) return false;
  const uint32_t size = LzariUnpackedSize(input.data(), input.size());
  try {
    output->assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return LzariDecode(input.data(), input.size(), output->data()) == size;
}

int Usage() {
  std::fprintf(stderr,
               "usage: norr-pack pack IN OUT     pack IN into a size header and LZARI stream\n"
               "       norr-pack unpack IN OUT   unpack such a stream\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const bool pack = std::strcmp(argv[1], "pack") == 0;
  if (!pack && std::strcmp(argv[1], "unpack") != 0) return Usage();

  std::vector<uint8_t> input, output;
  if (!ReadWholeFile(argv[2], &input)) {
    std::fprintf(stderr, "norr-pack: cannot read %s\n", argv[2]);
    return 1;
  }
  if (!(pack ? Pack(input, &output) : Unpack(input, &output))) {
    std::fprintf(stderr, "norr-pack: cannot %s %s\n", argv[1], argv[2]);
    return 1;
  }
  if (!WriteWholeFile(argv[3], output)) {
    std::fprintf(stderr, "norr-pack: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
