// The start panel's decisions: bar positions, the version question, the next screen, and the
// desktop shortcut's names.
#include "app/start_panel_decisions.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "app/shortcut_names.h"

namespace {

// Each of the two stages covers 20 positions: 999 of 1000 in stage one is 19.98, cut to 19, and 50
// of 100 in stage two is 20 + 10 = 30. An unknown total gives 0 in either stage. In the last row
// 4294967295 times 20 does not fit in 32 bits.
TEST(StartPanelProgress, StageOneRunsToTwentyStageTwoFromTwentyToForty) {
  struct Case {
    uint32_t received, total;
    int status, stage;
    bool moves;
    int position;
  } cases[] = {
      {0, 1000, 5, 1, true, 0},       {500, 1000, 5, 1, true, 10},
      {999, 1000, 5, 1, true, 19},    {1000, 1000, 5, 1, true, 20},
      {0, 100, 5, 2, true, 20},       {50, 100, 5, 2, true, 30},
      {100, 100, 5, 2, true, 40},     {2048, 0, 5, 1, true, 0},  // no Content-Length
      {2048, 0, 5, 2, true, 0},       {10, 100, 6, 1, false, 0},
      {10, 100, 4, 2, false, 0},      {10, 100, 5, 0, false, 0},
      {10, 100, 5, 3, true, 0},       {4294967295u, 4294967295u, 5, 2, true, 40},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a call that claims a move without writing the position
    // fails.
    int position = -1;
    EXPECT_EQ(c.moves, ConfigProgressPosition(c.received, c.total, c.status, c.stage, &position))
        << c.received << "/" << c.total << " status " << c.status << " stage " << c.stage;
    if (c.moves) {
      EXPECT_EQ(c.position, position) << c.received << "/" << c.total << " stage " << c.stage;
    }
  }
}

TEST(StartPanelVersion, OutdatedExactlyWhenTheVersionTextSortsBeforeNewVersion) {
  struct Case {
    const wchar_t* current;
    const wchar_t* newest;
    bool outdated;
  } cases[] = {
      {L"1.2.0.1027", L"1.2.0.1027", false},
      {L"1.2.0.1027", L"1.2.0.999", true},  // by characters, not numbers
      {L"1.2.0.999", L"1.2.0.1027", false},
      {L"1.2.0.1027", L"1.2.0.1028", true},
      {L"1.2.0.1027", L"", false},
      {L"1.2.0", L"1.2.0.1", true},
      {L"1.2.0.1027a", L"1.2.0.1027B", true},  // letters without regard to case
      {L"1.2.0.1027B", L"1.2.0.1027a", false},
      {L"V1", L"v1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outdated, IsVersionTextOlder(c.current, c.newest))
        << std::string(c.current, c.current + wcslen(c.current)) << " vs "
        << std::string(c.newest, c.newest + wcslen(c.newest));
  }
}

// Being outdated beats the choice of look, and result 2 then expects two startup events where 5
// expects one. Results 0 and 1 fail with one event, 3 alone asks for the identity report, and 4
// and -1 fail with neither.
TEST(StartPanelOutcome, EveryResultCodeReachesItsScreen) {
  struct Case {
    int result;
    bool ready, outdated;
    NextScreen screen;
    int events;
    bool identityReport;
  } cases[] = {
      {5, true, false, NextScreen::kDownloadWindow, 1, false},
      {5, true, true, NextScreen::kOutdatedPrompt, 1, false},
      {5, false, false, NextScreen::kInitFailedPrompt, 0, false},
      {2, true, false, NextScreen::kDownloadWindowBuiltInLook, 1, false},
      {2, true, true, NextScreen::kOutdatedPrompt, 2, false},
      {2, false, false, NextScreen::kInitFailedPrompt, 0, false},
      {0, false, false, NextScreen::kInitFailedPrompt, 1, false},
      {1, false, false, NextScreen::kInitFailedPrompt, 1, false},
      {3, false, false, NextScreen::kInitFailedPrompt, 0, true},
      {4, false, false, NextScreen::kInitFailedPrompt, 0, false},
      {-1, false, false, NextScreen::kInitFailedPrompt, 0, false},
  };
  for (const Case& c : cases) {
    const StartPanelOutcome outcome = DecideStartPanelOutcome(c.result, c.ready, c.outdated);
    EXPECT_EQ(c.screen, outcome.screen) << c.result << " " << c.ready << " " << c.outdated;
    EXPECT_EQ(c.events, outcome.nStartupEvents) << c.result << " " << c.ready << " " << c.outdated;
    EXPECT_EQ(c.identityReport, outcome.bReportIdentityError) << c.result;
  }
  // These must agree with the table above, where only 2 and 5 have ready rows.
  for (int result : {0, 1, 3, 4}) EXPECT_FALSE(ResultMayBeReady(result));
  for (int result : {2, 5}) EXPECT_TRUE(ResultMayBeReady(result));
}

// The dot is looked for in the file name, so the one in the folder a.b does not count; without a
// dot the base name is empty, not the whole name.
TEST(DesktopShortcutNames, BaseNameIsTheFileNameBeforeItsLastDot) {
  struct Case {
    const wchar_t* path;
    const wchar_t* file;
    const wchar_t* base;
  } cases[] = {
      {L"C:\\Games\\NorrDownloader.exe", L"NorrDownloader.exe", L"NorrDownloader"},
      {L"C:\\a.b\\x.y.exe", L"x.y.exe", L"x.y"},
      {L"C:\\Games\\noextension", L"noextension", L""},
      {L"plain.exe", L"plain.exe", L"plain"},
  };
  for (const Case& c : cases) {
    const ShortcutNames names = MakeShortcutNames(c.path);
    EXPECT_EQ(c.file, names.fileName);
    EXPECT_EQ(c.base, names.baseName);
  }
}

}  // namespace
