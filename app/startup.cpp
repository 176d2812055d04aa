#include "app/startup.h"

#include <commctrl.h>
#include <objbase.h>

#include "app/config_worker.h"
#include "app/main_dlg.h"
#include "app/single_instance.h"
#include "config/downloader_config.h"
#include "config/trusted_roots.h"
#include "engine/download_manager.h"
#include "framework/app_module.h"
#include "framework/message_loop.h"
#include "partners/suite_locator.h"
#include "stats/statistics_mgr.h"

namespace {

constexpr RECT kStartPanelRect = {0, 0, 400, 200};

void InitCommonControlsForBars() {
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
}

// The start panel was closed while its configuration request still runs: the worker is inside
// the network call and will write the process-wide configuration record when it returns, so
// the process-wide objects must not be destroyed under it, and waiting could take as long as
// the server likes. The engine library is released and its file deleted as at a normal exit
// (nothing else has lasting effects this early), then the process ends at once.
[[noreturn]] void EndWhileConfigRequestRuns() {
  GetDownloadManager().ReleaseLibrary();
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);
}

}  // namespace

int ProgramMain(HINSTANCE hInstance) {
  CoInitialize(nullptr);
  InitCommonControlsForBars();
  GetAppModule().Init(hInstance);
  LocateSuitePaths(hInstance);
  CTrustedRootsReader roots;
  if (ClaimSingleInstance(GetDownloaderConfig().GetGuid())) {
    // The configuration request's certificate check needs the trusted roots: they are read
    // while the panel is made and the request connects.
    roots.StartFor(GetDownloaderConfig().GetConfigUrl());
    // The engine is first needed by the download window: it is unpacked and loaded while the
    // start panel shows and the configuration is requested. A second copy never touches it.
    GetDownloadManager().BindInBackground();
    Run();
  }
  if (IsConfigWorkerRunning()) EndWhileConfigRequestRuns();
  roots.Wait();
  GetAppModule().Term();
  CoUninitialize();
  return 0;
}

int Run(LPWSTR, int) {
  CMessageLoop loop;
  GetAppModule().AddMessageLoop(&loop);
  if (CStatisticsMgr* reporter = GetStatisticsMgr()) reporter->StartReporter();

  CMainDlg panel;
  // Enter and Esc are swallowed for every window of the program, for as long as the loop runs.
  loop.AddMessageFilter(&panel);
  const std::wstring title = FormatWindowTitle(GetDownloaderConfig().GetGameName());
  int result = 0;
  if (panel.Create(nullptr, kStartPanelRect, title.c_str(), WS_POPUP | WS_VISIBLE | WS_SYSMENU)) {
    CenterWindowInWorkArea(panel);
    ShowWindow(panel, SW_SHOWNORMAL);
    result = loop.Run();
  }
  // Without its window nothing could ever end the loop: the program ends instead of waiting
  // invisibly.

  GetAppModule().RemoveMessageLoop();
  return result;
}
