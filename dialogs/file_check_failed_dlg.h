#pragma once
// "文件安全校验失败，更多帮助，请" followed by its 点击反馈 link (103); the third button is 继续.
#include "dialogs/prompt_dlg.h"

class CFileCheckFailedDlg : public CThirdButtonPromptDlg {
 public:
  CFileCheckFailedDlg() : CThirdButtonPromptDlg(134) {}
  // A line under the message saying why; set before the window is created.
  void SetReason(const std::wstring& reason) { m_strReason = reason; }

 protected:
  void InitContent() override;
  // 102: result 2; 103 (the link): result 3; either closes the prompt.
  void OnButton(UINT nId) override;

 private:
  void ShowReason();
  CSomTextWnd m_link;  // 103
  CSomTextWnd m_reason;
  std::wstring m_strReason;
};
