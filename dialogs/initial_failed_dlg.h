#pragma once
// "下载器初始化失败...": its 重试 button starts a new initialization, the other buttons end the
// program.
#include <functional>

#include "dialogs/prompt_dlg.h"

class CInitialFailedDlg : public CThirdButtonPromptDlg {
 public:
  CInitialFailedDlg() : CThirdButtonPromptDlg(130) {}
  // What 重试 starts (a new start panel); called before the prompt goes away.
  void SetRetryAction(std::function<void()> retry) { m_retry = std::move(retry); }

 protected:
  // As the base, but 102 does not end the run: the program goes on with the new attempt.
  void OnCommand(WPARAM wParam) override;
  void OnButton(UINT nId) override;

 private:
  std::function<void()> m_retry;
};
