// Where a prompt's message is drawn: the band, the line breaks and the cut, on measured sizes.
#include "dialogs/message_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kClientW = 404;
constexpr int kClientH = 201;
constexpr int kBandLeft = (kClientW - 235) / 2;  // 84

std::vector<PromptTextSize> Chars(int nCount, int cx, int cy = 12) {
  return std::vector<PromptTextSize>(nCount, PromptTextSize{cx, cy});
}

PromptTextSize Whole(const std::vector<PromptTextSize>& chars) {
  PromptTextSize whole{0, 0};
  for (const PromptTextSize& c : chars) {
    whole.cx += c.cx;
    whole.cy = c.cy;
  }
  return whole;
}

int LineCount(const std::vector<PromptCharBox>& boxes) {
  int n = 0;
  int top = -100000;
  for (const PromptCharBox& box : boxes) {
    if (box.top != top) ++n;
    top = box.top;
  }
  return n;
}

TEST(PromptMessageLayout, LinesAndTheirPlaceFollowTheMeasuredWidth) {
  struct Case {
    const char* name;
    std::vector<PromptTextSize> chars;
    int nLines;
    int nFirstTop;
  } cases[] = {
      // 235 pixels fit one line, centred on the whole client height: (201 - 17) / 2.
      {"235 px", Chars(47, 5), 1, 92},
      // One more pixel: two lines; the first starts at (201 - 2 * 17) / 2.
      {"236 px", [] { auto c = Chars(47, 5); c.back().cx = 6; return c; }(), 2, 83},
      {"one wide character per line", Chars(3, 200), 3, (201 - 3 * 17) / 2},
  };
  for (const Case& c : cases) {
    const std::vector<PromptCharBox> boxes =
        LayoutPromptMessage(kClientW, kClientH, Whole(c.chars), c.chars);
    ASSERT_EQ(c.chars.size(), boxes.size()) << c.name;
    EXPECT_EQ(c.nLines, LineCount(boxes)) << c.name;
    EXPECT_EQ(c.nFirstTop, boxes.front().top) << c.name;
    EXPECT_EQ(kBandLeft, boxes.front().left) << c.name;
    for (const PromptCharBox& box : boxes) {
      EXPECT_LE(box.right, kBandLeft + 235) << c.name;
      EXPECT_EQ(17, box.bottom - box.top) << c.name;  // 5 + the first character's height
    }
  }
}

TEST(PromptMessageLayout, CharactersRunOnWithoutGapsAndWrapToTheBandsLeftEdge) {
  const std::vector<PromptTextSize> chars = Chars(30, 12);  // 19 fit a line (228 px)
  const std::vector<PromptCharBox> boxes =
      LayoutPromptMessage(kClientW, kClientH, Whole(chars), chars);
  ASSERT_EQ(30u, boxes.size());
  for (size_t i = 1; i < boxes.size(); ++i) {
    if (i == 19) {
      EXPECT_EQ(kBandLeft, boxes[i].left);
      EXPECT_EQ(boxes[i - 1].top + 17, boxes[i].top);
    } else {
      EXPECT_EQ(boxes[i - 1].right, boxes[i].left) << i;
      EXPECT_EQ(boxes[i - 1].top, boxes[i].top) << i;
    }
  }
}

TEST(PromptMessageLayout, AMessageTooTallIsCutAfterItsLastWholeLine) {
  // 400 characters of 12 px: 21 lines of 17 px wanted, starting above the client area.
  const std::vector<PromptTextSize> chars = Chars(400, 12);
  const std::vector<PromptCharBox> boxes =
      LayoutPromptMessage(kClientW, kClientH, Whole(chars), chars);
  ASSERT_FALSE(boxes.empty());
  ASSERT_LT(boxes.size(), chars.size());
  const int nFirstTop = (201 - 21 * 17) / 2;  // -78
  EXPECT_EQ(nFirstTop, boxes.front().top);
  // The last line drawn ends inside the client area; the next one would not.
  EXPECT_LE(boxes.back().bottom, kClientH);
  EXPECT_GT(boxes.back().bottom + 17, kClientH);
  EXPECT_EQ(0u, boxes.size() % 19);  // only whole lines
}

TEST(PromptMessageLayout, NothingToLayOutForAnEmptyMessage) {
  EXPECT_TRUE(LayoutPromptMessage(kClientW, kClientH, PromptTextSize{}, {}).empty());
}

}  // namespace
