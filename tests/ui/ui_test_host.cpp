#include "ui_test_host.h"

#include <cstring>

namespace {
const wchar_t kClassName[] = L"NorrUiTestHost";

void RegisterHostClass()
{
    // A class name can be registered only once per module, so the flag lets later hosts and
    // recreated windows reuse the first registration.
    static bool s_bRegistered = false;
    if (s_bRegistered) return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    // Messages sent during CreateWindowExW arrive before a host pointer is stored, so they get
    // default handling here; WndProc is installed afterwards.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    s_bRegistered = true;
}
} // namespace

TestHost::TestHost(int cx, int cy) : m_cx(cx), m_cy(cy)
{
    CreateHostWindow();
}

void TestHost::CreateHostWindow()
{
    RegisterHostClass();
    m_hWnd = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"ui test host", WS_POPUP | WS_VISIBLE, 40, 40, m_cx, m_cy,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestHost::WndProc));
    SetForegroundWindow(m_hWnd);
    // The first message binds the manager to the window and starts its tick.
    SendMessageW(m_hWnd, WM_NULL, 0, 0);
    UpdateWindow(m_hWnd);
}

TestHost::~TestHost()
{
    // The members are still alive while this body runs, so WndProc can use them for the messages
    // DestroyWindow sends.
    if (m_hWnd) DestroyWindow(m_hWnd);
}

LRESULT CALLBACK TestHost::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    TestHost* pHost = reinterpret_cast<TestHost*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!pHost) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_COMMAND) {
        // The low word is the id, the high word the code, and lParam holds an element pointer
        // rather than a window handle. The command is stored before the callback runs, so the
        // callback already finds it in m_commands.
        Command command{LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CSomWnd*>(lParam)};
        pHost->m_commands.push_back(command);
        if (pHost->m_onCommand) pHost->m_onCommand(command);
        return 0;
    }
    LRESULT lResult = 0;
    const BOOL bHandled = pHost->HandleSomMessage(hWnd, uMsg, wParam, lParam, lResult);
    if (uMsg == WM_MOUSEMOVE) pHost->m_bLastMouseMoveHandled = bHandled;
    if (uMsg == WM_DESTROY) {
        // Clearing the handle before the callback lets the callback create a new window without
        // its handle being overwritten, and keeps the destructor from destroying this one twice.
        pHost->m_hWnd = nullptr;
        if (pHost->m_onDestroy) pHost->m_onDestroy(hWnd);
    }
    return bHandled ? lResult : DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

void TestHost::DrawBackground(HDC hDC, const RECT* pRect)
{
    ++m_nBackgroundCalls;
    RECT rc;
    // Without a rectangle, the clip box of the DC decides what is filled and recorded.
    if (pRect) {
        rc = *pRect;
    } else {
        GetClipBox(hDC, &rc);
    }
    m_rcLastBackground = rc;
    HBRUSH hBrush = CreateSolidBrush(kHostBackground);
    FillRect(hDC, &rc, hBrush);
    DeleteObject(hBrush);
}

LRESULT TestHost::Mouse(UINT uMsg, int x, int y)
{
    const WPARAM keys = (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK) ? MK_LBUTTON : 0;
    // The WORD casts keep the low 16 bits of negative coordinates: -5 travels as 0xFFFB and reads
    // back as -5 when sign-extended.
    return SendMessageW(m_hWnd, uMsg, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

void TestHost::Click(int x, int y)
{
    Mouse(WM_MOUSEMOVE, x, y);
    Mouse(WM_LBUTTONDOWN, x, y);
    Mouse(WM_LBUTTONUP, x, y);
}

bool TestHost::PumpUntil(const std::function<bool()>& condition)
{
    const DWORD dwStart = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - dwStart > 60000) return condition();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

bool TestHost::PumpUntilPainted() const
{
    return PumpUntil([this] { return !GetUpdateRect(m_hWnd, nullptr, FALSE); });
}

void ProbeWnd::OnPaint(HDC hDC, int nClipRight, int nSegment)
{
    ++m_nPaints;
    m_hLastPaintDC = hDC;
    HBRUSH hBrush = CreateSolidBrush(m_color);
    RECT rc = {0, 0, GetWidth(), GetHeight()};
    FillRect(hDC, &rc, hBrush);
    DeleteObject(hBrush);
}

BOOL ProbeWnd::OnLButtonDown(POINT* pt)
{
    m_log.push_back(L"down");
    m_ptLast = *pt;
    if (m_bTakeCapture && m_pManager) m_pManager->SetWndCapture(this);
    return TRUE;
}

BOOL ProbeWnd::OnLButtonUp(POINT* pt)
{
    m_log.push_back(L"up");
    m_ptLast = *pt;
    if (m_pManager) m_pManager->ReleaseWndCapture(this);
    return TRUE;
}

BOOL ProbeWnd::OnMouseMove(POINT* pt)
{
    m_log.push_back(L"mousemove");
    m_ptLast = *pt;
    return FALSE;
}

size_t ProbeWnd::Count(const std::wstring& event) const
{
    size_t n = 0;
    for (const std::wstring& e : m_log) n += e == event;
    return n;
}

PixelCanvas::PixelCanvas(int cx, int cy, COLORREF fill) : m_cx(cx), m_cy(cy)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = cx;
    // A negative height puts the top row first, so pixel (x, y) is at y * m_cx + x; rows of 32-bit
    // pixels need no padding.
    info.bmiHeader.biHeight = -cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    m_hBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    m_pBits = static_cast<uint32_t*>(pBits);
    m_hDC = CreateCompatibleDC(nullptr);
    m_hOld = SelectObject(m_hDC, m_hBitmap);
    Fill(fill);
}

PixelCanvas::~PixelCanvas()
{
    // A bitmap can't be deleted while it is selected into a DC, so the old object goes back first.
    SelectObject(m_hDC, m_hOld);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hDC);
}

void PixelCanvas::Fill(COLORREF color)
{
    GdiFlush();
    // Pixels are stored as 0x00RRGGBB while COLORREF has red in the low byte: RGB(10, 20, 30) is
    // stored as 0x0A141E.
    const uint32_t value = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (int i = 0; i < m_cx * m_cy; ++i) m_pBits[i] = value;
}

COLORREF PixelCanvas::At(int x, int y) const
{
    GdiFlush();
    const uint32_t v = m_pBits[y * m_cx + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

bool PixelCanvas::SameAs(const PixelCanvas& other) const
{
    GdiFlush();
    if (m_cx != other.m_cx || m_cy != other.m_cy) return false;
    for (int i = 0; i < m_cx * m_cy; ++i) {
        // The top byte carries no colour in this format, so it is left out of the comparison.
        if ((m_pBits[i] & 0xFFFFFF) != (other.m_pBits[i] & 0xFFFFFF)) return false;
    }
    return true;
}

void PrintClient(TestHost& host, PixelCanvas& canvas)
{
    // A clip region left on the DC would limit what gets painted; the second reset hands the
    // canvas back unclipped.
    SelectClipRgn(canvas.Dc(), nullptr);
    SendMessageW(host.Hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
    SelectClipRgn(canvas.Dc(), nullptr);
    GdiFlush();
}
