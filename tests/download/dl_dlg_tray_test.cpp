// Closing the real window under Wine: the remembered answers, the quit prompt, the tray icon
// and its menu, quitting (in a child process, for its exit code), and bringing the window and
// its prompts forward only when no full-screen program holds the screen.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "child_role.h"
#include "dl_dlg_fixture.h"
#include "download/tray_icon.h"
#include "engine/download_manager.h"
#include "framework/command_ids.h"
#include "gui_driver.h"
#include "screenshot.h"
#include "state/settings.h"
#include "support/prompt_answerer.h"
#include "support/standin_runs.h"
#include "test_server_client.h"

namespace {

using namespace dl_test;
using norr_test::CPromptAnswerer;

const wchar_t kGameName[] = L"测试游戏";

struct TrayCall {
  DWORD dwMessage;
  HWND hWnd;
  UINT uID;
  UINT uCallbackMessage;
  std::wstring tip;
};
std::vector<TrayCall> g_trayCalls;

BOOL WINAPI RecordTrayCall(DWORD dwMessage, PNOTIFYICONDATAW pData) {
  g_trayCalls.push_back(
      TrayCall{dwMessage, pData->hWnd, pData->uID, pData->uCallbackMessage, pData->szTip});
  return Shell_NotifyIconW(dwMessage, pData);
}

// Whether the notification area holds the window's icon (changing a missing icon fails).
bool HasTrayIcon(HWND hWnd) {
  NOTIFYICONDATAW data = MakeTrayIconData(hWnd, nullptr, L"");
  data.uFlags = 0;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool EngineHasTask(int nTaskId) {
  TaskInfoRecord record = {};
  return GetDownloadManager().QueryTask(nTaskId, &record) != 0;
}

std::string StateWithDir(const std::wstring& dir, const char* pszQuitFlag) {
  std::string state = "[Velomar]\r\nDir=";
  for (wchar_t c : dir) state += static_cast<char>(c);
  state += "\r\n";
  if (pszQuitFlag) state += std::string("DownLoaderQuitFlag=") + pszQuitFlag + "\r\n";
  return state;
}

WindowConfig Config(const std::wstring& gameName = kGameName) {
  WindowConfig wc;
  wc.nSize = 20 * 1048576;
  wc.gameName = gameName;
  return wc;
}

// ---- Child role: the remembered answer "2" ends the program ------------------------------

enum QuitChildExit {
  kQuitNoWindow = 20,
  kQuitNoBackground = 21,
  kQuitWindowLeft = 22,
  kQuitIconLeft = 23,
  kQuitEngineLeft = 24,
  kQuitNoQuitMessage = 25,
  kQuitNoDownload = 26,
};

// Goes to the background with "1", then closes with "2"; exits with the quit message's code.
int RunQuitRole() {
  CDLDlg dlg;
  if (!OpenWindow(&dlg, 100)) return kQuitNoWindow;
  // Nothing asks here; a prompt all the same would be closed instead of waiting forever.
  DownloadWindowSeams seams = dlg.GetSeams();
  seams.runPrompt = [](CPromptWindow*) { return 0; };
  dlg.SetSeams(seams);
  Command(dlg, kIdStart);
  // Quit while the download is under way.
  if (!dl_test::PumpUntil([&] {
        TaskInfoRecord record = {};
        GetDownloadManager().QueryTask(dlg.m_nGameTaskId, &record);
        return GetTaskDownloadedSize(record) > 0;
      }))
    return kQuitNoDownload;
  const HWND hWnd = dlg;
  const int nTask = dlg.m_nGameTaskId;
  SendMessageW(hWnd, WM_CLOSE, 0, 0);
  if (IsWindowVisible(hWnd) || !HasTrayIcon(hWnd)) return kQuitNoBackground;
  SaveQuitFlag(L"2");
  PostMessageW(hWnd, WM_CLOSE, 0, 0);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  if (msg.message != WM_QUIT) return kQuitNoQuitMessage;
  if (IsWindow(hWnd)) return kQuitWindowLeft;
  if (HasTrayIcon(hWnd)) return kQuitIconLeft;
  if (EngineHasTask(nTask)) return kQuitEngineLeft;
  return static_cast<int>(msg.wParam);
}

TEST(DLDlgTrayChild, DISABLED_Run) {
  const char* role = getenv("NORR_DLDLG_ROLE");
  ASSERT_TRUE(role) << "runs only as a child of the quit test";
  if (!LoadConfig(Config())) std::exit(kQuitNoWindow);
  std::exit(RunQuitRole());
}

// ---- Parent tests ------------------------------------------------------------------------

class DLDlgTrayTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("NORR_DLDLG_ROLE")) {
      ASSERT_TRUE(LoadConfig(Config()));
    }
  }

  void SetUp() override {
    SlowDownloads();
    g_trayCalls.clear();
    SetTrayNotifier(&RecordTrayCall);
    m_dir = MakeSaveDir(L"tray");
  }

  void TearDown() override {
    SetServerDefaults(L"");
    SetTrayNotifier(nullptr);
    if (m_dlg.IsWindow()) {
      m_dlg.RemoveTrayIcon();
      m_dlg.PauseDownload();
      m_dlg.DestroyWindow();
    }
  }

  // The download outlasts each test: these are about closing, not about its end.
  static void SlowDownloads() { SetServerDefaults(L"rate=200000"); }

  void Open(const char* pszQuitFlag) {
    SlowDownloads();  // again: a new configuration resets the server
    WriteStateFile(StateWithDir(m_dir, pszQuitFlag));
    ASSERT_TRUE(OpenWindow(&m_dlg, 100));
    Command(m_dlg, kIdStart);
    m_nTask = m_dlg.m_nGameTaskId;
  }

  CDLDlg m_dlg;
  std::wstring m_dir;
  int m_nTask = -1;
};

TEST_F(DLDlgTrayTest, RememberedQuitEndsTheProgramWithNothingLeft) {
  WriteStateFile(StateWithDir(m_dir, "1"));
  norr_test::CChildRole child("NORR_DLDLG_ROLE", "quit", L"DLDlgTrayChild.DISABLED_Run");
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(0u, child.WaitExit(60000));
}

TEST_F(DLDlgTrayTest, RememberedBackgroundHidesWithTheIconAndItsTip) {
  Open("1");
  SendMessageW(m_dlg, WM_CLOSE, 0, 0);  // as the close button does
  EXPECT_FALSE(IsWindowVisible(m_dlg));
  EXPECT_TRUE(HasTrayIcon(m_dlg));
  ASSERT_EQ(1u, g_trayCalls.size());
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), g_trayCalls[0].dwMessage);
  EXPECT_EQ(static_cast<HWND>(m_dlg), g_trayCalls[0].hWnd);
  EXPECT_EQ(32513u, g_trayCalls[0].uID);
  EXPECT_EQ(2025u, g_trayCalls[0].uCallbackMessage);
  EXPECT_EQ(L"Norr游戏下载器-测试游戏专版", g_trayCalls[0].tip);
  EXPECT_TRUE(EngineHasTask(m_nTask)) << "the download goes on";

  // A left click on the icon brings the window back; the icon stays until the program ends.
  SendMessageW(m_dlg, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(m_dlg));
  EXPECT_FALSE(IsIconic(m_dlg));
  EXPECT_TRUE(HasTrayIcon(m_dlg));
  // Other notifications and other icons do nothing.
  ShowWindow(m_dlg, SW_HIDE);
  SendMessageW(m_dlg, kTrayCallbackMessage, kTrayIconId, WM_MOUSEMOVE);
  SendMessageW(m_dlg, kTrayCallbackMessage, kTrayIconId + 1, WM_LBUTTONUP);
  EXPECT_FALSE(IsWindowVisible(m_dlg));
}

// A restarted Explorer starts with an empty notification area and says so to every window.
TEST_F(DLDlgTrayTest, IconComesBackWhenTheShellRestarts) {
  const struct {
    const char* what;
    bool bToTray;
    bool bBroughtBack;
    bool bIconAfter;
  } cases[] = {
      {"in the tray", true, false, true},
      {"brought back from the tray", true, true, true},
      {"never in the tray", false, false, false},
  };
  const UINT nTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_NE(0u, nTaskbarCreated);
  for (const auto& c : cases) {
    WriteStateFile(StateWithDir(m_dir, "1"));
    CDLDlg dlg;
    ASSERT_TRUE(OpenWindow(&dlg, 100)) << c.what;
    if (c.bToTray) Command(dlg, kIdClose);
    if (c.bBroughtBack) Command(dlg, kCmdBringToFront);
    ASSERT_EQ(c.bToTray, HasTrayIcon(dlg)) << c.what;
    // The shell's restart: its icons are gone, then the broadcast comes.
    NOTIFYICONDATAW data = MakeTrayIconData(dlg, nullptr, L"");
    Shell_NotifyIconW(NIM_DELETE, &data);
    g_trayCalls.clear();
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, nTaskbarCreated, 0, 0));
    ASSERT_TRUE(dl_test::PumpPostedSoFar());
    EXPECT_EQ(c.bIconAfter, HasTrayIcon(dlg)) << c.what;
    if (c.bIconAfter) {
      ASSERT_EQ(1u, g_trayCalls.size()) << c.what;
      EXPECT_EQ(static_cast<DWORD>(NIM_ADD), g_trayCalls[0].dwMessage) << c.what;
      EXPECT_EQ(L"Norr游戏下载器-测试游戏专版", g_trayCalls[0].tip) << c.what;
    } else {
      EXPECT_TRUE(g_trayCalls.empty()) << c.what;
    }
    EXPECT_EQ(c.bToTray && !c.bBroughtBack, !IsWindowVisible(dlg)) << c.what << ": shown as it was";
    dlg.RemoveTrayIcon();
  }
}

TEST_F(DLDlgTrayTest, LongGameNameIsCutToTheTipField) {
  const std::wstring longName(200, L'长');
  ASSERT_TRUE(LoadConfig(Config(longName)));
  Open("1");
  Command(m_dlg, kIdClose);
  ASSERT_EQ(1u, g_trayCalls.size());
  EXPECT_EQ(127u, g_trayCalls[0].tip.size());
  EXPECT_EQ(0u, g_trayCalls[0].tip.find(L"Norr游戏下载器-长长"));
  ASSERT_TRUE(LoadConfig(Config()));
}

TEST_F(DLDlgTrayTest, QuitPromptClosedLeavesEverythingAsItWas) {
  Open(nullptr);
  {
    CPromptAnswerer answerer(m_dlg, L"quit_prompt", 100);  // its close button
    Command(m_dlg, kIdClose);
    ASSERT_TRUE(answerer.Answered());
    EXPECT_TRUE(answerer.Seen().bClicked);
  }
  EXPECT_TRUE(IsWindowVisible(m_dlg));
  EXPECT_FALSE(HasTrayIcon(m_dlg));
  EXPECT_TRUE(g_trayCalls.empty());
  std::wstring flag;
  EXPECT_FALSE(LoadQuitFlag(&flag)) << "nothing is stored";
  EXPECT_TRUE(EngineHasTask(m_nTask));
  EXPECT_EQ(kActionPause, VisibleActionButton(m_dlg));

  // Its stay button sends the window to the background.
  ASSERT_TRUE(norr_test::RestPointerOn(m_dlg));
  {
    CPromptAnswerer answerer(m_dlg, L"", 102);
    Command(m_dlg, kIdClose);
    ASSERT_TRUE(answerer.Answered());
    EXPECT_TRUE(answerer.Seen().bClicked);
  }
  EXPECT_FALSE(IsWindowVisible(m_dlg));
  EXPECT_TRUE(HasTrayIcon(m_dlg));
  EXPECT_FALSE(LoadQuitFlag(&flag)) << "still nothing stored without the box ticked";
}

TEST_F(DLDlgTrayTest, TrayMenuOffersTwoItemsAndItsCloseQuits) {
  Open("1");
  Command(m_dlg, kIdClose);
  const HWND hWnd = m_dlg;
  SetCursorPos(700, 600);
  std::vector<std::wstring> items;
  std::vector<UINT> ids;
  bool bMenuSeen = false;
  ::RunSoon([&] {
    HWND hMenuWnd = FindWindowW(L"#32768", nullptr);
    if (hMenuWnd == nullptr) return;
    bMenuSeen = true;
    HMENU hMenu = reinterpret_cast<HMENU>(SendMessageW(hMenuWnd, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(hMenu); ++i) {
      wchar_t text[64] = {};
      GetMenuStringW(hMenu, i, text, 64, MF_BYPOSITION);
      items.push_back(text);
      ids.push_back(GetMenuItemID(hMenu, i));
    }
    SaveWindowScreenshot(hMenuWnd, ScreenshotPath(L"tray_menu.png"));
    // Two items of equal height: the lower one's middle.
    RECT rcMenu = {};
    GetClientRect(hMenuWnd, &rcMenu);
    const POINT pt = {rcMenu.right / 2, rcMenu.bottom * 3 / 4};
    ClickClientPoint(hMenuWnd, pt.x, pt.y);
  }, 500);
  SendMessageW(hWnd, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP);
  ASSERT_TRUE(bMenuSeen);
  EXPECT_EQ((std::vector<std::wstring>{L"打开下载器", L"关闭"}), items);
  EXPECT_EQ((std::vector<UINT>{kCmdBringToFront, kCmdQuit}), ids);

  // "关闭" quits: engine stopped, icon removed, window destroyed.
  EXPECT_TRUE(dl_test::PumpUntil([&] { return !IsWindow(hWnd); }));
  EXPECT_FALSE(EngineHasTask(m_nTask));
  ASSERT_FALSE(g_trayCalls.empty());
  EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), g_trayCalls.back().dwMessage);
  EXPECT_EQ(L"Norr游戏下载器", g_trayCalls.back().tip);
  EXPECT_FALSE(HasTrayIcon(hWnd));
}

TEST_F(DLDlgTrayTest, FrontOnlyWhenNoFullScreenProgramHoldsTheScreen) {
  Open(nullptr);
  m_dlg.PauseDownload();
  {
    norr_test::CScreenStandIn game;
    ASSERT_TRUE(game.Start(L"fullscreen")) << game.Failure();
    const HWND hGame = FindWindowW(L"NorrScreenStandIn", L"full screen");
    ASSERT_NE(nullptr, hGame);
    Command(m_dlg, kCmdBringToFront);
    EXPECT_TRUE(IsWindowVisible(m_dlg));
    EXPECT_TRUE(norr_test::IsAbove(hGame, m_dlg));
    EXPECT_EQ(hGame, GetForegroundWindow());

    for (bool bInstall : {true, false}) {
      CPromptAnswerer answerer(m_dlg, L"", 100, hGame);
      if (bInstall) m_dlg.AskInstallNow(); else m_dlg.ShowDownloadFailedPrompt();
      ASSERT_TRUE(answerer.Answered());
      EXPECT_TRUE(answerer.Seen().bBelow) << bInstall;
      EXPECT_FALSE(answerer.Seen().bForeground) << bInstall;
    }
  }

  // Another program's ordinary window over the minimised downloader.
  norr_test::CScreenStandIn other;
  ASSERT_TRUE(other.Start(L"maximized"));
  const HWND hOther = FindWindowW(L"NorrScreenStandIn", L"maximized");
  Command(m_dlg, kIdMinimize);
  EXPECT_TRUE(IsIconic(m_dlg));
  Command(m_dlg, kCmdBringToFront);
  EXPECT_FALSE(IsIconic(m_dlg));
  EXPECT_TRUE(norr_test::IsAbove(m_dlg, hOther));
  EXPECT_EQ(0, GetWindowLongPtrW(m_dlg, GWL_EXSTYLE) & WS_EX_TOPMOST) << "not left topmost";
  for (bool bInstall : {true, false}) {
    CPromptAnswerer answerer(m_dlg, L"", 100, hOther);
    if (bInstall) m_dlg.AskInstallNow(); else m_dlg.ShowDownloadFailedPrompt();
    ASSERT_TRUE(answerer.Answered());
    EXPECT_FALSE(answerer.Seen().bBelow) << bInstall;
    EXPECT_TRUE(norr_test::IsAbove(m_dlg, hOther)) << bInstall;
  }
}

}  // namespace
