/*
 * Compresses bytes into a four-byte size header followed by an arithmetic-coded stream of literals
 * and matches. LzariEncode looks up the longest earlier occurrence at each position with
 * MatchFinder and hands a literal, or a length and a position, to Encoder, which narrows its
 * interval and passes settled bits to BitWriter. LzariStreamWriter feeds the same Encoder with
 * tokens chosen by its caller. The symbol model changes after each symbol, so a decoder must
 * repeat the same updates in the same order. Finish has to come last, as it writes the bits still
 * held back.
 */
#include "tools/pack/lzari_encode.h"

#include <algorithm>
#include <utility>

#include "engine/lzari_model.h"

namespace lzari {
namespace {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : m_pOut(out) {}

  void Put(uint32_t bit) {
    if (bit) m_nByte |= m_nMask;
    m_nMask >>= 1;
    if (m_nMask == 0) Flush();
  }

  void Flush() {
    // A mask of 0x80 means no bit is waiting, so nothing is written. Otherwise the rest of the
    // byte stays zero: the bits 1, 0, 1 become 0xA0.
    if (m_nMask == 0x80) return;
    m_pOut->push_back(static_cast<uint8_t>(m_nByte));
    m_nByte = 0;
    m_nMask = 0x80;
  }

 private:
  std::vector<uint8_t>* m_pOut;  // not owned
  uint32_t m_nByte = 0;
  uint32_t m_nMask = 0x80;
};

class Encoder {
 public:
  explicit Encoder(std::vector<uint8_t>* out) : m_bits(out) { m_symbols.Reset(); }

  void EncodeCharacter(uint32_t ch) {
    const uint32_t sym = m_symbols.char_to_sym[ch];
    // The cumulative table falls as the index rises, with the total at index 0, so a symbol's
    // upper bound is the entry before its own.
    Narrow(m_symbols.sym_cum[sym - 1], m_symbols.sym_cum[sym], m_symbols.sym_cum[0]);
    // Updated only after coding, because the decoder knows the symbol only once it has decoded it
    // with the old table.
    m_symbols.Update(sym);
  }

  void EncodePosition(uint32_t p) {
    const uint32_t* cum = FixedPositionModel().position_cum;
    Narrow(cum[p], cum[p + 1], cum[0]);
  }

  // Two more bits pin the value inside the final interval; the decoder reads zeros after them.
  void Finish() {
    ++m_nPending;
    // Counting one more pending bit makes Emit write two: 0 then 1 names kQ1, 1 then 0 names kQ2,
    // and each lies inside the interval in its case.
    Emit(m_nLow < kQ1 ? 0 : 1);
    m_bits.Flush();
  }

 private:
  void Narrow(uint32_t cumHigh, uint32_t cumLow, uint32_t total) {
    const uint64_t range = m_nHigh - m_nLow;
    // The high end is set first because both formulas need the old low end. The product is formed
    // in 64 bits so it can't overflow before the division.
    m_nHigh = m_nLow + static_cast<uint32_t>(range * cumHigh / total);
    m_nLow = m_nLow + static_cast<uint32_t>(range * cumLow / total);
    for (;;) {
      if (m_nHigh <= kQ2) {
        Emit(0);
      } else if (m_nLow >= kQ2) {
        Emit(1);
        m_nLow -= kQ2;
        m_nHigh -= kQ2;
      } else if (m_nLow >= kQ1 && m_nHigh <= kQ3) {
        // The interval straddles the middle, so the next bit isn't known yet. It is counted and
        // the middle half is stretched: in quarters, 1.2 to 2.8 becomes 0.4 to 3.6.
        ++m_nPending;
        m_nLow -= kQ1;
        m_nHigh -= kQ1;
      } else {
        return;
      }
      m_nLow *= 2;
      m_nHigh *= 2;
    }
  }

  void Emit(uint32_t bit) {
    m_bits.Put(bit);
    // Held-back bits are the opposite of the bit that settles them: with two pending, a 0 is
    // written as 011.
    for (; m_nPending > 0; --m_nPending) m_bits.Put(!bit);
  }

  BitWriter m_bits;
  SymbolModel m_symbols;
  uint32_t m_nLow = 0;
  uint32_t m_nHigh = kQ4;
  uint32_t m_nPending = 0;
};

// Longest-match search with hash chains over the decoder's view of the data: the ring's
// space-filled start followed by the input, so early matches may reach into the spaces.
class MatchFinder {
 public:
  static constexpr uint32_t kMaxDistance = kRingSize - 1;
  static constexpr uint32_t kChainDepth = 256;

  explicit MatchFinder(const std::vector<uint8_t>& text)
      : m_text(text), m_head(kHashSize, -1), m_prev(text.size(), -1) {}

  void Insert(size_t pos) {
    // The hash covers three bytes, so the last two positions of the text are never entered.
    if (pos + 3 > m_text.size()) return;
    const uint32_t h = Hash(pos);
    m_prev[pos] = m_head[h];
    m_head[h] = static_cast<int64_t>(pos);
  }

  // Longest earlier occurrence of the bytes at pos, at most `limit` long.
  uint32_t Find(size_t pos, uint32_t limit, size_t* source) const {
    if (limit < kThreshold + 1 || pos + 3 > m_text.size()) return 0;
    uint32_t best = 0;
    int64_t candidate = m_head[Hash(pos)];
    for (uint32_t depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
      const size_t s = static_cast<size_t>(candidate);
      // Chains run from newest to oldest, so once one candidate is too far away the rest are too.
      if (pos - s > kMaxDistance) break;
      uint32_t length = 0;
      while (length < limit && m_text[s + length] == m_text[pos + length]) ++length;
      // Only a strictly longer match replaces the best, so the nearest source wins among equals.
      if (length > best) {
        best = length;
        *source = s;
        if (length == limit) break;
      }
      candidate = m_prev[s];
    }
    return best;
  }

 private:
  static constexpr uint32_t kHashSize = 1u << 16;

  uint32_t Hash(size_t pos) const {
    const uint32_t key =
        uint32_t{m_text[pos]} << 16 | uint32_t{m_text[pos + 1]} << 8 | m_text[pos + 2];
    return (key * 2654435761u) >> (32 - 16);
  }

  const std::vector<uint8_t>& m_text;  // not owned
  std::vector<int64_t> m_head;
  std::vector<int64_t> m_prev;
};

void AppendHeader(uint32_t size, std::vector<uint8_t>* out) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(size >> shift));
}

}  // namespace
}  // namespace lzari

bool LzariEncode(const uint8_t* data, size_t size, std::vector<uint8_t>* packed,
                 const LzariEncodeOptions& options) {
  using namespace lzari;
  // The header has room for 32 bits; a larger input is refused before the output is touched.
  if (size > UINT32_MAX) return false;
  packed->clear();
  AppendHeader(static_cast<uint32_t>(size), packed);
  // Empty input gives just the header, four zero bytes.
  if (size == 0) return true;

  std::vector<uint8_t> text;
  text.reserve(kFirstWrite + size);
  text.resize(kFirstWrite, ' ');
  text.insert(text.end(), data, data + size);
  MatchFinder finder(text);
  for (size_t pos = 0; pos < kFirstWrite; ++pos) finder.Insert(pos);

  Encoder encoder(packed);
  size_t pos = kFirstWrite;
  while (pos < text.size()) {
    const uint32_t remaining =
        static_cast<uint32_t>(std::min<size_t>(kMaxMatch, text.size() - pos));
    size_t source = 0;
    const uint32_t length = options.bAllowMatches ? finder.Find(pos, remaining, &source) : 0;
    if (length > kThreshold) {
      encoder.EncodeCharacter(SymbolOfMatchLength(length));
      // The position is stored as the distance less one, so a match starting at the previous byte
      // is 0.
      encoder.EncodePosition(static_cast<uint32_t>(pos - source - 1));
    } else {
      encoder.EncodeCharacter(text[pos]);
    }
    const size_t advance = length > kThreshold ? length : 1;
    // Positions inside a match are entered too, so later matches can start there.
    for (size_t k = 0; k < advance; ++k) finder.Insert(pos + k);
    pos += advance;
  }
  encoder.Finish();
  return true;
}

struct LzariStreamWriter::Impl {
  std::vector<uint8_t> packed;
  // The encoder keeps the address of packed, which must therefore be declared before it.
  lzari::Encoder encoder{&packed};
};

LzariStreamWriter::LzariStreamWriter(uint32_t unpackedSize) : m_pImpl(new Impl) {
  lzari::AppendHeader(unpackedSize, &m_pImpl->packed);
}

LzariStreamWriter::~LzariStreamWriter() = default;

void LzariStreamWriter::AddLiteral(uint8_t byte) { m_pImpl->encoder.EncodeCharacter(byte); }

void LzariStreamWriter::AddMatch(uint32_t length, uint32_t position) {
  m_pImpl->encoder.EncodeCharacter(lzari::SymbolOfMatchLength(length));
  m_pImpl->encoder.EncodePosition(position);
}

std::vector<uint8_t> LzariStreamWriter::Finish() {
  m_pImpl->encoder.Finish();
  // The buffer is moved out, so no tokens may be added after this.
  return std::move(m_pImpl->packed);
}
