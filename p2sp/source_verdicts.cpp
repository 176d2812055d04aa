/*
 * Collects the results of piece checks and works out which mirrors to drop and whether the torrent
 * is stale. Each new result is stored under its piece and judged at once against the others there,
 * which updates the flags and tallies the queries read. Stored verdicts and set flags are never
 * taken back. There is no lock, so calls must not overlap.
 */
#include "source_verdicts.h"

#include <algorithm>

namespace norr::p2sp {
namespace {

constexpr int kFailuresToCondemn = 2;  // one could be a bit flipped on the way
constexpr int kFailuresToHoldBack = 2;

}  // namespace

uint64_t PieceBytesDigest(const char* data, size_t size) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 1099511628211ull;
  }
  return h ^ size;
}

void SourceVerdicts::OnMirrorPiece(int mirror, int piece, bool passed, uint64_t digest) {
  if (mirror < 0) return;
  if (passed) m_corroborated = true;
  std::vector<Verdict>& verdicts = m_pieces[piece];
  // The digest is part of the match: a mirror that fails piece 7 with two different digests counts
  // two failures, while a repeat of either adds none.
  const bool again = std::any_of(verdicts.begin(), verdicts.end(), [&](const Verdict& v) {
    return v.mirror == mirror && v.passed == passed && v.digest == digest;
  });
  if (again) return;  // the same bytes twice say nothing new
  verdicts.push_back({mirror, passed, digest});
  // A tally begins with a failure; a mirror that has only passed has no entry, which is what
  // AnyFailed tests.
  if (!passed) ++m_mirrors[mirror].failed;
  Judge(piece);
}

void SourceVerdicts::Judge(int piece) {
  std::vector<Verdict>& verdicts = m_pieces[piece];
  for (const Verdict& a : verdicts)
    for (const Verdict& b : verdicts)
      if (!a.passed && !b.passed && a.mirror != b.mirror && a.digest == b.digest) m_stale = true;
  // A pass can arrive after the failures it contradicts, so the whole piece is gone through again;
  // the flag keeps a failure from being counted twice.
  for (Verdict& v : verdicts) {
    if (v.passed || v.contradicted) continue;
    v.contradicted = std::any_of(verdicts.begin(), verdicts.end(), [&](const Verdict& o) {
      return o.passed && o.mirror != v.mirror;
    });
    if (v.contradicted) ++m_mirrors[v.mirror].contradicted;
  }
  // One contradicted failure is enough once the total is two: a mirror that fails pieces 4 and 9
  // is condemned when another passes 4.
  for (auto& [mirror, t] : m_mirrors)
    if (t.contradicted && t.failed >= kFailuresToCondemn) t.condemned = true;
}

std::vector<int> SourceVerdicts::TakeBadMirrors() {
  std::vector<int> bad;
  if (m_stale) return bad;  // the mirrors were right
  for (auto& [mirror, t] : m_mirrors) {
    if (!t.condemned || t.reported) continue;
    t.reported = true;
    bad.push_back(mirror);
  }
  return bad;
}

bool SourceVerdicts::Judged(int mirror, int piece) const {
  auto it = m_pieces.find(piece);
  if (it == m_pieces.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const Verdict& v) { return v.mirror == mirror; });
}

bool SourceVerdicts::Undecided(int mirror) const {
  auto tally = m_mirrors.find(mirror);
  if (tally == m_mirrors.end() || tally->second.condemned) return false;
  for (const auto& [piece, verdicts] : m_pieces) {
    const bool failedHere = std::any_of(verdicts.begin(), verdicts.end(), [&](const Verdict& v) {
      return v.mirror == mirror && !v.passed;
    });
    if (!failedHere) continue;
    // A condemned mirror's verdict settles nothing, so it is passed over here.
    const bool judgedElsewhere = std::any_of(verdicts.begin(), verdicts.end(), [&](const Verdict& v) {
      return v.mirror != mirror && !(m_mirrors.count(v.mirror) && m_mirrors.at(v.mirror).condemned);
    });
    if (!judgedElsewhere) return true;
  }
  return false;
}

bool SourceVerdicts::HoldBack(int mirror) const {
  auto tally = m_mirrors.find(mirror);
  if (tally == m_mirrors.end()) return false;
  if (tally->second.condemned) return true;
  return tally->second.failed >= kFailuresToHoldBack && Undecided(mirror);
}

// The map is ordered, so the lowest-numbered piece that fits is returned.
int SourceVerdicts::SecondOpinionFor(int mirror) const {
  for (const auto& [piece, verdicts] : m_pieces) {
    const bool failedByOther = std::any_of(verdicts.begin(), verdicts.end(), [&](const Verdict& v) {
      return v.mirror != mirror && !v.passed;
    });
    if (failedByOther && !Judged(mirror, piece)) return piece;
  }
  return -1;
}

}  // namespace norr::p2sp
