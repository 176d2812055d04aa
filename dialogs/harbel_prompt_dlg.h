#pragma once
// The game hall questions: two captioned-strip buttons in the prompt's own "黑体" font, and a
// message that follows the game hall text rule (MakeHallPromptMessage).
#include <windows.h>

#include "dialogs/prompt_dlg.h"

class CPromptCheckHarbelDlg : public CPromptDlg {
 public:
  ~CPromptCheckHarbelDlg() override;
  void SetMessage(const std::wstring& strMessage) override;

 protected:
  CPromptCheckHarbelDlg(UINT nSecondStripId, UINT nThirdStripId);
  // Button 102, both buttons' font and white caption colour.
  void InitContent() override;
  // 102: result 2, the prompt closes.
  void OnButton(UINT nId) override;

  CMySomButton4 m_thirdButton;  // 102
  CSomBitmap m_thirdStrip;
  HFONT m_hButtonFont;          // owned
};

// Asked when an up-to-date game hall is installed: 确定 (101) at (200, 158), 取消 (102) at
// (311, 158).
class CHarbelInstalledDlg : public CPromptCheckHarbelDlg {
 public:
  CHarbelInstalledDlg() : CPromptCheckHarbelDlg(138, 139) {}

 protected:
  void InitContent() override;
};

// Asked otherwise: 下次再装 (101) at (311, 158), 装上试试 (102) at (222, 158).
class CPromptDownloadHarbelDlg : public CPromptCheckHarbelDlg {
 public:
  CPromptDownloadHarbelDlg() : CPromptCheckHarbelDlg(131, 132) {}

 protected:
  void InitContent() override;
};
