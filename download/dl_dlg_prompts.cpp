// The download window's prompts: one way to run them, and every failure prompt with what its
// answer leads to.
#include "download/dl_dlg.h"

#include "config/downloader_config.h"
#include "dialogs/file_check_failed_dlg.h"
#include "dialogs/harbel_prompt_dlg.h"
#include "dialogs/modal_prompt.h"
#include "dialogs/prompt_dlg.h"
#include "dialogs/prompt_texts.h"
#include "download/full_screen.h"
#include "framework/command_ids.h"

namespace {

// Game halls from this version on take over a download; texts compare code unit by code unit.
const wchar_t kHallReadyVersion[] = L"3.3.3.1000";

}  // namespace

ModalPromptOptions CDLDlg::PromptOptions() const {
  ModalPromptOptions options;
  options.hOwner = m_hWnd;
  return options;
}

int CDLDlg::RunPromptModal(CPromptWindow* pPrompt) { return RunPromptModal(pPrompt, PromptOptions()); }

int CDLDlg::RunPromptModal(CPromptWindow* pPrompt, const ModalPromptOptions& options) {
  if (m_seams.runPrompt) return m_seams.runPrompt(pPrompt);
  return RunModalPrompt(*pPrompt, options);
}

void CDLDlg::ShowDownloadFailedPrompt() {
  CDownLoadFailedDlg prompt;
  prompt.SetMessage(kDownloadFailedMessage);
  ModalPromptOptions options = PromptOptions();
  // A full-screen program keeps the screen; the prompt waits underneath.
  options.bAtBottom = IsFullScreenForeground();
  if (RunPromptModal(&prompt, options) == kPromptThirdButton)
    SendMessageW(m_hWnd, WM_COMMAND, kIdFeedback, 0);
  PauseDownload();
  ResetSpeedText();
  ShowActionButton(kActionContinue);
}

void CDLDlg::ShowNetworkDownPrompt() {
  PauseDownload();  // paused while the prompt is open: no timer restarts anything meanwhile
  ResetSpeedText();
  CDownLoadFailedDlg prompt;
  prompt.SetMessage(kNetworkDownMessage);
  ModalPromptOptions options = PromptOptions();
  options.bAtBottom = IsFullScreenForeground();
  if (RunPromptModal(&prompt, options) == kPromptThirdButton)
    SendMessageW(m_hWnd, WM_COMMAND, kIdFeedback, 0);
  ShowActionButton(kActionContinue);
}

void CDLDlg::ShowFileMissingPrompt() {
  PauseDownload();
  ResetSpeedText();
  ShowSizesOnDisk();  // not a full bar beside a file that is gone
  CFileDamagedDlg prompt;
  prompt.SetMessage(kFileMissingMessage);
  if (RunPromptModal(&prompt) == kPromptThirdButton) {
    RecreateGameTask();
    StartGameTask();
    return;
  }
  ShowActionButton(kActionContinue);
}

void CDLDlg::ShowToolDownloadFailedPrompt() {
  CDownLoadFailedDlg prompt;
  prompt.SetMessage(kDownloadFailedMessage);
  if (RunPromptModal(&prompt) == kPromptThirdButton) SendMessageW(m_hWnd, WM_COMMAND, kIdFeedback, 0);
}

void CDLDlg::ShowFileCheckFailedPrompt(TrustRefusal refusal) {
  ReportGameTaskEvent(5);
  CFileCheckFailedDlg prompt;
  prompt.SetMessage(kFileCheckFailedMessage);
  prompt.SetReason(TrustRefusalReason(refusal));
  const int nResult = RunPromptModal(&prompt);
  if (nResult == kPromptThirdButton) SendMessageW(m_hWnd, WM_COMMAND, kIdOpenDir, 0);
  if (nResult == kPromptLinkOrQuit) SendMessageW(m_hWnd, WM_COMMAND, kIdFeedback, 0);
}

int CDLDlg::ShowFileDamagedPrompt() {
  CFileDamagedDlg prompt;
  prompt.SetMessage(kFileDamagedMessage);
  return RunPromptModal(&prompt);
}

void CDLDlg::ShowDirOpenFailedPrompt() {
  CDirOpenFailedDlg prompt;
  prompt.SetMessage(kDirOpenFailedMessage);
  RunPromptModal(&prompt);
}

int CDLDlg::AskKeepHallInstalled() {
  CHarbelInstalledDlg prompt;
  prompt.SetMessage(kHallQuestionMessage);
  return RunHallQuestion(&prompt);
}

int CDLDlg::AskKeepHallDownload() {
  CPromptDownloadHarbelDlg prompt;
  // An empty version (no game hall) compares below too.
  prompt.SetMessage(m_strHallVersion < kHallReadyVersion
                        ? GetDownloaderConfig().GetCancelDownloadTips()
                        : std::wstring(kHallQuestionMessage));
  return RunHallQuestion(&prompt);
}

int CDLDlg::RunHallQuestion(CPromptWindow* pPrompt) {
  if (m_pHallCheck != nullptr) m_pHallCheck->SetCheck(0);
  ModalPromptOptions options = PromptOptions();
  options.afterPrompt = OwnerAfterPrompt::kSendBringToFront;
  return RunPromptModal(pPrompt, options);
}
