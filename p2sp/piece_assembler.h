#pragma once
// While a download shares its file with the swarm, what the mirrors send is gathered here piece
// by piece and handed to the swarm whole, to be checked against the torrent before a byte of it
// counts as held. Pure bookkeeping: no sockets, no files.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "piece_ranges.h"
#include "range_set.h"

namespace norr::p2sp {

constexpr int kMixedSources = -1;  // a piece whose blocks came from more than one source

struct AssembledPiece {
  int index = 0;
  std::vector<char> data;
  int mirror = kMixedSources;  // who sent it, to blame for a failed check
};

// Each request gathers its own copy of a piece: two requests for one piece (the end game)
// never mix their bytes, and one that ends takes only its own unfinished piece along.

class PieceAssembler {
 public:
  explicit PieceAssembler(PieceLayout layout) : m_layout(layout) {}

  // Bytes [offset, offset + size) that request `request` got from mirror; returns the pieces
  // they complete.
  std::vector<AssembledPiece> Add(int request, uint64_t offset, const char* data, size_t size,
                                  int mirror);
  // The request ended: what it half filled is dropped.
  void DropRequest(int request);
  void Clear() { m_partial.clear(); }
  uint64_t BufferedBytes() const;

 private:
  struct Partial {
    std::vector<char> data;
    RangeSet filled;  // offsets within the piece
  };
  PieceLayout m_layout;
  std::map<std::pair<int, int>, Partial> m_partial;  // (request, piece)
};

}  // namespace norr::p2sp
