// Element manager with a real host window and synthesised mouse messages.
#include "som_button.h"
#include "som_bitmap.h"
#include "som_check_box.h"
#include "ui_test_host.h"

#include <gtest/gtest.h>

namespace {

const UINT kVisible = SOMWS_VISIBLE;

// Two overlapping probes: a (added first, red) over (20..120, 20..70), b (blue) over (80..180, 40..90).
struct Overlap : ::testing::Test {
    TestHost host;
    ProbeWnd a{RGB(255, 0, 0)};
    ProbeWnd b{RGB(0, 0, 255)};
    void SetUp() override
    {
        // The tests depend on the order of these calls, because the probe added first lies on top.
        // The overlap is (80..120, 40..70), so (100, 50) is in both, (30, 30) in a, (150, 80) in b
        // and (250, 150) in neither.
        a.Create(&host, 20, 20, 100, 50, 1, kVisible);
        b.Create(&host, 80, 40, 100, 50, 2, kVisible);
    }
};

TEST_F(Overlap, FirstAddedPaintsOverLaterAndWinsTheMouse)
{
    PixelCanvas canvas(300, 200, RGB(1, 2, 3));
    PrintClient(host, canvas);
    EXPECT_EQ(canvas.At(100, 50), RGB(255, 0, 0)) << "overlap belongs to the first element";
    EXPECT_EQ(canvas.At(30, 30), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(150, 80), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(5, 5), kHostBackground);
    EXPECT_EQ(canvas.At(250, 150), kHostBackground);

    host.Mouse(WM_LBUTTONDOWN, 100, 50);
    EXPECT_EQ(a.Count(L"down"), 1u);
    EXPECT_EQ(b.Count(L"down"), 0u);
    EXPECT_EQ(a.m_ptLast.x, 80) << "points are relative to the element";
    EXPECT_EQ(a.m_ptLast.y, 30);
}

TEST_F(Overlap, InvalidatingTheLaterElementPaintsItOverTheOverlap)
{
    // Elements created after the window was first painted: paint it whole once.
    InvalidateRect(host.Hwnd(), nullptr, FALSE);
    // UpdateWindow sends the paint at once, so the pixels read next do not depend on the message
    // queue.
    UpdateWindow(host.Hwnd());
    HDC hWindow = GetDC(host.Hwnd());
    EXPECT_EQ(GetPixel(hWindow, 100, 50), RGB(255, 0, 0)) << "full paint: the first element on top";
    // This repaints b before it returns, without painting a again on top, so b shows in the
    // overlap.
    b.Invalidate();
    EXPECT_EQ(GetPixel(hWindow, 100, 50), RGB(0, 0, 255)) << "its own repaint is not clipped by the first";
    EXPECT_EQ(GetPixel(hWindow, 30, 30), RGB(255, 0, 0));
    ReleaseDC(host.Hwnd(), hWindow);
}

TEST_F(Overlap, DisabledElementIsPaintedButSkippedByTheMouse)
{
    a.Enable(FALSE);
    PixelCanvas canvas(300, 200, RGB(1, 2, 3));
    PrintClient(host, canvas);
    EXPECT_EQ(canvas.At(100, 50), RGB(255, 0, 0));
    // The search for a target goes on past a disabled element, so the press reaches b underneath.
    host.Mouse(WM_LBUTTONDOWN, 100, 50);
    EXPECT_EQ(a.Count(L"down"), 0u);
    EXPECT_EQ(b.Count(L"down"), 1u);
    host.Mouse(WM_MOUSEMOVE, 30, 30);
    EXPECT_EQ(a.Count(L"enter"), 0u);
}

TEST_F(Overlap, MouseMoveOverElementPassesOnAndOverBackgroundIsConsumed)
{
    host.Mouse(WM_MOUSEMOVE, 30, 30);
    EXPECT_FALSE(host.m_bLastMouseMoveHandled);
    EXPECT_EQ(a.Count(L"enter"), 1u);
    // One message both leaves a and enters b, without a move over the background in between.
    host.Mouse(WM_MOUSEMOVE, 150, 80);
    EXPECT_EQ(a.Count(L"leave"), 1u);
    EXPECT_EQ(b.Count(L"enter"), 1u);
    host.Mouse(WM_MOUSEMOVE, 250, 150);
    EXPECT_TRUE(host.m_bLastMouseMoveHandled);
    EXPECT_EQ(b.Count(L"leave"), 1u);
    EXPECT_EQ(host.GetHoverWnd(), nullptr);
}

TEST_F(Overlap, GeometryNoOpsRepaintNothing)
{
    ASSERT_TRUE(host.PumpUntilPainted());
    const int nPaintsA = a.m_nPaints, nBackground = host.m_nBackgroundCalls;
    a.m_log.clear();
    a.MoveTo(20, 20);
    a.SetSize(100, 50);
    a.Move(20, 20, 100, 50);
    UpdateWindow(host.Hwnd());
    EXPECT_TRUE(a.m_log.empty());
    EXPECT_EQ(a.m_nPaints, nPaintsA);
    EXPECT_EQ(host.m_nBackgroundCalls, nBackground);
    RECT rcUpdate;
    EXPECT_FALSE(GetUpdateRect(host.Hwnd(), &rcUpdate, FALSE));

    a.MoveTo(25, 20);
    EXPECT_EQ(a.Count(L"move"), 1u);
    EXPECT_EQ(a.Count(L"size"), 0u);
    EXPECT_GT(a.m_nPaints, nPaintsA) << "immediate mode repaints at once";
}

TEST_F(Overlap, SetRedrawFalseSuppressesPainting)
{
    ASSERT_TRUE(host.PumpUntilPainted());
    SendMessageW(host.Hwnd(), WM_SETREDRAW, FALSE, 0);
    const int nPaints = b.m_nPaints;
    b.Invalidate();
    EXPECT_EQ(b.m_nPaints, nPaints);
    SendMessageW(host.Hwnd(), WM_SETREDRAW, TRUE, 0);
    b.Invalidate();
    EXPECT_EQ(b.m_nPaints, nPaints + 1);
}

TEST_F(Overlap, HidingPaintsOnlyTheBackgroundOverTheElement)
{
    ASSERT_TRUE(host.PumpUntilPainted());
    const int nPaints = b.m_nPaints;
    const int nBackground = host.m_nBackgroundCalls;
    EXPECT_TRUE(b.Show(FALSE));
    EXPECT_EQ(b.m_nPaints, nPaints);
    EXPECT_EQ(host.m_nBackgroundCalls, nBackground + 1);
    EXPECT_TRUE(EqualRect(&host.m_rcLastBackground, &b.GetRect()));
    EXPECT_FALSE(b.Show(TRUE));
    EXPECT_EQ(b.m_nPaints, nPaints + 1);
}

TEST_F(Overlap, TransparentElementsAreComposedOffScreenUnlessTooLarge)
{
    PixelCanvas canvas(1200, 200, RGB(1, 2, 3));
    b.SetTransparent(true);
    PrintClient(host, canvas);
    EXPECT_NE(b.m_hLastPaintDC, canvas.Dc()) << "composed in the buffer";
    EXPECT_EQ(canvas.At(150, 80), RGB(0, 0, 255));

    // At 1100 pixels b no longer fits the off-screen buffer but does fit the 1200 wide canvas. Its
    // background must then be painted straight to the target before b, which adds a call to the
    // one for the rest of the window.
    b.Move(0, 100, 1100, 20);
    canvas.Fill(RGB(1, 2, 3));
    const int nBackground = host.m_nBackgroundCalls;
    PrintClient(host, canvas);
    EXPECT_EQ(b.m_hLastPaintDC, canvas.Dc()) << "wider than the buffer: drawn directly";
    EXPECT_GE(host.m_nBackgroundCalls, nBackground + 2) << "background under it, then the rest";
}

TEST_F(Overlap, CaptureFollowsTheDragOutsideTheWindow)
{
    a.m_bTakeCapture = TRUE;
    host.Mouse(WM_MOUSEMOVE, 30, 30);
    host.Mouse(WM_LBUTTONDOWN, 30, 30);
    EXPECT_EQ(host.GetCaptureWnd(), &a);
    // Leaving is reported although the capture goes on. Relative to a, x is -40 - 20 = -60; mouse
    // coordinates travel as 16-bit halves, and one read as unsigned would start from 65496 instead
    // of -40.
    host.Mouse(WM_MOUSEMOVE, -40, -30);
    EXPECT_EQ(a.Count(L"leave"), 1u);
    EXPECT_EQ(a.m_ptLast.x, -60) << "positions left of the window stay negative";
    host.Mouse(WM_MOUSEMOVE, 150, 80);   // over b, but a holds the capture
    EXPECT_EQ(b.Count(L"enter"), 0u);
    EXPECT_EQ(b.Count(L"mousemove"), 0u);
    host.Mouse(WM_MOUSEMOVE, 40, 40);
    EXPECT_EQ(a.Count(L"enter"), 2u);
    host.Mouse(WM_MOUSEMOVE, 400, 400);
    host.Mouse(WM_LBUTTONUP, 400, 400);
    EXPECT_EQ(a.Count(L"up"), 1u);
    EXPECT_EQ(a.Count(L"capturelost"), 1u);
    EXPECT_EQ(host.GetCaptureWnd(), nullptr);
}

TEST_F(Overlap, RemovingTheCaptureAndHoverElementEndsBoth)
{
    a.m_bTakeCapture = TRUE;
    host.Mouse(WM_MOUSEMOVE, 30, 30);
    host.Mouse(WM_LBUTTONDOWN, 30, 30);
    // Both roles have to end inside this call, while a can still be told; afterwards the manager
    // must not hold a pointer to it.
    host.RemoveWnd(&a);
    EXPECT_EQ(a.Count(L"capturelost"), 1u);
    EXPECT_EQ(a.Count(L"leave"), 1u);
    EXPECT_EQ(host.GetCaptureWnd(), nullptr);
    EXPECT_EQ(host.GetHoverWnd(), nullptr);
    host.Mouse(WM_LBUTTONDOWN, 30, 30);
    EXPECT_EQ(a.Count(L"down"), 1u);
}

TEST_F(Overlap, PointerLeavingTheWindowIsNoticedWithinOneTick)
{
    RECT rcWindow;
    GetWindowRect(host.Hwnd(), &rcWindow);
    SetCursorPos(rcWindow.left + 30, rcWindow.top + 30);
    host.Mouse(WM_MOUSEMOVE, 30, 30);
    ASSERT_EQ(host.GetHoverWnd(), &a);
    const int nTicks = a.m_nTicks;
    ASSERT_TRUE(TestHost::PumpUntil([&] { return a.m_nTicks >= nTicks + 2; }));
    EXPECT_EQ(a.Count(L"leave"), 0u) << "pointer still inside";
    SetCursorPos(rcWindow.right + 200, rcWindow.bottom + 200);
    const int nTicksAtMove = a.m_nTicks;
    ASSERT_TRUE(TestHost::PumpUntil([&] { return a.Count(L"leave") > 0; }));
    EXPECT_LE(a.m_nTicksAtLeave - nTicksAtMove, 1) << "noticed on the first tick or the next";
    EXPECT_EQ(a.Count(L"leave"), 1u);
    EXPECT_EQ(host.GetHoverWnd(), nullptr);
}

TEST_F(Overlap, DestroyDetachesEveryElement)
{
    host.Mouse(WM_MOUSEMOVE, 30, 30);
    DestroyWindow(host.Hwnd());
    // The probes belong to the fixture and outlive the window, so they can still be asked. Each is
    // left with no manager, hidden and with id 0.
    EXPECT_EQ(a.Count(L"leave"), 1u);
    EXPECT_EQ(a.GetManager(), nullptr);
    EXPECT_FALSE(a.IsVisible());
    EXPECT_EQ(a.GetId(), 0u);
    EXPECT_EQ(host.GetSomHostWnd(), nullptr);
}

TEST_F(Overlap, ToolTipIdsAreUniquePerKeyAndReusedLowestFirst)
{
    EXPECT_EQ(host.AddToolTip(&a, 7, nullptr), 1u);
    // 0 means refused: this pair of element and key is already registered. The same key on b is a
    // different tool.
    EXPECT_EQ(host.AddToolTip(&a, 7, nullptr), 0u);
    EXPECT_EQ(host.AddToolTip(&b, 7, nullptr), 2u);
    EXPECT_EQ(host.AddToolTip(&a, 8, nullptr), 3u);
    host.RemoveToolTips(&a);
    // Removing the tips of a freed 1 and 3 while b still holds 2, so the next two get 1 and then
    // 3.
    EXPECT_EQ(host.AddToolTip(&b, 9, nullptr), 1u);
    EXPECT_EQ(host.AddToolTip(&b, 10, nullptr), 3u);
}

TEST_F(Overlap, ToolTipTextIsAskedOfTheOwningElement)
{
    const UINT nId = host.AddToolTip(&b, 42, nullptr);
    NMTTDISPINFOW info = {};
    info.hdr.hwndFrom = nullptr;
    info.hdr.idFrom = nId;
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(host.Hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(b.m_toolTipKeys, (std::vector<UINT>{42}));
    // With this flag idFrom is a window handle, not a tool id, so a value that happens to equal
    // nId must not be looked up.
    info.uFlags = TTF_IDISHWND;
    SendMessageW(host.Hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(b.m_toolTipKeys.size(), 1u) << "tools identified by window are not ours";
}

TEST_F(Overlap, DeferredUpdatesPaintOnEndUpdate)
{
    ASSERT_TRUE(host.PumpUntilPainted());
    const int nPaints = b.m_nPaints;
    host.BeginUpdate();
    b.Invalidate();
    b.MoveTo(90, 40);
    EXPECT_EQ(b.m_nPaints, nPaints) << "nothing painted while deferred";
    host.EndUpdate();
    EXPECT_GT(b.m_nPaints, nPaints);
    RECT rcUpdate;
    EXPECT_FALSE(GetUpdateRect(host.Hwnd(), &rcUpdate, FALSE));
}

// Buttons and the check box with the real skin strips.
struct Controls : ::testing::Test {
    // The order of these members matters. The images are built before the controls that point to
    // them and destroyed after them, and the host goes last.
    TestHost host;
    CSomBitmap strip{114, 3, SOM_IMAGE_PNG};
    CSomBitmap boxImage{110, 9, SOM_IMAGE_PNG};
    CSomButton4 button;
    CSomCheckBox box{&boxImage};
    void SetUp() override
    {
        button.Create(&host, 42, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
        // No size is passed in: SOMWS_AUTOSIZE takes it from the image, 135 x 40 here and 14 x 14
        // for the box. The button thus covers (10..145, 10..50) and the box (10..24, 100..114),
        // which the click points rely on.
        button.SetImage(&strip);
        button.MoveTo(10, 10);
        box.Create(&host, 7, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
        box.MoveTo(10, 100);
    }
    size_t CommandsWithId(UINT nId) const
    {
        size_t n = 0;
        for (const auto& c : host.m_commands) n += c.nId == nId;
        return n;
    }
};

TEST_F(Controls, ButtonTakesItsStripSize)
{
    EXPECT_EQ(button.GetWidth(), 135);
    EXPECT_EQ(button.GetHeight(), 40);
    EXPECT_EQ(box.GetWidth(), 14);
    EXPECT_EQ(box.GetHeight(), 14);
    EXPECT_TRUE(button.IsTransparent());
    EXPECT_FALSE(box.IsTransparent()) << "no caption, no background under the box";
}

TEST_F(Controls, ClickIsPressAndReleaseOverTheButton)
{
    host.Click(50, 30);
    ASSERT_EQ(CommandsWithId(42), 1u);
    EXPECT_EQ(host.m_commands[0].nCode, 0u);
    EXPECT_EQ(host.m_commands[0].pWnd, &button);

    host.Mouse(WM_MOUSEMOVE, 50, 30);
    host.Mouse(WM_LBUTTONDOWN, 50, 30);
    EXPECT_EQ(button.GetFrameIndex(), 2);
    // The press survives leaving the button: coming back shows frame 2 again, and the place of the
    // release decides whether a command is sent.
    host.Mouse(WM_MOUSEMOVE, 250, 150);
    EXPECT_EQ(button.GetFrameIndex(), 0) << "pressed outside shows the normal frame";
    host.Mouse(WM_MOUSEMOVE, 50, 30);
    EXPECT_EQ(button.GetFrameIndex(), 2);
    host.Mouse(WM_MOUSEMOVE, 250, 150);
    host.Mouse(WM_LBUTTONUP, 250, 150);
    EXPECT_EQ(CommandsWithId(42), 1u) << "released elsewhere: cancelled";
    EXPECT_FALSE(button.IsPressed());
}

TEST_F(Controls, DoubleClickGivesOneCommandPerPressAndRelease)
{
    host.Mouse(WM_MOUSEMOVE, 50, 30);
    host.Mouse(WM_LBUTTONDOWN, 50, 30);
    host.Mouse(WM_LBUTTONUP, 50, 30);
    // Windows sends this in place of the second WM_LBUTTONDOWN, so it must count as a press, or
    // the release after it would have nothing to complete.
    host.Mouse(WM_LBUTTONDBLCLK, 50, 30);
    host.Mouse(WM_LBUTTONUP, 50, 30);
    EXPECT_EQ(CommandsWithId(42), 2u);
}

TEST_F(Controls, DisabledButtonIgnoresTheMouseAndShowsItsDisabledFrame)
{
    button.Enable(FALSE);
    host.Click(50, 30);
    EXPECT_EQ(CommandsWithId(42), 0u);
    EXPECT_EQ(button.GetFrameIndex(), 3);
}

TEST_F(Controls, CheckBoxCommandComesAfterTheToggle)
{
    std::vector<int> seen;
    // The state is read inside the command handler, so the values 1 and 0 prove that the box was
    // toggled before each command.
    host.m_onCommand = [&](const TestHost::Command& c) {
        if (c.nId == 7) seen.push_back(box.GetCheck());
    };
    host.Click(15, 105);
    host.Click(15, 105);
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));

    host.Mouse(WM_MOUSEMOVE, 15, 105);
    host.Mouse(WM_LBUTTONDOWN, 15, 105);
    EXPECT_EQ(box.GetFrameIndex(), 2);
    host.Mouse(WM_MOUSEMOVE, 250, 150);
    host.Mouse(WM_LBUTTONUP, 250, 150);
    EXPECT_EQ(box.GetCheck(), 0) << "released outside: unchanged";
    EXPECT_EQ(seen.size(), 2u);

    box.SetCheck(1);
    // Ticked frames are the unticked ones plus 4: normal 0 becomes 4, disabled 3 becomes 7.
    EXPECT_EQ(box.GetFrameIndex(), 4);
    box.Enable(FALSE);
    EXPECT_EQ(box.GetFrameIndex(), 7);
}

TEST_F(Controls, CheckBoxDrawsTheFrameOfItsState)
{
    PixelCanvas ticked(300, 200, 0), unticked(300, 200, 0);
    PrintClient(host, unticked);
    // The tick is the one thing changed between the two prints, so a differing pixel comes from
    // the frame chosen.
    box.SetCheck(1);
    PrintClient(host, ticked);
    // Unticked frame 0 is white inside, ticked frame 4 is blue.
    EXPECT_EQ(unticked.At(12, 102), RGB(255, 255, 255));
    EXPECT_EQ(ticked.At(12, 102), RGB(0x2f, 0x7f, 0xd0));
}

TEST(CheckBoxCaption, DrawnWithAMissingImageOrNone)
{
    CSomBitmap missing{9999, 9, SOM_IMAGE_PNG};
    for (CSomBitmap* pImage : {static_cast<CSomBitmap*>(nullptr), &missing}) {
        TestHost host;
        CSomCheckBox box{pImage};
        box.Create(&host, 7, SOMWS_VISIBLE | SOMWS_AUTOSIZE);
        box.SetCaption(L"WWW");
        box.MoveTo(10, 10);
        // Without a usable image the width has to come from the caption. At 0 the loops below
        // would visit no pixel.
        ASSERT_GT(box.GetWidth(), 0);
        PixelCanvas canvas(300, 200, 0);
        PrintClient(host, canvas);
        int nInk = 0;
        const RECT& rc = box.GetRect();
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) nInk += canvas.At(x, y) != kHostBackground;
        EXPECT_GT(nInk, 0) << (pImage ? "missing image" : "no image");
    }
}

} // namespace
