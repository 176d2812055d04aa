// DrawMessage on pixels: a message of exactly 235 pixels stays on one line centred on the
// client height, one of 236 pixels takes two, and a message too tall for the band is cut after
// its last whole line.
#include "dialogs/draw_prompt_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/som_shared.h"
#include "ui_test_host.h"

namespace {

constexpr int kW = 404;
constexpr int kH = 201;

// A white canvas the size of a prompt's client area, read for the message's ink.
class Canvas : public PixelCanvas {
 public:
  Canvas() : PixelCanvas(kW, kH, RGB(255, 255, 255)) {}
  bool Inked(int x, int y) const {
    const COLORREF c = At(x, y);
    return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160;
  }
  bool RowInked(int y) const {
    for (int x = 0; x < kW; ++x)
      if (Inked(x, y)) return true;
    return false;
  }
  // Rows [first, last] of each run of inked rows.
  std::vector<std::pair<int, int>> InkedBands() const {
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < kH; ++y) {
      if (!RowInked(y)) continue;
      if (!bands.empty() && bands.back().second >= y - 2) {
        bands.back().second = y;
      } else {
        bands.emplace_back(y, y);
      }
    }
    return bands;
  }
  int InkedColumnsRight() const {
    int right = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (Inked(x, y) && x > right) right = x;
    return right;
  }
};

// Measures text in the prompt's message font.
class MessageFont {
 public:
  MessageFont() : m_hFont(CreateSomFont(L"宋体", -12, 0, false, false)) {
    m_hDC = CreateCompatibleDC(nullptr);
    m_hOld = SelectObject(m_hDC, m_hFont);
  }
  ~MessageFont() {
    SelectObject(m_hDC, m_hOld);
    DeleteDC(m_hDC);
    DeleteObject(m_hFont);
  }
  SIZE Measure(const std::wstring& text) const {
    SIZE size = {0, 0};
    GetTextExtentPoint32W(m_hDC, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
  }

 private:
  HFONT m_hFont;  // owned
  HDC m_hDC;      // owned
  HGDIOBJ m_hOld;
};

// A text of wide characters and letters whose measured width is exactly nWidth.
std::wstring TextOfWidth(const MessageFont& font, int nWidth) {
  const std::wstring candidates = L"中iIl1.aWMm";
  std::vector<int> widths;
  for (wchar_t c : candidates) widths.push_back(font.Measure(std::wstring(1, c)).cx);
  // Fewest characters first; the widest candidates fill most of the width.
  std::vector<int> from(nWidth + 1, -1);
  from[0] = -2;
  for (int w = 1; w <= nWidth; ++w)
    for (size_t i = 0; i < widths.size(); ++i)
      if (widths[i] > 0 && widths[i] <= w && from[w - widths[i]] != -1) {
        from[w] = static_cast<int>(i);
        break;
      }
  std::wstring text;
  for (int w = nWidth; w > 0 && from[w] >= 0; w -= widths[from[w]]) text += candidates[from[w]];
  return text;
}

const RECT kClient = {0, 0, kW, kH};

TEST(PromptMessagePixels, TwoHundredThirtyFivePixelsFitOneLineAndOneMoreTakesTwo) {
  MessageFont font;
  struct Case {
    int nWidth;
    size_t nLines;
  } cases[] = {{235, 1}, {236, 2}};
  for (const Case& c : cases) {
    const std::wstring text = TextOfWidth(font, c.nWidth);
    const SIZE size = font.Measure(text);
    ASSERT_EQ(c.nWidth, size.cx) << "no text of that width in this font";
    Canvas canvas;
    DrawPromptMessage(canvas.Dc(), kClient, text);
    const auto bands = canvas.InkedBands();
    EXPECT_EQ(c.nLines, bands.size()) << c.nWidth;
    // The band runs from (404 - 235) / 2 = 84 to 319.
    EXPECT_LE(canvas.InkedColumnsRight(), 318) << c.nWidth;
    if (c.nLines == 1 && bands.size() == 1) {
      const int nLine = size.cy + 5;
      const int nTop = (kH - nLine) / 2;
      EXPECT_GE(bands[0].first, nTop);
      EXPECT_LT(bands[0].second, nTop + nLine);
    }
  }
}

TEST(PromptMessagePixels, AMessageTooTallIsCutAfterItsLastWholeLine) {
  MessageFont font;
  const std::wstring text(400, L'中');
  const SIZE whole = font.Measure(text);
  const int nCharHeight = font.Measure(L"中").cy;
  const int nStep = nCharHeight + 5;
  const int nLines = (whole.cx + 234) / 235;
  const int nFirstTop = (kH - nLines * (whole.cy + 5)) / 2;
  ASSERT_LT(nFirstTop, 0) << "the message must start above the client area";
  int nLastBottom = nFirstTop + nStep;
  while (nLastBottom + nStep <= kH) nLastBottom += nStep;

  Canvas canvas;
  DrawPromptMessage(canvas.Dc(), kClient, text);
  // The last whole line is drawn; nothing below it.
  EXPECT_TRUE(canvas.RowInked(nLastBottom - nStep + nCharHeight / 2));
  for (int y = nLastBottom; y < kH; ++y) EXPECT_FALSE(canvas.RowInked(y)) << y;
}

TEST(PromptMessagePixels, AnEmptyMessageDrawsNothing) {
  Canvas canvas;
  DrawPromptMessage(canvas.Dc(), kClient, L"");
  EXPECT_TRUE(canvas.InkedBands().empty());
}

}  // namespace
