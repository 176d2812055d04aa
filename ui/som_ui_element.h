// The small element interface of the toolkit's window-backed elements: real child windows that
// the host places and shows itself (they are not in the element manager's list).
#pragma once

#include <windows.h>

class ISomUIElement {
public:
    virtual ~ISomUIElement() = default;
    virtual void GetClientRect(RECT* pRect) = 0;
    // The window rectangle in the parent's client coordinates.
    virtual void GetRect(RECT* pRect) = 0;
    // Position and size, without changing the z-order.
    virtual void Move(int x, int y, int cx, int cy) = 0;
    virtual void SetSize(int cx, int cy) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual BOOL Destroy() = 0;
    // Shown normally or hidden.
    virtual void Show(BOOL bShow) = 0;
};
