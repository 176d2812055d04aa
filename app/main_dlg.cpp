#include "app/main_dlg.h"

#include <windowsx.h>

#include "app/config_worker.h"
#include "app/desktop_shortcut.h"
#include "app/download_background.h"
#include "app/init_prompts.h"
#include "app/key_filter.h"
#include "app/open_download_window.h"
#include "app/start_panel_decisions.h"
#include "config/config_readiness.h"
#include "config/downloader_config.h"
#include "dialogs/window_shape.h"
#include "download/background_prerender.h"
#include "framework/app_module.h"
#include "stats/statistics_events.h"
#include "ui/som_shared.h"
#include "ui/som_skin.h"

namespace {

constexpr UINT kElementFlags = SOMWS_VISIBLE | SOMWS_AUTOSIZE;
constexpr UINT kCloseButtonId = 0;
constexpr int kPanelWidth = 404;
constexpr int kPanelHeight = 201;
constexpr int kFinishPosition = 98;
constexpr int kFinishStep = 2;
const wchar_t kPanelTitleMarkup[] = L"{&#color=0xffffff}Norr游戏下载器";
const wchar_t kStatusText[] = L"正在初始化...";

// An empty new version in the configuration never counts as outdated, since no text sorts before
// an empty one.
bool IsOutdated(CDownloaderConfig& config) {
  return IsVersionTextOlder(config.GetVersionString(), config.GetNewVersion());
}

}  // namespace

CMainDlg::CMainDlg() : m_background(101, 1, SOM_IMAGE_PNG) {}

BOOL CMainDlg::PreTranslateMessage(MSG* pMsg) {
  return IsSwallowedKeyMessage(pMsg->message, pMsg->wParam) ? TRUE : FALSE;
}

LRESULT CMainDlg::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // The shortcut (a shell object: tens of milliseconds) and the machine id (a library unpacked
  // and called: over ten) wait until the panel is on screen.
  m_bSetUpPending = true;
  SetTimer(m_hWnd, kDeferredSetUpTimerId, USER_TIMER_MINIMUM, nullptr);
  SetUpWindow();
  LayOutElements();
  SetCutCornerRegion(m_hWnd);
  CenterWindowInWorkArea(m_hWnd);
  StartRequest();
  return 0;
}

void CMainDlg::SetUpWindow() {
  GetSystemMenu(m_hWnd, TRUE);
  HICON hIcon = LoadIconW(GetAppModule().GetModuleInstance(), MAKEINTRESOURCEW(119));
  if (hIcon) SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
  CSomBitmap& skinFrame = GetSomSkin().m_frame;
  MoveWindow(m_hWnd, 0, 0, skinFrame.GetFrameWidth(), skinFrame.GetFrameHeight(), TRUE);
  MoveWindow(m_hWnd, 0, 0, kPanelWidth, kPanelHeight, TRUE);
}

void CMainDlg::LayOutElements() {
  m_closeButton.Create(this, kCloseButtonId, kElementFlags);
  m_closeButton.SetImage(&GetSomSkin().m_closeButton);
  m_closeButton.MoveTo(369, 16);

  m_title.Create(this, 1, kElementFlags);
  m_title.SetFont(GetSomFont(3));
  m_title.SetText(kPanelTitleMarkup);
  m_title.MoveTo(17, 17);

  m_status.Create(this, 2, kElementFlags);
  m_status.SetText(kStatusText);
  m_status.MoveTo(162, 75);

  m_progressBar.SetCapWidth(8);
  m_progressBar.Create(this, 0, 0, 339, 17, 3, kElementFlags);
  m_progressBar.SetRange(0, 100);
  m_progressBar.SetPos(m_nProgress);
  m_progressBar.MoveTo(37, 114);
}

// The fallback is posted, not sent, so OnCreate finishes first and the result then takes the same
// path as one from the worker.
void CMainDlg::StartRequest() {
  // Without a worker no result would ever come: the request counts as not fetched.
  if (!StartConfigWorker(m_hWnd))
    PostMessageW(m_hWnd, kMsgInitProgress, kConfigNotFetched, kInitResultReport);
}

LRESULT CMainDlg::OnInitProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (lParam == kInitProgressReport) {
    m_nProgress = static_cast<int>(wParam);
    m_progressBar.SetPos(m_nProgress);
    m_nFinished = 0;
  } else if (lParam == kInitResultReport) {
    m_nFinished = 1;
    SetTimer(m_hWnd, kFinishTimerId, kFinishTimerPeriodMs, nullptr);
    m_nResult = static_cast<int>(wParam);
    PrepareNextScreen();
  }
  return 0;
}

void CMainDlg::RunDeferredSetUp() {
  if (!m_bSetUpPending) return;
  m_bSetUpPending = false;
  KillTimer(m_hWnd, kDeferredSetUpTimerId);
  CreateDesktopShortcut(m_hWnd);
  // Not sent anywhere; building it obtains and caches the machine id on this thread, before
  // any other event is built.
  ReportStartupEvent(1);
}

LRESULT CMainDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (wParam == kDeferredSetUpTimerId) {
    RunDeferredSetUp();
    return 0;
  }
  if (wParam != kFinishTimerId) {
    bHandled = FALSE;  // the element manager's tick
    return 0;
  }
  OnFinishTick();
  return 0;
}

// From 40 the bar needs 29 ticks to reach 98, and the 30th moves on to the next screen. The clamp
// serves odd positions: 97 would become 99 and is held at 98.
void CMainDlg::OnFinishTick() {
  if (m_nProgress < kFinishPosition) {
    m_nProgress += kFinishStep;
    if (m_nProgress > kFinishPosition) m_nProgress = kFinishPosition;
    m_progressBar.SetPos(m_nProgress);
    return;
  }
  // Stopped first, so that no further tick can call ShowNextScreen again.
  KillTimer(m_hWnd, kFinishTimerId);
  ShowNextScreen();
}

StartPanelOutcome CMainDlg::DecideOutcome() {
  CDownloaderConfig& config = GetDownloaderConfig();
  const bool bReady = ResultMayBeReady(m_nResult) && IsConfigurationReady(config);
  const bool bOutdated = bReady && IsOutdated(config);
  return DecideStartPanelOutcome(m_nResult, bReady, bOutdated);
}

void CMainDlg::PrepareNextScreen() {
  const StartPanelOutcome outcome = DecideOutcome();
  if (outcome.screen == NextScreen::kDownloadWindow)
    m_strNextBackground = ChooseDownloadBackground(GetDownloaderConfig().GetSkinFilePath());
  if (outcome.screen == NextScreen::kDownloadWindow ||
      outcome.screen == NextScreen::kDownloadWindowBuiltInLook)
    PrerenderDownloadBackground(m_strNextBackground);
}

void CMainDlg::ShowNextScreen() {
  CDownloaderConfig& config = GetDownloaderConfig();
  const std::wstring title = FormatWindowTitle(config.GetGameName());
  const StartPanelOutcome outcome = DecideOutcome();

  if (outcome.screen != NextScreen::kInitFailedPrompt) m_progressBar.SetPos(100);
  RunDeferredSetUp();
  // The panel goes first; this object stays until its owner lets it go.
  DestroyWindow();
  for (int i = 0; i < outcome.nStartupEvents; ++i) ReportStartupEvent(1);
  if (outcome.bReportIdentityError) ReportIdentityError();

  switch (outcome.screen) {
    case NextScreen::kDownloadWindow:
      OpenDownloadWindow(title, m_strNextBackground);
      break;
    case NextScreen::kDownloadWindowBuiltInLook:
      OpenDownloadWindow(title, std::wstring());
      break;
    case NextScreen::kOutdatedPrompt:
      ShowOutdatedPrompt(title);
      break;
    case NextScreen::kInitFailedPrompt:
      ShowInitFailedPrompt(title);
      break;
  }
}

LRESULT CMainDlg::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // Dragged by any point but the close button.
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(m_hWnd, &pt);
  // HTCAPTION lets Windows move the panel as if by a title bar; over the button, HTCLIENT keeps
  // the mouse input as client messages, which a click needs.
  return PtInRect(&m_closeButton.GetRect(), pt) ? HTCLIENT : HTCAPTION;
}

LRESULT CMainDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == kCloseButtonId) CloseAndQuit();
  return 0;
}

LRESULT CMainDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  CloseAndQuit();
  return 0;
}

void CMainDlg::CloseAndQuit() {
  RunDeferredSetUp();
  DestroyWindow();
  PostQuitMessage(0);
}

void CMainDlg::DrawBackground(HDC hDC, const RECT*) {
  RECT client;
  GetClientRect(m_hWnd, &client);
  m_background.Draw(hDC, 0, 0, client.right - client.left - 1, client.bottom - client.top - 1, 0);
}

// A game name "Abc" gives "Norr游戏下载器-Abc专版"; an empty one leaves nothing between the hyphen and
// the suffix.
std::wstring FormatWindowTitle(const std::wstring& gameName) {
  // Built whole: a long game name from the configuration must not overflow or vanish.
  return L"Norr游戏下载器-" + gameName + L"专版";
}
