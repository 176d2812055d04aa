// Base element of the toolkit and the interface through which elements reach their host.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>

enum : uint32_t {
    SOMWS_VISIBLE = 0x1,
    SOMWS_AUTOSIZE = 0x2,
    SOMWS_DISABLED = 0x4,
    SOMWS_TRANSPARENT = 0x8,
};

class CSomWnd;

class ISomWndManager {
public:
    virtual void AddWnd(CSomWnd* pWnd) = 0;
    virtual void RemoveWnd(CSomWnd* pWnd) = 0;
    virtual void SetWndCapture(CSomWnd* pWnd) = 0;
    virtual void ReleaseWndCapture(CSomWnd* pWnd) = 0;
    virtual LRESULT SendMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendCommand(CSomWnd* pWnd, UINT nCode, UINT nId) = 0;
    virtual BOOL PostMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
    virtual void MoveWnd(CSomWnd* pWnd, int x, int y, int cx, int cy) = 0;
    virtual void SizeWnd(CSomWnd* pWnd, int cx, int cy) = 0;
    virtual void SetWndPos(CSomWnd* pWnd, int x, int y) = 0;
    virtual void InvalidateWnd(CSomWnd* pWnd, const RECT* pPart, BOOL bForce, int nSegment) = 0;
    virtual UINT AddToolTip(CSomWnd* pWnd, UINT nKey, const RECT* pRect) = 0;
    virtual void RemoveToolTips(CSomWnd* pWnd) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void DrawBackground(HDC hDC, const RECT* pRect) = 0;
    virtual void DrawWnds(HDC hDC, const RECT& rc) = 0;

protected:
    ~ISomWndManager() = default;
};

class CSomWnd {
public:
    CSomWnd() = default;
    // Leaves its manager's list if it is still in one, so deleting a listed element is safe.
    virtual ~CSomWnd();
    CSomWnd(const CSomWnd&) = delete;
    CSomWnd& operator=(const CSomWnd&) = delete;

    virtual void Destroy() { delete this; }
    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnTimer() {}
    virtual void OnMove(int x, int y) {}
    virtual void OnSize(int cx, int cy) {}
    virtual void OnPaint(HDC hDC, int nClipRight, int nSegment) {}
    virtual void OnCaptureLost() {}
    virtual BOOL OnSetCursor(POINT* pt) { return FALSE; }
    virtual BOOL OnLButtonDown(POINT* pt) { return FALSE; }
    virtual BOOL OnLButtonUp(POINT* pt) { return FALSE; }
    virtual BOOL OnLButtonDblClk(POINT* pt) { return FALSE; }
    virtual BOOL OnMouseMove(POINT* pt) { return FALSE; }
    virtual void OnMouseEnter(POINT* pt) {}
    virtual void OnMouseLeave() {}
    virtual void OnToolTip(UINT nKey, NMTTDISPINFOW* pInfo) {}

    void Create(ISomWndManager* pManager, int x, int y, int cx, int cy, UINT nId, UINT nFlags);
    void Create(ISomWndManager* pManager, UINT nId, UINT nFlags) { Create(pManager, 0, 0, 0, 0, nId, nFlags); }
    void Create(ISomWndManager* pManager, int x, int y, UINT nId, UINT nFlags)
    {
        Create(pManager, x, y, 0, 0, nId, nFlags);
    }

    BOOL IsVisible() const { return (m_nFlags & SOMWS_VISIBLE) != 0; }
    BOOL IsEnabled() const { return (m_nFlags & SOMWS_DISABLED) == 0; }
    BOOL IsTransparent() const { return (m_nFlags & SOMWS_TRANSPARENT) != 0; }
    BOOL IsAutoSize() const { return (m_nFlags & SOMWS_AUTOSIZE) != 0; }
    BOOL Show(BOOL bShow);
    BOOL Enable(BOOL bEnable);
    void MoveTo(int x, int y);
    void SetSize(int cx, int cy);
    void Move(int x, int y, int cx, int cy);
    void Invalidate(const RECT* pPart = nullptr, int nSegment = 0);

    const RECT& GetRect() const { return m_rect; }
    int GetWidth() const { return m_rect.right - m_rect.left; }
    int GetHeight() const { return m_rect.bottom - m_rect.top; }
    UINT GetId() const { return m_nId; }
    UINT GetFlags() const { return m_nFlags; }
    ISomWndManager* GetManager() const { return m_pManager; }

    // Used by the manager: the rect is kept by the element but changed by its host.
    void SetRectFromManager(const RECT& rc) { m_rect = rc; }
    // Used by the manager on WM_DESTROY: the element goes back to its constructed state.
    void DetachFromManager();
    // Used by the manager on RemoveWnd and when it goes away first: no more calls to it.
    void ForgetManager() { m_pManager = nullptr; }

protected:
    void SetFlag(UINT nFlag, bool bOn) { m_nFlags = bOn ? (m_nFlags | nFlag) : (m_nFlags & ~nFlag); }

    uint32_t m_nFlags = 0;
    uint32_t m_nId = 0;
    RECT m_rect = {0, 0, 0, 0};
    ISomWndManager* m_pManager = nullptr;   // not owned
};
