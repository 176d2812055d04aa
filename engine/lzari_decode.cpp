#include "engine/lzari_decode.h"

#include <utility>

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

// The symbol model of lzari_model.h in another shape, for speed: the same ranks, frequencies
// and updates, but the cumulative counts live in a Fenwick tree, so a lookup and an update
// cost a few steps instead of a walk over the ranks above the symbol. The tests' round trips
// through the encoder (which keeps SymbolModel) and the reference decoder hold the two in step.
class SymbolRanks {
 public:
  SymbolRanks() {
    for (uint32_t sym = 1; sym <= kSymbolCount; ++sym) {
      m_sym_to_char[sym] = sym - 1;
      m_freq[sym] = 1;
    }
    m_freq[0] = 0;  // sentinel, as in SymbolModel
    Rebuild();
  }

  uint32_t Total() const { return m_total; }

  // The rank whose interval holds x (0 <= x < Total()), and that interval as cumulative
  // counts: sym_cum[sym - 1] and sym_cum[sym] of SymbolModel.
  uint32_t Find(uint32_t x, uint32_t* cumHigh, uint32_t* cumLow) const {
    // sym_cum[i] <= x  <=>  prefix(i) >= Total() - x: the first rank whose prefix passes v.
    uint32_t v = m_total - x - 1;
    uint32_t pos = 0;
    for (uint32_t step = kTopStep; step; step >>= 1) {
      if (pos + step <= kSymbolCount && m_tree[pos + step] <= v) {
        pos += step;
        v -= m_tree[pos];
      }
    }
    // v is now Total() - x - 1 - prefix(pos), and sym_cum[pos] = Total() - prefix(pos).
    const uint32_t sym = pos + 1;
    *cumHigh = x + 1 + v;
    *cumLow = *cumHigh - m_freq[sym];
    return sym;
  }

  uint32_t CharOf(uint32_t sym) const { return m_sym_to_char[sym]; }

  void Update(uint32_t sym) {
    if (m_total >= kMaxCum) {
      for (uint32_t i = 1; i <= kSymbolCount; ++i) m_freq[i] = (m_freq[i] + 1) >> 1;
      Rebuild();
    }
    // Ranks are ordered by falling frequency: the first rank of sym's frequency, by bisection.
    uint32_t lo = 1, hi = sym;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (m_freq[mid] == m_freq[sym])
        hi = mid;
      else
        lo = mid + 1;
    }
    std::swap(m_sym_to_char[lo], m_sym_to_char[sym]);
    ++m_freq[lo];
    ++m_total;
    for (uint32_t i = lo; i <= kSymbolCount; i += i & (0u - i)) ++m_tree[i];
  }

 private:
  static constexpr uint32_t kTopStep = 256;  // the highest power of two <= kSymbolCount
  static_assert(kTopStep <= kSymbolCount && 2 * kTopStep > kSymbolCount, "top step");

  void Rebuild() {
    m_total = 0;
    for (uint32_t i = 1; i <= kSymbolCount; ++i) {
      m_tree[i] = m_freq[i];
      m_total += m_freq[i];
    }
    for (uint32_t i = 1; i <= kSymbolCount; ++i) {
      const uint32_t parent = i + (i & (0u - i));
      if (parent <= kSymbolCount) m_tree[parent] += m_tree[i];
    }
  }

  uint32_t m_freq[kSymbolCount + 1];  // by rank; non-increasing from rank 1
  uint32_t m_tree[kSymbolCount + 1];  // Fenwick tree over m_freq[1..]
  uint32_t m_sym_to_char[kSymbolCount + 1];
  uint32_t m_total = 0;
};

static_assert(uint64_t{kQ4} * kMaxCum < (uint64_t{1} << 32), "symbol products fit 32 bits");
static_assert(uint64_t{kQ4} * kPositionTotal < (uint64_t{1} << 32), "position products fit");

class Decoder {
 public:
  Decoder(const uint8_t* stream, size_t length) : m_bits(stream, length) {
    m_nValue = m_bits.Bits(kPrecisionBits + 2);
  }

  uint32_t DecodeCharacter() {
    const uint32_t total = m_symbols.Total();
    uint32_t cumHigh, cumLow;
    const uint32_t sym = m_symbols.Find(Target(total), &cumHigh, &cumLow);
    Narrow(cumHigh, cumLow, total);
    const uint32_t ch = m_symbols.CharOf(sym);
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
  SymbolRanks m_symbols;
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
