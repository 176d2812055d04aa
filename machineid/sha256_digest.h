#pragma once
// SHA-256 through the platform's cryptography primitives.
#include <cstdint>
#include <string>

// False when the platform cannot hash.
bool Sha256OfText(const std::wstring& text, uint8_t digest[32]);
