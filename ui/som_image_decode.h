// Decoding of PNG and JPEG data into top-down blue-green-red(-alpha) pixel rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SomDecodedImage {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nChannels = 0;   // 3 (BGR) or 4 (BGRA, alpha premultiplied)
    int32_t nStride = 0;     // bytes per row, a multiple of 4
    std::vector<uint8_t> pixels;
};

// Images beyond these bounds are refused rather than allocated.
constexpr int32_t kSomMaxImageSide = 16384;
constexpr int64_t kSomMaxImagePixels = int64_t(1) << 26;

// Row stride of a device-independent bitmap: rounded down to a multiple of 4 after adding 3.
inline int32_t SomDibStride(int32_t width, int32_t channels) { return (width * channels + 3) & ~3; }

// libpng through its classic reading interface; false (and out left empty) on any error.
bool DecodeSomPng(const uint8_t* pData, size_t nSize, SomDecodedImage& out);
// libjpeg; always 3 channels; false on any error.
bool DecodeSomJpeg(const uint8_t* pData, size_t nSize, SomDecodedImage& out);
