// What the download window does when the disk stops the download: a full disk, a folder
// without write rights, a drive that went away, and an engine that could not be loaded.
#include "download/dl_dlg.h"

#include "config/downloader_config.h"
#include "dialogs/prompt_dlg.h"
#include "dialogs/prompt_texts.h"
#include "download/local_files.h"
#include "engine/download_manager.h"

namespace {

const wchar_t* DiskProblemMessage(LocalProblem problem) {
  switch (problem) {
    case LocalProblem::kDiskFull: return kDiskFullMessage;
    case LocalProblem::kNoRights: return kNoWriteRightsMessage;
    case LocalProblem::kDirectoryGone: return kDirectoryGoneMessage;
    case LocalProblem::kNone: break;
  }
  return L"";
}

}  // namespace

uint64_t CDLDlg::RemainingGameBytes() {
  const uint64_t nExpected = GetDownloaderConfig().GetExpectedGameSize();
  const uint64_t nDone = GameTaskDownloaded();
  return nDone < nExpected ? nExpected - nDone : 0;
}

bool CDLDlg::OnLocalFailure() {
  const LocalProblem problem =
      DiagnoseLocalProblem(GetSaveDirPlatform(), m_strDir, RemainingGameBytes());
  if (problem == LocalProblem::kNone) return false;
  ReportGameTaskEvent(FailureEventKind(kTaskStateLocalFailed));
  ShowDiskProblemPrompt(problem);
  return true;
}

void CDLDlg::ShowDiskProblemPrompt(LocalProblem problem) {
  m_diskProblem = problem;
  PauseDownload();
  ResetSpeedText();
  ShowActionButton(kActionContinue);
  CDiskProblemDlg prompt;
  prompt.SetMessage(DiskProblemMessage(problem));
  RunPromptModal(&prompt);
}

bool CDLDlg::CheckDiskBeforeContinue() {
  // A drive that went away while the window was paused is named as such, not taken for a
  // damaged download.
  if (m_diskProblem == LocalProblem::kNone && DirectoryExists(m_strDir)) return true;
  const LocalProblem problem =
      DiagnoseLocalProblem(GetSaveDirPlatform(), m_strDir, RemainingGameBytes());
  if (problem != LocalProblem::kNone) {
    ShowDiskProblemPrompt(problem);
    return false;
  }
  m_diskProblem = LocalProblem::kNone;
  return true;
}

bool CDLDlg::EnsureEngineBound() {
  if (GetDownloadManager().IsBound()) return true;
  // Nothing would ever move: say so now rather than show 0.0KB/s for minutes.
  ReportGameTaskEvent(FailureEventKind(kTaskStateLocalFailed));
  ShowDownloadFailedPrompt();
  return false;
}
