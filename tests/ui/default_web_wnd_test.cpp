// The fallback of the web view: the built-in picture stretched over the window; clicks do
// nothing.
#include "default_web_wnd.h"

#include <gtest/gtest.h>

#include "framework/window.h"
#include "ui_test_host.h"

namespace {

class Parent : public CWindowImplBase {
public:
    MSG_MAP_BEGIN()
    ON_MESSAGE(WM_COMMAND, OnCommand)
    MSG_MAP_END()
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&)
    {
        // Counts commands that reach the parent; the click at the end of the test must leave this
        // at 0.
        ++commands;
        return 0;
    }
    int commands = 0;
};

TEST(DefaultWebWnd, ShowsTheBuiltInPictureStretchedOverItself)
{
    Parent parent;
    const RECT rcParent = {40, 40, 720, 400};
    ASSERT_TRUE(parent.Create(nullptr, rcParent, L"fallback test", WS_POPUP | WS_VISIBLE));
    CDefaultWebWnd fallback;
    // 660 - 20 by 301 - 56 is 640 x 245, the picture's own size, so the first comparison involves
    // no scaling.
    const RECT rc = {20, 56, 660, 301};
    HWND hWnd = fallback.Create(parent, rc, WS_CHILD | WS_VISIBLE);
    ASSERT_TRUE(hWnd);
    EXPECT_EQ(GetParent(hWnd), static_cast<HWND>(parent));

    PixelCanvas shown(640, 245, RGB(1, 2, 3));
    SendMessageW(hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(shown.Dc()), PRF_CLIENT);
    PixelCanvas expected(640, 245, RGB(1, 2, 3));
    CSomBitmap picture(kDefaultWebPictureId, 1, SOM_IMAGE_PNG);
    ASSERT_EQ(640, picture.GetFrameWidth());
    ASSERT_EQ(245, picture.GetFrameHeight());
    picture.Draw(expected.Dc(), 0, 0, 640, 245, 0);
    EXPECT_TRUE(shown.SameAs(expected));
    // Two canvases left unpainted would also be equal, so one pixel must differ from the fill
    // colour.
    EXPECT_NE(RGB(1, 2, 3), shown.At(320, 120));

    // On the screen too.
    UpdateWindow(parent);
    // UpdateWindow paints at once instead of waiting for the message loop, which this test does
    // not run before it reads the screen.
    UpdateWindow(hWnd);
    PixelCanvas screen(640, 245, RGB(1, 2, 3));
    HDC hScreen = GetDC(nullptr);
    POINT origin = {0, 0};
    ClientToScreen(hWnd, &origin);
    BitBlt(screen.Dc(), 0, 0, 640, 245, hScreen, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, hScreen);
    EXPECT_EQ(expected.At(320, 120), screen.At(320, 120));
    EXPECT_EQ(expected.At(100, 200), screen.At(100, 200));

    // A window twice as wide stretches the picture.
    fallback.DestroyWindow();
    // The width doubles and the height stays, so picture column 100 lands at column 200 on the
    // same row.
    const RECT wide = {0, 0, 1280, 245};
    hWnd = fallback.Create(parent, wide, WS_CHILD | WS_VISIBLE);
    PixelCanvas stretched(1280, 245, RGB(1, 2, 3));
    SendMessageW(hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(stretched.Dc()), PRF_CLIENT);
    EXPECT_EQ(expected.At(100, 100), stretched.At(200, 100));

    SendMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // SendMessageW returns after the window has handled the click, so the counter can be read
    // straight away.
    EXPECT_EQ(0, SendMessageW(hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10)));
    EXPECT_EQ(0, parent.commands);
}

}  // namespace
