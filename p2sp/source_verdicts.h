#pragma once
// What the torrent's piece checks say about the mirrors and about the torrent itself. A mirror
// whose pieces fail while other pieces pass serves bad bytes; when pieces fail from two mirrors
// (or keep failing from the task's only one) and none has ever passed, it is the torrent that describes
// another file, and no mirror is to blame.
#include <map>
#include <vector>

namespace norr::p2sp {

class SourceVerdicts {
 public:
  // A piece a mirror sent was checked (mirror < 0: more than one sent it; blames nobody).
  void OnMirrorPiece(int mirror, bool passed);
  // A piece from the swarm (peers, the torrent's own web seeds) passed its check.
  void OnSwarmPiece() { ++m_passes; }
  // Mirrors condemned since the last call.
  std::vector<int> TakeBadMirrors();
  // mirrorCount: the task's mirrors (a lone failing one among several proves nothing yet).
  bool WrongTorrent(int mirrorCount) const;
  // Some mirror sent a piece that failed: its bytes must not go in unchecked.
  bool AnyMirrorFailed() const;

 private:
  struct Tally {
    int passed = 0;
    int failed = 0;
    bool condemned = false;
  };
  std::map<int, Tally> m_mirrors;
  int m_passes = 0;  // from anyone
};

}  // namespace norr::p2sp
