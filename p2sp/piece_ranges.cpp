/*
 * Converts between byte ranges and whole pieces by walking the indexes of a layout; partly done
 * pieces drop out, so a round trip can lose bytes but not gain them.
 */
#include "piece_ranges.h"

#include <algorithm>

namespace norr::p2sp {

int PieceLayout::Count() const {
  if (!pieceSize) return 0;
  // Rounds up so a short tail counts as a piece: 250 bytes in pieces of 100 give 349 / 100 = 3.
  return static_cast<int>((fileSize + pieceSize - 1) / pieceSize);
}

ByteRange PieceLayout::Piece(int index) const {
  // Widened before multiplying, since offsets can pass 32 bits.
  const uint64_t begin = static_cast<uint64_t>(index) * pieceSize;
  return ByteRange{begin, std::min<uint64_t>(begin + pieceSize, fileSize)};
}

std::vector<bool> PiecesHeld(const RangeSet& done, const PieceLayout& layout) {
  std::vector<bool> held(static_cast<size_t>(layout.Count()));
  for (int i = 0; i < layout.Count(); ++i) {
    const ByteRange piece = layout.Piece(i);
    held[static_cast<size_t>(i)] = done.Contains(piece.begin, piece.end);
  }
  return held;
}

RangeSet RangesOfPieces(const std::vector<bool>& held, const PieceLayout& layout) {
  RangeSet ranges;
  const int count = std::min<int>(layout.Count(), static_cast<int>(held.size()));
  for (int i = 0; i < count; ++i) {
    if (!held[static_cast<size_t>(i)]) continue;
    const ByteRange piece = layout.Piece(i);
    ranges.Add(piece.begin, piece.end);
  }
  return ranges;
}

}  // namespace norr::p2sp
