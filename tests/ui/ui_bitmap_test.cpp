// Images drawn into real memory device contexts.
#include "harbel_progress.h"
#include "som_alpha.h"
#include "som_bitmap.h"
#include "som_geometry.h"
#include "fixture_files.h"
#include "ui_test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Three different channel values, so that swapped channels show up as well as unpainted pixels.
const COLORREF kUnder = RGB(0xC0, 0x80, 0x40);

std::wstring FixtureW(const std::string& name)
{
    const std::string path = FixturePath(name);
    // Widens the path byte by byte, which needs a path of plain ASCII characters.
    return std::wstring(path.begin(), path.end());
}

int BitsPerPixel(CSomBitmap& image)
{
    BITMAP info = {};
    GetObjectW(image.GetBitmap(), sizeof(info), &info);
    return info.bmBitsPixel;
}

TEST(SomBitmapDraw, PremultipliedPixelsBlendSourceOver)
{
    const std::wstring path = FixtureW("alpha.png");
    CSomBitmap image(path.c_str(), 1, SOM_IMAGE_PNG);
    ASSERT_TRUE(image.HasAlpha());
    PixelCanvas canvas(4, 2, kUnder);
    // Drawn one pixel in from the corner, so image pixel (0, 0) is at canvas (1, 1) and the canvas
    // corner must stay untouched.
    image.DrawFrame(canvas.Dc(), 1, 1, 0);
    // (200, 100, 50) at alpha 128, premultiplied to (100, 50, 25), over (0xC0, 0x80, 0x40).
    const COLORREF blended = canvas.At(1, 1);
    // Source over adds what the alpha lets through: for red, 100 + 192 * (255 - 128) / 255 is
    // about 196. The tolerance of 1 allows for different rounding in GDI and the helper.
    EXPECT_NEAR(GetRValue(blended), BlendPremultipliedChannel(100, 128, 0xC0), 1);
    EXPECT_NEAR(GetGValue(blended), BlendPremultipliedChannel(50, 128, 0x80), 1);
    EXPECT_NEAR(GetBValue(blended), BlendPremultipliedChannel(25, 128, 0x40), 1);
    EXPECT_EQ(canvas.At(2, 1), RGB(10, 20, 30)) << "opaque pixel replaces";
    EXPECT_EQ(canvas.At(0, 0), kUnder) << "nothing outside the frame";
}

TEST(SomBitmapDraw, PaletteWithTransparencyIsThirtyTwoBitAndClearPixelsLeaveTheTarget)
{
    const std::wstring path = FixtureW("palette_trns.png");
    CSomBitmap image(path.c_str(), 1, SOM_IMAGE_PNG);
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(BitsPerPixel(image), 32);
    PixelCanvas canvas(4, 2, kUnder);
    image.DrawFrame(canvas.Dc(), 0, 0, 0);
    EXPECT_EQ(canvas.At(0, 0), kUnder) << "fully transparent red pixel";
    EXPECT_EQ(canvas.At(2, 0), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(3, 0), RGB(200, 100, 50));
}

TEST(SomBitmapDraw, SixteenBitGreyIsTwentyFourBitWithEqualChannels)
{
    const std::wstring path = FixtureW("grey16.png");
    CSomBitmap image(path.c_str(), 1, SOM_IMAGE_PNG);
    EXPECT_FALSE(image.HasAlpha());
    EXPECT_EQ(BitsPerPixel(image), 24);
    PixelCanvas canvas(3, 2, kUnder);
    image.DrawFrame(canvas.Dc(), 0, 0, 0);
    EXPECT_EQ(canvas.At(1, 0), RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(canvas.At(1, 1), RGB(0xAB, 0xAB, 0xAB));
}

TEST(SomBitmapDraw, InterlacedDrawsLikeItsTwin)
{
    const std::wstring plainPath = FixtureW("twin_plain.png"), lacedPath = FixtureW("twin_interlaced.png");
    CSomBitmap plain(plainPath.c_str(), 1, SOM_IMAGE_PNG), laced(lacedPath.c_str(), 1, SOM_IMAGE_PNG);
    PixelCanvas a(13, 11, kUnder), b(13, 11, kUnder);
    plain.DrawFrame(a.Dc(), 0, 0, 0);
    laced.DrawFrame(b.Dc(), 0, 0, 0);
    EXPECT_TRUE(a.SameAs(b));
    // Two images that both failed to draw would also compare equal, so one pixel must have
    // changed.
    EXPECT_NE(a.At(5, 5), kUnder);
}

TEST(SomBitmapDraw, StripFramesAreTakenFromTheirOffset)
{
    const std::wstring path = FixtureW("strip57.png");
    CSomBitmap strip(path.c_str(), 3, SOM_IMAGE_PNG);
    EXPECT_EQ(strip.GetFrameWidth(), 19);
    EXPECT_EQ(strip.GetFrameHeight(), 4);
    PixelCanvas canvas(40, 10, kUnder);
    // The strip is 57 pixels wide, 19 for a frame, so frame 1 covers columns 19 to 37. On the
    // canvas that is 0 to 18, and column 19 must stay untouched.
    strip.DrawFrame(canvas.Dc(), 0, 0, 1);
    EXPECT_EQ(canvas.At(0, 0), RGB(255, 255, 255)) << "frame 1 starts at x = 19";
    EXPECT_EQ(canvas.At(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(canvas.At(18, 3), RGB(0, 255, 0));
    EXPECT_EQ(canvas.At(19, 0), kUnder);

    canvas.Fill(kUnder);
    // Stretches frame 2 from 19 to 38 columns but keeps its height of 4, so row 5 is outside.
    strip.DrawHStretch(canvas.Dc(), 0, 0, 38, 2);
    EXPECT_EQ(canvas.At(37, 2), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(0, 5), kUnder) << "own height";

    canvas.Fill(kUnder);
    // Copies a 3 x 2 piece of frame 2, starting at its pixel (1, 1), to (5, 5). The piece ends at
    // column 7, so column 8 keeps the background.
    strip.DrawPart(canvas.Dc(), 5, 5, 3, 2, 1, 1, 2);
    EXPECT_EQ(canvas.At(5, 5), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(8, 5), kUnder);

    canvas.Fill(kUnder);
    // Three frames make 0 to 2 the valid indexes; 3 and -1 test both sides of that range.
    strip.DrawFrame(canvas.Dc(), 0, 0, 3);
    strip.Draw(canvas.Dc(), 0, 0, 10, 10, -1);
    EXPECT_EQ(canvas.At(0, 0), kUnder) << "frames beyond the strip draw nothing";
}

TEST(SomBitmapDraw, NinePartAtItsOwnSizeReproducesTheFrame)
{
    const std::wstring path = FixtureW("ninepart.png");
    CSomBitmap9Part nine(path.c_str(), 1, SOM_IMAGE_PNG, 4, 13, 3, 11);
    CSomBitmap plain(path.c_str(), 1, SOM_IMAGE_PNG);
    PixelCanvas a(30, 30, kUnder), b(30, 30, kUnder);
    // At 20 x 16, the picture's own size, the stretched middle parts are as large as their source,
    // so the result must equal a plain draw.
    nine.Draw(a.Dc(), 2, 3, 20, 16, 0);
    plain.DrawFrame(b.Dc(), 2, 3, 0);
    EXPECT_TRUE(a.SameAs(b));

    // Width L + (W - R): the right column follows the left one directly.
    a.Fill(kUnder);
    // The cuts are L = 4 and R = 13 in a picture 20 wide. A width of 4 + (20 - 13) = 11 leaves
    // nothing for the middle, so source column 13 lands at column 4.
    nine.Draw(a.Dc(), 0, 0, 4 + 7, 16, 0);
    EXPECT_EQ(a.At(4, 0), b.At(2 + 13, 3)) << "column R follows column L - 1";
    EXPECT_EQ(a.At(11, 0), kUnder);
    // Stretched: corners keep their pixels.
    a.Fill(kUnder);
    nine.Draw(a.Dc(), 0, 0, 30, 30, 0);
    EXPECT_EQ(a.At(0, 0), b.At(2, 3));
    // The plain copy in b was drawn at (2, 3), so its last pixel, source (19, 15), is found at
    // (21, 18).
    EXPECT_EQ(a.At(29, 29), b.At(2 + 19, 3 + 15));
}

TEST(SomBitmapLoad, MissingImageIsEmptyAndNotRetried)
{
    wchar_t szDir[MAX_PATH], szPath[MAX_PATH];
    GetTempPathW(MAX_PATH, szDir);
    GetTempFileNameW(szDir, L"som", 0, szPath);
    // With a unique number of 0, GetTempFileNameW creates the file itself; deleting it leaves a
    // name with no file behind it.
    DeleteFileW(szPath);
    CSomBitmap image(szPath, 2, SOM_IMAGE_PNG);
    EXPECT_EQ(image.GetFrameWidth(), 0);
    EXPECT_EQ(image.GetFrameHeight(), 0);
    EXPECT_EQ(image.GetFrameCount(), 0);
    // The failed attempt counts as loaded, which fits the check below that no second try is made.
    EXPECT_TRUE(image.IsLoaded());

    const std::vector<uint8_t> data = ReadFixture("strip57.png");
    HANDLE hFile = CreateFileW(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    DWORD nWritten = 0;
    // A valid strip now stands at the same path. The old object must stay empty, while a new one
    // reads the file.
    WriteFile(hFile, data.data(), static_cast<DWORD>(data.size()), &nWritten, nullptr);
    CloseHandle(hFile);
    EXPECT_EQ(image.GetFrameWidth(), 0) << "not retried";
    CSomBitmap fresh(szPath, 3, SOM_IMAGE_PNG);
    EXPECT_EQ(fresh.GetFrameWidth(), 19);
    DeleteFileW(szPath);

    const std::wstring truncated = FixtureW("truncated.png");
    CSomBitmap broken(truncated.c_str(), 1, SOM_IMAGE_PNG);
    EXPECT_EQ(broken.GetFrameWidth(), 0);
    PixelCanvas canvas(4, 4, kUnder);
    // An image that failed to decode must still accept a draw call and leave the target as it was.
    broken.Draw(canvas.Dc(), 0, 0, 4, 4, 0);
    EXPECT_EQ(canvas.At(1, 1), kUnder);
    CSomBitmap noResource(9999, 1, SOM_IMAGE_PNG);
    EXPECT_EQ(noResource.GetFrameHeight(), 0);
}

TEST(SomBitmapLoad, JpegKindDecodesToTwentyFourBits)
{
    const std::wstring path = FixtureW("solid.jpg");
    CSomBitmap image(path.c_str(), 1, SOM_IMAGE_JPG);
    EXPECT_EQ(image.GetFrameWidth(), 16);
    EXPECT_FALSE(image.HasAlpha());
    EXPECT_EQ(BitsPerPixel(image), 24);
    PixelCanvas canvas(16, 16, kUnder);
    image.DrawFrame(canvas.Dc(), 0, 0, 0);
    const COLORREF c = canvas.At(8, 8);
    // JPEG is lossy, so the solid colour is checked within 4 steps instead of exactly.
    EXPECT_NEAR(GetRValue(c), 40, 4);
    EXPECT_NEAR(GetGValue(c), 120, 4);
    EXPECT_NEAR(GetBValue(c), 200, 4);
}

TEST(SomSkinResources, EveryImageHasTheSizeFramesAndAlphaOfTheTable)
{
    struct Entry {
        UINT id;
        int width, height, frames;
        bool alpha;
    };
    std::vector<Entry> table = {
        {101, 404, 201, 1, true}, {102, 57, 20, 3, true},   {103, 419, 17, 1, true}, {104, 419, 17, 1, true},
        {105, 680, 447, 1, false}, {106, 405, 40, 3, true}, {107, 540, 40, 4, true}, {110, 126, 14, 9, true},
        {111, 88, 67, 1, true},   {112, 24, 24, 1, true},   {113, 228, 29, 1, true}, {114, 405, 40, 3, true},
        {115, 57, 20, 3, true},   {116, 57, 20, 3, true},   {117, 405, 40, 3, true}, {120, 330, 156, 1, true},
        {123, 640, 245, 1, true}, {124, 20, 19, 1, true},   {125, 404, 201, 1, true}, {137, 16, 15, 1, true},
    };
    // These twelve strips share one shape: 234 / 3 gives frames 78 wide and 30 high.
    for (UINT id : {126, 127, 128, 129, 130, 131, 132, 134, 135, 136, 138, 139}) table.push_back({id, 234, 30, 3, true});
    for (const Entry& e : table) {
        // Adds the resource id to a failure message, since the checks run in a loop.
        SCOPED_TRACE(e.id);
        CSomBitmap image(e.id, static_cast<uint16_t>(e.frames), SOM_IMAGE_PNG);
        // Multiplying back also catches a strip whose width does not divide by its frame count;
        // for id 110, 14 * 9 gives 126.
        EXPECT_EQ(image.GetFrameWidth() * e.frames, e.width);
        EXPECT_EQ(image.GetFrameHeight(), e.height);
        EXPECT_EQ(image.HasAlpha(), e.alpha);
    }
}

TEST(SomSkinResources, DownloadBackgroundCarriesTheColourKeyInItsCutCorners)
{
    CSomBitmap background(105, 1, SOM_IMAGE_PNG);
    PixelCanvas canvas(680, 447, 0);
    background.DrawFrame(canvas.Dc(), 0, 0, 0);
    const COLORREF key = RGB(0, 255, 255);
    // The key colour must be matched exactly here, so the corners have to be stored without
    // blending or rounding.
    EXPECT_EQ(canvas.At(679, 0), key);
    EXPECT_EQ(canvas.At(500, 2), key);
    EXPECT_EQ(canvas.At(679, 446), key);
    EXPECT_EQ(canvas.At(0, 446), key);
    EXPECT_NE(canvas.At(100, 5), key);
    EXPECT_NE(canvas.At(340, 200), key);
}

TEST(SomSkinResources, IconHasEverySize)
{
    for (int size : {16, 32, 48, 256}) {
        HICON hIcon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(119), IMAGE_ICON, size, size, 0));
        ASSERT_NE(hIcon, nullptr) << size;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(hIcon, &info));
        BITMAP bm = {};
        GetObjectW(info.hbmColor, sizeof(bm), &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo hands out new copies of both bitmaps, which the caller has to delete along
        // with the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(hIcon);
    }
}

// Progress bar with the skin's track and fill, painted into a memory DC.
struct Progress : ::testing::Test {
    static constexpr int W = 420, c = 9;
    // Declared before the bar, so the bar is destroyed while its host still exists.
    TestHost host{500, 100};
    CHarbelProgress bar;
    void SetUp() override
    {
        bar.SetCapWidth(c);
        bar.Create(&host, 0, 0, W, 17, 3, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
    }
    // Calls OnPaint directly on the canvas, so the result needs no window message. The grey fill
    // removes the previous picture first.
    void Render(PixelCanvas& canvas, int pos)
    {
        canvas.Fill(RGB(200, 200, 200));
        bar.SetPos(pos);
        bar.OnPaint(canvas.Dc(), -1, 0);
    }
    // Columns where the bar's text may be drawn, 198 to 239 for a width of 420. The pixel
    // comparisons leave them out.
    static bool InText(int x) { return x >= W / 2 - 12 && x < W / 2 + 30; }
};

TEST_F(Progress, FillAtMinimumMaximumAndBetweenOneAndTwoCaps)
{
    EXPECT_EQ(bar.GetHeight(), 17) << "auto size takes the fill height";
    EXPECT_TRUE(bar.IsTransparent()) << "the fill has alpha";
    PixelCanvas atMin(W, 17, 0), atMax(W, 17, 0), between(W, 17, 0), track(W, 17, 0);

    CSomBitmap trackImage(kSomProgressTrackImage, 1, SOM_IMAGE_PNG);
    track.Fill(RGB(200, 200, 200));
    // Builds the expected empty track from the geometry helper and the track image, without using
    // the bar under test.
    for (const SomBlit& b : ProgressTrackBlits(W, c, trackImage.GetFrameWidth(), trackImage.GetFrameHeight()))
        trackImage.StretchPart(track.Dc(), b.x, b.y, b.cx, b.cy, b.srcX, b.srcY, b.srcW, b.srcH, 0);

    Render(atMax, 100);
    Render(atMin, 0);
    const int fillBetween = 12;   // c < fill width < 2c
    // 12 * 100 / 420 is 2 in whole numbers, and adding 1 gives position 3. That is a fill of 420 *
    // 3 / 100, about 12 pixels, between one cap of 9 and two of 18.
    Render(between, fillBetween * 100 / W + 1);

    const int y = 8;
    for (int x = 0; x < W; ++x) {
        if (InText(x)) continue;
        EXPECT_EQ(atMin.At(x, y), track.At(x, y)) << "minimum draws only the track, x " << x;
        EXPECT_GT(GetGValue(atMax.At(x, y)), 150) << "maximum fills the whole width, x " << x;
    }
    for (int x = 1; x < 2 * c - 1; ++x) {
        EXPECT_GT(GetGValue(between.At(x, y)), 150) << "both fill ends drawn, x " << x;
    }
    for (int x = c; x < 2 * c - 1; ++x) {
        // Compares columns 9 to 16 with columns 411 to 418 of the full bar, so the right cap must
        // start directly after the left one.
        EXPECT_EQ(between.At(x, y), atMax.At(W - 2 * c + x, y)) << "right end follows the left end, x " << x;
    }
    // Beyond both caps, up to where the text may begin, nothing but the track may be seen.
    for (int x = 2 * c + 1; x < W / 2 - 12; ++x) EXPECT_EQ(between.At(x, y), track.At(x, y)) << x;
}

TEST_F(Progress, RangeAndPositionRules)
{
    bar.SetPos(40);
    bar.SetRange(0, 0);
    // An empty range is not taken over as it stands; the maximum becomes 100.
    EXPECT_EQ(bar.GetMax(), 100);
    bar.SetRange(0, 100);
    EXPECT_EQ(bar.GetPos(), 40) << "same range keeps the position";
    bar.SetPos(500);
    EXPECT_EQ(bar.GetPos(), 100);
    bar.SetRange(10, 20);
    // The position was 100, and clamping it to the new range would give 20. The value 10 shows
    // that a changed range starts again at its minimum.
    EXPECT_EQ(bar.GetPos(), 10);
    bar.SetPos(-5);
    // A position below the range is raised to the minimum, just as 500 was lowered to the maximum
    // above.
    EXPECT_EQ(bar.GetPos(), 10);
}

} // namespace
