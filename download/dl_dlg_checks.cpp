// The installer on disk is checked on a thread of its own (at the resume decision, at Start and
// at the end of the download): a file of many gigabytes takes a while to read, and the window
// keeps answering meanwhile, showing the check's progress.
#include "download/dl_dlg.h"

#include <utility>

#include "config/downloader_config.h"
#include "download/file_checks.h"
#include "framework/command_ids.h"

namespace {

const UINT kCheckProgressPeriodMs = 100;

}  // namespace

InstallerChecks CDLDlg::GameInstallerChecks(bool bAtStart) const {
  const CDownloaderConfig& config = GetDownloaderConfig();
  return ChooseInstallerChecks(config.GetEffectiveSafeCheck(), bAtStart,
                               !config.GetGameSha256().empty());
}

InstallerCheckJob CDLDlg::GameInstallerJob(const InstallerChecks& checks) const {
  const CDownloaderConfig& config = GetDownloaderConfig();
  InstallerCheckJob job;
  job.path = GetTargetPath();
  job.nExpectedSize = config.GetExpectedGameSize();
  if (checks.bMd5) job.gameMd5 = norr::AsciiText(config.GetGameMd5());
  job.gameSha256 = norr::AsciiText(config.GetGameSha256());
  job.bJudge = checks.bJudge;
  job.bTrust = true;
  return job;
}

bool CDLDlg::StartInstallerCheck(CheckPurpose purpose, InstallerCheckJob job) {
  job.hGate = m_seams.hCheckGate;
  if (!m_checks.Start(m_hWnd, kMsgInstallerChecked, purpose, std::move(job))) return false;
  ShowCheckStarted();
  return true;
}

void CDLDlg::ShowCheckStarted() {
  m_bHallBoxWasEnabled = m_pHallCheck ? m_pHallCheck->IsEnabled() : TRUE;
  if (m_pHallCheck) m_pHallCheck->Enable(FALSE);
  // The button in view waits: no command makes sense until the file is judged.
  m_pWaitingButton = VisibleActionButton();
  if (m_pWaitingButton) {
    m_bWaitingButtonWasEnabled = m_pWaitingButton->IsEnabled();
    m_pWaitingButton->Enable(FALSE);
  }
  m_txtSpeed.SetText(FormatCheckingText(0).c_str());
  m_progress.SetPos(0);
  SetTimer(m_hWnd, kTimerCheckProgress, kCheckProgressPeriodMs, nullptr);
}

void CDLDlg::ShowCheckEnded() {
  KillTimer(m_hWnd, kTimerCheckProgress);
  if (m_pWaitingButton) m_pWaitingButton->Enable(m_bWaitingButtonWasEnabled);
  m_pWaitingButton = nullptr;
  if (m_pHallCheck) m_pHallCheck->Enable(m_bHallBoxWasEnabled);
  ResetSpeedText();
}

void CDLDlg::OnCheckProgressTimer() {
  if (!m_checks.Busy()) {
    KillTimer(m_hWnd, kTimerCheckProgress);
    return;
  }
  const int nPercent = m_checks.Percent();
  const std::wstring text = FormatCheckingText(nPercent);
  if (text != m_txtSpeed.GetText()) m_txtSpeed.SetText(text.c_str());
  m_progress.SetPos(nPercent);
}

void CDLDlg::OnInstallerChecked(WPARAM nNumber) {
  CheckPurpose purpose = CheckPurpose::kNone;
  InstallerCheckOutcome outcome;
  if (!m_checks.TakeOutcome(nNumber, &purpose, &outcome)) return;  // a check given up since
  ShowCheckEnded();
  switch (purpose) {
    case CheckPurpose::kResume:
      OnResumeChecked(std::move(outcome));
      break;
    case CheckPurpose::kStart:
      if (outcome.verdict == InstallerVerdict::kGood) m_pInstallerHold = std::move(outcome.pHold);
      outcome.pHold.reset();  // a wrong file is deleted next
      ContinueStart(outcome.verdict, true);
      break;
    case CheckPurpose::kCompletion:
      FinishCompletion(std::move(outcome));
      break;
    case CheckPurpose::kNone:
      break;
  }
}

bool CDLDlg::IsHeldByCheck(WPARAM nCommand) const {
  if (!m_checks.Busy()) return false;
  switch (nCommand) {
    case kIdStart:
    case kIdContinue:
    case kIdPause:
    case kIdInstall:
    case kIdChangeDir:
    case kIdHallCheckBox:
      return true;
    default:
      return false;
  }
}

void CDLDlg::ShowEngineCheck(const TaskInfoRecord& record) {
  const int nPercent = ComputePercent(GetTaskCheckedBytes(record), GetTaskBytesToCheck(record));
  const std::wstring text = FormatCheckingText(nPercent);
  BeginUpdate();
  if (text != m_txtSpeed.GetText()) m_txtSpeed.SetText(text.c_str());
  m_progress.SetPos(nPercent);
  const uint64_t nTotal =
      EffectiveTotal(GetTaskTotalSize(record), GetDownloaderConfig().GetExpectedGameSize());
  ShowSizes(GetTaskDownloadedSize(record), nTotal);
  EndUpdate();
}
