#pragma once
// "%s下载完成，是否立即安装？": 立即安装 (102). Built like the prompts but not one of them: every
// command, whatever its id, ends it.
#include "dialogs/prompt_window.h"

class CInstallGameDlg : public CPromptWindow {
 public:
  CInstallGameDlg();

 protected:
  void OnCommand(WPARAM wParam) override;
  void InitContent() override;
  // 102: result 2, the prompt closes.
  void OnButton(UINT nId) override;

 private:
  CSomButton4 m_thirdButton;  // 102
  CSomBitmap m_thirdStrip;
};
