#pragma once
// What the torrent's piece checks of the mirrors' bytes say about the mirrors and about the
// torrent. Only mirrors witness: a peer's piece that passes proves only that the torrent
// describes some file its peers hold (an older release, maybe), never that a mirror lies.
//   - Two mirrors send the same bytes for a piece and they fail: the torrent is stale.
//   - A mirror's bytes fail where another mirror's bytes of that piece passed: it lies, and
//     after a second failure it is condemned.
//   - A mirror whose failures nobody has confirmed or contradicted yet is held back, and the
//     pieces it failed go to the other mirrors for a second opinion.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace norr::p2sp {

// Names a piece's bytes, to tell whether two mirrors sent the same.
uint64_t PieceBytesDigest(const char* data, size_t size);

class SourceVerdicts {
 public:
  // A piece a mirror sent was checked (mirror < 0: more than one sent it; tells nothing).
  void OnMirrorPiece(int mirror, int piece, bool passed, uint64_t digest);
  // Mirrors condemned since the last call.
  std::vector<int> TakeBadMirrors();
  // Two mirrors agree on bytes that fail: the torrent is of another file.
  bool StaleTorrent() const { return m_stale; }
  // It failed pieces no other mirror has judged (condemned mirrors aside).
  bool Undecided(int mirror) const;
  // The mirror should be asked no more pieces until another mirror has judged its failures.
  bool HoldBack(int mirror) const;
  // A piece another mirror failed that this one has not sent yet, or -1.
  int SecondOpinionFor(int mirror) const;
  // Some mirror's bytes passed: the torrent describes the mirrors' file (somewhere, at least).
  bool Corroborated() const { return m_corroborated; }
  // Some mirror's bytes failed.
  bool AnyFailed() const { return !m_mirrors.empty(); }
  // Whether the mirror's bytes of the piece were checked already.
  bool Judged(int mirror, int piece) const;

 private:
  struct Verdict {
    int mirror = 0;
    bool passed = false;
    uint64_t digest = 0;
    bool contradicted = false;  // a failure where another mirror's bytes passed
  };
  struct Tally {
    int failed = 0;
    int contradicted = 0;
    bool condemned = false;
    bool reported = false;
  };
  void Judge(int piece);

  std::map<int, std::vector<Verdict>> m_pieces;
  std::map<int, Tally> m_mirrors;
  bool m_stale = false;
  bool m_corroborated = false;
};

}  // namespace norr::p2sp
