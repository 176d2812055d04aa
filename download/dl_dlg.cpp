// The download window's creation sequence, message map and commands.
#include "download/dl_dlg.h"

#include "config/downloader_config.h"
#include "download/background_prerender.h"
#include "download/file_checks.h"
#include "download/installer_check.h"
#include "download/local_files.h"
#include "engine/download_manager.h"
#include "framework/command_ids.h"
#include "partners/game_hall.h"
#include "partners/game_hall_workers.h"
#include "dialogs/prompt_window.h"
#include "state/save_directory.h"
#include "state/settings.h"
#include "stats/statistics_events.h"
#include "ui/open_link.h"

CSomBitmap* MakeDownloadBackgroundImage(const std::wstring& skinBackground) {
  return skinBackground.empty() ? new CSomBitmap(105u, 1, SOM_IMAGE_PNG)
                                : new CSomBitmap(skinBackground.c_str(), 1, SOM_IMAGE_PNG);
}

CDLDlg::CDLDlg(const std::wstring& skinBackground)
    : m_pBackground(MakeDownloadBackgroundImage(skinBackground)),
      m_startImage(114u, 3, SOM_IMAGE_PNG),
      m_continueImage(106u, 3, SOM_IMAGE_PNG),
      m_pauseImage(107u, 4, SOM_IMAGE_PNG),
      m_installImage(117u, 3, SOM_IMAGE_PNG),
      m_checkImage(110u, 9, SOM_IMAGE_PNG),
      m_closeImage(102u, 3, SOM_IMAGE_PNG),
      m_minimizeImage(115u, 3, SOM_IMAGE_PNG) {
  m_backgroundCache.Adopt(TakePrerenderedBackground(skinBackground, kWindowWidth, kWindowHeight),
                          kWindowWidth, kWindowHeight);
}

CDLDlg::~CDLDlg() {
  if (IsWindow()) DestroyWindow();
  delete m_pHallCheck;
  if (m_hHarbelMutex) CloseHandle(m_hHarbelMutex);
}

std::wstring CDLDlg::GetWndClassName() const { return GetDownloaderConfig().GetGuid(); }

// ---- Message map -------------------------------------------------------------------------

BOOL CDLDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                  LRESULT& lResult) {
  lResult = 0;
  if (OnShellRestarted(uMsg)) return TRUE;
  switch (uMsg) {
    case WM_SIZE:
      return TRUE;
    case WM_CREATE:
      lResult = OnCreate();
      return TRUE;
    case WM_TIMER:
      if (wParam == kTimerPoll || wParam == kTimerNetworkWait || wParam == kTimerFileWait ||
          wParam == kTimerCheckProgress || wParam == kTimerWebReady) {
        OnTimer(wParam);
        return TRUE;
      }
      break;  // the toolkit's own timers
    case WM_CLOSE:
      SendMessageW(m_hWnd, WM_COMMAND, kIdClose, 0);
      return TRUE;
    case WM_DESTROY:
      // Nothing is left reading or holding the installer once the window is gone.
      m_checks.Cancel();
      m_pInstallerHold.reset();
      break;
    case WM_NCHITTEST:
      lResult = HTCLIENT;
      return TRUE;
    case WM_COMMAND:
      if (OnCommand(wParam)) return TRUE;
      break;
    case kCmdBringToFront:  // the tray icon's callback message
      lResult = OnTrayNotify(wParam, lParam);
      return TRUE;
    case kMsgWebViewFailed:
      OnWebViewFailed();
      return TRUE;
    case kMsgInstallerChecked:
      OnInstallerChecked(wParam);
      return TRUE;
    case kMsgHallInstallerRefused:
      OnHallInstallerRefused(wParam);
      return TRUE;
    case kMsgHallHandOffFailed:
      OnHallHandOffFailed(wParam);
      return TRUE;
    case WM_LBUTTONDOWN:
      OnLButtonDown(lParam);
      return TRUE;
    case WM_CONTEXTMENU:
      ShowWindowMenu();
      return TRUE;
    default:
      break;
  }
  return HandleSomMessage(hWnd, uMsg, wParam, lParam, lResult);
}

void CDLDlg::OnLButtonDown(LPARAM lParam) {
  LRESULT lResult = 0;
  HandleSomMessage(m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, lParam, lResult);
  // A press that an element took (it holds the capture until the release) is a click: the
  // window's drag loop would swallow the release and with it the click.
  if (GetCaptureWnd() != nullptr) return;
  POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ClientToScreen(m_hWnd, &pt);
  PostMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
}

void CDLDlg::OnTimer(UINT_PTR nId) {
  switch (nId) {
    case kTimerPoll:
      OnPollTimer();
      break;
    case kTimerNetworkWait:
      OnNetworkWaitTimer();
      break;
    case kTimerFileWait:
      OnFileWaitTimer();
      break;
    case kTimerCheckProgress:
      OnCheckProgressTimer();
      break;
    case kTimerWebReady:
      OnWebReadyTimer();
      break;
    default:
      break;
  }
}

bool CDLDlg::OnCommand(WPARAM wParam) {
  // The whole wParam: a notification code in the high word makes it no command of ours.
  if (IsHeldByCheck(wParam)) return true;
  switch (wParam) {
    case kIdHallCheckBox: OnHallCheckBox(); return true;
    case kIdStart: OnStart(); return true;
    case kIdContinue: OnContinue(); return true;
    case kIdPause: OnPause(); return true;
    case kIdClose: OnCloseRequest(); return true;
    case kIdMinimize: ShowWindow(m_hWnd, SW_SHOWMINIMIZED); return true;
    case kIdChangeDir: ChangeDirectory(); return true;
    case kIdOpenDir: OpenSaveDirectory(); return true;
    case kIdFeedback: OpenFeedbackLink(); return true;
    case kIdInstall: InstallGame(); return true;
    case kIdPromotion: OnPromotionLink(); return true;
    case kCmdBringToFront: BringToFront(); return true;
    case kCmdQuit: QuitDownloader(); return true;
    default: return OnSpeedLimitCommand(wParam);
  }
}

// ---- Creation ----------------------------------------------------------------------------

LRESULT CDLDlg::OnCreate() {
  SetUpFrame();
  CreateLayout();
  InitEngine();
  // A complete installer of many gigabytes is read after the window is on screen.
  if (!BeginResumeCheck()) EnterResumeState(GetResumeState());
  return 0;
}

void CDLDlg::EnterResumeState(ResumeState state) {
  switch (state) {
    case Partial: EnterPartial(); break;
    case Complete: EnterComplete(); break;
    case Fresh:
    default: EnterFresh(); break;
  }
}

void CDLDlg::InitEngine() {
  CDownloadManager& engine = GetDownloadManager();
  engine.InitEngine(0);
  engine.SetSeedUrl(GetDownloaderConfig().GetSeedUrl());
  static const wchar_t kLogDir[] = L"C:\\log\\";
  engine.SetOption(kEngineOptionLogDirectory, kLogDir, 14);
  ApplySpeedLimit(LoadSpeedLimit(), false);
}

void CDLDlg::EnterFresh() {
  m_strDir = LoadDir();
  ResetStateFileKeepingQuitFlag();
  // The drive of the last directory is gone (a USB disk): a folder that can be used instead.
  if (IsOnMissingDrive(GetSaveDirPlatform(), m_strDir)) m_strDir.clear();
  if (m_strDir.empty()) {
    CDownloaderConfig& config = GetDownloaderConfig();
    ChooseDefaultDirectory(GetSaveDirPlatform(), config.GetExpectedGameSize(),
                           config.GetInstallerFileName(), &m_strDir);
  } else {
    SaveDir(m_strDir);
  }
  // Without any usable drive the layout's hint stays in place of an empty path.
  if (!m_strDir.empty()) SetDirectory(m_strDir);
  m_lnkChange.Show(TRUE);
  m_lnkOpen.Show(FALSE);
  RefreshProgress();
}

void CDLDlg::EnterPartial() {
  SetDirectory(m_strDir);
  const bool bHallFiles = HasHallPartialFiles();
  const bool bHandedToHall = LoadHarbelDownLoad(IsHallBoxTicked());
  if (bHallFiles && bHandedToHall) {
    m_pHallCheck->SetCheck(1);
    m_pHallCheck->Enable(FALSE);
    m_btnStart.Show(FALSE);
    m_progress.Show(FALSE);
    m_btnContinue.Show(TRUE);
    m_txtHallNotice.Show(TRUE);
    return;
  }
  if (!bHallFiles && !bHandedToHall) {
    m_pHallCheck->SetCheck(0);
    m_pHallCheck->Enable(FALSE);
  }
  CreateResumeTasks();
  PauseDownload();
  ResetSpeedText();
  ShowActionButton(kActionContinue);
  RefreshProgress();
}

void CDLDlg::EnterComplete() {
  SetDirectory(m_strDir);
  m_pHallCheck->SetCheck(LoadDlHarbel(IsHallBoxTicked()) ? 1 : 0);
  m_pHallCheck->Enable(FALSE);
  uint64_t nTotal = GetDownloaderConfig().GetExpectedGameSize();
  if (IsHallBoxTicked()) nTotal += HarbelInstallerTotal();
  ShowSizes(nTotal, nTotal);
  m_progress.SetPos(100);
  ShowActionButton(kActionInstall);
}

// ---- Commands ----------------------------------------------------------------------------

void CDLDlg::OnStart() {
  if (!CheckDirectoryBeforeDownload()) return;
  const bool bHallInstalled = QueryGameHallInstalled(nullptr);
  // Without "DtDownLink" there is no game hall installer to fetch: a ticked box can only
  // mean the game hall itself, and without a usable one the game is downloaded directly.
  const bool bHarbelPossible = !GetDownloaderConfig().GetHarbelDownloadLink().empty();
  const bool bUseHall = IsHallBoxTicked() && (bHarbelPossible || (bHallInstalled && m_bHallReady));
  if (!bUseHall) {
    m_pHallCheck->SetCheck(0);
    if (!bHallInstalled) {
      SaveHarbelDownLoad(0);
      ReportPixel();
    }
    m_pHallCheck->Enable(FALSE);
    StartGameDownload();
    return;
  }
  if (bHallInstalled && m_bHallReady) {
    LaunchGameHallForDownload();
    SaveDir(m_strDir);
    SaveHarbelDownLoad(1);
    return;
  }
  if (!EnsureEngineBound()) return;
  m_lnkChange.Show(FALSE);
  m_lnkOpen.Show(TRUE);
  m_pHallCheck->Enable(FALSE);
  ShowActionButton(kActionPause);
  m_btnPause.Enable(FALSE);
  ArmPollTimer(m_seams.nPollPeriodMs / 10);
  CDownloadManager& engine = GetDownloadManager();
  m_nHarbelTaskId = engine.CreateTask(m_hWnd, GetDownloaderConfig().GetHarbelDownloadLink().c_str(),
                                      GetHarbelInstallerPath().c_str());
  engine.StartTask(m_nHarbelTaskId);
  m_bHarbelRunning = true;
}

void CDLDlg::StartGameDownload() {
  m_lnkChange.Show(FALSE);
  m_lnkOpen.Show(TRUE);
  const std::wstring target = GetTargetPath();
  const InstallerChecks checks = GameInstallerChecks(true);
  const bool bCheck = PathExists(target) && checks.bJudge;
  SaveDir(m_strDir);
  if (!bCheck) {
    ContinueStart(InstallerVerdict::kWrong, false);  // not checked counts as failed
    return;
  }
  const uint64_t nSize = norr::GetFileSize64(target.c_str());
  const bool bRightSize = nSize != 0 && nSize == GetDownloaderConfig().GetExpectedGameSize();
  if (bRightSize && StartInstallerCheck(CheckPurpose::kStart, GameInstallerJob(checks))) return;
  // A file of another size is wrong without a read; without a thread the check runs here.
  ContinueStart(bRightSize ? RunInstallerCheck(GameInstallerJob(checks), nullptr).verdict
                           : InstallerVerdict::kWrong,
                true);
}

void CDLDlg::ContinueStart(InstallerVerdict verdict, bool bChecked) {
  const uint64_t nExpected = GetDownloaderConfig().GetExpectedGameSize();
  if (verdict == InstallerVerdict::kGood) {
    ShowActionButton(kActionInstall);
    m_progress.SetPos(100);
    ShowSizes(nExpected, nExpected);
    return;
  }
  // A file found wrong must not pass as the installer if this run ends before the new
  // download replaces it; any other file there is replaced when the engine renames its
  // finished one.
  if (bChecked && verdict == InstallerVerdict::kWrong) DeleteFileW(GetTargetPath().c_str());
  if (!EnsureEngineBound()) return;
  CreateAndStartGameTask();
}

void CDLDlg::OnContinue() {
  std::wstring hallPath;
  if (HasHallPartialFiles() && QueryGameHallInstalled(&hallPath)) {
    LaunchGameHallForDownload();
    SaveHarbelDownLoad(1);
    return;
  }
  if (!EnsureEngineBound() || !CheckDiskBeforeContinue()) return;
  const std::wstring harbelPartial = GetHarbelInstallerPath() + L".p2p";
  if (PathExists(GetTargetPath() + L".p2p") || PathExists(harbelPartial)) {
    // The game hall notice's Continue comes without a task, and a task that failed (its disk
    // was full) does not start again: a new one takes up the partial file.
    if (m_nGameTaskId == -1 ||
        GetTaskState(QueryTaskRecord(m_nGameTaskId)) != kTaskStateRunning)
      RecreateGameTask();
    StartGameTask();
    ShowActionButton(kActionPause);
    return;
  }
  const TaskInfoRecord game = QueryTaskRecord(m_nGameTaskId);
  switch (DecideContinueWithoutPartial(PathExists(GetTargetPath()), m_nGameTaskId != -1,
                                       GetTaskDownloadedSize(game))) {
    case ContinueAction::kCheckFile:
      // The engine renamed its finished file before the pause reached it: that file is checked
      // as at the end of a download, never fetched again.
      GetDownloadManager().StopTask(m_nGameTaskId);
      CompleteDownload(GetTargetPath());
      return;
    case ContinueAction::kStartAnew:
      // Nothing of the game was fetched yet (a failure before the first byte, after which the
      // engine removed its empty partial file, or the game hall's installer came first).
      RecreateGameTask();
      StartGameTask();
      return;
    case ContinueAction::kAskDamaged:
      break;
  }
  if (ShowFileDamagedPrompt() == kPromptThirdButton) {
    RecreateGameTask();
    StartGameTask();
  }
}

void CDLDlg::OnPause() {
  PauseDownload();
  ResetSpeedText();
  ShowActionButton(kActionContinue);
  ReportGameTaskEvent(1);
}

void CDLDlg::OnPromotionLink() { OpenWebAddress(GetDownloaderConfig().GetTextPromotionLink()); }

// ---- State helpers -----------------------------------------------------------------------

void CDLDlg::ShowActionButton(int n) {
  CSomButton4* buttons[] = {&m_btnStart, &m_btnContinue, &m_btnPause, &m_btnInstall};
  for (CSomButton4* button : buttons) button->Show(FALSE);
  if (n >= 0 && n < 4) buttons[n]->Show(TRUE);
}

CSomButton4* CDLDlg::VisibleActionButton() {
  CSomButton4* buttons[] = {&m_btnStart, &m_btnContinue, &m_btnPause, &m_btnInstall};
  for (CSomButton4* button : buttons)
    if (button->IsVisible()) return button;
  return nullptr;
}

bool CDLDlg::HasHallPartialFiles() const {
  return HallPartialFilesExist(GetTargetPath(), [](const std::wstring& p) { return PathExists(p); });
}

std::wstring CDLDlg::GetTargetPath() const {
  return m_strDir + GetDownloaderConfig().GetInstallerFileName();
}

std::wstring CDLDlg::GetHarbelInstallerPath() const {
  return HarbelInstallerDirectory(m_strDir) + GetDownloaderConfig().GetHarbelInstallerFileName();
}

bool CDLDlg::IsHarbelWatched() const {
  return IsHarbelTaskWatched(IsHallBoxTicked(), QueryGameHallInstalled(nullptr), m_bHallReady != 0,
                             m_bHarbelRunning);
}

bool CDLDlg::IsHallBoxTicked() const { return m_pHallCheck && m_pHallCheck->GetCheck() != 0; }

bool CDLDlg::IsOnline() const {
  return m_seams.pfnIsOnline ? m_seams.pfnIsOnline() : norr::IsOnline();
}

void CDLDlg::ArmPollTimer(UINT nPeriodMs) {
  m_nPollPeriodMs = nPeriodMs;
  SetTimer(m_hWnd, kTimerPoll, nPeriodMs, nullptr);
}
