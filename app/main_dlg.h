#pragma once
// The start panel. For now a plain panel registered under the configuration GUID, so that a
// second copy of the build can find and wake it; the skinned panel with the configuration
// request replaces it.
#include <string>

#include "framework/message_loop.h"
#include "framework/window.h"

class CMainDlg : public CWindowImplBase, public CMessageFilter {
 public:
  explicit CMainDlg(std::wstring classNameGuid);

  BOOL PreTranslateMessage(MSG* pMsg) override;

  MSG_MAP_BEGIN()
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    ON_COMMAND_ID(2025, OnBringToFront)
  MSG_MAP_END()

 protected:
  std::wstring GetWndClassName() const override;

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnBringToFront(WORD, WORD, HWND, BOOL&);

  std::wstring m_strClassName;
};

// Window text of the program's windows for a game name.
std::wstring FormatWindowTitle(const std::wstring& gameName);
