// TEMPORARY stand-in until the prompt flows land: no prompt is shown and every question is
// answered "closed". Replaced wholesale by the completion engineer.
#include "download/dl_dlg.h"

int CDLDlg::RunPromptModal(CPromptDlg* pPrompt) { return 0; }
void CDLDlg::ShowDownloadFailedPrompt() { ResetSpeedText(); }
void CDLDlg::ShowFileCheckFailedPrompt() {}
int CDLDlg::ShowFileDamagedPrompt() { return 0; }
void CDLDlg::ShowDirOpenFailedPrompt() {}
int CDLDlg::AskKeepHallInstalled() { return 0; }
int CDLDlg::AskKeepHallDownload() { return 0; }
