/*
 * Cuts incoming bytes at piece boundaries and copies each part into the buffer of its request and
 * piece. The filled ranges decide when a piece is whole, so blocks may arrive in any order or
 * twice. A whole piece is moved out to the caller and its entry erased.
 */
#include "piece_assembler.h"

#include <algorithm>
#include <cstring>

namespace norr::p2sp {

std::vector<AssembledPiece> PieceAssembler::Add(int request, uint64_t offset, const char* data,
                                                size_t size, int mirror) {
  std::vector<AssembledPiece> complete;
  const uint64_t end = std::min<uint64_t>(offset + size, m_layout.fileSize);
  // With pieces of 100 in a file of 250, bytes 80 to 230 become 20 for piece 0, all of piece 1 and
  // 30 for piece 2. A zero piece size skips the loop and its division.
  while (offset < end && m_layout.pieceSize) {
    const int index = static_cast<int>(offset / m_layout.pieceSize);
    const ByteRange piece = m_layout.Piece(index);
    const uint64_t take = std::min(end, piece.end) - offset;
    auto [it, fresh] = m_partial.try_emplace({request, index});
    Partial& p = it->second;
    if (fresh) p.data.resize(static_cast<size_t>(piece.Length()));
    const uint64_t at = offset - piece.begin;
    std::memcpy(p.data.data() + at, data, static_cast<size_t>(take));
    p.filled.Add(at, at + take);
    if (p.filled.Contains(0, piece.Length())) {
      complete.push_back(AssembledPiece{index, std::move(p.data), mirror});
      m_partial.erase(it);
    }
    offset += take;
    data += take;
  }
  return complete;
}

void PieceAssembler::DropRequest(int request) {
  // Keys sort by request first, so this half-open span holds every piece of the one request.
  m_partial.erase(m_partial.lower_bound({request, 0}), m_partial.lower_bound({request + 1, 0}));
}

uint64_t PieceAssembler::BufferedBytes() const {
  uint64_t total = 0;
  for (const auto& [index, p] : m_partial) total += p.filled.TotalBytes();
  return total;
}

}  // namespace norr::p2sp
