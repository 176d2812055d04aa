/*
 * Decodes an arithmetic-coded stream whose symbols are literals or copies from a ring of recent
 * output. LzariReferenceDecode reads the size from the four header bytes, then asks ReferenceState
 * for symbols until that many bytes are out. ReferenceState carries the interval nLow to nHigh and
 * the bit position from one symbol to the next, so calls must follow stream order.
 */
#include "tests/engine/lzari_reference.h"

#include "engine/lzari_model.h"

namespace {

using namespace lzari;

struct ReferenceState {
  const uint8_t* pData;
  size_t nLength;
  size_t nBit = 0;  // bits consumed after the header
  uint32_t nLow = 0, nHigh = kQ4, nValue = 0;
  SymbolModel symbols;

  uint32_t NextBit() {
    const size_t byte = nBit / 8;
    // Bits come highest first, and past the end they read as 0, so a cut stream still reaches its
    // declared size.
    const uint32_t bit = byte < nLength ? (pData[byte] >> (7 - nBit % 8)) & 1 : 0;
    ++nBit;
    return bit;
  }

  void Normalise() {
    for (;;) {
      if (nLow >= kQ2) {
        nValue -= kQ2, nLow -= kQ2, nHigh -= kQ2;
      } else if (nLow >= kQ1 && nHigh <= kQ3) {
        // The interval straddles the middle but lies within the two inner quarters, so it is
        // shifted down before doubling.
        nValue -= kQ1, nLow -= kQ1, nHigh -= kQ1;
      } else if (nHigh > kQ2) {
        return;
      }
      nLow = 2 * nLow;
      nHigh = 2 * nHigh;
      nValue = 2 * nValue + NextBit();
    }
  }

  uint32_t Decode(const uint32_t* cum, uint32_t count) {
    const uint64_t range = nHigh - nLow;
    const uint64_t x = ((uint64_t{nValue} - nLow + 1) * cum[0] - 1) / range;
    // Counts fall as the index rises, and the search finds the first i with cum[i] <= x. With cum
    // = {10, 6, 0}, x = 7 gives 1 and x = 5 gives 2.
    uint32_t i = 1, j = count;
    while (i < j) {
      const uint32_t k = (i + j) / 2;
      if (cum[k] > x)
        i = k + 1;
      else
        j = k;
    }
    // nHigh goes first because both lines need the old nLow.
    nHigh = nLow + static_cast<uint32_t>(range * cum[i - 1] / cum[0]);
    nLow = nLow + static_cast<uint32_t>(range * cum[i] / cum[0]);
    Normalise();
    return i;
  }
};

}  // namespace

std::vector<uint8_t> LzariReferenceDecode(const uint8_t* data, size_t length) {
  std::vector<uint8_t> out;
  if (length < 4) return out;
  const uint32_t size = data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24;
  ReferenceState state{data + 4, length - 4};
  state.symbols.Reset();
  for (int i = 0; i < 17; ++i) state.nValue = 2 * state.nValue + state.NextBit();
  uint8_t ring[kRingSize];
  for (uint32_t i = 0; i < kRingSize; ++i) ring[i] = i < kFirstWrite ? ' ' : 0;
  uint32_t r = kFirstWrite;
  const PositionModel& positions = FixedPositionModel();
  while (out.size() < size) {
    const uint32_t sym = state.Decode(state.symbols.sym_cum, kSymbolCount);
    const uint32_t c = state.symbols.sym_to_char[sym];
    state.symbols.Update(sym);
    if (c < 256) {
      out.push_back(static_cast<uint8_t>(c));
      ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) % kRingSize;
      continue;
    }
    const uint32_t p = state.Decode(positions.position_cum, kRingSize) - 1;
    // p = 0 is the byte just written, p = kRingSize - 1 the oldest one, at r itself.
    const uint32_t start = (r + kRingSize - p - 1) % kRingSize;
    // c = 256 copies 3 bytes (k = 0 to 2); the size check cuts a match that would run over.
    for (uint32_t k = 0; k <= c - 254 && out.size() < size; ++k) {
      const uint8_t b = ring[(start + k) % kRingSize];
      out.push_back(b);
      ring[r] = b;
      r = (r + 1) % kRingSize;
    }
  }
  return out;
}
