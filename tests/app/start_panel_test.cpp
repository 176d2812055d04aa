// The start panel in this process against the loopback configuration service: every result
// code reaches its next screen, the bar and its finish, the outdated question, retry with the
// desktop shortcut, a stalled server, the hit test; screenshots of the panel and its prompts.
// The test program carries the identity {7D2E3F40-...}_77_panel_test; the process-wide
// configuration record is pointed at the server before anything reads it (see wmain).
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/config_worker.h"
#include "app/open_download_window.h"
#include "app/download_background.h"
#include "app/init_prompts.h"
#include "app/main_dlg.h"
#include "config/downloader_config.h"
#include "dialogs/initial_failed_dlg.h"
#include "framework/com_ptr.h"
#include "framework/command_ids.h"
#include "gtest_outcome.h"
#include "gui_driver.h"
#include "private_desktop.h"
#include "screenshot.h"
#include "stats/statistics_events.h"
#include "test_server_client.h"

namespace {

using norr_test::ServerGet;
using norr_test::ServerUrl;

const std::wstring kGuid = L"{7D2E3F40-5A6B-4C7D-8E9F-A0B1C2D3E4F5}";
const std::wstring kConfigPath = L"/Interface/getToolsDataApi/guid/" + kGuid;
const std::wstring kTitle = L"Norr游戏下载器-TestGame专版";
const RECT kPanelRect = {0, 0, 400, 200};

std::wstring g_tempDir;  // the record's temporary folder (see wmain)
std::wstring SkinPath() { return g_tempDir + kGuid + L".png"; }

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct DocumentParts {
  std::wstring newVersion = L"1.2.0.1027";
  std::wstring skinLink;  // none
  std::wstring downloadLink;
  bool withDownloadLink = true;
};

std::wstring Document(const DocumentParts& parts) {
  const std::wstring link =
      parts.downloadLink.empty() ? L"pdown://abc|" + ServerUrl(L"/_gen/4096/setup.exe") : parts.downloadLink;
  return L"[GameConfig]\r\nGameName=TestGame\r\nGameSize=4096\r\n" +
         (parts.withDownloadLink ? L"GameDownloadLink=" + link + L"\r\n" : L"") +
         L"[DownLoader]\r\nNewVersion=" + parts.newVersion + L"\r\n" +
         (parts.skinLink.empty() ? L"" : L"SkinLink=" + parts.skinLink + L"\r\n") +
         L"NewVersionDownloaderLink=http://new.example/NorrDownloader.exe\r\n";
}

enum class Screen { kNone, kDownloadWindow, kOutdatedPrompt, kInitFailedPrompt };

const char* ScreenName(Screen screen) {
  switch (screen) {
    case Screen::kDownloadWindow: return "download window";
    case Screen::kOutdatedPrompt: return "outdated prompt";
    case Screen::kInitFailedPrompt: return "failure prompt";
    default: return "nothing";
  }
}

struct ClassSearch {
  const wchar_t* part;
  HWND found;
};

BOOL CALLBACK MatchClass(HWND hWnd, LPARAM lParam) {
  auto* search = reinterpret_cast<ClassSearch*>(lParam);
  wchar_t name[256] = {};
  GetClassNameW(hWnd, name, 256);
  if (IsWindowVisible(hWnd) && wcsstr(name, search->part)) {
    search->found = hWnd;
    return FALSE;
  }
  return TRUE;
}

// A visible window of this thread whose class name (the framework's, after the C++ class)
// contains the text.
HWND FindThreadWindowOfClass(const wchar_t* pszClassPart) {
  ClassSearch search = {pszClassPart, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &MatchClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Stands for the download window: a plain window under the GUID class with the title, which
// ends the program when it is closed.
class CDownloadWindowDouble : public CWindowImplBase {
 public:
  MSG_MAP_BEGIN()
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_COMMAND_ID(kCmdQuit, OnQuit)
  MSG_MAP_END()

 protected:
  std::wstring GetWndClassName() const override { return kGuid; }

 private:
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    DestroyWindow();
    PostQuitMessage(0);
    return 0;
  }
  LRESULT OnQuit(WORD, WORD, HWND, BOOL& bHandled) { return OnClose(0, 0, 0, bHandled); }
};

std::unique_ptr<CDownloadWindowDouble> g_downloadWindow;
std::vector<std::wstring> g_openedBackgrounds;

HWND DownloadWindow() { return FindWindowW(kGuid.c_str(), nullptr); }

// Ends a screen the way that ends the program: the prompts close; the download window's close
// asks whether to stay in the background, so it is quit as from its tray menu.
void EndScreen(HWND hWnd) {
  if (hWnd == DownloadWindow()) {
    SendMessageW(hWnd, WM_COMMAND, kCmdQuit, 0);
  } else {
    SendMessageW(hWnd, WM_CLOSE, 0, 0);
  }
}
HWND OutdatedPrompt() { return FindThreadWindowOfClass(L"COlderVersionDlg"); }
HWND FailurePrompt() { return FindThreadWindowOfClass(L"CInitialFailedDlg"); }

Screen ScreenShown() {
  if (DownloadWindow()) return Screen::kDownloadWindow;
  if (OutdatedPrompt()) return Screen::kOutdatedPrompt;
  if (FailurePrompt()) return Screen::kInitFailedPrompt;
  return Screen::kNone;
}

std::wstring WindowText(HWND hWnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hWnd, text, 256);
  return text;
}

std::wstring DesktopShortcutPath() {
  wchar_t desktop[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE);
  return std::wstring(desktop) + L"\\start_panel_test.lnk";
}

std::wstring ShortcutTarget(const std::wstring& path) {
  CScopedComInit com;
  CComPtrOwner<IShellLinkW> link;
  CComPtrOwner<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.OutPtr())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.OutPtr())) ||
      FAILED(file->Load(path.c_str(), STGM_READ)))
    return L"";
  wchar_t target[MAX_PATH] = {};
  link->GetPath(target, MAX_PATH, nullptr, 0);
  return target;
}

class StartPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    norr_test::ResetServer();
    m_iniPath = norr_test::WinePathFromEnv("NORR_TEST_INI_DIR") + L"\\" + kGuid + L".ini";
    DeleteFileW(m_iniPath.c_str());
  }
  void TearDown() override {
    CloseNextScreens();
    EXPECT_TRUE(PumpUntil([] { return !IsConfigWorkerRunning(); }));
    norr_test::ResetServer();
    DeleteFileW(m_iniPath.c_str());
  }

  void Serve(const DocumentParts& parts) {
    ASSERT_TRUE(norr_test::WriteFileBytes(m_iniPath, Narrow(Document(parts))));
  }

  // Runs a start panel until it has gone; true when it went.
  bool RunPanel(CMainDlg& panel) {
    if (!panel.Create(nullptr, kPanelRect, L"", WS_POPUP | WS_VISIBLE | WS_SYSMENU)) return false;
    return PumpUntil([&] { return !panel.IsWindow(); }, &m_nQuits);
  }

  // Closes whatever the panel left open (each of them ends the program: one quit each).
  void CloseNextScreens() {
    for (HWND hWnd : {DownloadWindow(), OutdatedPrompt(), FailurePrompt()})
      if (hWnd) EndScreen(hWnd);
    if (CMainDlg* retry = GetRetryPanel())
      if (retry->IsWindow()) SendMessageW(*retry, WM_CLOSE, 0, 0);
    // What closing them posted, quit messages too, is handled before the next test.
    PumpPostedSoFar(&m_nQuits);
  }

  std::wstring m_iniPath;
  int m_nQuits = 0;
};

TEST_F(StartPanelTest, EveryResultCodeReachesItsNextScreen) {
  // A real image on the server for the skin that is used.
  const std::wstring www = norr_test::WinePathFromEnv("NORR_TEST_WWW_DIR");
  ASSERT_TRUE(norr_test::WriteFileBytes(www + L"\\skin.png", norr_test::ReadFileBytes(L"" NORR_SKIN_SAMPLE)));
  struct Case {
    const char* name;
    bool serve;
    DocumentParts parts;
    Screen screen;
    bool bSkinBackground;  // the download window gets the downloaded skin
  } cases[] = {
      // First: the record keeps an installer name it has once derived.
      {"5, but no installer name: not ready", true,
       [] { DocumentParts p; p.downloadLink = L"pdown://abc|"; return p; }(), Screen::kInitFailedPrompt,
       false},
      {"5: ready", true, DocumentParts(), Screen::kDownloadWindow, false},
      {"5: ready, with a skin that decodes", true,
       [] { DocumentParts p; p.skinLink = ServerUrl(L"/skin.png"); return p; }(), Screen::kDownloadWindow,
       true},
      {"5: ready, with a skin that does not decode", true,
       [] { DocumentParts p; p.skinLink = ServerUrl(L"/_gen/100/skin.png"); return p; }(),
       Screen::kDownloadWindow, false},
      {"5: ready, outdated", true,
       [] { DocumentParts p; p.newVersion = L"1.2.0.999"; return p; }(), Screen::kOutdatedPrompt, false},
      {"2: skin not fetched", true,
       [] { DocumentParts p; p.skinLink = ServerUrl(L"/_gen/100/skin.png?status=404"); return p; }(),
       Screen::kDownloadWindow, false},
      {"2: skin not fetched, outdated", true,
       [] {
         DocumentParts p;
         p.skinLink = ServerUrl(L"/_gen/100/skin.png?status=404");
         p.newVersion = L"1.2.0.999";
         return p;
       }(),
       Screen::kOutdatedPrompt, false},
      {"1: a required key missing", true,
       [] { DocumentParts p; p.withDownloadLink = false; return p; }(), Screen::kInitFailedPrompt, false},
      {"0: no document", false, DocumentParts(), Screen::kInitFailedPrompt, false},
  };
  for (const Case& c : cases) {
    DeleteFileW(m_iniPath.c_str());
    DeleteFileW(SkinPath().c_str());  // a fresh skin would be reused instead of fetched
    if (c.serve) Serve(c.parts);
    g_openedBackgrounds.clear();
    CMainDlg panel;
    ASSERT_TRUE(RunPanel(panel)) << c.name;
    EXPECT_TRUE(PumpUntil([&] { return ScreenShown() != Screen::kNone; })) << c.name;
    EXPECT_EQ(ScreenName(c.screen), std::string(ScreenName(ScreenShown()))) << c.name;
    const HWND hShown = c.screen == Screen::kDownloadWindow   ? DownloadWindow()
                        : c.screen == Screen::kOutdatedPrompt ? OutdatedPrompt()
                                                              : FailurePrompt();
    if (c.serve && c.parts.withDownloadLink) {
      EXPECT_EQ(kTitle, WindowText(hShown)) << c.name;
    }
    EXPECT_EQ(0, m_nQuits) << c.name << ": the panel's going must not end the program";
    if (c.screen == Screen::kDownloadWindow) {
      ASSERT_EQ(1u, g_openedBackgrounds.size()) << c.name;
      EXPECT_EQ(c.bSkinBackground ? SkinPath() : L"", g_openedBackgrounds[0]) << c.name;
    }
    if (c.screen == Screen::kOutdatedPrompt)
      SaveWindowScreenshot(hShown, ScreenshotPath(L"start_outdated_prompt.png"));
    if (c.screen == Screen::kInitFailedPrompt && !c.serve)
      SaveWindowScreenshot(hShown, ScreenshotPath(L"start_failure_prompt.png"));
    // Every way out of these screens ends the program.
    m_nQuits = 0;
    EndScreen(hShown);
    EXPECT_TRUE(PumpUntil([&] { return m_nQuits > 0; }, &m_nQuits)) << c.name;
    m_nQuits = 0;
    EXPECT_TRUE(PumpUntil([] { return !IsConfigWorkerRunning(); })) << c.name;
  }
}

// Counts the finish ticks of a panel and the bar position before the first one.
struct FinishWatch {
  int nTicks = 0;
  int nProgressAtFirstTick = -1;
  int nLastRaisedTo = -1;
  int nRaisingTicks = 0;
};

FinishWatch RunAndWatchFinish(CMainDlg& panel) {
  FinishWatch watch;
  panel.Create(nullptr, kPanelRect, L"", WS_POPUP | WS_VISIBLE);
  const DWORD dwStart = GetTickCount();
  while (panel.IsWindow() && GetTickCount() - dwStart < 20000) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_QUIT) continue;
    const bool bFinishTick = msg.message == WM_TIMER && msg.hwnd == panel && msg.wParam == kFinishTimerId;
    if (bFinishTick && ++watch.nTicks == 1) watch.nProgressAtFirstTick = panel.GetProgress();
    const int nBefore = panel.GetProgress();
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (bFinishTick && panel.IsWindow() && panel.GetProgress() == nBefore + 2) ++watch.nRaisingTicks;
  }
  return watch;
}

TEST_F(StartPanelTest, ADocumentWithoutLengthLeavesTheBarAtZeroAndTheFinishTakes49Ticks) {
  Serve(DocumentParts());
  ServerGet(L"/_ctl/defaults?nolength=1");
  CMainDlg panel;
  const FinishWatch watch = RunAndWatchFinish(panel);
  EXPECT_EQ(5, panel.GetResult());
  EXPECT_EQ(0, watch.nProgressAtFirstTick);
  EXPECT_EQ(49, watch.nRaisingTicks);
  EXPECT_EQ(50, watch.nTicks) << "49 ticks to 98, one more shows the next screen";
}

TEST_F(StartPanelTest, TheBarFollowsTheDocumentToTwentyAndTheSkinToForty) {
  struct Case {
    const char* name;
    std::wstring skinLink;
    int nProgress;
  } cases[] = {
      {"document only", L"", 20},
      // Within one read: the first report is the whole skin.
      {"document and skin", ServerUrl(L"/_gen/1000/skin.png"), 40},
  };
  for (const Case& c : cases) {
    DocumentParts parts;
    parts.skinLink = c.skinLink;
    Serve(parts);
    DeleteFileW(SkinPath().c_str());  // a fresh skin would be reused instead of fetched
    CMainDlg panel;
    const FinishWatch watch = RunAndWatchFinish(panel);
    EXPECT_EQ(c.nProgress, watch.nProgressAtFirstTick) << c.name;
    EXPECT_EQ((98 - c.nProgress) / 2 + 1, watch.nTicks) << c.name;
    CloseNextScreens();
    m_nQuits = 0;
  }
}

// A window that records the 2024 messages sent to it.
class ProgressRecorder {
 public:
  ProgressRecorder() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &ProgressRecorder::WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NorrProgressRecorder";
    RegisterClassW(&wc);
    m_hWnd = CreateWindowW(L"NorrProgressRecorder", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ProgressRecorder() { DestroyWindow(m_hWnd); }
  HWND Hwnd() const { return m_hWnd; }
  std::vector<std::pair<WPARAM, LPARAM>> m_messages;

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ProgressRecorder*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (self && uMsg == kMsgInitProgress) {
      self->m_messages.emplace_back(wParam, lParam);
      return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  HWND m_hWnd;  // owned
};

TEST(ConfigCallBack, ReportsOfBothStagesReachTheWindowAsBarPositions) {
  ProgressRecorder recorder;
  CallBack callback(recorder.Hwnd());
  callback.OnConfigProgress(512, 1024, 5, 1);
  callback.OnConfigProgress(1024, 1024, 6, 1);  // the end of a body moves nothing
  callback.OnConfigProgress(300, 400, 5, 2);
  callback.OnConfigProgress(4096, 0, 5, 1);     // no length: back to 0
  callback.OnConfigProgress(10, 100, 5, 0);     // no stage: nothing
  const std::vector<std::pair<WPARAM, LPARAM>> expected = {{10, 5}, {35, 5}, {0, 5}};
  EXPECT_EQ(expected, recorder.m_messages);
}

TEST_F(StartPanelTest, RetryOpensANewPanelThatRequestsAgainAndReplacesTheShortcut) {
  CMainDlg panel;
  ASSERT_TRUE(RunPanel(panel));
  ASSERT_TRUE(PumpUntil([] { return FailurePrompt() != nullptr; }));
  EXPECT_EQ(1, norr_test::RequestCount(kConfigPath));
  // Something else stands where the shortcut goes; the retry replaces it.
  const std::wstring shortcut = DesktopShortcutPath();
  ASSERT_TRUE(norr_test::WriteFileBytes(shortcut, "not a shortcut"));
  ASSERT_EQ(L"", ShortcutTarget(shortcut));

  Serve(DocumentParts());
  const HWND hPrompt = FailurePrompt();
  ClickClientPoint(hPrompt, 222 + 39, 158 + 15);  // 重试
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hPrompt); }, &m_nQuits));
  ASSERT_NE(nullptr, GetRetryPanel());
  EXPECT_TRUE(PumpUntil([] { return DownloadWindow() != nullptr; }, &m_nQuits));
  EXPECT_EQ(0, m_nQuits) << "retry goes on with the program";
  EXPECT_EQ(2, norr_test::RequestCount(kConfigPath));
  EXPECT_EQ(kTitle, WindowText(DownloadWindow()));

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring target = ShortcutTarget(shortcut);
  EXPECT_EQ(0, lstrcmpiW(self, target.c_str())) << Narrow(self) << " / " << Narrow(target);
  DeleteFileW(shortcut.c_str());
}

TEST_F(StartPanelTest, AStalledServerEndsInTheFailurePromptAndThePanelIsDraggedOutsideItsCloseButton) {
  Serve(DocumentParts());
  ServerGet(L"/_ctl/defaults?stall=1");
  CMainDlg panel;
  ASSERT_TRUE(panel.Create(nullptr, kPanelRect, L"", WS_POPUP | WS_VISIBLE));
  ASSERT_TRUE(PumpUntil([] { return norr_test::RequestCount(kConfigPath) > 0; }));
  PumpUntil([&] { return !GetUpdateRect(panel, nullptr, FALSE); });
  SaveWindowScreenshot(panel, ScreenshotPath(L"start_panel_requesting.png"));

  auto hitAt = [&](int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(panel, &pt);
    return SendMessageW(panel, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  };
  EXPECT_EQ(HTCLIENT, hitAt(369 + 9, 16 + 10));
  EXPECT_EQ(HTCAPTION, hitAt(200, 100));
  EXPECT_EQ(HTCAPTION, hitAt(367, 14));
  EXPECT_EQ(HTCAPTION, hitAt(50, 120));

  // The request ends with its receive time-out; then the failure prompt.
  EXPECT_TRUE(PumpUntil([&] { return !panel.IsWindow(); }, &m_nQuits));
  EXPECT_EQ(0, panel.GetResult());
  EXPECT_TRUE(PumpUntil([] { return FailurePrompt() != nullptr; }));
}

// The thread's 50 ms heartbeats dispatched while the configuration worker was still waiting
// for the mirror. A thread held until the worker gave up would dispatch one at most, however
// fast or slow the machine.
int g_nBeatsWhileWaiting = 0;
void CALLBACK Heartbeat(HWND, UINT, UINT_PTR, DWORD) {
  if (IsConfigWorkerRunning()) ++g_nBeatsWhileWaiting;
}

TEST_F(StartPanelTest, AMirrorThatNeverAnswersTheSizeQueryFreezesNoWindow) {
  // The mirror takes the size query and keeps silent for a minute.
  DocumentParts parts;
  parts.downloadLink = L"pdown://" + ServerUrl(L"/_gen/8192/setup.exe?delay_ms=60000");
  Serve(parts);
  const UINT_PTR nBeat = SetTimer(nullptr, 0, 50, &Heartbeat);
  CMainDlg panel;
  ASSERT_TRUE(panel.Create(nullptr, kPanelRect, L"", WS_POPUP | WS_VISIBLE));
  const DWORD dwStart = GetTickCount();
  // While the worker waits for the mirror, the panel's thread goes on dispatching.
  ASSERT_TRUE(PumpUntil([] { return norr_test::RequestCount(L"/_gen/8192/setup.exe") > 0; }));
  g_nBeatsWhileWaiting = 0;
  EXPECT_TRUE(PumpUntil([] { return !IsConfigWorkerRunning(); }, &m_nQuits));
  KillTimer(nullptr, nBeat);
  EXPECT_GE(g_nBeatsWhileWaiting, 5) << "the panel kept answering while the mirror was silent";
  EXPECT_TRUE(PumpUntil([] { return DownloadWindow() != nullptr; }, &m_nQuits))
      << "the download window opens once the query gives up";
  // Its receive time-out, well before the mirror's minute.
  EXPECT_LT(GetTickCount() - dwStart, 45000u);
  EXPECT_EQ(1, norr_test::RequestCount(L"/_gen/8192/setup.exe")) << "asked once";
  CDownloaderConfig& config = GetDownloaderConfig();
  EXPECT_EQ(0u, config.GetMeasuredSize());
  EXPECT_EQ(4096u, config.GetExpectedGameSize()) << "\"GameSize\" stands in";
}

TEST(DownloadBackground, TheSkinIsUsedOnlyWhenItsFileDecodes) {
  const std::wstring dir = norr_test::MakeScratchDir(L"skin");
  const std::wstring good = dir + L"skin.png";
  const std::wstring broken = dir + L"broken.png";
  const std::wstring missing = dir + L"missing.png";
  ASSERT_TRUE(norr_test::WriteFileBytes(good, norr_test::ReadFileBytes(L"" NORR_SKIN_SAMPLE)));
  ASSERT_TRUE(norr_test::WriteFileBytes(broken, "\x89PNG\r\n\x1a\n but not an image"));
  EXPECT_EQ(good, ChooseDownloadBackground(good));
  EXPECT_EQ(L"", ChooseDownloadBackground(broken));
  EXPECT_EQ(L"", ChooseDownloadBackground(missing));
  EXPECT_EQ(L"", ChooseDownloadBackground(L""));
}

bool NoMachineId(std::wstring* pOut) {
  pOut->clear();
  return false;
}


}  // namespace

// The hand-over, replaced at link time: the real download window is made once per process,
// and these tests open one for many panels. Records the background each was opened with.
void OpenDownloadWindow(const std::wstring& title, const std::wstring& skinBackground) {
  g_openedBackgrounds.push_back(skinBackground);
  g_downloadWindow.reset(new CDownloadWindowDouble());
  const RECT rect = {100, 100, 780, 547};
  g_downloadWindow->Create(nullptr, rect, title.c_str(), WS_POPUP | WS_VISIBLE | WS_SYSMENU);
}

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Before anything reads the process-wide record: its temporary files in a scratch folder,
  // its requests to the loopback service.
  g_tempDir = norr_test::UseScratchTempDir(L"start-panel");
  GetDownloaderConfig().SetConfigScheme(L"http");
  GetDownloaderConfig().SetConfigHost(L"127.0.0.1:" + std::to_wstring(norr_test::TestServerPort()));
  SetMachineIdSource(&NoMachineId);
  const std::wstring desktop = norr_test::MakeScratchDir(L"desktop");
  CPrivateDesktop privateDesktop(desktop.substr(0, desktop.size() - 1));
  return norr_test::RunAllTestsWithSkips();
}
