#include "dialogs/file_check_failed_dlg.h"

#include <cwchar>

#include "ui/som_shared.h"

namespace {

const COLORREF kLinkColor = 16678964;       // 0xFE8034
const COLORREF kLinkHoverColor = 2852351;   // 0x2B85FF
const COLORREF kReasonColor = RGB(150, 60, 40);
const int kReasonTop = 113;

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
  if (!m_strReason.empty()) ShowReason();
}

// Centred under the message, in the space above the buttons.
void CFileCheckFailedDlg::ShowReason() {
  m_reason.Create(this, 0, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
  m_reason.SetFont(GetSomFont(12));
  m_reason.SetTextColor(kReasonColor);
  m_reason.SetMaxWidth(kPromptWidth - 40);
  m_reason.SetText(m_strReason.c_str());
  m_reason.MoveTo((kPromptWidth - m_reason.GetWidth()) / 2, kReasonTop);
}

void CFileCheckFailedDlg::OnButton(UINT nId) {
  if (nId == kPromptThirdId) {
    EndWithResult(kPromptThirdButton);
  } else if (nId == kPromptLinkId) {
    EndWithResult(kPromptLinkOrQuit);
  }
}
