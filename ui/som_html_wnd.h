// A real child window that hosts a registered ActiveX control in our container, named by its
// window text (a class id, a ProgID, or an address for the system's web browser control), and
// offers the toolkit's interface of window-backed elements.
#pragma once

#include "framework/ax_host_window.h"
#include "som_ui_element.h"

class CSomHtmlWnd : public CAxHostWindow, public ISomUIElement {
public:
    CSomHtmlWnd() = default;
    ~CSomHtmlWnd() override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

    // ISomUIElement
    void GetClientRect(RECT* pRect) override;
    void GetRect(RECT* pRect) override;
    void Move(int x, int y, int cx, int cy) override;
    void SetSize(int cx, int cy) override;
    void MoveTo(int x, int y) override;
    BOOL Destroy() override;
    void Show(BOOL bShow) override;

protected:
    // Map id 0 of the original design: creation hands the page-host settings to the container.
    LRESULT OnCreate(HWND hWnd, WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnSetFocus(HWND hWnd, WPARAM wParam, LPARAM lParam);
    // The hosted page's document, with a reference for the caller; null when there is none.
    IDispatch* QueryDocument();

    BOOL m_bAllowContextMenu = FALSE;
    DWORD m_dwDocHostFlags = 0;       // DOCHOSTUIFLAG_* values; 0 for none
    IDispatch* m_pExternal = nullptr;  // not owned; the page's "external" object, none in the system
};
