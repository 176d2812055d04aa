#pragma once
// Real PE files from the machine the tests run on (Windows system libraries under Wine, Wine's
// PE libraries natively), a few of different sizes; empty when none are found.
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> LoadSamplePeFiles();
