#include "dialogs/file_check_failed_dlg.h"

#include <cwchar>

#include "ui/som_shared.h"

namespace {

const COLORREF kLinkColor = 16678964;       // 0xFE8034
const COLORREF kLinkHoverColor = 2852351;   // 0x2B85FF

}  // namespace

void CFileCheckFailedDlg::InitContent() {
  CThirdButtonPromptDlg::InitContent();
  m_link.Create(this, kPromptLinkId, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
  m_link.SetFont(GetSomFont(14));
  m_link.SetTextColor(kLinkColor);
  m_link.SetLinkColors(kLinkColor, kLinkHoverColor);
  wchar_t markup[80];
  std::swprintf(markup, 80, L"{&#a=button:%d}{&#acolor=%d}点击反馈", kPromptLinkId,
                static_cast<int>(kLinkColor));
  m_link.SetText(markup);
  // Where the centred one-line message ends: the link reads as the end of the sentence.
  m_link.MoveTo(266, 91);
}

void CFileCheckFailedDlg::OnButton(UINT nId) {
  if (nId == kPromptThirdId) {
    EndWithResult(kPromptThirdButton);
  } else if (nId == kPromptLinkId) {
    EndWithResult(kPromptLinkOrQuit);
  }
}
