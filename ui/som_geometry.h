// Geometry of the toolkit's drawing: run layout, run clipping, nine-part and progress bar blits.
// Pure integer math so that it is unit-tested and fuzzed natively.
#pragma once

#include <cstdint>
#include <vector>

struct SomRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SomRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

struct SomSize {
    int32_t cx = 0, cy = 0;
};

// A copy of the block (srcX, srcY, srcW, srcH) of a frame to (x, y, cx, cy); stretched when sizes differ.
struct SomBlit {
    int32_t x, y, cx, cy;
    int32_t srcX, srcY, srcW, srcH;
    bool Stretched() const { return cx != srcW || cy != srcH; }
    bool operator==(const SomBlit& o) const
    {
        return x == o.x && y == o.y && cx == o.cx && cy == o.cy && srcX == o.srcX && srcY == o.srcY &&
               srcW == o.srcW && srcH == o.srcH;
    }
};

// Runs left to right on one line sharing their bottom edge.
struct SomLineLayout {
    std::vector<SomRect> rects;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
};
SomLineLayout LayoutSomRuns(const std::vector<SomSize>& sizes);

enum class SomRunClip { Whole, Cut, Hidden };
// limit < 0 means no limit.
SomRunClip ClipSomRun(const SomRect& run, int32_t limit);

// Nine-part stretch of a W x H frame with cuts L, R (x) and T, B (y) to (x, y, cx, cy).
std::vector<SomBlit> NinePartBlits(int32_t W, int32_t H, int32_t L, int32_t R, int32_t T, int32_t B,
                                   int32_t x, int32_t y, int32_t cx, int32_t cy);

// Fill width of a progress bar W wide; 64-bit intermediate so wide ranges do not overflow.
int32_t ProgressFillWidth(int32_t pos, int32_t minimum, int32_t maximum, int32_t W);
// Track: fixed caps c wide, stretched middle. Image TW x TH, element W wide.
std::vector<SomBlit> ProgressTrackBlits(int32_t W, int32_t c, int32_t TW, int32_t TH);
// Fill: caps c wide and a middle stretched from one column. Image FW x FH.
std::vector<SomBlit> ProgressFillBlits(int32_t fillW, int32_t c, int32_t FW, int32_t FH);

// Frame of a four-frame button strip (normal, hover, pressed, disabled).
int ButtonFrameIndex(bool enabled, bool hover, bool pressed);
// Frame of the nine-frame check box strip.
int CheckBoxFrameIndex(bool enabled, bool hover, bool pressed, bool ticked);
