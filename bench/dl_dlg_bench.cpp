// The download window's own cost: CPU per poll tick (two QueryTask calls, three element
// updates and the paint they cause) and the process's memory while it downloads a file, both
// against the idle window; the tick also against a plain window painting as much text after
// the same queries (the peer), and against its target of 1 ms. Output: one "key value" line per
// figure.
//
//   dl_dlg_bench.exe URL SIZE SAVE_DIR
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <functional>
#include <string>

#include "config/downloader_config.h"
#include "download/dl_dlg.h"
#include "engine/download_manager.h"
#include "state/state_file.h"
#include "bench/bench_windows.h"

namespace {

const int kPollSamples = 300;

uint64_t ThreadCpu100ns() {
  FILETIME c, e, k, u;
  GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
  return (static_cast<uint64_t>(k.dwHighDateTime) << 32 | k.dwLowDateTime) +
         (static_cast<uint64_t>(u.dwHighDateTime) << 32 | u.dwLowDateTime);
}

struct Memory {
  uint64_t privateBytes = 0;
  uint64_t workingSet = 0;
};

Memory ProcessMemory() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof(counters));
  // Wine leaves PrivateUsage at 0; the pagefile figure is the same quantity there.
  const uint64_t priv = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
  return {priv, counters.WorkingSetSize};
}

void Pump(DWORD dwMs, Memory* pPeak) {
  const DWORD dwStart = GetTickCount();
  while (GetTickCount() - dwStart < dwMs) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (pPeak) {
      const Memory now = ProcessMemory();
      if (now.privateBytes > pPeak->privateBytes) pPeak->privateBytes = now.privateBytes;
      if (now.workingSet > pPeak->workingSet) pPeak->workingSet = now.workingSet;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

bool LoadConfig(const std::wstring& url, const std::wstring& size, const std::wstring& dir) {
  return norr_bench::LoadBenchConfig(url, size, dir);
}

// The peer of a poll tick: the same two engine queries and three texts of the same kind drawn
// plainly (a fill and a text output each) into a window of the same size, painted at once.
LRESULT CALLBACK PeerProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(hWnd, &ps);
    static int s_nTick = 0;
    ++s_nTick;
    const RECT places[] = {{350, 338, 470, 352}, {78, 370, 498, 387}, {200, 370, 420, 384}};
    for (const RECT& place : places) {
      FillRect(hDC, &place, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      wchar_t text[64];
      const int n = std::swprintf(text, 64, L"%d.%d MB/s %d%%", s_nTick, s_nTick % 10, s_nTick % 100);
      TextOutW(hDC, place.left, place.top, text, n);
    }
    EndPaint(hWnd, &ps);
    return 0;
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

double PeerTickCpuUs(int nTaskId, int nSamples) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PeerProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"NorrPollPeer";
  RegisterClassW(&wc);
  HWND hWnd = CreateWindowExW(0, wc.lpszClassName, L"peer", WS_POPUP | WS_VISIBLE, 0, 0, 679, 439,
                              nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(hWnd, SW_SHOW);
  UpdateWindow(hWnd);
  uint64_t nCpu = 0;
  for (int i = 0; i < nSamples; ++i) {
    Pump(20, nullptr);
    const uint64_t cpu0 = ThreadCpu100ns();
    TaskInfoRecord record;
    GetDownloadManager().QueryTask(nTaskId, &record);
    GetDownloadManager().QueryTask(-1, &record);
    const RECT places[] = {{350, 338, 470, 352}, {78, 370, 498, 387}, {200, 370, 420, 384}};
    for (const RECT& place : places) InvalidateRect(hWnd, &place, FALSE);
    UpdateWindow(hWnd);
    nCpu += ThreadCpu100ns() - cpu0;
  }
  DestroyWindow(hWnd);
  return nCpu / 10.0 / nSamples;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const uint64_t size = std::wcstoull(argv[2], nullptr, 10);
  if (!LoadConfig(argv[1], argv[2], argv[3])) return 3;
  CDLDlg dlg;
  // A prompt (the install question at the end) must not hold the measuring loop: declined.
  DownloadWindowSeams seams = dlg.GetSeams();
  seams.runPrompt = [](CPromptWindow*) { return 0; };
  dlg.SetSeams(seams);
  RECT rc = {0, 0, 400, 100};
  if (!dlg.Create(nullptr, rc, L"bench", WS_POPUP | WS_VISIBLE | WS_SYSMENU)) return 4;
  ShowWindow(dlg, SW_SHOW);
  Pump(3000, nullptr);
  const Memory idle = ProcessMemory();

  SendMessageW(dlg, WM_COMMAND, kIdStart, 0);
  Memory peak = ProcessMemory();
  Pump(2000, &peak);
  // Poll ticks by hand while the task runs, 20 ms apart so the engine's figures move: the
  // work of one tick (both queries, the element updates) and the paint it causes.
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  uint64_t nCpu = 0;
  double dWallUs = 0;
  int nChanged = 0;
  for (int i = 0; i < kPollSamples; ++i) {
    Pump(20, &peak);
    const std::wstring before = dlg.m_progress.GetText() + dlg.m_txtSpeed.GetText();
    const uint64_t cpu0 = ThreadCpu100ns();
    QueryPerformanceCounter(&t0);
    SendMessageW(dlg, WM_TIMER, kTimerPoll, 0);
    UpdateWindow(dlg);
    QueryPerformanceCounter(&t1);
    nCpu += ThreadCpu100ns() - cpu0;
    dWallUs += (t1.QuadPart - t0.QuadPart) * 1e6 / freq.QuadPart;
    nChanged += before != dlg.m_progress.GetText() + dlg.m_txtSpeed.GetText();
  }
  // Each element update alone, painted at once: where a tick's time goes.
  {
    auto measure = [&](const char* name, const std::function<void(int)>& f) {
      const uint64_t a = ThreadCpu100ns();
      for (int i = 0; i < 200; ++i) {
        f(i);
        UpdateWindow(dlg);
      }
      std::printf("paint_of_%s_cpu_us %.1f\n", name, (ThreadCpu100ns() - a) / 2000.0);
    };
    measure("speed_text", [&](int i) { dlg.ShowSpeed(1000 + i * 100); });
    measure("size_text", [&](int i) { dlg.ShowSizes(1000 + i * 5000, 1 << 30); });
    measure("position", [&](int i) { dlg.m_progress.SetPos(i % 100); });
  }
  std::printf("poll_ticks %d (display changed on %d)\n", kPollSamples, nChanged);
  std::printf("poll_tick_cpu_us %.1f\n", nCpu / 10.0 / kPollSamples);
  std::printf("poll_tick_wall_us %.1f\n", dWallUs / kPollSamples);
  const double dTickUs = nCpu / 10.0 / kPollSamples;
  const double dPeerUs = PeerTickCpuUs(dlg.m_nGameTaskId, kPollSamples);
  std::printf("peer_tick_cpu_us %.1f (the same queries, three plain texts painted)\n", dPeerUs);
  std::printf("ratio poll tick / peer %.2f; poll tick / target 1000 us %.2f\n",
              dPeerUs > 0 ? dTickUs / dPeerUs : 0.0, dTickUs / 1000.0);

  const DWORD dwStart = GetTickCount();
  while (dlg.m_btnInstall.IsVisible() == FALSE && GetTickCount() - dwStart < 900000) Pump(500, &peak);
  const bool bDone = dlg.m_btnInstall.IsVisible() != FALSE;
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(dlg.m_nGameTaskId, &record);
  std::printf("download_complete %d\n", bDone ? 1 : 0);
  std::printf("download_seconds %.1f\n", (GetTickCount() - dwStart) / 1000.0);
  std::printf("downloaded_bytes %llu of %llu\n",
              static_cast<unsigned long long>(GetTaskDownloadedSize(record)),
              static_cast<unsigned long long>(size));
  std::printf("idle_private_mib %.1f\n", idle.privateBytes / 1048576.0);
  std::printf("peak_private_mib %.1f\n", peak.privateBytes / 1048576.0);
  std::printf("private_growth_mib %.1f\n", (peak.privateBytes - idle.privateBytes) / 1048576.0);
  std::printf("idle_working_set_mib %.1f\n", idle.workingSet / 1048576.0);
  std::printf("peak_working_set_mib %.1f\n", peak.workingSet / 1048576.0);
  std::printf("working_set_growth_mib %.1f\n", (peak.workingSet - idle.workingSet) / 1048576.0);
  dlg.ShutdownEngine();
  dlg.DestroyWindow();
  return bDone ? 0 : 1;
}
