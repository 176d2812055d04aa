#include "engine/lzari_decode.h"

#include "engine/lzari_model.h"

namespace lzari {

const PositionModel& FixedPositionModel() {
  static const PositionModel model;
  return model;
}

namespace {

// Bytes most significant bit first; past the end of the data every bit is 0. The window is
// 32 bits wide, so the 32-bit target keeps it in one register.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length) : m_pData(data), m_pEnd(data + length) {}

  // The next `count` bits (0 to 24) as a number, the first bit most significant.
  uint32_t Bits(uint32_t count) {
    while (m_nAvailable < count) {
      const uint32_t byte = m_pData < m_pEnd ? *m_pData++ : 0;
      m_nWindow = m_nWindow << 8 | byte;
      m_nAvailable += 8;
    }
    m_nAvailable -= count;
    return (m_nWindow >> m_nAvailable) & ((1u << count) - 1);
  }

 private:
  const uint8_t* m_pData;  // the next unread byte; not owned
  const uint8_t* m_pEnd;
  uint32_t m_nWindow = 0;  // the low m_nAvailable bits are unread
  uint32_t m_nAvailable = 0;
};

// The symbol model of lzari_model.h (the same ranks, frequencies, cumulative counts and
// updates; the tests' round trips through the encoder, which keeps SymbolModel, and the
// reference decoder hold the two in step) with a table that starts the symbol search close to
// its answer. Between rescales every cumulative count only grows, so the rank a count x falls
// in only moves towards the rarer end: a rank once found for x is a lower bound for that x
// ever after, and the search walks up from the bound kept for x's bucket of kBucketSize counts.
// An update adds 1 to the counts of every rank before the updated one: the counts are kept as
// a part per block of kBlockSize ranks and a part per rank, so that costs a few additions
// instead of one per rank.
class SymbolRanks {
 public:
  SymbolRanks() {
    for (uint32_t sym = 1; sym <= kSymbolCount; ++sym) {
      m_sym_to_char[sym] = sym - 1;
      m_freq[sym] = 1;
    }
    m_freq[0] = 0;  // sentinel, as in SymbolModel
    Recount();
  }

  uint32_t Total() const { return Cum(0); }

  // The rank whose interval holds x (0 <= x < Total()): cum[sym] <= x < cum[sym - 1].
  uint32_t Find(uint32_t x) {
    const uint32_t bucket = x / kBucketSize;
    // The counts of the next bucket are above x: their ranks are at most x's.
    uint32_t sym = m_floor[bucket + 1];
    while (Cum(sym) > x) ++sym;
    // x is at or above its bucket's first count, whose rank is therefore at least sym.
    if (m_floor[bucket] < sym) m_floor[bucket] = static_cast<uint16_t>(sym);
    return sym;
  }

  // cum[k] of SymbolModel: the frequencies of the ranks above k.
  uint32_t Cum(uint32_t k) const { return m_block[k / kBlockSize] + m_part[k]; }
  uint32_t CharOf(uint32_t sym) const { return m_sym_to_char[sym]; }

  void Update(uint32_t sym) {
    if (Total() >= kMaxCum) {
      for (uint32_t i = 1; i <= kSymbolCount; ++i) m_freq[i] = (m_freq[i] + 1) >> 1;
      Recount();
    }
    // Ranks are ordered by falling frequency; the first rank of sym's frequency is nearly
    // always sym itself or the one before.
    uint32_t first = sym;
    while (m_freq[first - 1] == m_freq[sym]) --first;
    const uint32_t ch = m_sym_to_char[first];
    m_sym_to_char[first] = m_sym_to_char[sym];
    m_sym_to_char[sym] = ch;
    ++m_freq[first];
    const uint32_t wholeBlocks = first / kBlockSize;
    for (uint32_t b = 0; b < wholeBlocks; ++b) ++m_block[b];
    for (uint32_t k = wholeBlocks * kBlockSize; k < first; ++k) ++m_part[k];
  }

 private:
  static constexpr uint32_t kBucketSize = 64;
  static constexpr uint32_t kBuckets = (kMaxCum + kBucketSize - 1) / kBucketSize;
  static constexpr uint32_t kBlockSize = 16;
  static constexpr uint32_t kBlocks = kSymbolCount / kBlockSize + 1;

  // The cumulative counts from the frequencies, and the exact rank of each bucket's first count
  // (the counts shrank: the old bounds no longer hold).
  void Recount() {
    for (uint32_t b = 0; b < kBlocks; ++b) m_block[b] = 0;
    m_part[kSymbolCount] = 0;
    for (uint32_t i = kSymbolCount; i > 0; --i) m_part[i - 1] = m_part[i] + m_freq[i];
    uint32_t sym = kSymbolCount;
    for (uint32_t bucket = 0; bucket <= kBuckets; ++bucket) {
      const uint32_t x = bucket * kBucketSize;
      while (sym > 1 && m_part[sym - 1] <= x) --sym;
      m_floor[bucket] = static_cast<uint16_t>(sym);
    }
  }

  uint32_t m_freq[kSymbolCount + 1];  // by rank; non-increasing from rank 1
  uint32_t m_block[kBlocks];          // Cum(k) = m_block[k / kBlockSize] + m_part[k]
  uint32_t m_part[kSymbolCount + 1];
  uint32_t m_sym_to_char[kSymbolCount + 1];
  uint16_t m_floor[kBuckets + 1];     // a rank at or below that of the bucket's first count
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
    const uint32_t sym = m_symbols.Find(Target(total));
    Narrow(m_symbols.Cum(sym - 1), m_symbols.Cum(sym), total);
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
        // low is 01..., top 10...: each step drops the second bit, and steps follow one
        // another for as long as low's next bit is 1 and top's is 0, so a run is done at once.
        // The first bit stays (0 in low, 1 in top, either in value); top fills with ones.
        constexpr uint32_t kTail = kQ2 - 1;
        const uint32_t run = (m_nLow & ~top) << (32 - (kPrecisionBits + 1));
        const uint32_t steps = static_cast<uint32_t>(__builtin_clz(~run));  // 1 to 16
        m_nLow = (m_nLow << steps) & kTail;
        top = kQ2 | ((top << steps) & kTail) | ((1u << steps) - 1);
        m_nValue = (m_nValue & kQ2) | ((m_nValue << steps) & kTail) | m_bits.Bits(steps);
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
