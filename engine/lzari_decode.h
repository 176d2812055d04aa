#pragma once
// Decoder of the packed library resources: a 4-byte little-endian unpacked size followed by
// an LZARI bit stream. Pure code without platform calls; it also builds natively so that
// sanitizers and the fuzzer can run on it.
#include <cstddef>
#include <cstdint>

// The unpacked size stored in the header; 0 when the data is shorter than the header.
uint32_t LzariUnpackedSize(const uint8_t* data, size_t length);

// Decodes `data` (header included) into `output`, which must hold LzariUnpackedSize(data,
// length) bytes. Returns the number of bytes produced: exactly that size. Damaged input gives
// wrong bytes of the right length; it never makes the decoder read or write out of bounds.
size_t LzariDecode(const uint8_t* data, size_t length, uint8_t* output);
