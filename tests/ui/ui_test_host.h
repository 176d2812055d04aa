// A real top-level host window for element tests: forwards every message to the manager, records
// the commands it receives and paints a plain background. Plus a recording probe element and a
// 32-bit memory DC whose pixels the tests read.
#pragma once

#include "som_wnd_manager.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

constexpr COLORREF kHostBackground = RGB(10, 20, 30);

class TestHost : public CSomWndManager {
public:
    struct Command {
        UINT nId;
        UINT nCode;
        CSomWnd* pWnd;
    };

    TestHost(int cx = 300, int cy = 200);
    ~TestHost();

    HWND Hwnd() const { return m_hWnd; }
    // A new window for the same host object (after the last one was destroyed).
    void CreateHostWindow();
    void DrawBackground(HDC hDC, const RECT* pRect) override;

    // Sends a mouse message with client coordinates (may be negative).
    LRESULT Mouse(UINT uMsg, int x, int y);
    void Click(int x, int y);
    // Runs the message loop until the condition holds (true) or about a minute has passed.
    static bool PumpUntil(const std::function<bool()>& condition);
    // Runs the message loop until the window has nothing left to paint.
    bool PumpUntilPainted() const;

    std::vector<Command> m_commands;
    std::function<void(const Command&)> m_onCommand;
    int m_nBackgroundCalls = 0;
    RECT m_rcLastBackground = {0, 0, 0, 0};
    BOOL m_bLastMouseMoveHandled = FALSE;
    // Runs after the manager saw WM_DESTROY, while the window is being destroyed.
    std::function<void(HWND)> m_onDestroy;

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    int m_cx, m_cy;
    HWND m_hWnd = nullptr;   // owned
};

// Element that records its events and paints itself in one colour.
class ProbeWnd : public CSomWnd {
public:
    explicit ProbeWnd(COLORREF color = RGB(255, 0, 0)) : m_color(color) {}

    void OnPaint(HDC hDC, int nClipRight, int nSegment) override;
    void OnMove(int x, int y) override { m_log.push_back(L"move"); }
    void OnSize(int cx, int cy) override { m_log.push_back(L"size"); }
    void OnCaptureLost() override { m_log.push_back(L"capturelost"); }
    BOOL OnLButtonDown(POINT* pt) override;
    BOOL OnLButtonUp(POINT* pt) override;
    BOOL OnMouseMove(POINT* pt) override;
    void OnMouseEnter(POINT* pt) override { m_log.push_back(L"enter"); }
    void OnMouseLeave() override
    {
        m_log.push_back(L"leave");
        m_nTicksAtLeave = m_nTicks;
    }
    void OnTimer() override { ++m_nTicks; }
    void OnToolTip(UINT nKey, NMTTDISPINFOW* pInfo) override { m_toolTipKeys.push_back(nKey); }

    size_t Count(const std::wstring& event) const;
    void SetTransparent(bool bOn) { SetFlag(SOMWS_TRANSPARENT, bOn); }

    COLORREF m_color;
    int m_nPaints = 0;
    int m_nTicks = 0;
    int m_nTicksAtLeave = -1;
    HDC m_hLastPaintDC = nullptr;
    POINT m_ptLast = {0, 0};
    BOOL m_bTakeCapture = FALSE;
    std::vector<std::wstring> m_log;
    std::vector<UINT> m_toolTipKeys;
};

// 32-bit top-down DIB selected into a memory DC.
class PixelCanvas {
public:
    PixelCanvas(int cx, int cy, COLORREF fill);
    ~PixelCanvas();
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    HDC Dc() const { return m_hDC; }
    COLORREF At(int x, int y) const;
    const uint32_t* Row(int y) const { return m_pBits + y * m_cx; }
    bool SameAs(const PixelCanvas& other) const;
    void Fill(COLORREF color);
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }

private:
    int m_cx, m_cy;
    HDC m_hDC = nullptr;           // owned
    HBITMAP m_hBitmap = nullptr;   // owned
    HGDIOBJ m_hOld = nullptr;
    uint32_t* m_pBits = nullptr;   // owned by the bitmap
};

// Renders the whole client area of the host as WM_PRINTCLIENT does.
void PrintClient(TestHost& host, PixelCanvas& canvas);
