// Reads the committed image fixtures (tests/ui/fixtures).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string FixturePath(const std::string& name)
{
    return std::string(NORR_UI_FIXTURES) + "/" + name;
}

inline std::vector<uint8_t> ReadFixture(const std::string& name)
{
    // Binary mode keeps carriage returns and 0x1A bytes as stored; a file that cannot be opened
    // yields an empty vector, not an error.
    std::ifstream in(FixturePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
