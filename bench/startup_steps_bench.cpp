// Where the program's start-up time goes: its steps in the program's order, each timed, in one
// process, against a plain window (a class of its own, shown and painted). Run twice by
// bench/startup.sh: "plain" (the plain window is the process's first: it pays for the window
// system's start as the program's first window does) and "steps" (the program's steps, then
// the plain window again, warm). No network: the configuration comes from a file, as after the
// request; the request itself is not a step of this table. The panel's finishing run of its bar
// is (its timer's ticks), with the download window's background drawn beside it as the panel
// has it drawn.
//
//   startup_steps_bench.exe plain|steps SAVE_DIR
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop_shortcut.h"
#include "app/single_instance.h"
#include "config/downloader_config.h"
#include "download/background_prerender.h"
#include "download/dl_dlg.h"
#include "engine/download_manager.h"
#include "framework/app_module.h"
#include "partners/suite_locator.h"
#include "state/state_file.h"
#include "stats/statistics_dl_event.h"
#include "stats/statistics_events.h"
#include "stats/statistics_mgr.h"
#include "ui/som_shared.h"
#include "ui/som_skin.h"
#include "bench/bench_windows.h"

namespace {

using norr_bench::NowMs;

void PumpPosted() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK PlainProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(hWnd, &ps);
    FillRect(hDC, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EndPaint(hWnd, &ps);
    return 0;
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

// Created, shown and painted; destroyed again.
void PlainWindow() {
  static const wchar_t* const kClass = L"NorrStartupPlain";
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  HWND hWnd = CreateWindowExW(0, kClass, L"plain", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr,
                              nullptr, wc.hInstance, nullptr);
  ShowWindow(hWnd, SW_SHOWNORMAL);
  UpdateWindow(hWnd);
  PumpPosted();
  DestroyWindow(hWnd);
  PumpPosted();
}

// The panel's finishing run: from 20 (the document has come) to 98, 2 for every tick of its
// 10 ms timer.
void RunFinishingTicks() {
  const UINT_PTR id = SetTimer(nullptr, 0, 10, nullptr);
  int nTicks = 0;
  MSG msg;
  while (nTicks < 39 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.wParam == id) {
      ++nTicks;
    } else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  KillTimer(nullptr, id);
}

// The configuration as the request leaves it, and the save directory recorded.
bool LoadConfig(const std::wstring& dir) {
  return norr_bench::LoadBenchConfig(L"http://127.0.0.1:9/files/f.bin", L"1048576", dir);
}

struct Step {
  const char* name;
  double ms;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::vector<Step> steps;
  const auto time = [&steps](const char* name, const std::function<void()>& step) {
    const double t0 = NowMs();
    step();
    steps.push_back({name, NowMs() - t0});
  };
  if (std::wcscmp(argv[1], L"plain") == 0) {
    time("plain window (first of the process)", PlainWindow);
  } else {
    // Before the entry point, in the order of the program's process-wide objects.
    time("skin: memory DC, fonts, shared images", [] {
      GetSomMemDC();
      GetSomSkin();
    });
    time("configuration record: build identity", [] { GetDownloaderConfig(); });
    time("statistics reporter (not started)", [] { GetStatisticsMgr(); });
    time("accounting object (engine host made)", [] { GetStatisticsDLEvent(); });
    time("security-suite locator: holders", [] { GetSuiteLocatorState(); });
    // The entry point.
    time("COM, common controls, module", [] {
      CoInitialize(nullptr);
      INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES};
      InitCommonControlsEx(&icc);
      GetAppModule().Init(GetModuleHandleW(nullptr));
    });
    time("security-suite locator: paths", [] { LocateSuitePaths(GetModuleHandleW(nullptr)); });
    time("single-instance mutex", [] { ClaimSingleInstance(GetDownloaderConfig().GetGuid()); });
    // From here on the engine is unpacked beside the program's steps, as in the program.
    time("engine binding started", [] { GetDownloadManager().BindInBackground(); });
    // The start panel's creation handler (the shortcut follows once the panel is shown).
    time("desktop shortcut (once the panel shows)", [] { CreateDesktopShortcut(nullptr); });
    time("machine id (startup event built)", [] { ReportStartupEvent(1); });
    if (!LoadConfig(argv[2])) return 3;
    time("panel's finishing bar (39 ticks of 10 ms)", [] {
      PrerenderDownloadBackground(std::wstring());
      RunFinishingTicks();
    });
    CDLDlg dlg;
    time("download window (waits for the engine)", [&dlg] {
      RECT rc = {0, 0, 400, 100};
      if (!dlg.Create(nullptr, rc, L"bench", WS_POPUP | WS_VISIBLE | WS_SYSMENU)) return;
      ShowWindow(dlg, SW_SHOW);
      UpdateWindow(dlg);
      PumpPosted();
    });
    time("plain window (warm)", PlainWindow);
    dlg.ShutdownEngine();
    dlg.DestroyWindow();
  }
  for (const Step& step : steps) std::printf("step %.2f %s\n", step.ms, step.name);
  return 0;
}
