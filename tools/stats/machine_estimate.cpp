/*
 * Hashes each id, lets the top 11 bits pick a register that keeps the highest rank seen there, and
 * turns the registers back into a count, so repeated ids and their order change nothing.
 */
#include "tools/stats/machine_estimate.h"

#include <cmath>

namespace norr::stats {
namespace {

uint64_t Hash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, then a mixer so every bit depends on all
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

}  // namespace

void MachineEstimate::Add(std::string_view machine) {
  const uint64_t h = Hash(machine);
  const size_t index = static_cast<size_t>(h >> (64 - kIndexBits));
  // The bit set below the hash's remaining bits keeps rest from being zero, for which
  // __builtin_clzll is undefined, and caps the rank at 54.
  const uint64_t rest = (h << kIndexBits) | (uint64_t{1} << (kIndexBits - 1));
  const uint8_t rank = static_cast<uint8_t>(__builtin_clzll(rest) + 1);
  if (rank > m_registers[index]) m_registers[index] = rank;
}

void MachineEstimate::Merge(const MachineEstimate& other) {
  for (size_t i = 0; i < m_registers.size(); ++i)
    if (other.m_registers[i] > m_registers[i]) m_registers[i] = other.m_registers[i];
}

int64_t MachineEstimate::Count() const {
  const double m = static_cast<double>(m_registers.size());
  double sum = 0;
  int zeros = 0;
  for (uint8_t r : m_registers) {
    sum += std::ldexp(1.0, -r);
    zeros += r == 0;
  }
  // With nothing added, raw is about 1476 and all 2048 registers are zero, so the log(1) below
  // gives 0.
  const double raw = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  // Few ids: count the registers still empty instead (linear counting).
  const double estimate = raw <= 2.5 * m && zeros > 0 ? m * std::log(m / zeros) : raw;
  return static_cast<int64_t>(std::llround(estimate));
}

}  // namespace norr::stats
