/*
 * Decodes a JPEG held in memory into padded BGR rows through libjpeg. Library errors leave by
 * longjmp to the setjmp in ReadJpeg, so the objects with destructors live outside that function,
 * in DecodeSomJpeg and its caller. DecodeSomJpeg also empties the result after a failure.
 */
#include "som_image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct JpegErrorJump {
    // Must stay the first member: OnJpegError casts the pointer to mgr back to the whole struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo)
{
    // libjpeg requires that error_exit does not return to it.
    longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

// Owns the decompressor; destroying it releases libjpeg's memory.
struct JpegReader {
    // Zeroed so that destroying it is harmless even when creation did not finish.
    jpeg_decompress_struct cinfo{};
    JpegErrorJump error{};
    JpegReader()
    {
        cinfo.err = jpeg_std_error(&error.mgr);
        error.mgr.error_exit = OnJpegError;
        error.mgr.output_message = OnJpegMessage;
    }
    ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
    // cinfo.err points into the object itself, so a copy would still refer to the first one.
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

bool ReadJpeg(JpegReader& reader, const uint8_t* pData, size_t nSize, SomDecodedImage& out)
{
    jpeg_decompress_struct& cinfo = reader.cinfo;
    if (setjmp(reader.error.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(pData), static_cast<unsigned long>(nSize));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // Checked from the header, before the pixel buffer is allocated; 16384 x 4096 is exactly the
    // pixel limit and passes.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > JDIMENSION(kSomMaxImageSide) ||
        cinfo.image_height > JDIMENSION(kSomMaxImageSide) ||
        int64_t(cinfo.image_width) * cinfo.image_height > kSomMaxImagePixels)
        return false;
    // Reading the header sets a default colour space, so this choice must come after it and before
    // decompression starts.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) return false;

    const int32_t width = int32_t(cinfo.output_width);
    const int32_t height = int32_t(cinfo.output_height);
    // Width 5 gives (15 + 3) & ~3 = 16, so each row ends in one padding byte, which stays 0.
    const int32_t stride = SomDibStride(width, 3);
    out.pixels.assign(size_t(stride) * height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.pixels.data() + size_t(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    out.nWidth = width;
    out.nHeight = height;
    out.nChannels = 3;
    out.nStride = stride;
    return true;
}

} // namespace

bool DecodeSomJpeg(const uint8_t* pData, size_t nSize, SomDecodedImage& out)
{
    out = SomDecodedImage();
    if (!pData || nSize == 0) return false;
    JpegReader reader;
    if (!ReadJpeg(reader, pData, nSize, out)) {
        out = SomDecodedImage();
        return false;
    }
    return true;
}
