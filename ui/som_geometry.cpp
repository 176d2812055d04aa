/*
 * Computes rectangles, copy blocks and frame numbers from plain integers, without touching a
 * device context or any shared state. The blit functions return their pieces in drawing order and
 * leave out those with no area, so a caller can draw the entries as they come.
 */
#include "som_geometry.h"

#include <algorithm>

SomLineLayout LayoutSomRuns(const std::vector<SomSize>& sizes)
{
    SomLineLayout layout;
    // The line height must be known before any rectangle is placed, hence the separate pass. Sizes
    // 10 x 12 and 20 x 16 give height 16, tops 4 and 0, and width 30.
    for (const SomSize& size : sizes) layout.nHeight = std::max(layout.nHeight, size.cy);
    int32_t x = 0;
    for (const SomSize& size : sizes) {
        SomRect rc;
        rc.left = x;
        rc.right = x + size.cx;
        rc.bottom = layout.nHeight;
        rc.top = layout.nHeight - size.cy;
        layout.rects.push_back(rc);
        x = rc.right;
    }
    layout.nWidth = x;
    return layout;
}

SomRunClip ClipSomRun(const SomRect& run, int32_t limit)
{
    // For a run from 10 to 30, a limit of 30 is Whole, 20 is Cut and 10 is Hidden.
    if (limit < 0 || limit >= run.right) return SomRunClip::Whole;
    if (limit <= run.left) return SomRunClip::Hidden;
    return SomRunClip::Cut;
}

std::vector<SomBlit> NinePartBlits(int32_t W, int32_t H, int32_t L, int32_t R, int32_t T, int32_t B,
                                   int32_t x, int32_t y, int32_t cx, int32_t cy)
{
    std::vector<SomBlit> blits;
    if (W <= 0 || H <= 0 || cx <= 0 || cy <= 0) return blits;
    // R and B are positions, not widths: the right cap is W - R wide. With W = 30, L = 10, R = 20
    // and cx = 100 the middle is 80. With cx = 15 it is -5, so add drops it and the right cap
    // starts at x + 5, over the left one.
    const int32_t mw = cx - L - (W - R);
    const int32_t mh = cy - T - (H - B);
    auto add = [&blits](int32_t dx, int32_t dy, int32_t dcx, int32_t dcy, int32_t sx, int32_t sy, int32_t sw,
                        int32_t sh) {
        if (dcx > 0 && dcy > 0 && sw > 0 && sh > 0) blits.push_back({dx, dy, dcx, dcy, sx, sy, sw, sh});
    };
    // top row
    add(x, y, L, T, 0, 0, L, T);
    if (mw != 0) add(x + L, y, mw, T, L, 0, R - L, T);
    add(x + L + mw, y, W - R, T, R, 0, W - R, T);
    // middle row
    if (mh != 0) {
        add(x, y + T, L, mh, 0, T, L, B - T);
        if (mw != 0) add(x + L, y + T, mw, mh, L, T, R - L, B - T);
        add(x + L + mw, y + T, W - R, mh, R, T, W - R, B - T);
    }
    // bottom row
    add(x, y + T + mh, L, H - B, 0, B, L, H - B);
    if (mw != 0) add(x + L, y + T + mh, mw, H - B, L, B, R - L, H - B);
    add(x + L + mw, y + T + mh, W - R, H - B, R, B, W - R, H - B);
    return blits;
}

int32_t ProgressFillWidth(int32_t pos, int32_t minimum, int32_t maximum, int32_t W)
{
    if (maximum <= minimum) return 0;
    // Position 30 in a range of 0 to 200 with W = 100 gives 15. The clamp handles positions
    // outside the range; W must not be negative.
    int64_t fill = (int64_t(pos) - minimum) * W / (int64_t(maximum) - minimum);
    return static_cast<int32_t>(std::clamp<int64_t>(fill, 0, W));
}

std::vector<SomBlit> ProgressTrackBlits(int32_t W, int32_t c, int32_t TW, int32_t TH)
{
    std::vector<SomBlit> blits;
    if (TW <= 0 || TH <= 0) return blits;
    blits.push_back({0, 0, c, TH, 0, 0, c, TH});
    blits.push_back({c, 0, W - 2 * c, TH, c, 0, TW - 2 * c, TH});
    blits.push_back({W - c, 0, c, TH, TW - c, 0, c, TH});
    blits.erase(std::remove_if(blits.begin(), blits.end(),
                               [](const SomBlit& b) { return b.cx <= 0 || b.cy <= 0 || b.srcW <= 0; }),
                blits.end());
    return blits;
}

std::vector<SomBlit> ProgressFillBlits(int32_t fillW, int32_t c, int32_t FW, int32_t FH)
{
    std::vector<SomBlit> blits;
    if (FW <= 0 || FH <= 0 || fillW <= 0) return blits;
    if (fillW < c) {
        blits.push_back({0, 0, fillW, FH, 0, 0, fillW, FH});
        return blits;
    }
    if (c > 0) blits.push_back({0, 0, c, FH, 0, 0, c, FH});
    const int32_t m = fillW - 2 * c;
    if (m <= 0) {
        if (c > 0) blits.push_back({c, 0, c, FH, FW - c, 0, c, FH});
    } else {
        // One source column, the one at x = c, is stretched over the middle: fillW = 50 and c = 4
        // give m = 42 and a right cap at 46.
        blits.push_back({c, 0, m, FH, c, 0, 1, FH});
        if (c > 0) blits.push_back({fillW - c, 0, c, FH, FW - c, 0, c, FH});
    }
    return blits;
}

int ButtonFrameIndex(bool enabled, bool hover, bool pressed)
{
    if (!enabled) return 3;
    // A press without hover falls through to the normal frame.
    if (hover && pressed) return 2;
    if (hover) return 1;
    return 0;
}

int CheckBoxFrameIndex(bool enabled, bool hover, bool pressed, bool ticked)
{
    // Ticked states follow the four unticked ones, so ticked and disabled is 3 + 4 = 7.
    return ButtonFrameIndex(enabled, hover, pressed) + (ticked ? 4 : 0);
}
