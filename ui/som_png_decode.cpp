/*
 * Turns PNG bytes in memory into rows of 8-bit blue, green, red and, where present, alpha.
 * DecodeSomPng checks the signature and the chunk lengths, then ReadPng drives libpng, which pulls
 * its input through a PngCursor. A libpng error jumps back to the setjmp in ReadPng, so it
 * surfaces as a plain false. Rows with alpha are premultiplied last, and a failed decode leaves
 * the output image empty.
 */
#include "som_image_decode.h"
#include "som_alpha.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

const png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

struct PngCursor {
    const uint8_t* pData;
    size_t nSize;
    size_t nPos;
};

// nPos never passes nSize, so the subtraction cannot wrap, while a sum of nPos and nLength could.
// png_error does not return, so the copy runs only when enough bytes remain.
void ReadFromCursor(png_structp png, png_bytep pDest, png_size_t nLength)
{
    PngCursor* cursor = static_cast<PngCursor*>(png_get_io_ptr(png));
    if (nLength > cursor->nSize - cursor->nPos) png_error(png, "read past end of data");
    std::memcpy(pDest, cursor->pData + cursor->nPos, nLength);
    cursor->nPos += nLength;
}

// libpng requires that an error handler does not return. The jump lands at the setjmp in ReadPng,
// and the message is dropped.
void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Owns the libpng structures; destroying it releases them.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

// PNG stores numbers high byte first: 00 00 01 02 reads as 258. Each byte is widened before the
// shift, because a plain int would overflow for a first byte of 0x80 or more.
uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Every chunk must fit in the data: libpng allocates a chunk's declared length before reading it,
// so a forged length would cost gigabytes before the read fails.
bool ChunkLengthsFit(const uint8_t* pData, size_t nSize)
{
    const size_t kChunkOverhead = 12;   // length, type, CRC
    size_t pos = 8;
    // The caller ensures at least 8 bytes and pos never passes nSize, so nSize - pos cannot wrap.
    // With 33 bytes and pos 8, a length of 13 just fits (33 - 8 - 12) and pos becomes 33. A tail
    // shorter than 12 bytes ends the walk without failing; libpng judges it later.
    while (nSize - pos >= kChunkOverhead) {
        const uint32_t length = ReadBigEndian32(pData + pos);
        if (length > nSize - pos - kChunkOverhead) return false;
        const bool bEnd = std::memcmp(pData + pos + 4, "IEND", 4) == 0;
        pos += kChunkOverhead + length;
        if (bEnd) break;
    }
    return true;
}

bool SizeAcceptable(png_uint_32 width, png_uint_32 height)
{
    // The product is taken in 64 bits, as 65536 x 65536 would wrap to 0 in 32.
    return width > 0 && height > 0 && width <= png_uint_32(kSomMaxImageSide) &&
           height <= png_uint_32(kSomMaxImageSide) && int64_t(width) * height <= kSomMaxImagePixels;
}

// Everything that libpng may longjmp out of lives here; only plain data crosses the jump.
bool ReadPng(PngReader& reader, PngCursor& cursor, SomDecodedImage& out)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    // An error in any call below returns here with a nonzero value. Locals declared after this
    // line must stay free of destructors, since the jump would skip them.
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_read_fn(png, &cursor, ReadFromCursor);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_user_limits(png, kSomMaxImageSide, kSomMaxImageSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!SizeAcceptable(width, height)) return false;

    const int colorType = png_get_color_type(png, info);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Transparency stored beside the pixels becomes an alpha channel, so a three-channel image
    // then has four.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Every image is colour after the expansions above, so rows always come in blue-green-red order.
    png_set_bgr(png);
    // Must precede png_read_update_info. It gives 7 for an interlaced image and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    // From here on the getters describe the converted rows, not the stored ones.
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4) return false;
    const int32_t stride = SomDibStride(int32_t(width), channels);
    // png_read_row writes a full row without knowing the stride, so a longer row would run into
    // the next one or past the buffer.
    if (png_get_rowbytes(png, info) > size_t(stride)) return false;

    out.pixels.assign(size_t(stride) * height, 0);
    // Later passes fill in pixels between those of earlier ones, so all passes must go over the
    // same buffer.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out.pixels.data() + size_t(y) * stride, nullptr);
    }
    png_read_end(png, nullptr);

    out.nWidth = int32_t(width);
    out.nHeight = int32_t(height);
    out.nChannels = channels;
    out.nStride = stride;
    return true;
}

} // namespace

bool DecodeSomPng(const uint8_t* pData, size_t nSize, SomDecodedImage& out)
{
    out = SomDecodedImage();
    if (!pData || nSize < 8 || png_sig_cmp(pData, 0, 8) != 0 || !ChunkLengthsFit(pData, nSize)) return false;
    PngReader reader;
    if (!reader.png || !reader.info) return false;
    PngCursor cursor{pData, nSize, 0};
    // The jump can come after some rows were stored, so the partial image is dropped.
    if (!ReadPng(reader, cursor, out)) {
        out = SomDecodedImage();
        return false;
    }
    if (out.nChannels == 4) {
        for (int32_t y = 0; y < out.nHeight; ++y)
            PremultiplyAlpha(out.pixels.data() + size_t(y) * out.nStride, size_t(out.nWidth));
    }
    return true;
}
