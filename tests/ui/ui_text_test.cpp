// Rich text element: layout, ellipsis cut, hover and press of links through a real host window.
#include "som_shared.h"
#include "som_text_wnd.h"
#include "ui_test_host.h"

#include <gtest/gtest.h>

namespace {

// Logs the segment number of each paint before painting as usual. OpenLink only records the
// address and doesn't call the base class, so no test opens a link for real.
class RecordingText : public CSomTextWnd {
public:
    void OnPaint(HDC hDC, int nClipRight, int nSegment) override
    {
        m_segments.push_back(nSegment);
        CSomTextWnd::OnPaint(hDC, nClipRight, nSegment);
    }
    std::vector<int> m_segments;
    std::vector<std::wstring> m_opened;

protected:
    void OpenLink(const std::wstring& strLink) override { m_opened.push_back(strLink); }
};

const UINT kAuto = SOMWS_VISIBLE | SOMWS_AUTOSIZE;

struct Text : ::testing::Test {
    // Declared before the text, so the element is destroyed while its manager still exists.
    TestHost host{400, 120};
    RecordingText text;
    void SetUp() override
    {
        text.Create(&host, 9, kAuto);
        text.MoveTo(10, 10);
    }
    POINT CentreOf(size_t nRun) const
    {
        // Run rectangles are relative to the element, so the 10 pixel offset from MoveTo is added:
        // a run from 20 to 40 has its centre at client x 40.
        const RECT& rc = text.GetRuns()[nRun].rect;
        return {10 + (rc.left + rc.right) / 2, 10 + (rc.top + rc.bottom) / 2};
    }
    // The ink pixel of a run farthest from white paper: fully covered, free of anti-aliasing.
    COLORREF DominantInk(const PixelCanvas& canvas, size_t nRun) const
    {
        // No offset here, because the tests paint the element straight onto the canvas at its
        // origin. The distance sums what each channel lacks from 255, so black scores 765 and pure
        // red 510; a run without ink returns white.
        const RECT& rc = text.GetRuns()[nRun].rect;
        COLORREF best = RGB(255, 255, 255);
        int bestDistance = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                const COLORREF c = canvas.At(x, y);
                const int distance = (255 - GetRValue(c)) + (255 - GetGValue(c)) + (255 - GetBValue(c));
                if (distance > bestDistance) {
                    bestDistance = distance;
                    best = c;
                }
            }
        return best;
    }
    size_t Commands(UINT nId) const
    {
        size_t n = 0;
        for (const auto& c : host.m_commands) n += c.nId == nId;
        return n;
    }
};

TEST_F(Text, EmptyTextIsZeroByZero)
{
    text.SetText(L"");
    EXPECT_TRUE(text.GetRuns().empty());
    EXPECT_EQ(text.GetWidth(), 0);
    EXPECT_EQ(text.GetHeight(), 0);
    EXPECT_TRUE(text.IsTransparent());
}

TEST_F(Text, RunsOfDifferentHeightsShareTheirBottomEdge)
{
    // The middle run uses the larger font and sets the height of the line: it starts at 0, while
    // the small runs are pushed down until their bottoms meet its own.
    text.SetText(L"ab{&#font=14}CD{&#/font}ef");
    ASSERT_EQ(text.GetRuns().size(), 3u);
    const RECT& small = text.GetRuns()[0].rect;
    const RECT& big = text.GetRuns()[1].rect;
    EXPECT_EQ(small.bottom, big.bottom);
    EXPECT_EQ(text.GetRuns()[2].rect.bottom, big.bottom);
    EXPECT_GT(small.top, big.top);
    EXPECT_EQ(big.top, 0);
    EXPECT_EQ(small.right, big.left);
    EXPECT_EQ(text.GetHeight(), big.bottom);
    EXPECT_EQ(text.GetWidth(), text.GetRuns()[2].rect.right);
}

TEST_F(Text, LongRunIsCutWithAnEllipsisAtTheMaximumWidth)
{
    // The colour 255 is 0x0000ff, red as a COLORREF, so one red pixel in the cut picture would
    // show that the tail was painted.
    const wchar_t* markup = L"MMMMMMMMMMMMMMMMMMMMMMMM{&#color=255}tail";
    text.SetText(markup);
    // Measured before the limit is set, as GetWidth reports 60 afterwards.
    const int fullWidth = text.GetWidth();
    text.SetMaxWidth(60, TRUE);
    EXPECT_EQ(text.GetWidth(), 60);

    PixelCanvas uncut(fullWidth + 10, 40, RGB(255, 255, 255)), cut(fullWidth + 10, 40, RGB(255, 255, 255));
    text.OnPaint(cut.Dc(), -1, 0);
    // An explicit right clip beyond the full width draws the long run whole even though the
    // maximum is 60, whereas -1 above leaves the cut at the maximum in force.
    text.OnPaint(uncut.Dc(), fullWidth + 5, 0);
    auto inkIn = [](const PixelCanvas& canvas, int x0, int x1) {
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = x0; x < x1; ++x)
                if (canvas.At(x, y) != RGB(255, 255, 255)) return true;
        return false;
    };
    EXPECT_FALSE(inkIn(cut, 60, fullWidth + 10)) << "nothing beyond the maximum width";
    EXPECT_TRUE(inkIn(uncut, 60, fullWidth)) << "the run itself is wider";
    EXPECT_TRUE(inkIn(cut, 50, 60)) << "the ellipsis ends the cut run";
    for (int y = 0; y < cut.Height(); ++y)
        for (int x = 0; x < fullWidth; ++x)
            EXPECT_NE(cut.At(x, y), RGB(255, 0, 0)) << "the red run lies beyond the limit";
}

TEST_F(Text, ColoursOfPlainLinkAndHoverRuns)
{
    text.SetTextColor(RGB(0, 0, 0));
    text.SetLinkColors(RGB(0, 0, 200), RGB(200, 0, 0));
    text.SetText(L"{&#font=14}plain{&#a=button:5}LINK{&#/a}{&#color=0x00ff00}own");
    PixelCanvas canvas(400, 40, RGB(255, 255, 255));
    text.OnPaint(canvas.Dc(), -1, 0);
    EXPECT_EQ(DominantInk(canvas, 1), RGB(0, 0, 200));
    EXPECT_EQ(DominantInk(canvas, 2), RGB(0, 255, 0));

    const POINT pt = CentreOf(1);
    host.Mouse(WM_MOUSEMOVE, pt.x, pt.y);
    EXPECT_EQ(text.GetHoverRun(), 1);
    // Wipes the first pass. Both link colours lie 565 from white, so leftover blue could tie with
    // the hover red in DominantInk.
    canvas.Fill(RGB(255, 255, 255));
    text.OnPaint(canvas.Dc(), -1, 0);
    EXPECT_EQ(DominantInk(canvas, 1), RGB(200, 0, 0));
}

// Markup colours are COLORREF values, red in the low byte, whether written "0x" or "#".
TEST_F(Text, MarkupColoursAreColorrefValues)
{
    text.SetTextColor(RGB(0, 128, 0));
    // Both notations are read as the same kind of number: 0x0000ff has 255 in the low byte and is
    // red, while #ff0000 has it in the third byte and is blue, the reverse of HTML.
    text.SetText(L"{&#font=14}plain{&#color=0x0000ff}low{&#/color}{&#color=#ff0000}high");
    ASSERT_EQ(text.GetRuns().size(), 3u);
    PixelCanvas canvas(400, 40, RGB(255, 255, 255));
    text.OnPaint(canvas.Dc(), -1, 0);
    EXPECT_EQ(DominantInk(canvas, 0), RGB(0, 128, 0)) << "the plain run in the text colour";
    const COLORREF low = DominantInk(canvas, 1), high = DominantInk(canvas, 2);
    EXPECT_EQ(GetRValue(low), 255);
    EXPECT_EQ(GetBValue(low), 0) << "0x0000ff is red";
    EXPECT_EQ(GetRValue(high), 0);
    EXPECT_EQ(GetBValue(high), 255) << "#ff0000 is blue";
}

TEST_F(Text, ButtonLinkSendsItsNumberOnPressAndReleaseOverIt)
{
    // The link number may be hexadecimal: 0x20 is the 32 counted below. The colour tag inside the
    // link starts no run of its own, which leaves two runs.
    text.SetText(L"{&#a=button:0x20}{&#acolor=#ff0000}xy{&#/a}z");
    ASSERT_EQ(text.GetRuns().size(), 2u);
    // Drops the paints caused by SetText, so that only the hover repaint is compared.
    text.m_segments.clear();
    const POINT link = CentreOf(0);
    host.Mouse(WM_MOUSEMOVE, link.x, link.y);
    // Segments count from one: run 0 is painted as segment 1, and 0 stands for the whole element,
    // as in the direct OnPaint calls of other tests.
    EXPECT_EQ(text.m_segments, (std::vector<int>{1})) << "hover repaints only the run";
    host.Mouse(WM_LBUTTONDOWN, link.x, link.y);
    EXPECT_EQ(host.GetCaptureWnd(), &text);
    host.Mouse(WM_LBUTTONUP, link.x, link.y);
    ASSERT_EQ(Commands(32), 1u);
    EXPECT_EQ(host.m_commands[0].pWnd, &text);

    // Released over the plain run: nothing.
    host.Mouse(WM_LBUTTONDOWN, link.x, link.y);
    const POINT plain = CentreOf(1);
    host.Mouse(WM_MOUSEMOVE, plain.x, plain.y);
    host.Mouse(WM_LBUTTONUP, plain.x, plain.y);
    // Released outside the element: nothing.
    host.Mouse(WM_MOUSEMOVE, link.x, link.y);
    host.Mouse(WM_LBUTTONDOWN, link.x, link.y);
    // This point is inside the 400 by 120 host but outside the element. The capture taken on the
    // press must still bring the release to the text, or the pressed run and the capture would
    // remain set.
    host.Mouse(WM_MOUSEMOVE, 350, 100);
    host.Mouse(WM_LBUTTONUP, 350, 100);
    EXPECT_EQ(Commands(32), 1u);
    EXPECT_EQ(text.GetPressedRun(), -1);
    EXPECT_EQ(host.GetCaptureWnd(), nullptr);
}

TEST_F(Text, OtherLinksAreOpenedAndReleaseActsOnTheHoveredLink)
{
    text.SetText(L"{&#a=http://127.0.0.1/a}one{&#/a}{&#a=button:77}two");
    const POINT first = CentreOf(0), second = CentreOf(1);
    host.Mouse(WM_MOUSEMOVE, first.x, first.y);
    host.Click(first.x, first.y);
    EXPECT_EQ(text.m_opened, (std::vector<std::wstring>{L"http://127.0.0.1/a"}));
    host.Mouse(WM_LBUTTONDOWN, first.x, first.y);
    // The move changes the hovered run while the button is down; the release then uses the hovered
    // link, not the pressed one.
    host.Mouse(WM_MOUSEMOVE, second.x, second.y);
    host.Mouse(WM_LBUTTONUP, second.x, second.y);
    EXPECT_EQ(Commands(77), 1u) << "pressing one link and releasing over another acts on the second";
}

TEST_F(Text, SameMarkupCostsNothingAndNewMarkupResetsTheLinkState)
{
    text.SetText(L"{&#a=button:3}go");
    text.m_segments.clear();
    // Setting identical markup must not lead to a repaint, which would add an entry to m_segments.
    text.SetText(L"{&#a=button:3}go");
    EXPECT_TRUE(text.m_segments.empty());

    const POINT link = CentreOf(0);
    host.Mouse(WM_MOUSEMOVE, link.x, link.y);
    host.Mouse(WM_LBUTTONDOWN, link.x, link.y);
    // New markup in the middle of a press must drop capture, hover and pressed run, since those
    // indexes refer to the old runs. The release that follows therefore sends neither 3 nor 4.
    text.SetText(L"{&#a=button:4}gone");
    EXPECT_EQ(host.GetCaptureWnd(), nullptr);
    EXPECT_EQ(text.GetHoverRun(), -1);
    EXPECT_EQ(text.GetPressedRun(), -1);
    host.Mouse(WM_LBUTTONUP, link.x, link.y);
    EXPECT_EQ(Commands(3) + Commands(4), 0u);
}

TEST_F(Text, HandCursorOnlyOverLinks)
{
    text.SetText(L"ab{&#a=x}cd");
    // OnSetCursor is called directly with element coordinates, so the MoveTo offset isn't added;
    // the link point is one pixel inside its run.
    POINT plain = {2, 2}, link = {text.GetRuns()[1].rect.left + 1, 2};
    EXPECT_FALSE(text.OnSetCursor(&plain));
    EXPECT_TRUE(text.OnSetCursor(&link));
}

} // namespace
