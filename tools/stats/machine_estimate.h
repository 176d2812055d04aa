#pragma once
// How many distinct machine ids a page saw, in a fixed 2 KiB whatever their number
// (HyperLogLog: about 2% off for large numbers, exact in practice for small ones).
#include <array>
#include <cstdint>
#include <string_view>

namespace norr::stats {

class MachineEstimate {
 public:
  void Add(std::string_view machine);
  void Merge(const MachineEstimate& other);
  int64_t Count() const;

 private:
  static constexpr int kIndexBits = 11;
  std::array<uint8_t, 1u << kIndexBits> m_registers{};
};

}  // namespace norr::stats
