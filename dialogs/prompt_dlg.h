#pragma once
// The prompt family's base class and the prompts that only add a third button.
#include "dialogs/prompt_window.h"

class CPromptDlg : public CPromptWindow {
 protected:
  explicit CPromptDlg(UINT nSecondStripId = 126) : CPromptWindow(nSecondStripId) {}

  // 100 and 101 end the prompt with 0 and 1; the quit prompt's check box (1101) leaves it
  // open; every other command goes to OnButton, and the run ends.
  void OnCommand(WPARAM wParam) override;
};

// A prompt with a third button (102) at (222, 158) that ends it with result 2.
class CThirdButtonPromptDlg : public CPromptDlg {
 protected:
  explicit CThirdButtonPromptDlg(UINT nThirdStripId);
  void InitContent() override;
  void OnButton(UINT nId) override;

  CSomButton4 m_thirdButton;  // 102
  CSomBitmap m_thirdStrip;
};

// A directory that cannot be used; the third button is 更改目录.
class CDirErrDlg : public CThirdButtonPromptDlg {
 public:
  CDirErrDlg() : CThirdButtonPromptDlg(127) {}
};

// "下载文件被破坏，请重新下载!"; the third button is 重新下载.
class CFileDamagedDlg : public CThirdButtonPromptDlg {
 public:
  CFileDamagedDlg() : CThirdButtonPromptDlg(129) {}
};

// "下载失败，更多帮助，请点击反馈按钮"; the third button is 反馈.
class CDownLoadFailedDlg : public CThirdButtonPromptDlg {
 public:
  CDownLoadFailedDlg() : CThirdButtonPromptDlg(136) {}
};

// "打开目录失败，目录不存在或已损坏！"; only the close and 关闭 buttons.
class CDirOpenFailedDlg : public CPromptDlg {
 public:
  CDirOpenFailedDlg() = default;
};

// A download paused by its disk (full, no rights, gone); only the close and 关闭 buttons: the
// way on is the Continue button once the disk is right again.
class CDiskProblemDlg : public CPromptDlg {
 public:
  CDiskProblemDlg() = default;
};
