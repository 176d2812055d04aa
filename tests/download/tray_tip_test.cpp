// The tray icon's tip: the product, the game, the edition, cut to the tip field.
#include <gtest/gtest.h>

#include <string>

#include "download/tray_icon.h"

namespace {

TEST(TrayTip, NamesTheGameAndFitsTheField) {
  EXPECT_EQ(L"Norr游戏下载器-仙境传说专版", MakeTrayTip(L"仙境传说"));
  EXPECT_EQ(L"Norr游戏下载器-专版", MakeTrayTip(L""));
  EXPECT_EQ(L"Norr游戏下载器", MakeRemovedTrayTip());

  const std::wstring prefix = L"Norr游戏下载器-";
  const struct {
    size_t nNameChars;
    size_t nTipChars;
  } cases[] = {
      {127 - prefix.size() - 2, 127},  // fits exactly with "专版"
      {127 - prefix.size() - 1, 127},  // "专" kept, "版" cut
      {500, 127},
  };
  for (const auto& c : cases) {
    const std::wstring tip = MakeTrayTip(std::wstring(c.nNameChars, L'名'));
    EXPECT_EQ(c.nTipChars, tip.size()) << c.nNameChars;
    EXPECT_EQ(0u, tip.find(prefix)) << c.nNameChars;
  }
  EXPECT_EQ(L"专版", MakeTrayTip(std::wstring(127 - prefix.size() - 2, L'名')).substr(125));
}

TEST(TrayTip, CutNeverSplitsASurrogatePair) {
  std::wstring tip(126, L'a');
  tip += static_cast<wchar_t>(0xD83C);  // a character outside the basic plane at the edge
  tip += static_cast<wchar_t>(0xDFAE);
  EXPECT_EQ(std::wstring(126, L'a'), CutTrayTip(tip));
  EXPECT_EQ(std::wstring(127, L'b'), CutTrayTip(std::wstring(200, L'b')));
  EXPECT_EQ(L"short", CutTrayTip(L"short"));
}

}  // namespace
