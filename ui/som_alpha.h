// Premultiplied alpha as the image loader stores it and the blend routine expects it.
#pragma once

#include <cstddef>
#include <cstdint>

// 4-byte pixels, alpha last: each colour channel becomes channel * alpha / 255 (integer division).
inline void PremultiplyAlpha(uint8_t* pixels, size_t nPixels)
{
    for (size_t i = 0; i < nPixels; ++i, pixels += 4) {
        const unsigned alpha = pixels[3];
        for (int c = 0; c < 3; ++c) pixels[c] = static_cast<uint8_t>(pixels[c] * alpha / 255);
    }
}

// Source-over of one premultiplied channel on an opaque destination, rounded as the blend routine does.
inline uint8_t BlendPremultipliedChannel(uint8_t src, uint8_t srcAlpha, uint8_t dst)
{
    return static_cast<uint8_t>(src + (dst * (255u - srcAlpha) + 127u) / 255u);
}
