// The end of the game download: the file checks, the install prompt and the Install command.
#include "download/dl_dlg.h"

#include <cwchar>
#include <utility>

#include "config/downloader_config.h"
#include "digest/file_md5.h"
#include "dialogs/install_game_dlg.h"
#include "dialogs/modal_prompt.h"
#include "dialogs/prompt_texts.h"
#include "download/file_checks.h"
#include "download/installer_check.h"
#include "download/full_screen.h"
#include "download/install_flow.h"
#include "download/shell_install_actions.h"
#include "engine/download_manager.h"
#include "framework/command_ids.h"
#include "stats/statistics_events.h"
#include "trust/start_check.h"

namespace {

std::wstring InstallPromptMessage() {
  const std::wstring gameName = GetDownloaderConfig().GetGameName();
  std::wstring message(wcslen(kInstallGameMessageFormat) + gameName.size() + 1, L'\0');
  const int nLength = swprintf(&message[0], message.size(), kInstallGameMessageFormat,
                               gameName.c_str());
  message.resize(nLength > 0 ? static_cast<size_t>(nLength) : 0);
  return message;
}

}  // namespace

void CDLDlg::CompleteDownload(const std::wstring& target) {
  m_progress.SetPos(100);
  // Size and digests as the configuration asks ("GameSha256" always); the signature whatever it
  // asks: a file that may not be started is no success, the Install button would only refuse it.
  InstallerCheckJob job = GameInstallerJob(GameInstallerChecks(false));
  job.path = target;
  uint8_t sha256[kTaskSha256Size];
  if (GetTaskSha256(QueryTaskRecord(m_nGameTaskId), sha256))
    job.knownSha256 = norr::HexDigest(sha256, sizeof sha256);
  if (StartInstallerCheck(CheckPurpose::kCompletion, job)) return;
  FinishCompletion(RunInstallerCheck(job, nullptr));
}

void CDLDlg::FinishCompletion(InstallerCheckOutcome outcome) {
  const TrustRefusal refusal =
      outcome.pHold ? outcome.pHold->Refusal() : TrustRefusal::kUnreadable;
  const bool bPassed = refusal == TrustRefusal::kNone && outcome.verdict == InstallerVerdict::kGood;
  if (bPassed) m_pInstallerHold = std::move(outcome.pHold);
  m_bInstallerFailedCheck = !bPassed;
  m_progress.SetPos(100);
  if (bPassed) {
    RefreshProgress();
    ShowActionButton(kActionInstall);
    SendMessageW(m_hWnd, WM_COMMAND, kCmdBringToFront, 0);
    // Posted, so that the installer starts once the prompt has gone.
    if (AskInstallNow() == kPromptThirdButton) PostMessageW(m_hWnd, WM_COMMAND, kIdInstall, 0);
  } else {
    ShowFileCheckFailedPrompt(refusal);
  }
  RefreshProgress();
  if (!bPassed) ShowSizesOnDisk();
  GetDownloadManager().StopTask(m_nGameTaskId);
  ShowActionButton(kActionInstall);
  // A file that failed the check was reported with download event 5, not as a success.
  if (bPassed) ReportDownloadSuccess(100, GetDownloaderConfig().GetExpectedGameSize());
}

void CDLDlg::ShowSizesOnDisk() {
  // The engine's figures may already be those of a reset task; the file is what there is.
  const uint64_t nExpected = GetDownloaderConfig().GetExpectedGameSize();
  const uint64_t nOnDisk = norr::GetFileSize64(GetTargetPath().c_str());
  ShowSizes(nOnDisk + HarbelInstallerDownloaded(), nExpected + HarbelInstallerTotal());
  const int nPercent = ComputePercent(nOnDisk, nExpected);
  m_progress.SetPos(nPercent > 100 ? 100 : nPercent);
}

int CDLDlg::AskInstallNow() {
  CInstallGameDlg prompt;
  prompt.SetMessage(InstallPromptMessage());
  ModalPromptOptions options = PromptOptions();
  options.strTitle = L"DownloadFinished";
  options.bShowInactive = true;
  options.bAtBottom = IsFullScreenForeground();
  options.afterPrompt = OwnerAfterPrompt::kLeave;
  return RunPromptModal(&prompt, options);
}

void CDLDlg::InstallGame() {
  if (m_bInstalling) return;
  if (m_bInstallerFailedCheck) {
    // The file that just failed is never started: the damaged-file prompt offers it anew.
    if (ShowFileDamagedPrompt() == kPromptThirdButton) {
      RecreateGameTask();
      StartGameTask();
    }
    return;
  }
  const CDownloaderConfig& config = GetDownloaderConfig();
  const InstallRequest request{GetTargetPath(), m_strDir, config.GetGuid(),
                               config.GetUnpackLink(), norr::AsciiText(config.GetUnpackSha256())};
  // The file checked at the end of the download (or at the resume) is started as it was read.
  CShellInstallActions actions(std::move(m_pInstallerHold));
  // The window keeps painting and ticking while an unpacker runs, but takes no input.
  const HWND hWnd = m_hWnd;
  // A prompt may hold the window disabled already: it stays so when the installer is started.
  const BOOL bWasEnabled = IsWindowEnabled(hWnd);
  m_bInstalling = true;
  EnableWindow(hWnd, FALSE);
  TrustRefusal refusal = TrustRefusal::kNone;
  const InstallOutcome outcome = RunInstall(request, actions, &refusal);
  if (!::IsWindow(hWnd)) return;  // the program quit meanwhile
  EnableWindow(hWnd, bWasEnabled);
  m_bInstalling = false;
  if (outcome == kInstallRefused) ShowFileCheckFailedPrompt(refusal);
  // The shell shows its own errors; a tool that never came would otherwise say nothing.
  if (outcome == kInstallUnpackerDownloadFailed) ShowToolDownloadFailedPrompt();
  if (outcome == kInstallTargetMissing && ShowFileDamagedPrompt() == kPromptThirdButton) {
    RecreateGameTask();
    StartGameTask();
  }
}
