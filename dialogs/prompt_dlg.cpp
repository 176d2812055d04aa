/*
 * Ends the run after a command, except the check box's.
 */
#include "dialogs/prompt_dlg.h"

void CPromptDlg::OnCommand(WPARAM wParam) {
  const UINT nId = static_cast<UINT>(wParam);
  HandleCloseOrSecondButton(nId);
  if (nId == kQuitPromptCheckBoxId) return;  // ticking the box does not end the prompt
  // Ids 100 and 101 arrive here too, after their window is destroyed, which lets the quit prompt
  // replace result 1 with 3.
  OnButton(nId);
  AnnounceEnd();
}

CThirdButtonPromptDlg::CThirdButtonPromptDlg(UINT nThirdStripId)
    : m_thirdStrip(nThirdStripId, 3, SOM_IMAGE_PNG) {}

void CThirdButtonPromptDlg::InitContent() {
  CreateButton(m_thirdButton, kPromptThirdId, m_thirdStrip, 222, kPromptButtonTop);
}

void CThirdButtonPromptDlg::OnButton(UINT nId) {
  if (nId == kPromptThirdId) EndWithResult(kPromptThirdButton);
}
