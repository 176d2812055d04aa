// The fallback of the web view: a child window drawn by the toolkit that shows the built-in
// picture (PNG resource 123, stretched over the window) when the page cannot be shown.
#pragma once

#include "framework/window.h"
#include "som_bitmap.h"
#include "som_wnd_manager.h"

constexpr UINT kDefaultWebPictureId = 123;

class CDefaultWebWnd : public CWindowImplBase, public CSomWndManager {
public:
    CDefaultWebWnd();
    ~CDefaultWebWnd() override;

    HWND Create(HWND hWndParent, const RECT& rc, DWORD dwStyle);

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void DrawBackground(HDC hDC, const RECT* pRect) override;

private:
    CSomBitmap m_picture;
};
