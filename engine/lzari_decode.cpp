#include "engine/lzari_decode.h"

#include "engine/lzari_model.h"

namespace lzari {

const PositionModel& FixedPositionModel() {
  static const PositionModel model;
  return model;
}

namespace {

// Bytes most significant bit first; past the end of the data every bit is 0.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length) : m_pData(data), m_nLength(length) {}

  // The next `count` bits (0 to 24) as a number, the first bit most significant.
  uint32_t Bits(uint32_t count) {
    while (m_nAvailable < count) {
      const uint32_t byte = m_nOffset < m_nLength ? m_pData[m_nOffset] : 0;
      ++m_nOffset;
      m_nBuffer = m_nBuffer << 8 | byte;
      m_nAvailable += 8;
    }
    m_nAvailable -= count;
    return static_cast<uint32_t>(m_nBuffer >> m_nAvailable) & ((1u << count) - 1);
  }

 private:
  const uint8_t* m_pData;  // not owned
  size_t m_nLength;
  size_t m_nOffset = 0;
  uint64_t m_nBuffer = 0;  // the low m_nAvailable bits are unread
  uint32_t m_nAvailable = 0;
};

static_assert(uint64_t{kQ4} * kMaxCum < (uint64_t{1} << 32), "symbol products fit 32 bits");
static_assert(uint64_t{kQ4} * kPositionTotal < (uint64_t{1} << 32), "position products fit");

class Decoder {
 public:
  Decoder(const uint8_t* stream, size_t length) : m_bits(stream, length) {
    m_symbols.Reset();
    m_nValue = m_bits.Bits(kPrecisionBits + 2);
  }

  uint32_t DecodeCharacter() {
    const uint32_t total = m_symbols.sym_cum[0];
    const uint32_t sym = Search(m_symbols.sym_cum, kSymbolCount, Target(total));
    Narrow(m_symbols.sym_cum[sym - 1], m_symbols.sym_cum[sym], total);
    const uint32_t ch = m_symbols.sym_to_char[sym];
    m_symbols.Update(sym);
    return ch;
  }

  uint32_t DecodePosition() {
    const PositionModel& model = FixedPositionModel();
    const uint32_t p = model.position_of_count[Target(kPositionTotal)];
    Narrow(model.position_cum[p], model.position_cum[p + 1], kPositionTotal);
    return p;
  }

 private:
  // The scaled count the current value points at. Whatever the input, low <= value < high
  // holds after every step, so the products below stay within 32 bits.
  uint32_t Target(uint32_t total) const {
    const uint32_t range = m_nHigh - m_nLow;
    return ((m_nValue - m_nLow + 1) * total - 1) / range;
  }

  // Smallest i in [1, count] whose cumulative count is <= x; cum[count] is 0.
  static uint32_t Search(const uint32_t* cum, uint32_t count, uint32_t x) {
    uint32_t i = 1, j = count;
    while (i < j) {
      uint32_t k = (i + j) / 2;
      if (cum[k] > x)
        i = k + 1;
      else
        j = k;
    }
    return i;
  }

  void Narrow(uint32_t cumHigh, uint32_t cumLow, uint32_t total) {
    const uint32_t range = m_nHigh - m_nLow;
    m_nHigh = m_nLow + range * cumHigh / total;
    m_nLow = m_nLow + range * cumLow / total;
    Normalise();
  }

  // Doubles the interval until it straddles the midpoint and is not inside the middle half.
  // While low and high - 1 agree in their leading bits, each doubling just drops that bit
  // (subtracting Q2 when it is 1), so a run of them is done in one shift. The middle-half case
  // is taken after such runs; the encoder decides in the same order, and either order leaves
  // value - low and the bits consumed the same.
  void Normalise() {
    constexpr uint32_t kMask = kQ4 - 1;
    uint32_t top = m_nHigh - 1;  // the highest value inside the interval
    for (;;) {
      const uint32_t differing = m_nLow ^ top;
      const uint32_t shared = differing == 0 ? kPrecisionBits + 2
                                             : static_cast<uint32_t>(__builtin_clz(differing)) -
                                                   (32 - (kPrecisionBits + 2));
      if (shared > 0) {
        m_nLow = (m_nLow << shared) & kMask;
        top = ((top << shared) | ((1u << shared) - 1)) & kMask;
        m_nValue = ((m_nValue << shared) & kMask) | m_bits.Bits(shared);
      } else if (m_nLow >= kQ1 && top < kQ3) {
        m_nLow = 2 * (m_nLow - kQ1);
        top = 2 * (top - kQ1) + 1;
        m_nValue = 2 * (m_nValue - kQ1) + m_bits.Bits(1);
      } else {
        m_nHigh = top + 1;
        return;
      }
    }
  }

  BitReader m_bits;
  SymbolModel m_symbols;
  uint32_t m_nLow = 0;
  uint32_t m_nHigh = kQ4;
  uint32_t m_nValue = 0;
};

}  // namespace
}  // namespace lzari

uint32_t LzariUnpackedSize(const uint8_t* data, size_t length) {
  if (data == nullptr || length < lzari::kHeaderSize) return 0;
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
         uint32_t{data[3]} << 24;
}

size_t LzariDecode(const uint8_t* data, size_t length, uint8_t* output) {
  using namespace lzari;
  const size_t size = LzariUnpackedSize(data, length);
  if (size == 0) return 0;

  uint8_t ring[kRingSize];
  for (uint32_t i = 0; i < kFirstWrite; ++i) ring[i] = ' ';
  for (uint32_t i = kFirstWrite; i < kRingSize; ++i) ring[i] = 0;

  Decoder decoder(data + kHeaderSize, length - kHeaderSize);
  uint32_t r = kFirstWrite;
  size_t count = 0;
  while (count < size) {
    const uint32_t c = decoder.DecodeCharacter();
    if (c < 256) {
      output[count++] = static_cast<uint8_t>(c);
      ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) % kRingSize;
      continue;
    }
    const uint32_t start = (r + kRingSize - 1 - decoder.DecodePosition()) % kRingSize;
    const uint32_t matchLength = MatchLengthOfSymbol(c);
    for (uint32_t k = 0; k < matchLength && count < size; ++k) {
      const uint8_t byte = ring[(start + k) % kRingSize];
      output[count++] = byte;
      ring[r] = byte;
      r = (r + 1) % kRingSize;
    }
  }
  return count;
}
