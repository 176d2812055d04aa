/*
 * Prepares a real download window for the tests, drives it, and reads back what happened.
 * LoadConfig comes first: it stores the installer's size and path, from which InstallerPath and
 * the MD5 queries build their addresses, and has the process parse a configuration pointing at the
 * loopback server. Waiting goes through PumpUntil, which keeps the thread's messages moving, so
 * the window's timers and painting go on while a test waits. Results are taken from the engine's
 * log file, the requests the server recorded and the pixels on the screen.
 */
#include "dl_dlg_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>

#include "config/downloader_config.h"
#include "download/local_files.h"
#include "state/state_file.h"
#include "stats/statistics_events.h"
#include "stats/statistics_mgr.h"
#include "gui_driver.h"
#include "screenshot.h"
#include "standin_files.h"
#include "test_server_client.h"

namespace dl_test {
namespace {

const wchar_t kLogPath[] = L"C:\\log\\NorrP2SP.log";
// Both are set by LoadConfig. Before that the size is 0 and InstallerPath would give
// "/_gen/0/setup.exe".
uint64_t g_nSize = 0;
std::wstring g_installerPath;

std::wstring ToUpper(std::wstring text) {
  for (wchar_t& c : text) c = towupper(c);
  return text;
}

// The id must stay equal to the value Expand puts in for MID, or no statistics pattern containing
// MID will match.
bool FakeMachineId(std::wstring* pOut) {
  *pOut = L"testmid";
  return true;
}

// Scheduled actions refer to their test's objects: none may run in a later test.
class RunsEndWithTheirTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { CancelAllRuns(); }
};

// The initializer runs during static initialization, so the listener is in place without a call
// from any test. The constant exists only to make that happen.
const bool g_bRunsEndWithTheirTest = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RunsEndWithTheirTest);  // owned by gtest
  return true;
}();

}  // namespace

std::wstring InstallerPath() {
  // A path given in the configuration wins. Otherwise the size selects the generated file: 3 *
  // 1048576 gives "/_gen/3145728/setup.exe".
  if (!g_installerPath.empty()) return g_installerPath;
  return L"/_gen/" + std::to_wstring(g_nSize) + L"/setup.exe";
}

// A tail of 0 leaves the parameter out and asks for the digest without a tail limit. Line ends are
// stripped from the answer because tests compare it with FileMd5 as an exact string.
std::string ServedMd5(uint64_t nTail) {
  std::wstring query = L"/_ctl/md5?path=" + InstallerPath();
  if (nTail != 0) query += L"&tail=" + std::to_wstring(nTail);
  std::string md5 = norr_test::ServerGet(query);
  while (!md5.empty() && (md5.back() == '\n' || md5.back() == '\r')) md5.pop_back();
  return md5;
}

// 52428800 is 50 * 1048576, the tail length the completion check uses too; the two must change
// together.
std::string PublishedMd5() { return ServedMd5(52428800); }

bool LoadConfig(const WindowConfig& wc) {
  // Once: the engine library and the configuration document live there for the process.
  // A child process of a test keeps the temporary directory its parent gave it.
  static const std::wstring s_tempDir =
      getenv("NORR_DLDLG_ROLE") ? std::wstring() : norr_test::UseScratchTempDir(L"dldlg-临时文件");
  // Set before anything below calls InstallerPath or ServedMd5, which read these globals and would
  // otherwise describe the previous configuration.
  g_nSize = wc.nSize;
  g_installerPath = wc.installerPath;
  // A child process leaves the server as its parent set it up.
  if (!getenv("NORR_DLDLG_ROLE")) norr_test::ResetServer();
  const std::wstring installer = norr_test::ServerUrl(InstallerPath());
  std::wstring link = L"pdown://" + installer;
  // With a mirror query the link lists the same installer twice, separated by "|": first with the
  // query appended, then plain.
  if (!wc.mirrorQuery.empty()) link = L"pdown://" + installer + wc.mirrorQuery + L"|" + installer;
  // This digest is requested without a tail, unlike GameMd5 below, so for an installer over 50 MiB
  // the two values differ.
  if (wc.bMd5InLink) {
    const std::string md5 = ServedMd5();
    link += L"|h1=" + FromUtf8(md5);
  }
  // "GameMd5" as the publisher writes it: of the last 50 MiB of a larger file.
  std::wstring md5 = wc.bNoGameMd5 ? std::wstring() : FromUtf8(PublishedMd5());
  if (wc.bUpperCaseMd5) md5 = ToUpper(md5);
  // An nGameSize of 0 means the real size; another value makes the document announce a size that
  // differs from what is served.
  std::wstring doc = L"[GameConfig]\r\nGameName=" + wc.gameName + L"\r\nGameSize=" +
                     std::to_wstring(wc.nGameSize ? wc.nGameSize : wc.nSize) + L"\r\nGameDownloadLink=" + link +
                     L"\r\nGameMd5=" + md5 +
                     (wc.gameSha256.empty() ? std::wstring() : L"\r\nGameSha256=" + wc.gameSha256) +
                     L"\r\nSeedUrl=http://seed.invalid/s\r\n"
                     L"[DownLoader]\r\nTextPromotionTitle=免费领取特权卡，激活码，快来Norr发卡平台！限时活动进行中，"
                     L"名额有限先到先得，赶快行动吧朋友们\r\n"
                     L"TextPromotionLink=" + wc.promotionLink + L"\r\n"
                     L"NewVersion={&#color=0xbacaec}版本 1.2.0.1027\r\nUnpack_link=" +
                     wc.unpackLink + L"\r\nUnpack_sha256=" + wc.unpackSha256 + L"\r\nTongji_link=" +
                     norr_test::ServerUrl(L"/_ok/tongji.php") + L"\r\n[Harbel]\r\nsafecheck=" +
                     wc.safeCheck + L"\r\nDtDownSha256=" + wc.harbelSha256 + L"\r\n";
  // [Harbel] is the last section of the document at this point, so a key appended at the end
  // belongs to it. An explicit link takes precedence over the generated 1 MiB installer.
  if (!wc.harbelLink.empty()) {
    doc += L"DtDownLink=" + wc.harbelLink + L"\r\n";
  } else if (wc.bHarbelLink) {
    doc += L"DtDownLink=" + norr_test::ServerUrl(L"/_gen/1048576/HarbelSetup.exe" + wc.harbelQuery) +
           L"\r\n";
  }
  if (!wc.embedLink.empty()) {
    // [DownLoader] is not the last section, so its key has to be inserted right after the
    // section's header; appended at the end it would land in [Harbel].
    const std::wstring section = L"[DownLoader]\r\n";
    doc.insert(doc.find(section) + section.size(), L"EmbedLink2=" + wc.embedLink + L"\r\n");
  }
  CDownloaderConfig& config = GetDownloaderConfig();
  // UTF-16 with its mark, as the profile reader takes non-ASCII text.
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(doc.data()), doc.size() * sizeof(wchar_t));
  if (!norr_test::WriteFileBytes(config.GetConfigFilePath(), bytes) || !config.ParseConfigFile())
    return false;
  SetMachineIdSource(&FakeMachineId);
  // The statistics pixel goes to the loopback server too.
  SetPixelHost(L"127.0.0.1:" + std::to_wstring(norr_test::TestServerPort()));
  GetStatisticsMgr()->StartReporter();
  CreateDirectoryW(L"C:\\log", nullptr);
  config.MeasureInstallerSize();
  return !config.GetEngineLink().empty();
}

const wchar_t kSaveRoot[] = L"C:\\游戏 下载\\";

// The process id in the name keeps a test and its child processes, or two runs side by side, out
// of each other's folders.
std::wstring MakeSaveDir(const std::wstring& name) {
  CreateDirectoryW(kSaveRoot, nullptr);
  return norr_test::MakeEmptyDir(kSaveRoot + name + L"-" +
                                 std::to_wstring(GetCurrentProcessId()) + L"\\");
}

// The bytes are written exactly as given, without a mark; the wide overload below writes UTF-16
// with one. In both, empty text leaves no state file at all.
void WriteStateFile(const std::string& text) {
  DeleteStateFile();
  if (!text.empty()) norr_test::WriteFileBytes(GetStateFilePath(), text);
}

void WriteStateFile(const std::wstring& text) {
  DeleteStateFile();
  if (text.empty()) return;
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  norr_test::WriteFileBytes(GetStateFilePath(), bytes);
}

// A null flag leaves the DownLoaderQuitFlag line out altogether, which is different from writing
// it with an empty value.
std::wstring StateWithDir(const std::wstring& dir, const wchar_t* pszQuitFlag) {
  std::wstring state = L"[Velomar]\r\nDir=" + dir + L"\r\n";
  if (pszQuitFlag) state += std::wstring(L"DownLoaderQuitFlag=") + pszQuitFlag + L"\r\n";
  return state;
}

std::string Utf8(const std::wstring& text) { return norr_standin::ToUtf8(text); }

// The first call only measures. Empty text or a failed conversion gives 0 characters, and the
// result is then an empty string.
std::wstring FromUtf8(const std::string& text) {
  const int nChars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(nChars > 0 ? nChars : 0, L'\0');
  if (nChars > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], nChars);
  return out;
}

void DeleteStateFile() { DeleteFileW(GetStateFilePath().c_str()); }

// Clearing works by naming each parameter with an empty value. A test that uses a new parameter
// must have it added to this list, or the setting stays on for the tests that follow.
void SetServerDefaults(const std::wstring& query) {
  if (query.empty()) {
    // Removing every parameter the tests use.
    norr_test::ServerGet(L"/_ctl/defaults?rate=&stall=&status=&stall_after=");
  } else {
    norr_test::ServerGet(L"/_ctl/defaults?" + query);
  }
}

// The condition is tested after each dispatched message and before the time limit, so it gets at
// least one try even with a limit of 0. The limit cannot interrupt a message handler that is still
// running. The unsigned subtraction stays right when the tick count wraps around.
bool PumpUntil(const std::function<bool()>& condition, DWORD dwTimeoutMs) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    // One message at a time: fast timers would otherwise keep the queue from ever emptying.
    MSG msg;
    const bool bHadMessage = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
    if (bHadMessage) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (condition()) return true;
    if (GetTickCount() - dwStart > dwTimeoutMs) return false;
    // The wait ends after 20 ms even without a message, because many conditions depend on files or
    // on the server's record, which wake no message queue.
    if (!bHadMessage) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void PumpFor(DWORD dwMs) {
  PumpUntil([] { return false; }, dwMs);
}

namespace {

HWND g_hTickWindow = nullptr;
UINT_PTR g_nTickTimer = 0;
int g_nTicks = 0;

// The hook also sees messages that are merely peeked at; counting only PM_REMOVE keeps one tick
// from being counted twice.
LRESULT CALLBACK CountTicks(int nCode, WPARAM wParam, LPARAM lParam) {
  const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
  if (nCode == HC_ACTION && wParam == PM_REMOVE && pMsg->message == WM_TIMER &&
      pMsg->hwnd == g_hTickWindow && pMsg->wParam == g_nTickTimer)
    ++g_nTicks;
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// Returning TRUE keeps the enumeration going. The flag is only ever cleared, so one visible child
// with a pending update is enough to make the answer false.
BOOL CALLBACK HasNothingToPaint(HWND hWnd, LPARAM lParam) {
  if (IsWindowVisible(hWnd) && GetUpdateRect(hWnd, nullptr, FALSE)) *reinterpret_cast<bool*>(lParam) = false;
  return TRUE;
}

bool NothingToPaint(HWND hWnd) {
  bool bDone = !GetUpdateRect(hWnd, nullptr, FALSE);
  EnumChildWindows(hWnd, &HasNothingToPaint, reinterpret_cast<LPARAM>(&bDone));
  return bDone;
}

}  // namespace

// Posted messages come out in order, so once the marker has arrived those posted before it have
// been taken. Timer and paint messages are generated separately and are not covered;
// PumpTimerTicks and PumpUntilDrawn wait for those.
bool PumpPostedSoFar() {
  const LONG nMarker = ::PostMarker();
  return PumpUntil([&] { return ::MarkerArrived(nMarker); });
}

// The window, timer and count are globals because a hook procedure takes no context, so two of
// these waits must not be nested. The hook covers this thread only.
bool PumpTimerTicks(HWND hWnd, UINT_PTR nTimer, int nTicks) {
  g_hTickWindow = hWnd;
  g_nTickTimer = nTimer;
  g_nTicks = 0;
  HHOOK hHook = SetWindowsHookExW(WH_GETMESSAGE, &CountTicks, nullptr, GetCurrentThreadId());
  if (!hHook) return false;
  // The hook counts a tick before it is dispatched, but PumpUntil tests the condition after
  // dispatching, so the window has handled the last counted tick when this returns true.
  const bool bTicked = PumpUntil([&] { return g_nTicks >= nTicks; });
  UnhookWindowsHookEx(hHook);
  return bTicked;
}

// Succeeds when two successive captures are equal with nothing left to paint. Captures A, B, B end
// the wait at the third; the first is compared with an empty vector, so at least two are taken. A
// window that keeps animating runs into the time limit.
bool PumpUntilDrawn(HWND hWnd) {
  std::vector<uint32_t> last;
  return PumpUntil([&] {
    if (!NothingToPaint(hWnd)) return false;
    RECT rc;
    GetWindowRect(hWnd, &rc);
    std::vector<uint32_t> now = CaptureScreen(rc);
    const bool bSettled = now == last;
    last.swap(now);
    if (!bSettled) PumpFor(50);  // what was painted reaches the screen with the next flush
    return bSettled;
  });
}

// One period serves both the poll and the wait timer. False means that the window was not created
// or that the file check did not end in time; pass bWaitForCheck as false to get the window while
// the check may still be running.
bool OpenWindow(CDLDlg* pDlg, UINT nPollMs, bool bWaitForCheck) {
  DownloadWindowSeams seams;
  seams.nPollPeriodMs = nPollMs;
  seams.nWaitPeriodMs = nPollMs;
  pDlg->SetSeams(seams);
  RECT rc = {0, 0, 400, 100};
  // As the start panel creates it.
  if (!pDlg->Create(nullptr, rc, L"Norr游戏下载器-测试游戏专版", WS_POPUP | WS_VISIBLE | WS_SYSMENU))
    return false;
  ShowWindow(*pDlg, SW_SHOW);
  UpdateWindow(*pDlg);
  PumpFor(100);
  // The resume decision may read the installer on its thread first.
  return !bWaitForCheck || WaitForFileCheck(*pDlg);
}

bool WaitForFileCheck(const CDLDlg& dlg) {
  return PumpUntil([&] { return !dlg.IsCheckingFile(); }, 60000);
}

// The array order defines the result: 0 start, 1 continue, 2 pause, 3 install. It must match the
// action constants the tests compare with. None visible gives -1, more than one -2.
int VisibleActionButton(const CDLDlg& dlg) {
  const CSomButton4* buttons[] = {&dlg.m_btnStart, &dlg.m_btnContinue, &dlg.m_btnPause,
                                  &dlg.m_btnInstall};
  int found = -1;
  for (int i = 0; i < 4; ++i) {
    if (!buttons[i]->IsVisible()) continue;
    if (found != -1) return -2;  // more than one
    found = i;
  }
  return found;
}

// SendMessageW returns only after the handler has finished. A prompt opened by the command
// therefore runs inside this call, and whatever answers it must be set up beforehand.
void Command(CDLDlg& dlg, UINT nId) { SendMessageW(dlg, WM_COMMAND, nId, 0); }

std::vector<std::string> EngineLog() {
  return norr_standin::WholeLines(norr_test::ReadFileBytes(kLogPath));
}

void ClearEngineLog() { DeleteFileW(kLogPath); }

bool EngineLogHas(const std::string& needle) {
  for (const std::string& line : EngineLog())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

bool SuccessReported() {
  for (const std::string& query : StatisticsQueries())
    if (query.find("action=dlsuccess") != std::string::npos) return true;
  return false;
}

// Queues a request of its own behind the pending reports and waits for the server to record it;
// this relies on reports going out in queue order. The counter makes each path new, since an
// earlier flush still in the record would end the wait at once.
bool FlushStatistics() {
  static int s_nFlushes = 0;
  const std::wstring path = L"/_ok/flush-" + std::to_wstring(++s_nFlushes);
  GetStatisticsMgr()->QueueReport(norr_test::ServerUrl(path));
  return PumpUntil([&] { return norr_test::RequestCount(path) > 0; });
}

std::vector<std::string> StatisticsQueries() {
  std::vector<std::string> out;
  for (const auto& r : norr_test::RecordedRequests())
    if (r.path.find("/_ok/tongji.php") != std::string::npos && r.query.find("action=") != std::string::npos)
      out.push_back(r.query);
  return out;
}

namespace {

// The queries are matched as the UTF-8 the server logged.
std::string EscapeForPattern(const std::wstring& text) {
  std::string out;
  for (char c : Utf8(text)) {
    // Turns a version such as 1.2.0.1027 into 1\.2\.0\.1027, so that its dots match only dots.
    // Working byte by byte is fine for UTF-8, whose multi-byte characters contain no ASCII bytes.
    if (c != '\0' && std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The search is case-sensitive: "mid=MID" becomes "mid=testmid" with the key untouched. It resumes
// behind the inserted value, so a value containing its own name cannot loop.
std::string Expand(std::string pattern) {
  CDownloaderConfig& config = GetDownloaderConfig();
  const struct {
    const char* name;
    std::string value;
  } names[] = {{"GUID", EscapeForPattern(config.GetGuid())},
               {"MID", "testmid"},
               {"VER", EscapeForPattern(config.GetVersionString())}};
  for (const auto& n : names) {
    for (size_t at = pattern.find(n.name); at != std::string::npos;
         at = pattern.find(n.name, at + n.value.size()))
      pattern.replace(at, strlen(n.name), n.value);
  }
  return pattern;
}

}  // namespace

// The pattern has to match the entire query, not a part of it. The server's record is read again
// on every pass, and the first match in it is returned; an empty string means the time ran out.
std::string WaitForStatistics(const std::string& pattern, DWORD dwTimeoutMs) {
  const std::regex wanted(Expand(pattern));
  std::string found;
  PumpUntil([&] {
    for (const std::string& query : StatisticsQueries()) {
      if (!std::regex_match(query, wanted)) continue;
      found = query;
      return true;
    }
    return false;
  }, dwTimeoutMs);
  return found;
}

// Kind 0 carries "tg", kinds 1 and 2 have no extra fields, and higher kinds carry "cg=0&cwdm=0".
// GUID, MID and VER stay as placeholders until WaitForStatistics expands them.
std::string DownloadEventPattern(int nKind) {
  if (nKind == 0) return "action=\\d+&tg=\\d+&game=GUID&mid=MID&ver=VER";
  if (nKind <= 2) return "action=\\d+&game=GUID&mid=MID&ver=VER";
  return "action=\\d+&cg=0&cwdm=0&game=GUID&mid=MID&ver=VER";
}

// As the completion check computes it: of the last 50 MiB of a larger file.
std::string FileMd5(const std::wstring& path) { return FileMd5Hex(path); }

uint64_t FileSize(const std::wstring& path) { return GetFileSize64(path); }

// Reads the screen rather than the window, so anything lying over the rectangle is captured too.
std::vector<uint32_t> CaptureScreen(const RECT& rc) {
  const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
  std::vector<uint32_t> pixels(static_cast<size_t>(cx) * cy);
  HDC hScreen = GetDC(nullptr);
  HDC hMem = CreateCompatibleDC(hScreen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = cx;
  // A negative height stores the top row first, so pixel (x, y) is at y * cx + x. Rows of 32-bit
  // pixels need no padding, which allows the flat copy below.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* pBits = nullptr;
  HBITMAP hBitmap = CreateDIBSection(hScreen, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
  HGDIOBJ hOld = SelectObject(hMem, hBitmap);
  BitBlt(hMem, 0, 0, cx, cy, hScreen, rc.left, rc.top, SRCCOPY);
  // GDI may batch drawing calls; without the flush the bitmap's memory could be read before the
  // copy has reached it.
  GdiFlush();
  const uint32_t* src = static_cast<const uint32_t*>(pBits);
  // The top byte carries no colour, so it is masked off to let captures be compared directly. The
  // copy must happen before DeleteObject, which frees the memory behind pBits.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = src[i] & 0xFFFFFF;
  SelectObject(hMem, hOld);
  DeleteObject(hBitmap);
  DeleteDC(hMem);
  ReleaseDC(nullptr, hScreen);
  return pixels;
}

// The PNG and the returned pixels are two separate captures, so let the window settle first, for
// example with PumpUntilDrawn, if they have to agree.
std::vector<uint32_t> SaveScreenshot(HWND hWnd, const std::wstring& name) {
  RECT rc;
  GetWindowRect(hWnd, &rc);
  SaveWindowScreenshot(hWnd, ScreenshotPath(name + L".png"));
  return CaptureScreen(rc);
}

}  // namespace dl_test
