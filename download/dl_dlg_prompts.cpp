// TEMPORARY stand-in until the prompt flows land: no prompt is shown and every question is
// answered "closed". Replaced wholesale by the completion engineer.
#include "download/dl_dlg.h"

#include "dialogs/modal_prompt.h"
#include "dialogs/prompt_dlg.h"

int CDLDlg::RunPromptModal(CPromptWindow* pPrompt) {
  if (GetSeams().runPrompt) return GetSeams().runPrompt(pPrompt);
  if (!pPrompt) return 0;
  ModalPromptOptions options;
  options.hOwner = m_hWnd;
  return RunModalPrompt(*pPrompt, options);
}
void CDLDlg::ShowDownloadFailedPrompt() {
  RunPromptModal(nullptr);
  ResetSpeedText();
}
void CDLDlg::ShowFileCheckFailedPrompt() {}
int CDLDlg::ShowFileDamagedPrompt() { return RunPromptModal(nullptr); }
void CDLDlg::ShowDirOpenFailedPrompt() {}
int CDLDlg::AskKeepHallInstalled() { return 0; }
int CDLDlg::AskKeepHallDownload() { return 0; }
