// The download window's engine tasks and the timers that watch them.
#include "download/dl_dlg.h"

#include "config/downloader_config.h"
#include "download/local_files.h"
#include "engine/download_manager.h"
#include "state/settings.h"

// A download runs as an engine task, made by a create method, set going by a start method and then
// watched by the poll timer. Each tick reads the task records afresh, and either updates the
// display or passes an ended task to its handler. From there it leads to completion, to a retry
// with a new task, or to the failure prompt with the download paused. Two slower timers wait for a
// finished file to appear and for the network to return. The counters here outlive single tasks,
// so a replacement task does not reset them by itself.
PollCounters g_pollCounters;

namespace {

// The name is the whole agreement between running copies: a copy using another name would not
// notice this one.
const wchar_t kHarbelMutexName[] = L"harbeldownloading_{A03F475F-E78A-417c-A732-0FEE9196F0FB}";

uint64_t TaskSpeed(const TaskInfoRecord& record) {
  // The sum is cut to 32 bits before it widens to the return type.
  return static_cast<uint32_t>(GetTaskServerSpeed(record) + GetTaskPeerSpeed(record));
}

}  // namespace

// The record starts zeroed and the query's result is not looked at, so where the engine fills in
// nothing, callers read zeros.
TaskInfoRecord CDLDlg::QueryTaskRecord(int32_t nTaskId) const {
  TaskInfoRecord record = {};
  GetDownloadManager().QueryTask(nTaskId, &record);
  return record;
}

int32_t CDLDlg::NewGameTask(HWND hNotify) {
  m_bInstallerFailedCheck = false;  // the new download replaces the file that failed
  // Always the engine link: a "GameMd5" of the file's last 50 MiB means nothing to the
  // engine, which checks a link's digest against the whole file.
  return GetDownloadManager().CreateTask(hNotify, GetDownloaderConfig().GetEngineLink().c_str(),
                                         GetTargetPath().c_str());
}

void CDLDlg::CreateAndStartGameTask() {
  KillTimer(m_hWnd, kTimerPoll);
  EndNetworkWait();
  CDownloadManager& engine = GetDownloadManager();
  m_nGameTaskId = NewGameTask(m_hWnd);
  engine.StartTask(m_nGameTaskId);
  ReportGameTaskEvent(0);
  ArmPollTimer(m_seams.nPollPeriodMs);
  ShowGameDownloading();
}

void CDLDlg::ShowGameDownloading() {
  ShowActionButton(kActionPause);
  // The game download can be paused, whatever the Harbel download before it allowed; the
  // game hall notice gives way to the progress it is about.
  m_btnPause.Enable(TRUE);
  m_txtHallNotice.Show(FALSE);
  m_progress.Show(TRUE);
}

// The new task is only created here. StartGameTask has to follow, as it also arms the timer and
// sets the buttons.
void CDLDlg::RecreateGameTask() {
  CDownloadManager& engine = GetDownloadManager();
  engine.StopTask(m_nGameTaskId);
  m_nGameTaskId = NewGameTask(nullptr);
}

void CDLDlg::RecreateHarbelTask() {
  CDownloadManager& engine = GetDownloadManager();
  engine.StopTask(m_nHarbelTaskId);
  // Cleared because the replacement does not run yet; StartHarbelTask sets it again.
  m_bHarbelRunning = false;
  m_nHarbelTaskId = engine.CreateTask(
      nullptr, GetDownloaderConfig().GetHarbelDownloadLink().c_str(), GetHarbelInstallerPath().c_str());
}

void CDLDlg::StartGameTask() {
  EndNetworkWait();  // a download started by hand is not replaced when the network returns
  GetDownloadManager().StartTask(m_nGameTaskId);
  ArmPollTimer(m_seams.nPollPeriodMs);
  ShowGameDownloading();
}

void CDLDlg::StartHarbelTask() {
  EndNetworkWait();
  GetDownloadManager().StartTask(m_nHarbelTaskId);
  m_bHarbelRunning = true;
  ArmPollTimer(m_seams.nPollPeriodMs);
  ShowActionButton(kActionPause);
}

void CDLDlg::PauseDownload() {
  CDownloadManager& engine = GetDownloadManager();
  engine.StopTask(m_nHarbelTaskId);
  m_bHarbelRunning = false;
  engine.StopTask(m_nGameTaskId);
  KillTimer(m_hWnd, kTimerPoll);
  // Paused stays paused: the network's return must not start the download again.
  EndNetworkWait();
  ShowActionButton(kActionContinue);
}

void CDLDlg::EndNetworkWait() {
  KillTimer(m_hWnd, kTimerNetworkWait);
  m_nNetworkWaitTicks = 0;
}

void CDLDlg::CreateResumeTasks() {
  CDownloadManager& engine = GetDownloadManager();
  m_nGameTaskId = NewGameTask(nullptr);
  // A mutex handle already held means this step was done before, so the Harbel part runs at most
  // once while the handle is kept. The game task above is made on every call.
  if (!IsHallBoxTicked() || m_hHarbelMutex) return;
  // Everyone may open the name: it only tells other copies that a Harbel download resumes.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
  m_hHarbelMutex = CreateMutexW(&attributes, FALSE, kHarbelMutexName);
  // Read straight after CreateMutexW, before another call can overwrite it. When the name exists
  // already the call still returns a handle, so the handle alone cannot tell the two cases apart.
  const bool bExisted = GetLastError() == ERROR_ALREADY_EXISTS;
  // If another copy holds the name, no Harbel task is created here and the id keeps its former
  // value.
  if (!bExisted) {
    m_nHarbelTaskId = engine.CreateTask(nullptr, GetDownloaderConfig().GetHarbelDownloadLink().c_str(),
                                        GetHarbelInstallerPath().c_str());
  }
}

void CDLDlg::ShutdownEngine() {
  CDownloadManager& engine = GetDownloadManager();
  engine.StopTask(m_nHarbelTaskId);
  m_bHarbelRunning = false;
  engine.StopTask(m_nGameTaskId);
  KillTimer(m_hWnd, kTimerPoll);
  EndNetworkWait();
  KillTimer(m_hWnd, kTimerFileWait);
  engine.UninitEngine();
}

// ---- Poll --------------------------------------------------------------------------------

void CDLDlg::OnPollTimer() {
  const TaskInfoRecord game = QueryTaskRecord(m_nGameTaskId);
  const TaskInfoRecord harbel = QueryTaskRecord(m_nHarbelTaskId);
  const bool bHarbelWatched = IsHarbelWatched();
  const TaskInfoRecord& watched = bHarbelWatched ? harbel : game;
  const uint64_t nTotal =
      EffectiveTotal(GetTaskTotalSize(watched), GetDownloaderConfig().GetExpectedGameSize());
  // Until the Harbel task knows its size, the total above is the game's: never saved as its.
  if (bHarbelWatched && ShouldSaveHarbelSize(GetTaskTotalSize(harbel), m_nSavedHarbelSize)) {
    m_nSavedHarbelSize = GetTaskTotalSize(harbel);
    SaveHarbelSize(m_nSavedHarbelSize);
  }
  if (GetTaskState(watched) != kTaskStateRunning) {
    if (bHarbelWatched) {
      OnHarbelTaskEnded();
    } else {
      OnGameTaskEnded();
    }
    return;
  }
  if (GetTaskPhase(watched) == kTaskPhaseChecking) {
    // Every byte is in and the engine reads the file: busy, not silent.
    OnPollSpeed(&g_pollCounters, 0, true, true);
    ShowEngineCheck(watched);
    return;
  }
  const uint64_t nDone = GetTaskDownloadedSize(watched);
  const uint64_t nSpeed = TaskSpeed(watched);
  const bool bOnline = nSpeed > 0 || IsOnline();
  // The fast poll of the Harbel download ticks ten times a second: each tick is a tenth.
  const uint32_t nTickTenths = m_nPollPeriodMs < m_seams.nPollPeriodMs ? 1 : kTickTenths;
  switch (OnPollSpeed(&g_pollCounters, nSpeed, bOnline, false, nTickTenths)) {
    case SpeedAction::kNetworkDown: {
      CDownloadManager& engine = GetDownloadManager();
      if (m_nHarbelTaskId > 0) engine.StopTask(m_nHarbelTaskId);
      m_bHarbelRunning = false;
      if (m_nGameTaskId > 0) engine.StopTask(m_nGameTaskId);
      m_nNetworkWaitTicks = 0;
      SetTimer(m_hWnd, kTimerNetworkWait, m_seams.nWaitPeriodMs, nullptr);
      KillTimer(m_hWnd, kTimerPoll);
      break;
    }
    case SpeedAction::kRestartGame:
      PauseDownload();
      RecreateGameTask();
      StartGameTask();
      break;
    case SpeedAction::kGiveUp:
      PauseDownload();
      KillTimer(m_hWnd, kTimerPoll);
      ReportGameTaskEvent(4);
      ShowDownloadFailedPrompt();
      break;
    case SpeedAction::kNone:
      break;
  }
  // Each element repaints only its own place, once, and only when its value changed.
  ShowSpeed(nSpeed);
  BeginUpdate();
  m_progress.SetPos(ComputePercent(nDone, nTotal));
  ShowSizes(nDone, nTotal);
  EndUpdate();
}

void CDLDlg::OnGameTaskEnded() {
  // Stopped before anything else: a prompt may open below, and a further tick would handle the
  // same ended task a second time.
  KillTimer(m_hWnd, kTimerPoll);
  ResetSpeedText();
  if (GameTaskSucceeded(GetTaskState(QueryTaskRecord(m_nGameTaskId)))) {
    const std::wstring target = GetTargetPath();
    if (PathExists(target)) {
      CompleteDownload(target);
    } else {
      // The engine reports success but the file is not visible yet, so OnFileWaitTimer looks again
      // at intervals.
      SetTimer(m_hWnd, kTimerFileWait, m_seams.nWaitPeriodMs, nullptr);
    }
    return;
  }
  const uint8_t nState = GetTaskState(QueryTaskRecord(m_nGameTaskId));
  // A disk that is full, read-only or gone fails a retry just the same: the user is told.
  if (nState == kTaskStateLocalFailed && OnLocalFailure()) return;
  OnTaskFailed(nState, &g_pollCounters.bGameRetryUsed, &CDLDlg::RecreateGameTask,
               &CDLDlg::StartGameTask);
}

void CDLDlg::OnHarbelTaskEnded() {
  KillTimer(m_hWnd, kTimerPoll);
  m_bHarbelRunning = false;
  const uint8_t nState = GetTaskState(QueryTaskRecord(m_nHarbelTaskId));
  if (nState == kTaskStateFinished) {
    const std::wstring path = GetHarbelInstallerPath();
    if (PathExists(path)) {
      StartGameHallRunners(path);
    } else {
      // Gone before it could run (a virus scanner, a cleaner): the failure prompt leaves the
      // download paused, and Continue downloads the game itself.
      ShowDownloadFailedPrompt();
    }
    return;
  }
  // Game and Harbel each have their own retry flag, so a retry spent on one leaves the other's
  // untouched.
  OnTaskFailed(nState, &g_pollCounters.bHarbelRetryUsed, &CDLDlg::RecreateHarbelTask,
               &CDLDlg::StartHarbelTask);
}

// Shared by both tasks; the two member pointers must belong to the same task as the flag. The
// caller has killed the poll timer, and the start method arms it again on a retry. Without a retry
// the prompt leaves the download paused with Continue showing.
void CDLDlg::OnTaskFailed(uint8_t nState, int32_t* pbRetryUsed, void (CDLDlg::*pfnRecreate)(),
                          void (CDLDlg::*pfnStart)()) {
  ShowActionButton(kActionPause);
  const int nEvent = FailureEventKind(nState);
  // A negative kind means this state has no event to report.
  if (nEvent >= 0) ReportGameTaskEvent(nEvent);
  if (TakeRetry(pbRetryUsed)) {
    (this->*pfnRecreate)();
    (this->*pfnStart)();
  } else {
    ShowDownloadFailedPrompt();
  }
}

void CDLDlg::OnFileWaitTimer() {
  const std::wstring target = GetTargetPath();
  const FileWaitTick tick = OnFileWaitTick(&m_nFileWaitTicks, PathExists(target));
  if (tick.stopTimer) KillTimer(m_hWnd, kTimerFileWait);
  if (tick.complete) {
    CompleteDownload(target);
  } else if (tick.stopTimer) {
    // The engine finished, but its file never came (an antivirus took it): the user is told,
    // and Continue offers the download again.
    ShowFileMissingPrompt();
  }
}

void CDLDlg::OnNetworkWaitTimer() {
  switch (OnNetworkWaitTick(&m_nNetworkWaitTicks, IsOnline())) {
    case NetworkWaitAction::kWait:
      return;
    case NetworkWaitAction::kResume:
      EndNetworkWait();
      RecreateGameTask();
      StartGameTask();
      return;
    case NetworkWaitAction::kGiveUp:
      EndNetworkWait();
      ShowNetworkDownPrompt();
      return;
  }
}
