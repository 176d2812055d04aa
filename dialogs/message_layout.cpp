/*
 * Places the characters one by one from the band's left edge, wraps before one that would cross
 * the right edge, and stops at the first wrapped line that passes the client's bottom.
 */
#include "dialogs/message_layout.h"

std::vector<PromptCharBox> LayoutPromptMessage(int nClientWidth, int nClientHeight,
                                               PromptTextSize whole,
                                               const std::vector<PromptTextSize>& chars) {
  std::vector<PromptCharBox> boxes;
  if (chars.empty()) return boxes;
  const int nBandLeft = (nClientWidth - kPromptTextBandWidth) / 2;
  const int nBandRight = nBandLeft + kPromptTextBandWidth;
  const int nBandBottom = nClientHeight;

  // The vertical position comes from the whole line's measure; the line step from the first
  // character's height.
  const int nLineHeight = whole.cy + kPromptLineGap;
  // Rounded up: a width of 500 gives (500 + 234) / 235 = 3 lines. Wrapping can leave gaps at line
  // ends, so the real count may be higher.
  const int nLines =
      whole.cx <= kPromptTextBandWidth ? 1 : (whole.cx + kPromptTextBandWidth - 1) / kPromptTextBandWidth;
  const int nStep = kPromptLineGap + chars.front().cy;

  PromptCharBox box;
  box.top = (nClientHeight - nLines * nLineHeight) / 2;
  box.bottom = box.top + nStep;
  int x = nBandLeft;
  for (const PromptTextSize& size : chars) {
    box.left = x;
    box.right = x + size.cx;
    if (box.right > nBandRight) {
      box.top += nStep;
      box.bottom += nStep;
      box.left = nBandLeft;
      box.right = nBandLeft + size.cx;
      // Only wrapped lines are tested, so the first line is returned whatever its height.
      if (box.bottom > nBandBottom) break;
    }
    boxes.push_back(box);
    x = box.right;
  }
  return boxes;
}
