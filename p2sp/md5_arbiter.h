#pragma once
// Which source spoiled a file whose whole-file MD5 failed: the bytes of one suspect at a time
// are dropped and fetched again from the others; the MD5 passing then names the suspect, and
// failing again clears it. The cheapest suspect comes first: the bytes of an earlier run
// (whose sources are not known), then the mirror that wrote the fewest bytes.
#include <cstdint>
#include <vector>

namespace norr::p2sp {

class Md5Arbiter {
 public:
  static constexpr int kNone = -2;
  static constexpr int kEarlierRun = -1;

  // The MD5 failed (again). written: bytes each mirror wrote in this run; usable: the mirrors
  // that may serve. The next suspect, or kNone when no suspect is left that others can stand
  // in for (then nobody can be blamed).
  int OnFailed(const std::vector<uint64_t>& written, uint64_t earlierBytes,
               const std::vector<bool>& usable);
  // The MD5 passed: the mirror that served the bad bytes, or kNone.
  int OnPassed();
  int Suspect() const { return m_suspect; }
  void Reset() { *this = Md5Arbiter(); }

 private:
  bool Cleared(int who) const;

  int m_suspect = kNone;
  std::vector<int> m_cleared;
};

}  // namespace norr::p2sp
