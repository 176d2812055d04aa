// Element manager: base class of every host window. Routes mouse, cursor, timer and paint messages
// to the windowless elements; the host chains its messages to HandleSomMessage.
// Definitions by concern: som_wnd_manager.cpp (list, capture, geometry), _routing.cpp,
// _paint.cpp, _tooltips.cpp, _timers.cpp.
#pragma once

#include "som_composition_buffer.h"
#include "som_tooltip_adapter.h"
#include "som_wnd.h"

#include <memory>
#include <vector>

constexpr UINT_PTR SOM_TICK_TIMER = 54321;
constexpr UINT kSomTickPeriodMs = 100;

class CSomWndManager : public ISomWndManager, public CSomToolTipAdpater {
public:
    CSomWndManager() = default;
    // Elements still listed outlive their manager: they forget it.
    virtual ~CSomWndManager();
    CSomWndManager(const CSomWndManager&) = delete;
    CSomWndManager& operator=(const CSomWndManager&) = delete;

    void AddWnd(CSomWnd* pWnd) override;
    void RemoveWnd(CSomWnd* pWnd) override;
    void SetWndCapture(CSomWnd* pWnd) override;
    void ReleaseWndCapture(CSomWnd* pWnd) override;
    LRESULT SendMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendCommand(CSomWnd* pWnd, UINT nCode, UINT nId) override;
    BOOL PostMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void MoveWnd(CSomWnd* pWnd, int x, int y, int cx, int cy) override;
    void SizeWnd(CSomWnd* pWnd, int cx, int cy) override;
    void SetWndPos(CSomWnd* pWnd, int x, int y) override;
    void InvalidateWnd(CSomWnd* pWnd, const RECT* pPart, BOOL bForce, int nSegment) override;
    UINT AddToolTip(CSomWnd* pWnd, UINT nKey, const RECT* pRect) override;
    void RemoveToolTips(CSomWnd* pWnd) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void DrawBackground(HDC hDC, const RECT* pRect) override;
    void DrawWnds(HDC hDC, const RECT& rc) override;

    // Message-map style handler: TRUE when handled (lResult then holds the result).
    BOOL HandleSomMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                          DWORD dwMsgMapID = 0);

    HWND GetSomHostWnd() const { return m_hHostWnd; }
    CSomWnd* GetCaptureWnd() const { return m_pCaptureWnd; }
    CSomWnd* GetHoverWnd() const { return m_pHoverWnd; }

private:
    // While calls into elements run, a removed element's entry becomes null instead of being
    // erased, so no loop over the list meets a deleted element; the list is compacted when
    // the outermost of these calls ends.
    class DispatchScope {
    public:
        explicit DispatchScope(CSomWndManager& manager);
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        CSomWndManager& m_manager;
    };

    BOOL OnNotify(LPARAM lParam, LRESULT& lResult);
    BOOL OnMouseMove(LPARAM lParam, LRESULT& lResult);
    BOOL OnSetCursor(LRESULT& lResult);
    BOOL OnButtonMessage(UINT uMsg, LPARAM lParam, LRESULT& lResult);
    BOOL OnPaintMessage(HWND hWnd, WPARAM wParam, LRESULT& lResult);
    BOOL OnTimer(WPARAM wParam, LRESULT& lResult);
    BOOL OnCaptureChanged(LRESULT& lResult);
    void OnDestroyHost();
    void CheckHoverLeftWindow();

    CSomWnd* HitTest(POINT pt) const;
    size_t IndexOf(const CSomWnd* pWnd) const;
    void ClearList();
    void SetHover(CSomWnd* pWnd, POINT* ptInWnd);
    void PaintWnd(HDC hDC, CSomWnd* pWnd, BOOL bVisible, BOOL bBackgroundUnder, BOOL bExclude, int nSegment);
    void PaintInto(HDC hDC, CSomWnd* pWnd, int nSegment);
    void ApplyGeometry(CSomWnd* pWnd, const RECT& rcNew);

    BOOL m_bRedraw = TRUE;
    BOOL m_bImmediate = TRUE;
    HWND m_hHostWnd = nullptr;
    // Between WM_DESTROY and WM_NCDESTROY: its messages must not bind the manager again.
    HWND m_hDyingWnd = nullptr;
    std::vector<CSomWnd*> m_wnds;          // not owned; null entries while m_nDispatchDepth > 0
    int m_nDispatchDepth = 0;
    CSomWnd* m_pCaptureWnd = nullptr;      // not owned
    CSomWnd* m_pHoverWnd = nullptr;        // not owned
    // PaintWnd's buffer, made at the first paint that needs it; a paint nested in another one
    // (an element's paint that updates another element) makes one of its own.
    std::unique_ptr<CSomCompositionBuffer> m_pBuffer;
    bool m_bBufferInUse = false;
};
