/*
 * Adds a "do not ask again" box to the prompt and, when it is ticked, stores the chosen answer
 * under one key of the state file. The close button stores nothing.
 */
#include "dialogs/quit_prompt_dlg.h"

#include "state/state_file.h"

const wchar_t kQuitFlagStayInBackground[] = L"1";
const wchar_t kQuitFlagQuit[] = L"2";

namespace {

const wchar_t kQuitFlagKey[] = L"DownLoaderQuitFlag";
constexpr UINT kElementFlags = SOMWS_VISIBLE | SOMWS_AUTOSIZE;

}  // namespace

CQuitPromptDlg::CQuitPromptDlg() : CThirdButtonPromptDlg(138) {}


void CQuitPromptDlg::InitContent() {
  CThirdButtonPromptDlg::InitContent();
  // The check box gets a raw pointer to this image; the image member is declared first, so it is
  // destroyed after the box.
  m_pCheckImage.reset(new CSomBitmap(110, 9, SOM_IMAGE_PNG));
  m_pCheckBox.reset(new CSomCheckBox(m_pCheckImage.get()));
  m_pCheckBox->Create(this, kQuitPromptCheckBoxId, kElementFlags);
  m_pCheckBox->MoveTo(85, 115);
  m_pCaption.reset(new CSomTextWnd());
  m_pCaption->Create(this, 0, kElementFlags);
  m_pCaption->SetText(L"不再询问");
  m_pCaption->MoveTo(100, 115);
}

void CQuitPromptDlg::OnButton(UINT nId) {
  if (nId == kPromptSecondId) {
    // Replaces the result 1 that HandleCloseOrSecondButton set when it destroyed the window.
    m_nResult = kPromptLinkOrQuit;
    if (IsDontAskTicked()) RememberAnswer(kQuitFlagQuit);
  } else if (nId == kPromptThirdId) {
    m_nResult = kPromptThirdButton;
    // The tick is read and stored before the window goes.
    if (IsDontAskTicked()) RememberAnswer(kQuitFlagStayInBackground);
    DestroyWindow();
  }
}

void CQuitPromptDlg::RememberAnswer(const wchar_t* pszFlag) {
  // Writes nothing while the state file does not exist.
  WriteStateValue(kQuitFlagKey, pszFlag);
}
