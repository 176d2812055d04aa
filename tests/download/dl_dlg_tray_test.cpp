// Closing the real window under Wine: the remembered answers, the quit prompt, the tray icon
// and its menu, quitting (in a child process, for its exit code), and bringing the window and
// its prompts forward only when no full-screen program holds the screen.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "child_role.h"
#include "config/downloader_config.h"
#include "dl_dlg_fixture.h"
#include "download/full_screen.h"
#include "download/speed_limit.h"
#include "download/tray_icon.h"
#include "engine/download_manager.h"
#include "framework/command_ids.h"
#include "gui_driver.h"
#include "screenshot.h"
#include "state/settings.h"
#include "state/state_file.h"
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

WindowConfig Config(const std::wstring& gameName = kGameName) {
  WindowConfig wc;
  wc.nSize = 20 * 1048576;
  wc.gameName = gameName;
  return wc;
}

// ---- Menus as a user meets them ----------------------------------------------------------

// Right button down and up at the window's client point, through the input queue.
void RightClickClientPoint(HWND hWnd, int x, int y) {
  POINT pt = {x, y};
  ClientToScreen(hWnd, &pt);
  SetCursorPos(pt.x, pt.y);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

struct MenuItemSeen {
  std::wstring text;
  bool bChecked;
  UINT nId;
};

// What the owner of a menu is told while a test opens one (messages sent to this thread's
// windows): its menu loop beginning and ending, and a WM_CANCELMODE while the loop runs.
class CMenuLoopWatch {
 public:
  CMenuLoopWatch() {
    s_pWatch = this;
    m_hHook = SetWindowsHookExW(WH_CALLWNDPROC, &CMenuLoopWatch::Hook, nullptr, GetCurrentThreadId());
  }
  ~CMenuLoopWatch() {
    if (m_hHook) UnhookWindowsHookEx(m_hHook);
    s_pWatch = nullptr;
  }
  CMenuLoopWatch(const CMenuLoopWatch&) = delete;
  CMenuLoopWatch& operator=(const CMenuLoopWatch&) = delete;

  bool Watching() const { return m_hHook != nullptr; }
  void Reset() { m_nEntered = m_nExited = 0, m_bCancelled = false, m_hOwner = nullptr; }
  bool LoopEnded() const { return m_nExited > 0; }
  bool CancelledInLoop() const { return m_bCancelled; }
  HWND Owner() const { return m_hOwner; }

 private:
  static LRESULT CALLBACK Hook(int nCode, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* pMsg = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (nCode == HC_ACTION && s_pWatch != nullptr) s_pWatch->Seen(*pMsg);
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
  }
  void Seen(const CWPSTRUCT& msg) {
    if (msg.message == WM_ENTERMENULOOP) ++m_nEntered, m_hOwner = msg.hwnd;
    if (msg.message == WM_EXITMENULOOP) ++m_nExited;
    if (msg.message == WM_CANCELMODE && m_nEntered > m_nExited && msg.hwnd == m_hOwner) m_bCancelled = true;
  }

  static CMenuLoopWatch* s_pWatch;
  HHOOK m_hHook = nullptr;
  int m_nEntered = 0;
  int m_nExited = 0;
  bool m_bCancelled = false;
  HWND m_hOwner = nullptr;
};
CMenuLoopWatch* CMenuLoopWatch::s_pWatch = nullptr;

// A popup menu on screen that holds an item with this text; its window and the item's place.
bool FindMenuWith(const std::wstring& text, HWND* phMenuWnd, HMENU* phMenu, int* pnItem) {
  for (HWND hWnd = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); hWnd != nullptr;
       hWnd = FindWindowExW(nullptr, hWnd, L"#32768", nullptr)) {
    if (!IsWindowVisible(hWnd)) continue;
    HMENU hMenu = reinterpret_cast<HMENU>(SendMessageW(hWnd, MN_GETHMENU, 0, 0));
    for (int i = 0; hMenu != nullptr && i < GetMenuItemCount(hMenu); ++i) {
      wchar_t item[64] = {};
      GetMenuStringW(hMenu, i, item, 64, MF_BYPOSITION);
      if (text != item) continue;
      *phMenuWnd = hWnd;
      *phMenu = hMenu;
      *pnItem = i;
      return true;
    }
  }
  return false;
}

bool NoMenuOnScreen() {
  for (HWND hWnd = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); hWnd != nullptr;
       hWnd = FindWindowExW(nullptr, hWnd, L"#32768", nullptr))
    if (IsWindowVisible(hWnd)) return false;
  return true;
}

// Opens a menu with `open` and clicks through it: each text of the path in turn (a submenu's
// item opens it). Each menu met is saved as a screenshot named `shot` and its depth; the items
// of the last one are returned as they were shown. False when the path was not found.
// Under Wine the X server tells of a window's hiding later than Windows would: its focus-out,
// handled once the menu of the window just sent to the tray is open, takes the foreground from
// the menu's owner and cancels the menu before anyone could use it. Only then is it opened
// again, once: one hiding, one focus-out.
bool PickFromMenu(const std::function<void()>& open, const std::vector<std::wstring>& path,
                  const std::wstring& shot, std::vector<MenuItemSeen>* pLastItems) {
  CMenuLoopWatch watch;
  if (!watch.Watching()) return false;
  size_t nLevel = 0;
  bool bDone = false;
  UINT_PTR nRun = 0;
  std::function<void()> step = [&] {
    HWND hMenuWnd = nullptr;
    HMENU hMenu = nullptr;
    int nItem = -1;
    if (FindMenuWith(path[nLevel], &hMenuWnd, &hMenu, &nItem)) {
      SaveWindowScreenshot(hMenuWnd, ScreenshotPath(shot + L"_" + std::to_wstring(nLevel) + L".png"));
      if (nLevel + 1 == path.size()) {
        pLastItems->clear();
        for (int i = 0; i < GetMenuItemCount(hMenu); ++i) {
          wchar_t item[64] = {};
          GetMenuStringW(hMenu, i, item, 64, MF_BYPOSITION);
          pLastItems->push_back({item, (GetMenuState(hMenu, i, MF_BYPOSITION) & MF_CHECKED) != 0,
                                 GetMenuItemID(hMenu, i)});
        }
      }
      RECT rc = {};
      GetMenuItemRect(nullptr, hMenu, nItem, &rc);
      POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
      ScreenToClient(hMenuWnd, &pt);
      ClickClientPoint(hMenuWnd, pt.x, pt.y);
      if (++nLevel == path.size()) {
        bDone = true;
        return;
      }
    }
    nRun = RunSoon(step, 50);
  };
  bool bPicked = false;
  for (int nAttempt = 0; nAttempt < 2 && !bPicked; ++nAttempt) {
    watch.Reset();
    nLevel = 0;
    nRun = RunSoon(step, 50);
    open();
    // The menu's loop ending before the path was taken is the other way out.
    bPicked = dl_test::PumpUntil([&] { return bDone || watch.LoopEnded(); }) && bDone;
    if (bPicked) break;
    CancelRun(nRun);
    const bool bFocusOut = watch.LoopEnded() && watch.CancelledInLoop() && nLevel == 0 &&
                           GetForegroundWindow() != watch.Owner();
    std::printf("the menu closed before it was used (%s)\n",
                bFocusOut ? "cancelled, the foreground taken from its owner: opened again" : "not by a focus-out");
    if (!bFocusOut) break;
  }
  // A menu left open when the path was not found goes away.
  if (!bPicked) PostMessageW(nullptr, WM_CANCELMODE, 0, 0);
  // The click is taken once the menu has gone; the command it sent comes after that.
  return bPicked && dl_test::PumpUntil(NoMenuOnScreen) && dl_test::PumpPostedSoFar();
}

uint64_t TaskSpeed(int nTaskId) {
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(nTaskId, &record);
  return uint64_t{GetTaskServerSpeed(record)} + GetTaskPeerSpeed(record);
}

uint64_t TaskDone(int nTaskId) {
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(nTaskId, &record);
  return GetTaskDownloadedSize(record);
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

// ---- Child role: the window and a full-screen game on a scaled display -------------------

enum ScaledChildExit {
  kScaledWrongDpi = 40,
  kScaledNoWindow = 41,
  kScaledWrongSize = 42,
  kScaledNoPrompt = 43,
  kScaledNoGame = 44,
  kScaledGameMissed = 45,
  kScaledJumpedOver = 46,
};

// The prefix's display scale (LogPixels) is read when a program starts: the child meets it.
int RunScaledRole(int nExpectedDpi, const std::wstring& shot) {
  HDC hScreen = GetDC(nullptr);
  const int nDpi = GetDeviceCaps(hScreen, LOGPIXELSX);
  ReleaseDC(nullptr, hScreen);
  if (nDpi != nExpectedDpi) return kScaledWrongDpi;
  CDLDlg dlg;
  if (!OpenWindow(&dlg, 100)) return kScaledNoWindow;
  RECT rc = {};
  GetWindowRect(dlg, &rc);
  if (rc.right - rc.left != 679 || rc.bottom - rc.top != 439) return kScaledWrongSize;
  dl_test::PumpUntilDrawn(dlg);
  SaveScreenshot(dlg, L"dldlg_" + shot);
  {
    CPromptAnswerer answerer(dlg, L"install_prompt_" + shot, 100);
    dlg.AskInstallNow();
    if (!answerer.Answered()) return kScaledNoPrompt;
  }
  norr_test::CScreenStandIn game;
  if (!game.Start(L"fullscreen")) return kScaledNoGame;
  const HWND hGame = FindWindowW(L"NorrScreenStandIn", L"full screen");
  if (hGame == nullptr) return kScaledNoGame;
  if (!IsFullScreenForeground()) return kScaledGameMissed;
  Command(dlg, kCmdBringToFront);
  if (!norr_test::IsAbove(hGame, dlg) || GetForegroundWindow() != hGame) return kScaledJumpedOver;
  return 0;
}

TEST(DLDlgTrayChild, DISABLED_Scaled) {
  const char* pszDpi = getenv("NORR_DLDLG_DPI");
  ASSERT_TRUE(getenv("NORR_DLDLG_ROLE") && pszDpi) << "runs only as a child of the scaled display's test";
  if (!LoadConfig(Config())) std::exit(kScaledNoWindow);
  const int nDpi = atoi(pszDpi);
  std::exit(RunScaledRole(nDpi, L"scale_" + std::to_wstring(nDpi * 100 / 96)));
}

// The display scale of the prefix, as it was before, put back when the test is done with it.
class CScopedLogPixels {
 public:
  explicit CScopedLogPixels(DWORD nDpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                    nullptr, &m_hKey, nullptr);
    DWORD nSize = sizeof(m_nOld);
    m_bHad = RegQueryValueExW(m_hKey, L"LogPixels", nullptr, nullptr,
                              reinterpret_cast<BYTE*>(&m_nOld), &nSize) == ERROR_SUCCESS;
    RegSetValueExW(m_hKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&nDpi), sizeof(nDpi));
  }
  ~CScopedLogPixels() {
    if (m_bHad)
      RegSetValueExW(m_hKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_nOld), sizeof(m_nOld));
    else
      RegDeleteValueW(m_hKey, L"LogPixels");
    RegCloseKey(m_hKey);
  }

 private:
  HKEY m_hKey = nullptr;
  DWORD m_nOld = 0;
  bool m_bHad = false;
};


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

  void Open(const wchar_t* pszQuitFlag) {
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
  WriteStateFile(StateWithDir(m_dir, L"1"));
  norr_test::CChildRole child("NORR_DLDLG_ROLE", "quit", L"DLDlgTrayChild.DISABLED_Run");
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(0u, child.WaitExit(60000));
}

TEST_F(DLDlgTrayTest, RememberedBackgroundHidesWithTheIconAndItsTip) {
  Open(L"1");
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
    WriteStateFile(StateWithDir(m_dir, L"1"));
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
  Open(L"1");
  Command(m_dlg, kIdClose);
  ASSERT_EQ(1u, g_trayCalls.size());
  EXPECT_EQ(127u, g_trayCalls[0].tip.size());
  EXPECT_EQ(0u, g_trayCalls[0].tip.find(L"Norr游戏下载器-长长"));
  ASSERT_TRUE(LoadConfig(Config()));
}

// The limit binds the whole download through the engine: the server gives whatever is asked,
// so only our limiter holds the rate. Chosen from the window's menu before the start and from
// the tray's while the download runs; the state file keeps it for the next start.
TEST_F(DLDlgTrayTest, SpeedLimitFromTheMenusBindsTheDownloadAndOutlivesARestart) {
  WindowConfig wc = Config();
  wc.nSize = 48 * 1048576;
  ASSERT_TRUE(LoadConfig(wc));
  SetServerDefaults(L"");
  WriteStateFile(StateWithDir(m_dir, L"1"));
  ASSERT_TRUE(OpenWindow(&m_dlg, 100));
  const HWND hWnd = m_dlg;
  const std::vector<std::wstring> kChoices = {L"不限速", L"4 MB/s", L"2 MB/s", L"1 MB/s", L"512 KB/s"};
  auto texts = [](const std::vector<MenuItemSeen>& items) {
    std::vector<std::wstring> out;
    for (const MenuItemSeen& item : items) out.push_back(item.text + (item.bChecked ? L" *" : L""));
    return out;
  };

  // The window's own menu, before anything is downloaded.
  std::vector<MenuItemSeen> items;
  ASSERT_TRUE(PickFromMenu([&] { RightClickClientPoint(hWnd, 600, 320); }, {L"512 KB/s"},
                           L"window_menu_speed_limit", &items));
  EXPECT_EQ((std::vector<std::wstring>{L"不限速 *", L"4 MB/s", L"2 MB/s", L"1 MB/s", L"512 KB/s"}),
            texts(items));
  EXPECT_EQ(L"524288", ReadStateValue(L"SpeedLimit"));
  EXPECT_TRUE(m_dlg.m_txtSpeedLimit.IsVisible());
  EXPECT_EQ(L"限速512KB/s", m_dlg.m_txtSpeedLimit.GetText());
  Command(m_dlg, kIdStart);
  const int nTask = m_dlg.m_nGameTaskId;
  ASSERT_TRUE(dl_test::PumpUntil([&] { return TaskDone(nTask) > 0; }));

  // To the tray, and 1 MB/s from its menu while the download runs.
  Command(m_dlg, kIdClose);
  ASSERT_TRUE(HasTrayIcon(hWnd));
  SetCursorPos(700, 600);
  ASSERT_TRUE(PickFromMenu([&] { SendMessageW(hWnd, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP); },
                           {L"下载限速", L"1 MB/s"}, L"tray_menu_speed_limit", &items));
  EXPECT_EQ((std::vector<std::wstring>{L"不限速", L"4 MB/s", L"2 MB/s", L"1 MB/s", L"512 KB/s *"}),
            texts(items));
  EXPECT_EQ(L"1048576", ReadStateValue(L"SpeedLimit"));
  EXPECT_EQ(L"限速1MB/s", m_dlg.m_txtSpeedLimit.GetText());

  // Once the engine reports the new rate, 20 s of the download.
  const uint64_t kLimit = 1048576;
  ASSERT_TRUE(dl_test::PumpUntil([&] {
    const uint64_t nSpeed = TaskSpeed(nTask);
    return nSpeed > kLimit * 9 / 10 && nSpeed < kLimit * 11 / 10;
  })) << TaskSpeed(nTask);
  const uint64_t nDone0 = TaskDone(nTask);
  const DWORD dwStart = GetTickCount();
  dl_test::PumpUntil([&] { return GetTickCount() - dwStart >= 20000; }, 30000);
  const uint64_t nDone1 = TaskDone(nTask);
  const DWORD dwElapsed = GetTickCount() - dwStart;
  ASSERT_LT(nDone1, wc.nSize) << "the download must outlast the measurement";
  const double dRate = static_cast<double>(nDone1 - nDone0) * 1000.0 / dwElapsed;
  EXPECT_NEAR(static_cast<double>(kLimit), dRate, kLimit * 0.05) << "over " << dwElapsed << " ms";

  // The next start of the program finds the limit in force and shows it.
  Command(m_dlg, kCmdBringToFront);
  ASSERT_TRUE(PumpUntilDrawn(hWnd));
  SaveScreenshot(hWnd, L"speed_limit_note");
  m_dlg.PauseDownload();
  m_dlg.RemoveTrayIcon();
  m_dlg.DestroyWindow();
  // As a new process's engine starts: without a limit, until the window sets the stored one.
  GetDownloadManager().SetRateLimit(0);
  {
    CDLDlg again;
    ASSERT_TRUE(OpenWindow(&again, 100));
    EXPECT_EQ(kActionContinue, VisibleActionButton(again)) << "the partial download is there";
    EXPECT_TRUE(again.m_txtSpeedLimit.IsVisible());
    EXPECT_EQ(L"限速1MB/s", again.m_txtSpeedLimit.GetText());
    // Unlimited, 2 MiB from this server take a few milliseconds; a load can only slow them.
    Command(again, kIdContinue);
    const int nTaskAgain = again.m_nGameTaskId;
    ASSERT_TRUE(dl_test::PumpUntil([&] { return TaskDone(nTaskAgain) > 0; }));
    const uint64_t nFrom = TaskDone(nTaskAgain);
    const DWORD dwFrom = GetTickCount();
    ASSERT_TRUE(dl_test::PumpUntil([&] { return TaskDone(nTaskAgain) >= nFrom + 2 * kLimit; }));
    const DWORD dwTook = GetTickCount() - dwFrom;
    EXPECT_GT(dwTook, 2000u * 100 / 125) << "2 MiB at most 1.25 MiB/s";
    again.PauseDownload();
    const HWND hAgain = again;
    ASSERT_TRUE(PickFromMenu([&] { RightClickClientPoint(hAgain, 600, 320); }, {L"不限速"},
                             L"window_menu_speed_limit_again", &items));
    EXPECT_EQ((std::vector<std::wstring>{L"不限速", L"4 MB/s", L"2 MB/s", L"1 MB/s *", L"512 KB/s"}),
              texts(items));
    EXPECT_EQ(L"0", ReadStateValue(L"SpeedLimit"));
    EXPECT_FALSE(again.m_txtSpeedLimit.IsVisible());
  }
  for (const wchar_t* pszFile : {L"setup.exe", L"setup.exe.P2P", L"setup.exe.P2P.map"})
    DeleteFileW((m_dir + pszFile).c_str());
  ASSERT_TRUE(LoadConfig(Config()));
}

// Two tasks of the window's engine at once: the game hall's installer from Start, and the
// game's task beside it as the window creates it on a resume. The limit the user chose holds
// for the two together, and each gets its share. Measured over 12 MiB of both once each has
// bytes; the server gives whatever is asked.
TEST_F(DLDlgTrayTest, SpeedLimitHoldsForTheGameAndTheGameHallTogether) {
  const uint64_t kLimit = 1048576;
  const uint64_t kWindow = 12 * kLimit;
  WindowConfig wc = Config();
  wc.nSize = 48 * 1048576;
  wc.harbelLink = norr_test::ServerUrl(L"/_gen/25165824/HarbelSetup.exe");
  ASSERT_TRUE(LoadConfig(wc));
  SetServerDefaults(L"");
  WriteStateFile(StateWithDir(m_dir, L"1"));
  ASSERT_TRUE(OpenWindow(&m_dlg, 100));
  ASSERT_EQ(1, m_dlg.m_pHallCheck->GetCheck());
  Command(m_dlg, kIdSpeedLimitFirst + 3);  // "1 MB/s", as either menu sends it
  ASSERT_EQ(L"限速1MB/s", m_dlg.m_txtSpeedLimit.GetText());
  Command(m_dlg, kIdStart);
  const int nHall = m_dlg.m_nHarbelTaskId;
  ASSERT_GT(nHall, 0);
  CDownloadManager& engine = GetDownloadManager();
  const int nGame = engine.CreateTask(nullptr, GetDownloaderConfig().GetEngineLink().c_str(),
                                      m_dlg.GetTargetPath().c_str());
  ASSERT_GT(nGame, 0);
  ASSERT_EQ(1, engine.StartTask(nGame));
  ASSERT_TRUE(dl_test::PumpUntil([&] { return TaskDone(nGame) >= 262144 && TaskDone(nHall) >= 262144; }))
      << TaskDone(nGame) << " / " << TaskDone(nHall);
  const uint64_t nGame0 = TaskDone(nGame), nHall0 = TaskDone(nHall);
  const DWORD dwStart = GetTickCount();
  ASSERT_TRUE(dl_test::PumpUntil([&] { return TaskDone(nGame) + TaskDone(nHall) >= nGame0 + nHall0 + kWindow; }))
      << TaskDone(nGame) + TaskDone(nHall) - nGame0 - nHall0 << " bytes in a minute";
  const DWORD dwElapsed = GetTickCount() - dwStart;
  const uint64_t nGameGot = TaskDone(nGame) - nGame0, nHallGot = TaskDone(nHall) - nHall0;
  ASSERT_LT(TaskDone(nHall), 25165824u) << "the game hall's installer must outlast the measurement";
  const double dRate = static_cast<double>(nGameGot + nHallGot) * 1000.0 / dwElapsed;
  EXPECT_NEAR(static_cast<double>(kLimit), dRate, kLimit * 0.05)
      << nGameGot << " + " << nHallGot << " bytes in " << dwElapsed << " ms";
  EXPECT_GT(nGameGot, kWindow / 4) << nGameGot << " / " << nHallGot;
  EXPECT_GT(nHallGot, kWindow / 4) << nGameGot << " / " << nHallGot;
  PumpUntilDrawn(m_dlg);
  SaveScreenshot(m_dlg, L"speed_limit_game_and_hall");

  engine.StopTask(nGame);
  m_dlg.PauseDownload();
  Command(m_dlg, kIdSpeedLimitFirst);  // "不限速": the engine of this process is unlimited again
  const std::wstring hall = m_dlg.GetHarbelInstallerPath();
  m_dlg.DestroyWindow();
  for (const std::wstring& file : {m_dir + L"setup.exe", hall})
    for (const wchar_t* pszSuffix : {L"", L".P2P", L".P2P.map"}) DeleteFileW((file + pszSuffix).c_str());
  ASSERT_TRUE(LoadConfig(Config()));
}

// At 100 %, 150 % and 200 % the window keeps its size in the coordinates it is given, and a
// full-screen game keeps the screen.
TEST_F(DLDlgTrayTest, FullScreenGameKeepsTheScreenAtEveryDisplayScale) {
  for (DWORD nDpi : {96u, 144u, 192u}) {
    WriteStateFile(StateWithDir(m_dir, L"1"));
    CScopedLogPixels scale(nDpi);
    SetEnvironmentVariableA("NORR_DLDLG_DPI", std::to_string(nDpi).c_str());
    norr_test::CChildRole child("NORR_DLDLG_ROLE", "scaled", L"DLDlgTrayChild.DISABLED_Scaled");
    SetEnvironmentVariableA("NORR_DLDLG_DPI", nullptr);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(0u, child.WaitExit(60000)) << nDpi << " DPI; see ScaledChildExit";
  }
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

TEST_F(DLDlgTrayTest, TrayMenuOffersItsItemsAndItsCloseQuits) {
  Open(L"1");
  Command(m_dlg, kIdClose);
  const HWND hWnd = m_dlg;
  SetCursorPos(700, 600);
  std::vector<MenuItemSeen> items;
  ASSERT_TRUE(PickFromMenu([&] { SendMessageW(hWnd, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP); },
                           {L"关闭"}, L"tray_menu", &items));
  std::vector<std::wstring> texts;
  std::vector<UINT> ids;
  for (const MenuItemSeen& item : items) texts.push_back(item.text), ids.push_back(item.nId);
  EXPECT_EQ((std::vector<std::wstring>{L"打开下载器", L"下载限速", L"关闭"}), texts);
  EXPECT_EQ((std::vector<UINT>{kCmdBringToFront, static_cast<UINT>(-1), kCmdQuit}), ids);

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
