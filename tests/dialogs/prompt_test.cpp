// Every prompt on a real window under Wine: its buttons give their result codes when clicked at
// their laid-out places through the system's input queue, Alt+F4 ends each of them, the quit
// prompt's box and the game hall prompts' text rules. Screenshots of a few are kept.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/file_check_failed_dlg.h"
#include "dialogs/harbel_prompt_dlg.h"
#include "dialogs/initial_failed_dlg.h"
#include "dialogs/install_game_dlg.h"
#include "dialogs/modal_prompt.h"
#include "dialogs/older_version_dlg.h"
#include "dialogs/prompt_dlg.h"
#include "dialogs/prompt_texts.h"
#include "dialogs/quit_prompt_dlg.h"
#include "gui_driver.h"
#include "prompt_test_owner.h"
#include "screenshot.h"
#include "state/state_file.h"

namespace {

// Centres of the laid-out elements (client coordinates); buttons are 78 x 30, the close button
// 19 x 20, the check box 14 x 14.
const POINT kClose = {369 + 9, 16 + 10};
// Named after the button's left edge, because the same place gives different results in different
// prompts.
const POINT kAt311 = {311 + 39, 158 + 15};
const POINT kAt222 = {222 + 39, 158 + 15};
const POINT kAt200 = {200 + 39, 158 + 15};
const POINT kLink = {266 + 12, 91 + 6};
const POINT kCheckBox = {85 + 7, 115 + 7};

using PromptFactory = std::function<std::unique_ptr<CPromptWindow>()>;

// Returns a factory instead of a prompt, so that each click or key press is tried on a fresh
// object. The lambda keeps just the pointer, so the text must outlive the factory, as string
// literals do.
template <typename T>
PromptFactory Make(const wchar_t* pszMessage) {
  return [pszMessage] {
    std::unique_ptr<CPromptWindow> prompt(new T());
    prompt->SetMessage(pszMessage);
    return prompt;
  };
}

struct Click {
  POINT at;
  int nResult;
};

// One prompt class with the places to click and the result each must give; every click gets its
// own run.
struct PromptKind {
  const char* name;
  PromptFactory make;
  std::vector<Click> clicks;
};

// Results are listed per prompt because place and code do not go together: the button at 311 gives
// 1 in most prompts, 2 in CHarbelInstalledDlg and 3 in CQuitPromptDlg.
std::vector<PromptKind> AllPromptKinds() {
  const std::vector<Click> threeButtons = {{kClose, 0}, {kAt311, 1}, {kAt222, 2}};
  return {
      {"CDirErrDlg", Make<CDirErrDlg>(L"目录不可用"), threeButtons},
      {"CFileDamagedDlg", Make<CFileDamagedDlg>(kFileDamagedMessage), threeButtons},
      {"COlderVersionDlg", Make<COlderVersionDlg>(kOlderVersionMessage), threeButtons},
      {"CInitialFailedDlg", Make<CInitialFailedDlg>(kInitialFailedMessage), threeButtons},
      {"CDownLoadFailedDlg", Make<CDownLoadFailedDlg>(kDownloadFailedMessage), threeButtons},
      {"CFileCheckFailedDlg", Make<CFileCheckFailedDlg>(kFileCheckFailedMessage),
       {{kClose, 0}, {kAt311, 1}, {kAt222, 2}, {kLink, 3}}},
      // No third button: a press where it would be does nothing; the close button still ends it.
      {"CDirOpenFailedDlg", Make<CDirOpenFailedDlg>(kDirOpenFailedMessage),
       {{kClose, 0}, {kAt311, 1}}},
      {"CHarbelInstalledDlg", Make<CHarbelInstalledDlg>(kHallQuestionMessage),
       {{kClose, 0}, {kAt200, 1}, {kAt311, 2}}},
      {"CPromptDownloadHarbelDlg", Make<CPromptDownloadHarbelDlg>(kHallQuestionMessage),
       {{kClose, 0}, {kAt311, 1}, {kAt222, 2}}},
      {"CQuitPromptDlg", Make<CQuitPromptDlg>(kQuitPromptMessage),
       {{kClose, 0}, {kAt311, 3}, {kAt222, 2}}},
      {"CInstallGameDlg", Make<CInstallGameDlg>(L"示例游戏下载完成，是否立即安装？"), threeButtons},
  };
}

class PromptTest : public testing::Test {
 protected:
  // Runs the prompt over the owner; `during` runs inside its nested loop once it shows.
  int RunWith(CPromptWindow& prompt, std::function<void()> during) {
    CloseWatchdog watchdog(&prompt.m_hWnd);
    // Queued before the blocking RunModalPrompt call, whose loop then runs it. `during` is copied
    // into the callback, while the prompt is held by reference and must outlive the run.
    RunSoon([&prompt, during] {
      // If the prompt was not created or has already gone, the actions are skipped and the result
      // alone tells the test.
      if (prompt.IsWindow()) during();
    }, 100);
    ModalPromptOptions options;
    options.hOwner = m_owner.Hwnd();
    return RunModalPrompt(prompt, options);
  }

  TestOwnerWindow m_owner;
};

TEST_F(PromptTest, EachButtonGivesItsResultCode) {
  for (const PromptKind& kind : AllPromptKinds()) {
    for (const Click& click : kind.clicks) {
      std::unique_ptr<CPromptWindow> prompt = kind.make();
      bool bOwnerDisabled = false;
      const int nResult = RunWith(*prompt, [&] {
        // Sampled before the click, because the owner is enabled again by the time RunWith
        // returns.
        bOwnerDisabled = !IsWindowEnabled(m_owner.Hwnd());
        ClickClientPoint(*prompt, click.at.x, click.at.y);
      });
      EXPECT_EQ(click.nResult, nResult) << kind.name << " at " << click.at.x << "," << click.at.y;
      EXPECT_FALSE(prompt->IsWindow()) << kind.name;
      EXPECT_TRUE(bOwnerDisabled) << kind.name;
      EXPECT_TRUE(IsWindowEnabled(m_owner.Hwnd())) << kind.name;
    }
  }
}

TEST_F(PromptTest, AltF4EndsEveryPromptWithResultFour) {
  for (const PromptKind& kind : AllPromptKinds()) {
    std::unique_ptr<CPromptWindow> prompt = kind.make();
    const int nResult = RunWith(*prompt, [&] {
      // Key input goes to the foreground window, so without this Alt+F4 could reach another one.
      SetForegroundWindow(*prompt);
      PressAltKey(VK_F4);
    });
    EXPECT_EQ(kPromptGone, nResult) << kind.name;
    EXPECT_FALSE(prompt->IsWindow()) << kind.name;
  }
}

TEST_F(PromptTest, PressWhereNoElementIsEndsNothing) {
  CDirOpenFailedDlg prompt;
  prompt.SetMessage(kDirOpenFailedMessage);
  bool bStillOpen = false;
  const int nResult = RunWith(prompt, [&] {
    ClickClientPoint(prompt, kAt222.x, kAt222.y);
    // The click travels through the input queue and is handled after this callback returns, so the
    // prompt is looked at 300 ms later. The close button then ends the run.
    RunSoon([&] {
      bStillOpen = prompt.IsWindow();
      ClickClientPoint(prompt, kClose.x, kClose.y);
    }, 300);
  });
  EXPECT_TRUE(bStillOpen);
  EXPECT_EQ(kPromptClosed, nResult);
}

TEST_F(PromptTest, InitialFailedRetryRunsTheRetryAndEndsOnlyItsRun) {
  CInitialFailedDlg prompt;
  prompt.SetMessage(kInitialFailedMessage);
  int nRetries = 0;
  // The action runs in addition to the button's normal result: the prompt still ends with its
  // third button code, and the counter shows exactly one call.
  prompt.SetRetryAction([&] { ++nRetries; });
  EXPECT_EQ(kPromptThirdButton, RunWith(prompt, [&] { ClickClientPoint(prompt, kAt222.x, kAt222.y); }));
  EXPECT_EQ(1, nRetries);
}

// Gives each test a state file of its own by pointing TMP at a private directory, so stored
// answers do not mix with those of the real user.
class QuitPromptTest : public PromptTest {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    m_dir = std::wstring(temp) + L"norr_quit_prompt_test\\";
    CreateDirectoryW(m_dir.c_str(), nullptr);
    // The old value is saved before it is overwritten, so that TearDown can restore it.
    GetEnvironmentVariableW(L"TMP", m_oldTmp, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", m_dir.c_str());
    ResetStateFile();
  }
  void TearDown() override {
    // The file's path is asked for while TMP still points at the test directory. The directory
    // goes last, since RemoveDirectoryW fails on one that is not empty.
    DeleteFileW(GetStateFilePath().c_str());
    SetEnvironmentVariableW(L"TMP", m_oldTmp);
    RemoveDirectoryW(m_dir.c_str());
  }

  std::wstring m_dir;
  wchar_t m_oldTmp[MAX_PATH] = {};
};

// An odd number of box clicks leaves the box ticked, an even number unticked. A ticked box stores
// "1" for staying and "2" for quitting; an unticked box or the close button stores nothing, even
// when the box was ticked.
TEST_F(QuitPromptTest, TheBoxTogglesWithoutEndingAndTheAnswerIsStored) {
  struct Case {
    const char* name;
    int nBoxClicks;
    POINT button;
    int nResult;
    const wchar_t* pszStored;
  } cases[] = {
      {"ticked, stay", 1, kAt222, 2, L"1"},
      {"ticked, quit", 3, kAt311, 3, L"2"},
      {"unticked again, stay", 2, kAt222, 2, L""},
      {"ticked, close button", 1, kClose, 0, L""},
  };
  for (const Case& c : cases) {
    ResetStateFile();
    CQuitPromptDlg prompt;
    prompt.SetMessage(kQuitPromptMessage);
    std::vector<bool> ticks;
    bool bOpenAfterBox = true;
    // One box click after another, each looked at once it has been handled; then the button.
    std::function<void(int)> clickBox = [&](int nLeft) {
      if (nLeft == 0) {
        ClickClientPoint(prompt, c.button.x, c.button.y);
        return;
      }
      ClickClientPoint(prompt, kCheckBox.x, kCheckBox.y);
      // nLeft is captured by value, since this call's frame is gone when the callback runs.
      RunSoon([&, nLeft] {
        bOpenAfterBox = bOpenAfterBox && prompt.IsWindow();
        ticks.push_back(prompt.IsDontAskTicked());
        clickBox(nLeft - 1);
      }, 300);
    };
    const int nResult = RunWith(prompt, [&] { clickBox(c.nBoxClicks); });
    EXPECT_EQ(c.nResult, nResult) << c.name;
    EXPECT_TRUE(bOpenAfterBox) << c.name;
    ASSERT_EQ(static_cast<size_t>(c.nBoxClicks), ticks.size()) << c.name;
    // The box starts unticked, so three clicks must read true, false, true.
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(i % 2 == 0, ticks[i]) << c.name << " " << i;
    EXPECT_EQ(c.pszStored, ReadStateValue(L"DownLoaderQuitFlag")) << c.name;
  }
}

TEST(HallPromptText, BothHallPromptsApplyTheirTextRule) {
  CHarbelInstalledDlg installed;
  CPromptDownloadHarbelDlg download;
  // No window is created: the rule is applied when the text is set. Empty text becomes the
  // default, text is cut before the first U+FFE5, and 60 characters are shortened to 50.
  for (CPromptWindow* prompt : std::vector<CPromptWindow*>{&installed, &download}) {
    prompt->SetMessage(L"");
    EXPECT_EQ(kHallPromptDefaultMessage, prompt->GetMessageText());
    prompt->SetMessage(L"甲\xFFE5乙\xFFE5丙");
    EXPECT_EQ(L"甲", prompt->GetMessageText());
    prompt->SetMessage(std::wstring(60, L'字'));
    EXPECT_EQ(std::wstring(50, L'字'), prompt->GetMessageText());
  }
  // Other prompts keep their text as given.
  CDirErrDlg plain;
  plain.SetMessage(L"甲\xFFE5乙");
  EXPECT_EQ(L"甲\xFFE5乙", plain.GetMessageText());
}

// Caption presses the prompt posts to itself, seen as they are taken from the queue.
std::vector<MSG> g_captionPresses;
// A WH_GETMESSAGE hook also sees messages that are peeked at and left in the queue. Counting just
// the PM_REMOVE calls keeps one press from being recorded twice.
LRESULT CALLBACK RecordCaptionPress(int nCode, WPARAM wParam, LPARAM lParam) {
  const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
  if (nCode == HC_ACTION && wParam == PM_REMOVE && pMsg->message == WM_NCLBUTTONDOWN)
    g_captionPresses.push_back(*pMsg);
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// Absolute mouse input is scaled to 65536 steps across the screen. Rounding up makes the
// conversion back land on the same pixel: on a 1280 wide screen x = 451 gives 23091.2, so 23092,
// which maps back to 451, whereas 23091 would map to 450.
INPUT MouseAt(POINT screen, DWORD dwFlags) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = static_cast<LONG>((static_cast<long long>(screen.x) * 65536 + cx - 1) / cx);
  in.mi.dy = static_cast<LONG>((static_cast<long long>(screen.y) * 65536 + cy - 1) / cy);
  in.mi.dwFlags = dwFlags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return in;
}

TEST_F(PromptTest, RegionCutsTheCorners) {
  CFileDamagedDlg prompt;
  prompt.SetMessage(kFileDamagedMessage);
  bool bChecked = false;
  RunWith(prompt, [&] {
    // GetWindowRgn copies into an existing region, so an empty one is made first. It returns ERROR
    // for a window without a region, and bChecked then stays false and fails the test.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(prompt, region) != ERROR) {
      EXPECT_FALSE(PtInRegion(region, 0, 0));
      EXPECT_FALSE(PtInRegion(region, 403, 200));
      EXPECT_FALSE(PtInRegion(region, 2, 198));
      EXPECT_FALSE(PtInRegion(region, 401, 2));
      EXPECT_TRUE(PtInRegion(region, 9, 0));
      EXPECT_TRUE(PtInRegion(region, 0, 9));
      EXPECT_TRUE(PtInRegion(region, 200, 100));
      bChecked = true;
    }
    DeleteObject(region);
    // The whole window reports itself as client area, so the system starts no drag by itself; the
    // prompt has to post the caption press that the next test records.
    EXPECT_EQ(HTCLIENT, SendMessageW(prompt, WM_NCHITTEST, 0, 0));
    PostMessageW(prompt, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(bChecked);
}

TEST_F(PromptTest, APressOnTheBackgroundDragsAndAPressOnAButtonDoesNot) {
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &RecordCaptionPress, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, hook);
  g_captionPresses.clear();
  CQuitPromptDlg prompt;
  prompt.SetMessage(kQuitPromptMessage);
  RECT before = {}, after = {};
  POINT start = {150, 140};
  size_t nPressesAfterBox = 0;
  RunWith(prompt, [&] {
    GetWindowRect(prompt, &before);
    // Turns start into screen coordinates, which both the mouse input and the recorded caption
    // press use.
    ClientToScreen(prompt, &start);
    // Press, move in steps, release: the system's move follows the pointer.
    INPUT down[] = {MouseAt(start, 0), MouseAt(start, MOUSEEVENTF_LEFTDOWN)};
    SendInput(2, down, sizeof(INPUT));
    // The system's move runs a message loop of its own once the press is handled, so the steps and
    // the release are sent from a later callback.
    RunSoon([&] {
      INPUT moves[] = {MouseAt({start.x + 20, start.y}, 0), MouseAt({start.x + 40, start.y}, 0),
                       MouseAt({start.x + 40, start.y}, MOUSEEVENTF_LEFTUP)};
      SendInput(3, moves, sizeof(INPUT));
      RunSoon([&] {
        GetWindowRect(prompt, &after);
        // The check box takes its press: no move starts.
        ClickClientPoint(prompt, kCheckBox.x, kCheckBox.y);
        RunSoon([&] {
          nPressesAfterBox = g_captionPresses.size();
          PostMessageW(prompt, WM_CLOSE, 0, 0);
        }, 300);
      }, 300);
    }, 300);
  });
  // Removed before the first ASSERT below, which would leave the test early with the hook still
  // installed.
  UnhookWindowsHookEx(hook);
  ASSERT_EQ(1u, g_captionPresses.size());
  EXPECT_EQ(static_cast<WPARAM>(HTCAPTION), g_captionPresses[0].wParam);
  EXPECT_EQ(MAKELPARAM(start.x, start.y), g_captionPresses[0].lParam) << "screen coordinates";
  // Still one after the click on the box, so that press went to the box and started no drag.
  EXPECT_EQ(1u, nPressesAfterBox);
  EXPECT_TRUE(prompt.IsDontAskTicked());
  // Wine's move of a window without a caption places its top oddly; the sideways move is
  // what this checks.
  EXPECT_EQ(before.left + 40, after.left);
}

TEST_F(PromptTest, ScreenshotsOfTheQuitHallAndFileCheckPrompts) {
  struct Shot {
    const wchar_t* file;
    PromptFactory make;
  } shots[] = {
      {L"prompt_quit.png", Make<CQuitPromptDlg>(kQuitPromptMessage)},
      {L"prompt_hall_download.png", Make<CPromptDownloadHarbelDlg>(kHallQuestionMessage)},
      {L"prompt_hall_installed.png", Make<CHarbelInstalledDlg>(L"")},
      {L"prompt_file_check.png", Make<CFileCheckFailedDlg>(kFileCheckFailedMessage)},
      {L"prompt_install.png", Make<CInstallGameDlg>(L"示例游戏下载完成，是否立即安装？")},
  };
  for (const Shot& shot : shots) {
    std::unique_ptr<CPromptWindow> prompt = shot.make();
    bool bSaved = false;
    RunWith(*prompt, [&] {
      // A further 400 ms gives the prompt time to paint before it is captured; it is closed after
      // the capture, as the picture needs a live window.
      RunSoon([&] {
        bSaved = SaveWindowScreenshot(*prompt, ScreenshotPath(shot.file));
        PostMessageW(*prompt, WM_CLOSE, 0, 0);
      }, 400);
    });
    // Index 7 is the first letter after "prompt_", printed as a number: 113 for the quit prompt,
    // 104 for both hall prompts.
    EXPECT_TRUE(bSaved) << static_cast<int>(shot.file[7]);
  }
}

}  // namespace
