#pragma once
// Just enough of the PE format to find the version resource of a program or DLL and keep its
// header checksum right after an in-place edit. Works on a byte image; no platform calls.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norr::pe {

struct Span {
  size_t offset = 0;  // file offset
  size_t size = 0;
};

class Image {
 public:
  // Fails (error() says why) when the bytes are not a well-formed PE image.
  explicit Image(std::vector<uint8_t> bytes);
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  std::vector<uint8_t>& bytes() { return m_bytes; }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

  bool Is64Bit() const { return m_is64; }
  bool IsSigned() const;  // carries an Authenticode certificate table
  // The data of the first RT_VERSION resource (any name, any language).
  std::optional<Span> FindVersionResource() const;
  uint32_t StoredChecksum() const;
  uint32_t ComputeChecksum() const;
  void UpdateChecksum();

 private:
  bool Parse();
  std::optional<size_t> RvaToOffset(uint32_t rva) const;
  std::optional<Span> DataDirectory(unsigned index) const;
  uint32_t ReadU32(size_t offset) const;
  uint16_t ReadU16(size_t offset) const;
  bool InBounds(size_t offset, size_t size) const;

  struct Section {
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
  };
  std::vector<uint8_t> m_bytes;
  std::string m_error;
  bool m_is64 = false;
  size_t m_checksumOffset = 0;
  size_t m_dataDirOffset = 0;
  uint32_t m_dataDirCount = 0;
  std::vector<Section> m_sections;
};

}  // namespace norr::pe
