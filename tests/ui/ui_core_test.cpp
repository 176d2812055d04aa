// Pure toolkit logic: markup parser, run layout and clipping, nine-part and progress geometry,
// state frames and the image decoders. Runs natively and under Wine.
#include "som_geometry.h"
#include "som_image_decode.h"
#include "som_markup.h"
#include "fixture_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <zlib.h>

namespace {

// A colour or font of -1 means that no tag in force has chosen one, and an empty link marks plain
// text. Fonts count from 0 here but from 1 in the markup, so {&#font=16} is expected as 15.
struct ExpectedRun {
    std::wstring text;
    std::wstring link;
    int32_t color;
    int font;
};

struct MarkupCase {
    const char* name;
    std::wstring markup;
    std::vector<ExpectedRun> runs;
};

std::wstring Repeat(const std::wstring& piece, int times)
{
    std::wstring out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Text and links have separate colours, and whether a link is open decides which one a run shows.
// In the case about letter case, x has colour 16, the link y falls back to -1 because no link
// colour is set, and z has 16 again.
std::vector<MarkupCase> MarkupCases()
{
    // A tag reaches from {&# to the first closing brace, whatever stands between. So 3333 openers
    // before one brace are a single unknown tag and give no run. Numbers too large for int32_t
    // must clamp, since a wrapped value could pass for an ordinary colour or a font from 1 to 16.
    return {
        {"empty", L"", {}},
        {"colour around middle character", L"a{&#color=255}b{&#/color}c",
         {{L"a", L"", -1, -1}, {L"b", L"", 255, -1}, {L"c", L"", -1, -1}}},
        {"button link with its own colour", L"{&#a=button:0x20}{&#acolor=#ff0000}xy{&#/a}z",
         {{L"xy", L"button:0x20", 0xFF0000, -1}, {L"z", L"", -1, -1}}},
        {"/acolor pops the link colour, not the target", L"{&#a=T}{&#acolor=5}x{&#/acolor}y",
         {{L"x", L"T", 5, -1}, {L"y", L"T", -1, -1}}},
        {"link colour ignored for plain text", L"{&#acolor=5}x", {{L"x", L"", -1, -1}}},
        {"text colour ignored for links", L"{&#color=7}{&#a=T}x", {{L"x", L"T", -1, -1}}},
        {"font 17 and 0 change nothing, 1 and 16 select 0 and 15",
         L"{&#font=17}a{&#font=0}b{&#font=1}c{&#font=16}d{&#/font}e{&#/font}f",
         {{L"a", L"", -1, -1}, {L"b", L"", -1, -1}, {L"c", L"", -1, 0}, {L"d", L"", -1, 15}, {L"e", L"", -1, 0},
          {L"f", L"", -1, -1}}},
        {"unterminated tag is literal", L"ab{&#color=255", {{L"ab{&#color=255", L"", -1, -1}}},
        {"brace without marker is literal", L"{ &#x}{&x}", {{L"{ &#x}{&x}", L"", -1, -1}}},
        {"pops on base entries do nothing", L"{&#/a}{&#/font}{&#/acolor}{&#/color}{&#color=3}x{&#/color}{&#/color}y",
         {{L"x", L"", 3, -1}, {L"y", L"", -1, -1}}},
        {"unknown and empty tags split runs", L"a{&#bold}b{&#}c",
         {{L"a", L"", -1, -1}, {L"b", L"", -1, -1}, {L"c", L"", -1, -1}}},
        {"tag ends at the first closing brace", L"{&#{&#color=255}x}", {{L"x}", L"", -1, -1}}},
        {"case is ignored in tag names", L"{&#COLOR=0X10}x{&#A=u}y{&#/A}z",
         {{L"x", L"", 16, -1}, {L"y", L"u", -1, -1}, {L"z", L"", 16, -1}}},
        {"huge decimal saturates", L"{&#color=99999999999999999999}x", {{L"x", L"", INT32_MAX, -1}}},
        {"huge negative saturates", L"{&#color=-99999999999999999999}x", {{L"x", L"", INT32_MIN, -1}}},
        {"huge hex saturates", L"{&#color=#FFFFFFFFFFFFFFFFFF}x", {{L"x", L"", INT32_MAX, -1}}},
        {"huge font number selects nothing", L"{&#font=99999999999999999999}x", {{L"x", L"", -1, -1}}},
        {"digits stop at garbage, none read as 0", L"{&#color=12abc}x{&#color=}y",
         {{L"x", L"", 12, -1}, {L"y", L"", 0, -1}}},
        {"closing tags ignore what follows", L"{&#color=9}a{&#/color junk}b", {{L"a", L"", 9, -1}, {L"b", L"", -1, -1}}},
        {"10000 plain characters", std::wstring(10000, L'x'), {{std::wstring(10000, L'x'), L"", -1, -1}}},
        {"10000 openers without a close", Repeat(L"{&#", 3334), {{Repeat(L"{&#", 3334), L"", -1, -1}}},
        {"thousands of openers swallowed by one far close", Repeat(L"{&#", 3333) + L"}", {}},
        {"thousands of pushes", Repeat(L"{&#a=x}{&#font=2}", 2000) + L"q", {{L"q", L"x", -1, 1}}},
    };
}

TEST(SomMarkup, ParsesTheTableOfCases)
{
    for (const MarkupCase& c : MarkupCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<SomMarkupRun> runs = ParseSomMarkup(c.markup);
        // The counts must agree before the loop indexes c.runs. ASSERT leaves the whole test on a
        // mismatch, so the cases after the failing one are not run.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_TRUE(runs[i].strText == c.runs[i].text) << "run " << i;
            EXPECT_TRUE(runs[i].strLink == c.runs[i].link) << "run " << i;
            EXPECT_EQ(runs[i].nColor, c.runs[i].color) << "run " << i;
            EXPECT_EQ(runs[i].nFont, c.runs[i].font) << "run " << i;
        }
    }
}

// The prefix alone, in either case, makes a link a button link; the number after it may be missing
// or unreadable and then counts as 0. Larger numbers keep their low 16 bits: 70000 - 65536 = 4464.
TEST(SomMarkup, ButtonLinks)
{
    struct {
        const wchar_t* link;
        bool isButton;
        uint16_t command;
    } cases[] = {
        {L"button:0x20", true, 32}, {L"BUTTON:7", true, 7}, {L"button:0X1f", true, 31},
        {L"button:", true, 0},      {L"button:abc", true, 0}, {L"button:70000", true, 70000 & 0xFFFF},
        {L"http://127.0.0.1/", false, 0}, {L"butto", false, 0},
    };
    for (const auto& c : cases) {
        uint16_t command = 0;
        EXPECT_EQ(ParseSomButtonLink(c.link, command), c.isButton) << std::string(c.link, c.link + wcslen(c.link));
        if (c.isButton) {
            EXPECT_EQ(command, c.command);
        }
    }
}

TEST(SomLayout, RunsShareTheirBottomEdge)
{
    // Each pair is a width and a height. Widths add up from the left, and the tallest run sets the
    // line height. A run's top is that height minus its own, so the first starts at 20 - 12 = 8.
    const SomLineLayout layout = LayoutSomRuns({{10, 12}, {5, 20}, {7, 8}});
    ASSERT_EQ(layout.rects.size(), 3u);
    EXPECT_EQ(layout.nWidth, 22);
    EXPECT_EQ(layout.nHeight, 20);
    EXPECT_EQ(layout.rects[0], (SomRect{0, 8, 10, 20}));
    EXPECT_EQ(layout.rects[1], (SomRect{10, 0, 15, 20}));
    EXPECT_EQ(layout.rects[2], (SomRect{15, 12, 22, 20}));
    EXPECT_EQ(LayoutSomRuns({}).nWidth, 0);
    EXPECT_EQ(LayoutSomRuns({}).nHeight, 0);
}

TEST(SomLayout, ClipAtMaximumWidth)
{
    const SomRect run{10, 0, 30, 12};
    EXPECT_EQ(ClipSomRun(run, -1), SomRunClip::Whole);
    EXPECT_EQ(ClipSomRun(run, 30), SomRunClip::Whole);
    // The right edge is exclusive, so a limit of 30 still shows the whole run and 29 loses one
    // pixel column. At 10 the limit meets the left edge and nothing is left to draw.
    EXPECT_EQ(ClipSomRun(run, 29), SomRunClip::Cut);
    EXPECT_EQ(ClipSomRun(run, 11), SomRunClip::Cut);
    EXPECT_EQ(ClipSomRun(run, 10), SomRunClip::Hidden);
    EXPECT_EQ(ClipSomRun(run, 0), SomRunClip::Hidden);
}

TEST(SomGeometry, NinePartAtOwnSizeCopiesEveryPixelOnce)
{
    // L, R, T and B are cut positions in the source, not margins: the columns are 4, 9 and 7
    // pixels wide and the rows 3, 8 and 5 high.
    const int W = 20, H = 16, L = 4, R = 13, T = 3, B = 11;
    const std::vector<SomBlit> blits = NinePartBlits(W, H, L, R, T, B, 5, 7, W, H);
    std::vector<int> covered(W * H, 0);
    for (const SomBlit& b : blits) {
        EXPECT_FALSE(b.Stretched());
        EXPECT_EQ(b.x - 5, b.srcX);
        EXPECT_EQ(b.y - 7, b.srcY);
        for (int y = b.srcY; y < b.srcY + b.srcH; ++y)
            for (int x = b.srcX; x < b.srcX + b.srcW; ++x) covered[y * W + x]++;
    }
    for (int n : covered) EXPECT_EQ(n, 1);
}

TEST(SomGeometry, NinePartWithoutMiddleColumn)
{
    const int W = 20, H = 16, L = 4, R = 13, T = 3, B = 11;
    // The two outer columns use up the target width of 4 + 7 = 11, so no part may start at source
    // x 4. The height leaves 40 - 3 - 5 = 32 for the middle row, which is 8 high in the source.
    for (const SomBlit& b : NinePartBlits(W, H, L, R, T, B, 0, 0, L + (W - R), 40)) {
        EXPECT_NE(b.srcX, L) << "middle column drawn";
        if (b.srcY == T) {
            EXPECT_EQ(b.cy, 40 - T - (H - B));
        }
    }
    EXPECT_TRUE(NinePartBlits(W, H, L, R, T, B, 0, 0, 0, 10).empty());
    EXPECT_TRUE(NinePartBlits(0, 0, L, R, T, B, 0, 0, 10, 10).empty());
}

TEST(SomGeometry, ProgressFill)
{
    const int W = 420, c = 9, FW = 419, FH = 17;
    EXPECT_EQ(ProgressFillWidth(0, 0, 100, W), 0);
    EXPECT_EQ(ProgressFillWidth(100, 0, 100, W), W);
    EXPECT_EQ(ProgressFillWidth(50, 0, 100, W), 210);
    // The span is 4294967295, which int32_t cannot hold, so a plain 32-bit signed subtraction
    // would overflow.
    EXPECT_EQ(ProgressFillWidth(INT32_MAX, INT32_MIN, INT32_MAX, W), W) << "range wider than 32 bits";
    // An empty range must give 0 and not divide by its length of 0.
    EXPECT_EQ(ProgressFillWidth(5, 5, 5, W), 0);

    EXPECT_TRUE(ProgressFillBlits(0, c, FW, FH).empty()) << "at the minimum only the track";
    // The first four numbers of a blit are the target rectangle, the last four the source, both as
    // x, y, width, height. A fill narrower than one end shows that much of the left end, unscaled.
    EXPECT_EQ(ProgressFillBlits(5, c, FW, FH), (std::vector<SomBlit>{{0, 0, 5, FH, 0, 0, 5, FH}}));
    // Between c and 2c both ends are drawn and overlap the fill width.
    EXPECT_EQ(ProgressFillBlits(12, c, FW, FH),
              (std::vector<SomBlit>{{0, 0, c, FH, 0, 0, c, FH}, {c, 0, c, FH, FW - c, 0, c, FH}}));
    EXPECT_EQ(ProgressFillBlits(W, c, FW, FH),
              (std::vector<SomBlit>{{0, 0, c, FH, 0, 0, c, FH}, {c, 0, W - 2 * c, FH, c, 0, 1, FH},
                                    {W - c, 0, c, FH, FW - c, 0, c, FH}}));
    // The track scales its whole middle, 401 source pixels to 402, whereas the fill above
    // stretches a single source column over the same width.
    EXPECT_EQ(ProgressTrackBlits(W, c, 419, 17),
              (std::vector<SomBlit>{{0, 0, c, 17, 0, 0, c, 17}, {c, 0, W - 2 * c, 17, c, 0, 419 - 2 * c, 17},
                                    {W - c, 0, c, 17, 419 - c, 0, c, 17}}));
}

// Disabled wins over hover and pressed, and pressed counts only together with hover. A ticked box
// uses the same four states shifted by 4, so hovered is 5 and disabled 7.
TEST(SomGeometry, StateFrames)
{
    struct {
        bool enabled, hover, pressed;
        int button;
    } cases[] = {
        {true, false, false, 0}, {true, true, false, 1}, {true, true, true, 2},
        {true, false, true, 0},  // pressed while the pointer is outside: normal frame
        {false, true, true, 3},  {false, false, false, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ButtonFrameIndex(c.enabled, c.hover, c.pressed), c.button);
        EXPECT_EQ(CheckBoxFrameIndex(c.enabled, c.hover, c.pressed, false), c.button);
        EXPECT_EQ(CheckBoxFrameIndex(c.enabled, c.hover, c.pressed, true), c.button + 4);
    }
}

// Rows are addressed by nStride because they may carry padding: with 3 pixels of 3 bytes, pixel
// (2, 1) is at 12 + 6 = 18, not 15. The coordinates are not checked, so the caller must stay
// inside the image.
const uint8_t* Pixel(const SomDecodedImage& image, int x, int y)
{
    return image.pixels.data() + y * image.nStride + x * image.nChannels;
}

TEST(SomDecode, PaletteWithTransparencyBecomesPremultipliedBgra)
{
    const std::vector<uint8_t> data = ReadFixture("palette_trns.png");
    SomDecodedImage image;
    ASSERT_TRUE(DecodeSomPng(data.data(), data.size(), image));
    ASSERT_EQ(image.nChannels, 4);
    ASSERT_EQ(image.nWidth, 4);
    ASSERT_EQ(image.nHeight, 2);
    // Bytes run blue, green, red, alpha, with colours already scaled by alpha: full green at alpha
    // 128 is stored as 128, and a fully transparent pixel is all zero.
    const std::vector<std::vector<uint8_t>> expected = {
        {0, 0, 0, 0}, {0, 128, 0, 128}, {255, 0, 0, 255}, {50, 100, 200, 255}};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(std::vector<uint8_t>(Pixel(image, x, 0), Pixel(image, x, 0) + 4), expected[x]) << x;
        EXPECT_EQ(std::vector<uint8_t>(Pixel(image, x, 1), Pixel(image, x, 1) + 4), expected[3 - x]) << x;
    }
}

TEST(SomDecode, SixteenBitGreyBecomesRgbWithEqualChannels)
{
    const std::vector<uint8_t> data = ReadFixture("grey16.png");
    SomDecodedImage image;
    ASSERT_TRUE(DecodeSomPng(data.data(), data.size(), image));
    ASSERT_EQ(image.nChannels, 3);
    EXPECT_EQ(image.nStride, 12) << "rows padded to 4 bytes";
    const uint8_t high[2][3] = {{0x00, 0x80, 0xFF}, {0x12, 0xAB, 0x7F}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = Pixel(image, x, y);
            EXPECT_EQ(p[0], high[y][x]);
            EXPECT_EQ(p[1], high[y][x]);
            EXPECT_EQ(p[2], high[y][x]);
        }
}

TEST(SomDecode, InterlacedEqualsItsTwin)
{
    const std::vector<uint8_t> plain = ReadFixture("twin_plain.png");
    const std::vector<uint8_t> laced = ReadFixture("twin_interlaced.png");
    SomDecodedImage a, b;
    ASSERT_TRUE(DecodeSomPng(plain.data(), plain.size(), a));
    ASSERT_TRUE(DecodeSomPng(laced.data(), laced.size(), b));
    EXPECT_EQ(a.nWidth, 13);
    EXPECT_EQ(a.nStride, b.nStride);
    // Whole buffers are compared, so any padding bytes at the row ends must match as well.
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(SomDecode, RgbIsBlueGreenRed)
{
    const std::vector<uint8_t> data = ReadFixture("rgb.png");
    SomDecodedImage image;
    ASSERT_TRUE(DecodeSomPng(data.data(), data.size(), image));
    ASSERT_EQ(image.nChannels, 3);
    // Byte 0 is blue and byte 2 red, so swapped channels would show here as 250 and 252.
    EXPECT_EQ(Pixel(image, 1, 1)[0], 252);
    EXPECT_EQ(Pixel(image, 1, 1)[2], 250);
}

TEST(SomDecode, BadDataGivesNoImage)
{
    SomDecodedImage image;
    const std::vector<uint8_t> truncated = ReadFixture("truncated.png");
    // Without this an empty fixture would be refused for having no data, and the truncated case
    // would pass without being tested.
    ASSERT_FALSE(truncated.empty());
    EXPECT_FALSE(DecodeSomPng(truncated.data(), truncated.size(), image));
    EXPECT_TRUE(image.pixels.empty());
    const uint8_t garbage[] = "not a png at all";
    EXPECT_FALSE(DecodeSomPng(garbage, sizeof(garbage), image));
    EXPECT_FALSE(DecodeSomPng(nullptr, 0, image));
    EXPECT_FALSE(DecodeSomJpeg(garbage, sizeof(garbage), image));
    EXPECT_FALSE(DecodeSomJpeg(truncated.data(), truncated.size(), image));
    const std::vector<uint8_t> jpeg = ReadFixture("solid.jpg");
    EXPECT_FALSE(DecodeSomPng(jpeg.data(), jpeg.size(), image)) << "a JPEG is not a PNG";
}

TEST(SomDecode, OversizedHeaderIsRefused)
{
    // A valid header announcing 20000 x 20000 pixels, followed by nothing.
    std::vector<uint8_t> data = ReadFixture("rgb.png");
    ASSERT_GT(data.size(), 24u);
    const uint8_t big[4] = {0, 0, 0x4E, 0x20};
    // In a PNG the 8-byte signature, a 4-byte length and the type IHDR come first, which puts the
    // width at offset 16 and the height at 20, both big-endian; 0x4E20 is 20000.
    std::copy(big, big + 4, data.begin() + 16);
    std::copy(big, big + 4, data.begin() + 20);
    // The checksum covers the 4 type bytes and 13 header bytes from offset 12. It has to be
    // renewed, or a bad checksum could be the reason for the refusal instead of the size.
    const uLong crc = crc32(0, data.data() + 12, 17);
    const uint8_t crcBytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    std::copy(crcBytes, crcBytes + 4, data.begin() + 29);
    SomDecodedImage image;
    EXPECT_FALSE(DecodeSomPng(data.data(), data.size(), image));
}

TEST(SomDecode, ChunkLongerThanTheDataIsRefusedBeforeDecoding)
{
    // An ancillary chunk announcing 0x7E000000 bytes right after the header.
    std::vector<uint8_t> data = ReadFixture("rgb.png");
    const uint8_t forged[] = {0x7E, 0, 0, 0, 's', 'P', 'L', 'T', 'E', 0, 0, 0};
    // Offset 33 is the end of the header chunk: 8 signature bytes plus 4 + 4 + 13 + 4. The forged
    // length is still below the PNG limit of 2^31 - 1, so it shows as wrong only against the
    // number of bytes present.
    data.insert(data.begin() + 33, forged, forged + sizeof(forged));
    SomDecodedImage image;
    EXPECT_FALSE(DecodeSomPng(data.data(), data.size(), image));
}

TEST(SomDecode, JpegBecomesBgr)
{
    const std::vector<uint8_t> data = ReadFixture("solid.jpg");
    SomDecodedImage image;
    ASSERT_TRUE(DecodeSomJpeg(data.data(), data.size(), image));
    EXPECT_EQ(image.nChannels, 3);
    EXPECT_EQ(image.nWidth, 16);
    EXPECT_EQ(image.nStride, 48);
    const uint8_t* p = Pixel(image, 8, 8);
    // JPEG is lossy, so a channel may be off by up to 4. The order is blue, green, red.
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 120, 4);
    EXPECT_NEAR(p[2], 40, 4);
}

} // namespace
