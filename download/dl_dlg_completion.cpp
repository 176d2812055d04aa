// TEMPORARY stand-in until the completion work lands: the finished file is shown as complete
// without checks or prompt. Replaced wholesale by the completion engineer.
#include "download/dl_dlg.h"

#include "engine/download_manager.h"

void CDLDlg::CompleteDownload(const std::wstring& target) {
  GetDownloadManager().StopTask(m_nGameTaskId);
  ShowActionButton(kActionInstall);
  m_progress.SetPos(100);
  RefreshProgress();
}

int CDLDlg::AskInstallNow() { return 0; }

void CDLDlg::InstallGame() {}
