#pragma once
// "是否让下载器驻留在后台中继续下载？": 确定 (102) keeps the program in the background, 关闭
// (101) quits; with "不再询问" ticked the answer is stored in the state file.
#include <memory>

#include "dialogs/prompt_dlg.h"
#include "ui/som_check_box.h"

// The remembered answers ("DownLoaderQuitFlag").
extern const wchar_t kQuitFlagStayInBackground[];  // "1"
extern const wchar_t kQuitFlagQuit[];              // "2"

class CQuitPromptDlg : public CThirdButtonPromptDlg {
 public:
  CQuitPromptDlg();
  bool IsDontAskTicked() const { return m_pCheckBox && m_pCheckBox->GetCheck() != 0; }

 protected:
  void InitContent() override;
  // 101: result 3 (the base already closed the prompt); 102: result 2 and closes.
  void OnButton(UINT nId) override;

 private:
  void RememberAnswer(const wchar_t* pszFlag);

  std::unique_ptr<CSomBitmap> m_pCheckImage;   // owned; PNG 110, 9 frames
  std::unique_ptr<CSomCheckBox> m_pCheckBox;   // owned; 1101
  std::unique_ptr<CSomTextWnd> m_pCaption;     // owned; "不再询问"
};
