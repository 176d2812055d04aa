/*
 * Ends the run on any command: AnnounceEnd follows the button handling and does nothing when the
 * destroyed window has already announced the end.
 */
#include "dialogs/install_game_dlg.h"

CInstallGameDlg::CInstallGameDlg() : CPromptWindow(126), m_thirdStrip(135, 3, SOM_IMAGE_PNG) {}

void CInstallGameDlg::OnCommand(WPARAM wParam) {
  const UINT nId = static_cast<UINT>(wParam);
  HandleCloseOrSecondButton(nId);
  OnButton(nId);
  AnnounceEnd();
}

void CInstallGameDlg::InitContent() {
  CreateButton(m_thirdButton, kPromptThirdId, m_thirdStrip, 222, kPromptButtonTop);
}

void CInstallGameDlg::OnButton(UINT nId) {
  if (nId == kPromptThirdId) EndWithResult(kPromptThirdButton);
}
