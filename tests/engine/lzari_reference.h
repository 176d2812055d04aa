#pragma once
// A second decoder for tests only: the described steps one by one (one bit per doubling, binary
// searches for symbols and positions), without the shortcuts of the program's decoder. Any
// stream, valid or not, must decode the same with both.
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> LzariReferenceDecode(const uint8_t* data, size_t length);
