#pragma once
// SHA-256 through the platform's cryptography primitives.
#include <cstddef>
#include <cstdint>

// False when the platform cannot hash.
bool Sha256OfBytes(const void* data, size_t size, uint8_t digest[32]);
