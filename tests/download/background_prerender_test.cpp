// The download window's background drawn ahead on a thread of its own: the same pixels as the
// window's own drawing, handed over once and only for the image and size it was drawn for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/background_prerender.h"
#include "download/cached_background.h"
#include "download/dl_dlg.h"
#include "ui/som_bitmap.h"

namespace {

constexpr int kW = CDLDlg::kWindowWidth;
constexpr int kH = CDLDlg::kWindowHeight;

std::vector<uint32_t> Pixels(HBITMAP hBitmap, int cx, int cy) {
  std::vector<uint32_t> pixels(static_cast<size_t>(cx) * cy);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC hScreen = GetDC(nullptr);
  const int nLines = GetDIBits(hScreen, hBitmap, 0, cy, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, hScreen);
  if (nLines != cy) pixels.clear();
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// What the window shows when it stretches `image` itself, read back from a screen bitmap.
std::vector<uint32_t> DrawnByTheWindowsCache(CSomBitmap& image, CCachedBackground& cache) {
  HDC hScreen = GetDC(nullptr);
  HBITMAP hTarget = CreateCompatibleBitmap(hScreen, kW, kH);
  HDC hDC = CreateCompatibleDC(hScreen);
  ReleaseDC(nullptr, hScreen);
  HGDIOBJ hOld = SelectObject(hDC, hTarget);
  const RECT all = {0, 0, kW, kH};
  cache.Draw(hDC, image, kW, kH, all);
  SelectObject(hDC, hOld);
  DeleteDC(hDC);
  std::vector<uint32_t> pixels = Pixels(hTarget, kW, kH);
  DeleteObject(hTarget);
  return pixels;
}

// The built-in background's bytes in a file: a skin background as the configuration brings one.
std::wstring WriteSkinFile() {
  HRSRC hRes = FindResourceW(nullptr, MAKEINTRESOURCEW(105), L"PNG");
  HGLOBAL hData = hRes ? LoadResource(nullptr, hRes) : nullptr;
  if (!hData) return std::wstring();
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + L"norr-prerender-dl_bk.png";
  HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return std::wstring();
  DWORD dwWritten = 0;
  const DWORD dwSize = SizeofResource(nullptr, hRes);
  const bool bWritten = WriteFile(hFile, LockResource(hData), dwSize, &dwWritten, nullptr) &&
                        dwWritten == dwSize;
  CloseHandle(hFile);
  return bWritten ? path : std::wstring();
}

TEST(BackgroundPrerender, DrawsWhatTheWindowWouldDrawForTheBuiltInImageAndASkinFile) {
  const std::wstring skin = WriteSkinFile();
  ASSERT_FALSE(skin.empty());
  for (const std::wstring& source : {std::wstring(), skin}) {
    SCOPED_TRACE(source.empty() ? "built-in image" : "skin file");
    PrerenderDownloadBackground(source);
    HBITMAP hAhead = TakePrerenderedBackground(source, kW, kH);
    ASSERT_NE(nullptr, hAhead);
    const std::vector<uint32_t> ahead = Pixels(hAhead, kW, kH);
    DeleteObject(hAhead);

    std::unique_ptr<CSomBitmap> image(MakeDownloadBackgroundImage(source));
    CCachedBackground own;
    const std::vector<uint32_t> drawn = DrawnByTheWindowsCache(*image, own);
    ASSERT_EQ(drawn.size(), ahead.size());
    EXPECT_TRUE(drawn == ahead);
    size_t nKeyColoured = 0;
    for (uint32_t p : ahead) nKeyColoured += p == 0x00FFFF;
    EXPECT_LT(nKeyColoured, ahead.size() / 20) << "the image covers the window but its corners";
  }
  DeleteFileW(skin.c_str());
}

TEST(BackgroundPrerender, IsHandedOverOnceAndOnlyForItsImageAndSize) {
  PrerenderDownloadBackground(L"");
  EXPECT_EQ(nullptr, TakePrerenderedBackground(L"C:\\skin\\dl_bk.png", kW, kH));
  EXPECT_EQ(nullptr, TakePrerenderedBackground(L"", kW - 1, kH));
  HBITMAP hAhead = TakePrerenderedBackground(L"", kW, kH);
  EXPECT_NE(nullptr, hAhead);
  EXPECT_EQ(nullptr, TakePrerenderedBackground(L"", kW, kH)) << "taken already";
  if (hAhead) DeleteObject(hAhead);
  // A newer drawing replaces one nobody took.
  PrerenderDownloadBackground(L"C:\\no such skin\\dl_bk.png");
  PrerenderDownloadBackground(L"");
  EXPECT_EQ(nullptr, TakePrerenderedBackground(L"C:\\no such skin\\dl_bk.png", kW, kH));
  hAhead = TakePrerenderedBackground(L"", kW, kH);
  EXPECT_NE(nullptr, hAhead);
  if (hAhead) DeleteObject(hAhead);
}

TEST(CachedBackground, AnAdoptedBitmapIsShownAtItsSizeAndReplacedAtAnother) {
  // Another image than the adopted one shows which of the two a paint copies.
  CSomBitmap adoptedImage(105u, 1, SOM_IMAGE_PNG);
  CSomBitmap otherImage(114u, 3, SOM_IMAGE_PNG);
  HBITMAP hAdopted = RenderBackground(nullptr, adoptedImage, kW, kH);
  ASSERT_NE(nullptr, hAdopted);
  const std::vector<uint32_t> expected = Pixels(hAdopted, kW, kH);
  CCachedBackground cache;
  cache.Adopt(hAdopted, kW, kH);
  EXPECT_TRUE(DrawnByTheWindowsCache(otherImage, cache) == expected);

  CCachedBackground fresh;
  const std::vector<uint32_t> other = DrawnByTheWindowsCache(otherImage, fresh);
  EXPECT_FALSE(other == expected);
  // A client of another size: the image given is stretched anew.
  cache.Adopt(RenderBackground(nullptr, adoptedImage, kW - 1, kH), kW - 1, kH);
  EXPECT_TRUE(DrawnByTheWindowsCache(otherImage, cache) == other);
}

}  // namespace
