// TEMPORARY stand-in until the game hall work lands: no game hall is ever found installed.
// Replaced wholesale by the hall engineer.
#include "download/dl_dlg.h"

#include "state/settings.h"

bool CDLDlg::QueryGameHallInstalled(std::wstring* pPath) const { return false; }
void CDLDlg::ReadGameHallVersion() {}

void CDLDlg::OnHallCheckBox() {
  RefreshProgress();
  SaveDlHarbel(m_pHallCheck->GetCheck());
}

void CDLDlg::LaunchGameHallForDownload() {}
void CDLDlg::StartGameHallRunners(const std::wstring& path) {}
