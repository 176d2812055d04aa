#include "dialogs/older_version_dlg.h"

#include "ui/open_link.h"

void COlderVersionDlg::OnButton(UINT nId) {
  if (nId != kPromptThirdId) return;
  m_nResult = kPromptThirdButton;
  // The link comes from a document fetched over plain HTTP: OpenWebAddress starts nothing but
  // http and https addresses.
  OpenWebAddress(m_strUrl);
  DestroyWindow();
}
