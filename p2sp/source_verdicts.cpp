#include "source_verdicts.h"

namespace norr::p2sp {
namespace {

constexpr int kFailuresToCondemn = 2;     // one could be a bit flipped on the way
constexpr int kFailuresOfTheOnlyOne = 3;  // with nothing ever passing

}  // namespace

void SourceVerdicts::OnMirrorPiece(int mirror, bool passed) {
  if (passed) ++m_passes;
  if (mirror < 0) return;
  Tally& t = m_mirrors[mirror];
  (passed ? t.passed : t.failed)++;
}

std::vector<int> SourceVerdicts::TakeBadMirrors() {
  std::vector<int> bad;
  if (m_passes == 0) return bad;  // nothing proves the torrent right yet
  for (auto& [mirror, t] : m_mirrors) {
    if (t.condemned || t.failed < kFailuresToCondemn) continue;
    t.condemned = true;
    bad.push_back(mirror);
  }
  return bad;
}

bool SourceVerdicts::AnyMirrorFailed() const {
  for (const auto& [mirror, t] : m_mirrors)
    if (t.failed) return true;
  return false;
}

bool SourceVerdicts::WrongTorrent(int mirrorCount) const {
  if (m_passes) return false;
  int failing = 0;
  for (const auto& [mirror, t] : m_mirrors) {
    if (mirrorCount == 1 && t.failed >= kFailuresOfTheOnlyOne) return true;
    if (t.failed) ++failing;
  }
  return failing >= 2;
}

}  // namespace norr::p2sp
