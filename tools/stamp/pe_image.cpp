/*
 * Reads a PE file held in memory: the constructor parses the headers once and records offsets and
 * sections, which the later queries use. Addresses inside the loaded image are translated to file
 * positions through the section list, and the version resource is found by walking the resource
 * tree. Reads are checked against the buffer, so damaged offsets end in an empty result. The
 * checksum can be computed and written back in place.
 */
#include "tools/stamp/pe_image.h"

namespace norr::pe {

namespace {
constexpr uint16_t kOptionalMagic32 = 0x10b;
constexpr uint16_t kOptionalMagic64 = 0x20b;
constexpr unsigned kDirResource = 2;
constexpr unsigned kDirSecurity = 4;
constexpr uint32_t kResourceTypeVersion = 16;
constexpr int kMaxResourceDepth = 3;
}  // namespace

// Keeps a specific message from Parse and supplies the general one otherwise, so a failed parse
// leaves `m_error` set.
Image::Image(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
  if (!Parse() && m_error.empty()) m_error = "not a PE image";
}

// Subtracts instead of adding, because `offset + size` could wrap around for huge values and seem
// to fit.
bool Image::InBounds(size_t offset, size_t size) const {
  return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
}

// Out of range reads as 0, the same as a stored zero; callers that must tell them apart check
// InBounds first.
uint16_t Image::ReadU16(size_t offset) const {
  return InBounds(offset, 2) ? static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8)) : 0;
}

uint32_t Image::ReadU32(size_t offset) const {
  if (!InBounds(offset, 4)) return 0;
  return static_cast<uint32_t>(m_bytes[offset]) | (static_cast<uint32_t>(m_bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(m_bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(m_bytes[offset + 3]) << 24);
}

bool Image::Parse() {
  if (!InBounds(0, 64) || m_bytes[0] != 'M' || m_bytes[1] != 'Z') return false;
  // The DOS header is 64 bytes long and its last field, at 0x3c, holds the offset of the PE
  // signature.
  const size_t pe = ReadU32(0x3c);
  if (!InBounds(pe, 24) || ReadU32(pe) != 0x00004550) return false;
  const size_t fileHeader = pe + 4;
  const unsigned sectionCount = ReadU16(fileHeader + 2);
  const unsigned optionalSize = ReadU16(fileHeader + 16);
  const size_t optional = fileHeader + 20;
  if (!InBounds(optional, optionalSize) || optionalSize < 2) return false;
  const uint16_t magic = ReadU16(optional);
  if (magic != kOptionalMagic32 && magic != kOptionalMagic64) return false;
  m_is64 = magic == kOptionalMagic64;
  // The checksum sits at the same place in both formats; the directories start later in the 64-bit
  // one because several fields are wider.
  m_checksumOffset = optional + 64;
  m_dataDirOffset = optional + (m_is64 ? 112 : 96);
  // The number of directories is stored in the four bytes just before them.
  const size_t countOffset = m_dataDirOffset - 4;
  if (countOffset + 4 > optional + optionalSize) return false;
  m_dataDirCount = ReadU32(countOffset);
  // Widened before multiplying, since a count of 0x20000000 times 8 would wrap to 0 in 32 bits and
  // pass.
  if (m_dataDirOffset + static_cast<size_t>(m_dataDirCount) * 8 > optional + optionalSize) {
    m_error = "data directories run past the optional header";
    return false;
  }
  const size_t sectionTable = optional + optionalSize;
  if (!InBounds(sectionTable, static_cast<size_t>(sectionCount) * 40)) return false;
  for (unsigned i = 0; i < sectionCount; ++i) {
    const size_t s = sectionTable + static_cast<size_t>(i) * 40;
    // Stored as virtual address, virtual size, raw offset and raw size, which is not their order
    // in the header.
    m_sections.push_back({ReadU32(s + 12), ReadU32(s + 8), ReadU32(s + 20), ReadU32(s + 16)});
  }
  return true;
}

// With a section at address 0x1000 and raw offset 0x400, RVA 0x1234 gives 0x634. An address past
// the raw data has no bytes in the file and yields nothing. The result is not compared with the
// file size, so callers do that.
std::optional<size_t> Image::RvaToOffset(uint32_t rva) const {
  for (const Section& s : m_sections) {
    const uint32_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
    if (rva >= s.virtualAddress && rva - s.virtualAddress < extent &&
        rva - s.virtualAddress < s.rawSize) {
      return static_cast<size_t>(s.rawOffset) + (rva - s.virtualAddress);
    }
  }
  return std::nullopt;
}

std::optional<Span> Image::DataDirectory(unsigned index) const {
  if (index >= m_dataDirCount) return std::nullopt;
  const size_t entry = m_dataDirOffset + static_cast<size_t>(index) * 8;
  const uint32_t address = ReadU32(entry);
  const uint32_t size = ReadU32(entry + 4);
  // A zero address or size marks an absent directory.
  if (!address || !size) return std::nullopt;
  return Span{address, size};  // offset holds the RVA here
}

bool Image::IsSigned() const {
  // The certificate table is the one directory given as a file offset, not an RVA.
  return DataDirectory(kDirSecurity).has_value();
}

std::optional<Span> Image::FindVersionResource() const {
  const auto dir = DataDirectory(kDirResource);
  if (!dir) return std::nullopt;
  const auto root = RvaToOffset(static_cast<uint32_t>(dir->offset));
  if (!root) return std::nullopt;

  // Walk type -> name -> language, taking the version type at the top and the first entry below.
  size_t table = *root;
  for (int depth = 0; depth < kMaxResourceDepth; ++depth) {
    if (!InBounds(table, 16)) return std::nullopt;
    // Named entries come first and numbered ones follow, so the two counts together span the
    // table.
    const unsigned entries = ReadU16(table + 12) + ReadU16(table + 14);
    std::optional<uint32_t> next;
    for (unsigned i = 0; i < entries; ++i) {
      const size_t e = table + 16 + static_cast<size_t>(i) * 8;
      if (!InBounds(e, 8)) return std::nullopt;
      const uint32_t name = ReadU32(e);
      // Applies at the top level alone; below it the first entry is taken, whatever its name or
      // language.
      if (depth == 0 && name != kResourceTypeVersion) continue;
      next = ReadU32(e + 4);
      break;
    }
    if (!next) return std::nullopt;
    // The high bit marks a subdirectory, and the other 31 bits are an offset from the start of the
    // resource tree, not from the current table.
    const bool isDirectory = (*next & 0x80000000u) != 0;
    const size_t target = *root + (*next & 0x7fffffffu);
    if (depth < kMaxResourceDepth - 1) {
      if (!isDirectory) return std::nullopt;
      table = target;
      continue;
    }
    // The third level has to lead to a data entry, which holds the data's RVA and then its size.
    if (isDirectory || !InBounds(target, 16)) return std::nullopt;
    const auto data = RvaToOffset(ReadU32(target));
    const uint32_t size = ReadU32(target + 4);
    if (!data || !InBounds(*data, size)) return std::nullopt;
    return Span{*data, size};
  }
  return std::nullopt;
}

uint32_t Image::StoredChecksum() const { return ReadU32(m_checksumOffset); }

uint32_t Image::ComputeChecksum() const {
  // The classic image checksum: a folded 16-bit sum over the file with the checksum field taken
  // as zero, plus the file length.
  const size_t n = m_bytes.size();
  // Skipping the stored field lets UpdateChecksum run without clearing it and gives the same
  // result when repeated.
  auto at = [&](size_t i) -> uint32_t {
    return (i >= m_checksumOffset && i < m_checksumOffset + 4) ? 0 : m_bytes[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < n; i += 2) {
    // Takes the file as little-endian 16-bit words; an odd last byte counts as a word with a zero
    // high half.
    sum += at(i) | (i + 1 < n ? at(i + 1) << 8 : 0);
    // Adds the carry back in: 0x1fffe becomes 0xfffe + 1 = 0xffff.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + n);
}

// Needs a parsed image: the header checks in Parse are what place these four bytes inside the
// buffer. Call it after the last change to the bytes, as a later one makes the stored value stale.
void Image::UpdateChecksum() {
  const uint32_t value = ComputeChecksum();
  for (int i = 0; i < 4; ++i) m_bytes[m_checksumOffset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace norr::pe
