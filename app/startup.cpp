#include "app/startup.h"

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "app/main_dlg.h"
#include "app/single_instance.h"
#include "config/downloader_config.h"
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

}  // namespace

int ProgramMain(HINSTANCE hInstance) {
  CoInitialize(nullptr);
  InitCommonControlsForBars();
  GetAppModule().Init(hInstance);
  LocateSuitePaths(hInstance);
  if (ClaimSingleInstance(GetDownloaderConfig().GetGuid())) {
    Run();
  }
  GetAppModule().Term();
  CoUninitialize();
  return 0;
}

int Run(LPWSTR, int) {
  CMessageLoop loop;
  GetAppModule().AddMessageLoop(&loop);
  if (CStatisticsMgr* reporter = GetStatisticsMgr()) reporter->StartReporter();

  auto panel = std::make_unique<CMainDlg>(GetDownloaderConfig().GetGuid());
  loop.AddMessageFilter(panel.get());
  const std::wstring title = FormatWindowTitle(L"");
  int result = 0;
  if (panel->Create(nullptr, kStartPanelRect, title.c_str(), WS_POPUP | WS_VISIBLE | WS_SYSMENU)) {
    CenterWindowInWorkArea(*panel);
    ShowWindow(*panel, SW_SHOWNORMAL);
    result = loop.Run();
  }
  // Without its window nothing could ever end the loop: the program ends instead of waiting
  // invisibly.

  GetAppModule().RemoveMessageLoop();
  panel.reset();
  return result;
}
