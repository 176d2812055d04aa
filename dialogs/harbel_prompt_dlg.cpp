/*
 * Builds the two-button prompts on top of CPromptDlg: the shared InitContent creates the third
 * button and styles both, then the derived dialogs place them. The message passes through
 * MakeHallPromptMessage before it is stored.
 */
#include "dialogs/harbel_prompt_dlg.h"

#include "dialogs/prompt_texts.h"
#include "ui/som_shared.h"

namespace {

const COLORREF kCaptionColor = 0xFFFFFF;

}  // namespace

CPromptCheckHarbelDlg::CPromptCheckHarbelDlg(UINT nSecondStripId, UINT nThirdStripId)
    : CPromptDlg(nSecondStripId),
      m_thirdStrip(nThirdStripId, 3, SOM_IMAGE_PNG),
      m_hButtonFont(CreateSomFont(L"黑体", -14, 700, false, false)) {}

CPromptCheckHarbelDlg::~CPromptCheckHarbelDlg() {
  // Both buttons use this one font, so it is released once, with the dialog.
  if (m_hButtonFont) DeleteObject(m_hButtonFont);
}

void CPromptCheckHarbelDlg::SetMessage(const std::wstring& strMessage) {
  m_strMessage = MakeHallPromptMessage(strMessage);
}

void CPromptCheckHarbelDlg::InitContent() {
  CreateButton(m_thirdButton, kPromptThirdId, m_thirdStrip, 222, kPromptButtonTop);
  for (CMySomButton4* pButton : {&m_secondButton, &m_thirdButton}) {
    pButton->SetFont(m_hButtonFont);
    pButton->SetTextColor(kCaptionColor);
  }
}

void CPromptCheckHarbelDlg::OnButton(UINT nId) {
  // Other ids are ignored here and leave the prompt open.
  if (nId == kPromptThirdId) EndWithResult(kPromptThirdButton);
}

void CHarbelInstalledDlg::InitContent() {
  // The base call comes first because it creates the third button that is moved below.
  CPromptCheckHarbelDlg::InitContent();
  m_thirdButton.MoveTo(200, kPromptButtonTop);
  m_thirdButton.MoveTo(311, kPromptButtonTop);
  m_secondButton.MoveTo(200, kPromptButtonTop);
}

void CPromptDownloadHarbelDlg::InitContent() {
  CPromptCheckHarbelDlg::InitContent();
  m_thirdButton.MoveTo(222, kPromptButtonTop);
}
