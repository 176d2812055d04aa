#pragma once
// Which pieces the mirrors are asked for while the swarm shares the download: the rarest among
// the peers first, from a random place (clients that started together then fetch different
// parts and have something to trade), and, while the peers deliver checked pieces faster than
// the mirrors ("resting"), only pieces no peer has. Pure decisions on vectors of per-piece facts.
#include <cstdint>
#include <optional>
#include <vector>

namespace norr::p2sp {

struct FeedPieceFacts {
  std::vector<bool> held;             // verified, on disk
  std::vector<bool> pending;          // sent to the swarm, its check not heard yet
  std::vector<int> httpRequests;      // HTTP transfers fetching the piece
  std::vector<bool> peerDownloading;  // blocks of it are on their way from peers
  std::vector<int> availability;      // connected peers that have it
  int localPeers = 0;                 // connected peers on the local network
  std::vector<int> localAvailability; // those of them that have it
  // No peer to trade with, none about to come: the file's order, which the whole-file hash
  // follows as the pieces come (from random places it would have to read the file at the end).
  bool alone = false;
};

struct PieceSpan {
  int first = 0;
  int end = 0;  // exclusive
};

// A piece a peer on the local network has comes from that peer, at LAN speed, while the mirrors
// have others to fetch: the PCs of an internet café share one uplink.
// The pieces a new HTTP transfer should fetch (at most maxPieces in a row; one while peers of
// the local network are connected, whose own requests would otherwise overlap ours), or nullopt. `after` (the end
// of this client's last span) goes on where it is as good as any: each client then works
// through a stretch of its own from its random place, and clients meet only at the stretches'
// ends; with local peers, a new stretch starts in the middle of the longest untouched run.
// Alone, the first untouched piece, wherever it was. `random` picks among equally good places.
std::optional<PieceSpan> ChooseFeedPieces(const FeedPieceFacts& facts, bool resting,
                                          int maxPieces, uint32_t random, int after = -1);

// Whether the mirrors may leave the pieces peers have to the peers: their checked pieces come
// faster than the mirrors brought theirs (and at a useful speed at all).
bool MirrorsMayRest(uint64_t verifiedPeerSpeed, uint64_t mirrorSpeed);
// Resting mirrors serve every piece again once the peers bring less than half of that: the
// peers' speed comes in bursts, and each return to every piece costs the mirror bytes the
// peers would have brought.
bool MirrorsMustServe(uint64_t verifiedPeerSpeed, uint64_t mirrorSpeed);

}  // namespace norr::p2sp
