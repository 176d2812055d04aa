#pragma once
// Between the engine's byte ranges and a torrent's pieces: which pieces a download already
// holds whole, and which bytes a set of verified pieces covers.
#include <cstdint>
#include <vector>

#include "range_set.h"

namespace norr::p2sp {

struct PieceLayout {
  uint64_t fileSize = 0;
  uint32_t pieceSize = 0;

  int Count() const;
  ByteRange Piece(int index) const;  // the last piece may be shorter
};

// Pieces every byte of which is done; a piece only partly done is not held.
std::vector<bool> PiecesHeld(const RangeSet& done, const PieceLayout& layout);

// The bytes of the held pieces, as ranges.
RangeSet RangesOfPieces(const std::vector<bool>& held, const PieceLayout& layout);

}  // namespace norr::p2sp
