/*
 * Copies a window's rectangle from the screen into a canvas, unpacks it into RGB bytes and writes
 * these with libpng. Because the source is the screen and not the window, whatever covers the
 * window is in the picture too. Each step reports failure by returning false, and no file is
 * opened unless the copy succeeded.
 */
#include "screenshot.h"

#include <png.h>

#include "ui_test_host.h"

#include <cstdio>
#include <vector>

namespace {

struct ScreenPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top-down rows, 3 bytes a pixel
};

bool CopyFromScreen(const RECT& rect, ScreenPixels* pOut) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  PixelCanvas canvas(width, height, RGB(0, 0, 0));
  HDC hScreen = GetDC(nullptr);
  const BOOL bCopied = BitBlt(canvas.Dc(), 0, 0, width, height, hScreen, rect.left, rect.top, SRCCOPY);
  ReleaseDC(nullptr, hScreen);
  if (!bCopied) return false;
  pOut->width = width;
  pOut->height = height;
  pOut->rgb.clear();
  pOut->rgb.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF color = canvas.At(x, y);
      pOut->rgb.push_back(GetRValue(color));
      pOut->rgb.push_back(GetGValue(color));
      pOut->rgb.push_back(GetBValue(color));
    }
  }
  return true;
}

bool WritePng(const ScreenPixels& pixels, const std::wstring& path) {
  FILE* pFile = _wfopen(path.c_str(), L"wb");
  if (!pFile) return false;
  png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pInfo = pPng ? png_create_info_struct(pPng) : nullptr;
  bool bWritten = false;
  // libpng reports errors by jumping back here with a nonzero value; the block is then skipped,
  // bWritten stays false and the cleanup below still runs.
  if (pPng && pInfo && setjmp(png_jmpbuf(pPng)) == 0) {
    png_init_io(pPng, pFile);
    png_set_IHDR(pPng, pInfo, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pPng, pInfo);
    for (int y = 0; y < pixels.height; ++y) {
      // Rows lie without padding: at width 100, row 2 starts at byte 600.
      png_write_row(pPng, const_cast<png_bytep>(&pixels.rgb[static_cast<size_t>(y) * pixels.width * 3]));
    }
    png_write_end(pPng, nullptr);
    bWritten = true;
  }
  png_destroy_write_struct(pPng ? &pPng : nullptr, pInfo ? &pInfo : nullptr);
  fclose(pFile);
  return bWritten;
}

}  // namespace

bool SaveWindowScreenshot(HWND hWnd, const std::wstring& path) {
  RECT rect;
  if (path.empty() || !GetWindowRect(hWnd, &rect)) return false;
  // Lets the window paint what is pending before the copy.
  UpdateWindow(hWnd);
  ScreenPixels pixels;
  return CopyFromScreen(rect, &pixels) && WritePng(pixels, path);
}

std::wstring ScreenshotPath(const std::wstring& fileName) {
#ifdef NORR_SCREENSHOT_DIR
  // The empty wide literal joins the macro's narrow one and makes it wide.
  const std::wstring dir = L"" NORR_SCREENSHOT_DIR;
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"/" + fileName;
#else
  // SaveWindowScreenshot refuses an empty path, so such builds write nothing.
  return std::wstring();
#endif
}
