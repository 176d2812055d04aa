// libFuzzer target: the PNG and JPEG decoders of the image loader (first byte picks the decoder).
#include "som_image_decode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    SomDecodedImage image;
    const bool ok = (data[0] & 1) ? DecodeSomJpeg(data + 1, size - 1, image) : DecodeSomPng(data + 1, size - 1, image);
    if (ok) {
        const size_t needed = static_cast<size_t>(image.nStride) * image.nHeight;
        if (image.pixels.size() != needed || image.nStride < image.nWidth * image.nChannels) __builtin_trap();
        if (image.nChannels == 4) {
            for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
                // Premultiplied: no colour channel above its alpha.
                const uint8_t* p = &image.pixels[i];
                if ((p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) && (i % image.nStride) / 4 < size_t(image.nWidth))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
