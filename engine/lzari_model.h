#pragma once
// The adaptive symbol model, the fixed position model and the coder constants of the LZARI
// format our packed resources use. Shared by the decoder and by norr-pack's encoder: both
// sides must update the model in exactly the same way or every later symbol decodes wrong.
#include <cstdint>

namespace lzari {

constexpr uint32_t kRingSize = 4096;        // N
constexpr uint32_t kMaxMatch = 60;          // F
constexpr uint32_t kThreshold = 2;          // matches are longer than this
constexpr uint32_t kSymbolCount = 256 - kThreshold + kMaxMatch;  // N_CHAR = 314
constexpr uint32_t kFirstWrite = kRingSize - kMaxMatch;           // r starts at 4036
constexpr uint32_t kPrecisionBits = 15;     // M
constexpr uint32_t kQ1 = 1u << kPrecisionBits;
constexpr uint32_t kQ2 = 2 * kQ1;
constexpr uint32_t kQ3 = 3 * kQ1;
constexpr uint32_t kQ4 = 4 * kQ1;
constexpr uint32_t kMaxCum = kQ1 - 1;       // the symbol model is rescaled at this total
constexpr uint32_t kHeaderSize = 4;         // little-endian unpacked size before the stream

static_assert(kSymbolCount == 314, "256 literals and 58 match lengths");
static_assert(kFirstWrite == 4036, "first write position");

// Match symbol c copies c - 253 bytes.
constexpr uint32_t MatchLengthOfSymbol(uint32_t c) { return c - 255 + kThreshold; }
constexpr uint32_t SymbolOfMatchLength(uint32_t length) { return length + 255 - kThreshold; }
static_assert(MatchLengthOfSymbol(256) == 3 && MatchLengthOfSymbol(313) == 60, "lengths");

// Adaptive frequency model of the 314 symbols (literals and match lengths), kept sorted by
// frequency so the decoder's binary search over the cumulative counts works.
struct SymbolModel {
  uint32_t sym_freq[kSymbolCount + 1];
  uint32_t sym_cum[kSymbolCount + 1];
  uint32_t char_to_sym[kSymbolCount];
  uint32_t sym_to_char[kSymbolCount + 1];

  void Reset() {
    sym_cum[kSymbolCount] = 0;
    for (uint32_t sym = kSymbolCount; sym >= 1; --sym) {
      uint32_t ch = sym - 1;
      char_to_sym[ch] = sym;
      sym_to_char[sym] = ch;
      sym_freq[sym] = 1;
      sym_cum[sym - 1] = sym_cum[sym] + sym_freq[sym];
    }
    sym_freq[0] = 0;  // sentinel: every real frequency is at least 1
  }

  void Update(uint32_t sym) {
    if (sym_cum[0] >= kMaxCum) {
      uint32_t c = 0;
      for (uint32_t i = kSymbolCount; i > 0; --i) {
        sym_cum[i] = c;
        c += (sym_freq[i] = (sym_freq[i] + 1) >> 1);
      }
      sym_cum[0] = c;
    }
    uint32_t i = sym;
    while (sym_freq[i] == sym_freq[i - 1]) --i;
    if (i < sym) {
      uint32_t ch_i = sym_to_char[i];
      uint32_t ch_sym = sym_to_char[sym];
      sym_to_char[i] = ch_sym;
      sym_to_char[sym] = ch_i;
      char_to_sym[ch_i] = sym;
      char_to_sym[ch_sym] = i;
    }
    sym_freq[i] += 1;
    while (i > 0) sym_cum[--i] += 1;
  }
};

constexpr uint32_t kPositionTotal = 28568;  // position_cum[0]

// Fixed model of match positions: recent positions get the larger shares.
struct PositionModel {
  uint32_t position_cum[kRingSize + 1];
  // The position whose interval holds each scaled count: the decoder's search, done once.
  uint16_t position_of_count[kPositionTotal];

  PositionModel() {
    position_cum[kRingSize] = 0;
    for (uint32_t i = kRingSize; i >= 1; --i)
      position_cum[i - 1] = position_cum[i] + 10000 / (i + 200);
    for (uint32_t p = 0; p < kRingSize; ++p)
      for (uint32_t x = position_cum[p + 1]; x < position_cum[p]; ++x)
        position_of_count[x] = static_cast<uint16_t>(p);
  }
};

// The one instance both coders read; it never changes after construction.
const PositionModel& FixedPositionModel();

}  // namespace lzari
