#include "dialogs/prompt_window.h"

#include <windowsx.h>

#include "dialogs/draw_prompt_message.h"
#include "dialogs/window_shape.h"
#include "ui/som_shared.h"
#include "ui/som_skin.h"

namespace {

constexpr UINT kElementFlags = SOMWS_VISIBLE | SOMWS_AUTOSIZE;
const wchar_t kPromptTitleMarkup[] = L"{&#color=0xffffff}提示";

// Centres the window on its owner; the result is kept inside the owner's work area.
void CenterOnOwner(HWND hWnd, HWND hOwner) {
  RECT window, owner;
  if (!GetWindowRect(hWnd, &window) || !GetWindowRect(hOwner, &owner)) return;
  MONITORINFO info = {sizeof(info)};
  if (!GetMonitorInfoW(MonitorFromWindow(hOwner, MONITOR_DEFAULTTONEAREST), &info)) return;
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  int x = owner.left + ((owner.right - owner.left) - width) / 2;
  int y = owner.top + ((owner.bottom - owner.top) - height) / 2;
  const RECT& work = info.rcWork;
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CPromptWindow::CPromptWindow(UINT nSecondStripId)
    : m_pBackground(&GetSomSkin().m_promptBackground),
      m_secondStrip(nSecondStripId, 3, SOM_IMAGE_PNG) {}

bool CPromptWindow::CreatePrompt(HWND hOwner, const wchar_t* pszTitle, bool bVisible) {
  const RECT rect = {0, 0, kPromptWidth, kPromptHeight};
  if (!Create(hOwner, rect, pszTitle, WS_POPUP)) return false;
  if (hOwner) {
    CenterOnOwner(m_hWnd, hOwner);
  } else {
    CenterWindowInWorkArea(m_hWnd);
  }
  if (bVisible) ShowWindow(m_hWnd, SW_SHOW);
  return true;
}

void CPromptWindow::Dismiss() {
  m_bQuiet = true;
  if (IsWindow()) DestroyWindow();
  m_bEnded = true;
}

void CPromptWindow::AnnounceEnd() {
  if (m_bEnded) return;
  m_bEnded = true;
  if (m_bQuiet) return;
  if (m_endSignal == EndSignal::kQuitMessage) {
    PostQuitMessage(0);
  } else {
    // Wakes the nested loop even when the end came from a message sent from elsewhere while
    // it waited.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
  }
}

void CPromptWindow::DestroyWithoutEnding() {
  m_bQuiet = true;
  DestroyWindow();
  m_bEnded = true;
}

void CPromptWindow::EndWithResult(int nResult) {
  m_nResult = nResult;
  DestroyWindow();
}

void CPromptWindow::HandleCloseOrSecondButton(UINT nId) {
  if (nId == kPromptCloseId) {
    DestroyWindow();
    m_nResult = kPromptClosed;
  } else if (nId == kPromptSecondId) {
    DestroyWindow();
    m_nResult = kPromptSecondButton;
  }
}

void CPromptWindow::CreateButton(CSomButton4& button, UINT nId, CSomBitmap& strip, int x, int y) {
  button.Create(this, nId, kElementFlags);
  button.SetImage(&strip);
  button.MoveTo(x, y);
}

LRESULT CPromptWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  // Alt+F4 or a close request: the window goes, the result stays 4, the run ends.
  DestroyWindow();
  return 0;
}

LRESULT CPromptWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  CreateButton(m_closeButton, kPromptCloseId, GetSomSkin().m_closeButton, 369, 16);
  CreateButton(m_secondButton, kPromptSecondId, m_secondStrip, 311, kPromptButtonTop);
  m_title.Create(this, kPromptTitleId, kElementFlags);
  m_title.SetFont(GetSomFont(3));
  m_title.SetText(kPromptTitleMarkup);
  m_title.MoveTo(42, 18);
  InitContent();
  SetShape();
  return 0;
}

LRESULT CPromptWindow::OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnCommand(wParam);
  return 0;
}

LRESULT CPromptWindow::OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&) {
  return HTCLIENT;
}

LRESULT CPromptWindow::OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The elements get the press first. A press that no element takes drags the prompt: the
  // system's move starts from there, in screen coordinates as it expects. A press on a button
  // does not: the move would take the capture from the button at once, so the button would act
  // on the press and the move would go on after its window is gone.
  LRESULT lResult = 0;
  if (HandleSomMessage(m_hWnd, uMsg, wParam, lParam, lResult)) return lResult;
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(m_hWnd, &pt);
  PostMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
  return 0;
}

LRESULT CPromptWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  AnnounceEnd();
  bHandled = FALSE;  // the element manager lets its elements go
  return 0;
}

void CPromptWindow::SetShape() {
  SetCutCornerRegion(m_hWnd);
}

void CPromptWindow::DrawBackground(HDC hDC, const RECT*) {
  m_pBackground->DrawFrame(hDC, 0, 0, 0);
  GetSomSkin().m_warningMark.DrawFrame(hDC, 14, 14, 0);
  DrawMessage(hDC);
}

void CPromptWindow::DrawMessage(HDC hDC) {
  if (m_strMessage.empty() || !m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  DrawPromptMessage(hDC, client, m_strMessage);
}
