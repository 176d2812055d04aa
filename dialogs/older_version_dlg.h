#pragma once
// "下载器版本过旧，请重新下载！": its 下载 button opens the newer downloader's link.
#include <string>

#include "dialogs/prompt_dlg.h"

class COlderVersionDlg : public CThirdButtonPromptDlg {
 public:
  COlderVersionDlg() : CThirdButtonPromptDlg(128) {}
  void SetUrl(const std::wstring& strUrl) { m_strUrl = strUrl; }

 protected:
  // 102: result 2; the link is opened (web addresses only) and the prompt closes.
  void OnButton(UINT nId) override;

 private:
  std::wstring m_strUrl;
};
