#include "partners/game_hall_text.h"

#include <gtest/gtest.h>

namespace norr {
namespace {

TEST(GameHallText, ReadinessComparesTheTextsCodeUnitByCodeUnit) {
  const struct {
    const wchar_t* version;
    bool ready;
  } cases[] = {
      {L"3.3.3.1000", true},
      {L"3.3.3.999", true},   // '9' > '1' at the seventh code unit
      {L"3.4.0.1", true},
      {L"10.0.0.1", false},   // '1' < '3' at the first
      {L"3.3.3.100", false},  // a prefix is below
      {L"2.9.9.9999", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ready, IsHallVersionReady(c.version)) << c.version;
}

TEST(GameHallText, FileVersionPrintsFourSixteenBitParts) {
  // Each 32-bit value holds two parts, high word first: 0x000303E7 gives 3 and 0x03E7 = 999.
  EXPECT_EQ(L"3.3.3.999", FormatFileVersion(0x00030003, 0x000303E7));
  // 0xFFFF has to print as 65535, so the parts are unsigned.
  EXPECT_EQ(L"65535.0.1.65535", FormatFileVersion(0xFFFF0000, 0x0001FFFF));
}

// Trailing backslashes are dropped from the folder, because one before the closing quote would
// escape that quote under the usual Windows argument rules. The game number is read as a number:
// "0042" becomes 42 and "abc" becomes 0.
TEST(GameHallText, GameHallCommandLine) {
  const struct {
    const wchar_t* gameNumber;
    const wchar_t* saveDir;
    const wchar_t* parameters;
  } cases[] = {
      {L"1234", L"D:\\Norrdownloads\\", L"/wtxz -gid:1234 -dlp:\"D:\\Norrdownloads\" shit"},
      {L"1234", L"D:\\Norrdownloads\\\\", L"/wtxz -gid:1234 -dlp:\"D:\\Norrdownloads\" shit"},
      {L"1234", L"D:\\Games", L"/wtxz -gid:1234 -dlp:\"D:\\Games\" shit"},
      {L"abc", L"C:\\x\\", L"/wtxz -gid:0 -dlp:\"C:\\x\" shit"},
      {L"0042", L"E:\\游戏\\", L"/wtxz -gid:42 -dlp:\"E:\\游戏\" shit"},
      {L"7", L"D:\\", L"/wtxz -gid:7 -dlp:\"D:\" shit"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.parameters, FormatGameHallParameters(c.gameNumber, c.saveDir)) << c.saveDir;
}

TEST(GameHallText, InstallerCommandLine) {
  EXPECT_EQ(L"/S /shortcut -pid:channel_7", FormatInstallerParameters(L"channel_7"));
  EXPECT_EQ(L"/S /shortcut -pid:", FormatInstallerParameters(L""));
}

// Removing the last component keeps the backslash of a root, so "C:\NorrGame.exe" gives "C:\",
// while a path ending in a backslash loses just that.
TEST(GameHallText, PathComponents) {
  const struct {
    const wchar_t* path;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\Program Files\\Norr\\NorrGame.exe", L"C:\\Program Files\\Norr"},
      {L"C:\\NorrGame.exe", L"C:\\"},
      {L"\\NorrGame.exe", L"\\"},
      {L"NorrGame.exe", L""},
      {L"C:\\Norr\\", L"C:\\Norr"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.folder, RemoveLastPathComponent(c.path)) << c.path;

  EXPECT_EQ(L"C:\\Norr\\NorrGame.exe", CombinePath(L"C:\\Norr", L"NorrGame.exe"));
  // A separator is added only between a non-empty folder and a name, and not when the folder
  // already ends in one.
  EXPECT_EQ(L"C:\\NorrGame.exe", CombinePath(L"C:\\", L"NorrGame.exe"));
  EXPECT_EQ(L"NorrGame.exe", CombinePath(L"", L"NorrGame.exe"));
}

}  // namespace
}  // namespace norr
