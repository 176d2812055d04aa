/*
 * Paints one picture over its whole client area and leaves every message but the left button's
 * release to the toolkit's handler.
 */
#include "default_web_wnd.h"

CDefaultWebWnd::CDefaultWebWnd() : m_picture(kDefaultWebPictureId, 1, SOM_IMAGE_PNG) {}

CDefaultWebWnd::~CDefaultWebWnd()
{
    // Done here, while this class's overrides still receive the messages that DestroyWindow sends.
    if (IsWindow()) DestroyWindow();
}

HWND CDefaultWebWnd::Create(HWND hWndParent, const RECT& rc, DWORD dwStyle)
{
    return CWindowImplBase::Create(hWndParent, rc, L"", dwStyle);
}

BOOL CDefaultWebWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult)
{
    if (uMsg == WM_LBUTTONUP) {
        lResult = 0;
        return TRUE;
    }
    return HandleSomMessage(hWnd, uMsg, wParam, lParam, lResult);
}

void CDefaultWebWnd::DrawBackground(HDC hDC, const RECT* /*pRect*/)
{
    // Read at each paint, so the picture follows a resize.
    RECT rc = {0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &rc);
    m_picture.Draw(hDC, 0, 0, rc.right - rc.left, rc.bottom - rc.top, 0);
}
