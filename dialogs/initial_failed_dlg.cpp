/*
 * Runs the retry action and takes the prompt away quietly, while every other command announces the
 * end of the run.
 */
#include "dialogs/initial_failed_dlg.h"

void CInitialFailedDlg::OnCommand(WPARAM wParam) {
  const UINT nId = static_cast<UINT>(wParam);
  HandleCloseOrSecondButton(nId);
  OnButton(nId);
  if (nId != kPromptThirdId) AnnounceEnd();
}

void CInitialFailedDlg::OnButton(UINT nId) {
  if (nId != kPromptThirdId) return;
  m_nResult = kPromptThirdButton;
  if (m_retry) m_retry();
  DestroyWithoutEnding();
}
