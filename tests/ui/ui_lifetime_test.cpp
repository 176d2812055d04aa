// Element lifetime: elements removed or deleted from inside the manager's own calls, removed
// elements changed afterwards, and messages that reach a host window after WM_DESTROY.
#include "ui_test_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace {

const UINT kVisible = SOMWS_VISIBLE;

// What the memory of a deleted element becomes: every call that still reaches it is counted
// instead of running into freed memory, and its fields show whether anything wrote to them.
class Tombstone : public CSomWnd {
public:
    static constexpr UINT kId = 0xDEAD;
    static int s_nCalls;

    Tombstone()
    {
        m_nId = kId;
        m_nFlags = SOMWS_VISIBLE;
    }
    static bool Untouched(const void* pMemory)
    {
        return static_cast<const Tombstone*>(pMemory)->GetId() == kId;
    }

    void OnDestroy() override { ++s_nCalls; }
    void OnTimer() override { ++s_nCalls; }
    void OnPaint(HDC, int, int) override { ++s_nCalls; }
    void OnCaptureLost() override { ++s_nCalls; }
    BOOL OnSetCursor(POINT*) override { return ++s_nCalls, FALSE; }
    BOOL OnLButtonDown(POINT*) override { return ++s_nCalls, FALSE; }
    BOOL OnLButtonUp(POINT*) override { return ++s_nCalls, FALSE; }
    BOOL OnMouseMove(POINT*) override { return ++s_nCalls, FALSE; }
    void OnMouseEnter(POINT*) override { ++s_nCalls; }
    void OnMouseLeave() override { ++s_nCalls; }
};
int Tombstone::s_nCalls = 0;

// A heap element that can delete itself or others from its callbacks. Its memory is never
// given back: deleting it leaves a tombstone there.
class MortalProbe : public ProbeWnd {
public:
    using Callback = std::function<void(MortalProbe*)>;

    void OnTimer() override
    {
        ProbeWnd::OnTimer();
        Run(m_onTimer);
    }
    void OnDestroy() override { Run(m_onDestroy); }
    BOOL OnLButtonUp(POINT* pt) override
    {
        const BOOL bHandled = ProbeWnd::OnLButtonUp(pt);
        Run(m_onButtonUp);
        return bHandled;
    }
    static void operator delete(void* pMemory) { new (pMemory) Tombstone; }

    Callback m_onTimer, m_onDestroy, m_onButtonUp;

private:
    // A copy: the callback may delete this element and with it the original.
    void Run(const Callback& callback)
    {
        if (Callback copy = callback) copy(this);
    }
};
static_assert(sizeof(Tombstone) <= sizeof(MortalProbe), "a tombstone fits where the probe was");

struct Lifetime : ::testing::Test {
    TestHost host;
    void SetUp() override { Tombstone::s_nCalls = 0; }
    // Places a new heap probe over (x, 20)..(x + 40, 60).
    MortalProbe* NewProbe(int x, UINT nId)
    {
        MortalProbe* pProbe = new MortalProbe;
        pProbe->Create(&host, x, 20, 40, 40, nId, kVisible);
        return pProbe;
    }
    // Mouse traffic and ticks that would reach every element still listed.
    void Exercise()
    {
        for (int x = 5; x < 250; x += 20) host.Mouse(WM_MOUSEMOVE, x, 30);
        host.Mouse(WM_LBUTTONDOWN, 30, 30);
        host.Mouse(WM_LBUTTONUP, 30, 30);
        PixelCanvas canvas(300, 200, 0);
        PrintClient(host, canvas);
        // Between two ticks of a probe out of the mouse's way, a whole round of ticks passed.
        ProbeWnd witness;
        witness.Create(&host, 260, 160, 10, 10, 99, kVisible);
        EXPECT_TRUE(TestHost::PumpUntil([&] { return witness.m_nTicks >= 2; }));
    }
};

TEST_F(Lifetime, ElementDeletedByAnotherElementsTickIsNotCalledAgain)
{
    MortalProbe* pKiller = NewProbe(10, 1);
    MortalProbe* pVictim = NewProbe(60, 2);
    ProbeWnd later;
    later.Create(&host, 110, 20, 40, 40, 3, kVisible);
    host.Mouse(WM_MOUSEMOVE, 70, 30);
    ASSERT_EQ(host.GetHoverWnd(), pVictim);
    pKiller->m_onTimer = [&pVictim](MortalProbe*) {
        if (pVictim) pVictim->Destroy();
        pVictim = nullptr;
    };
    ASSERT_TRUE(TestHost::PumpUntil([&] { return pVictim == nullptr; }));
    Exercise();
    EXPECT_EQ(Tombstone::s_nCalls, 0);
    EXPECT_EQ(host.GetHoverWnd(), nullptr);
    EXPECT_GT(later.m_nTicks, 0) << "the elements after it still tick";
    pKiller->Destroy();
}

TEST_F(Lifetime, ElementsDeleteThemselvesFromTheirOwnCallbacks)
{
    MortalProbe* pTicking = NewProbe(10, 1);
    pTicking->m_onTimer = [](MortalProbe* pSelf) { pSelf->Destroy(); };
    MortalProbe* pClicked = NewProbe(60, 2);
    pClicked->m_bTakeCapture = TRUE;
    pClicked->m_onButtonUp = [](MortalProbe* pSelf) { pSelf->Destroy(); };
    host.Mouse(WM_MOUSEMOVE, 70, 30);
    host.Mouse(WM_LBUTTONDOWN, 70, 30);
    ASSERT_EQ(host.GetCaptureWnd(), pClicked);
    host.Mouse(WM_LBUTTONUP, 70, 30);
    ASSERT_TRUE(TestHost::PumpUntil([&] { return Tombstone::Untouched(pTicking); })) << "its tick came";
    Exercise();
    EXPECT_EQ(Tombstone::s_nCalls, 0);
    EXPECT_EQ(host.GetCaptureWnd(), nullptr);
    EXPECT_EQ(host.GetHoverWnd(), nullptr);

    // Heap elements of a closing window delete themselves when it is destroyed.
    MortalProbe* pClosing = NewProbe(110, 3);
    pClosing->m_onDestroy = [](MortalProbe* pSelf) { pSelf->Destroy(); };
    DestroyWindow(host.Hwnd());
    EXPECT_EQ(Tombstone::s_nCalls, 0);
    EXPECT_TRUE(Tombstone::Untouched(pClosing)) << "nothing is reset in a deleted element";
}

TEST_F(Lifetime, RemovedElementNoLongerReachesItsHost)
{
    ProbeWnd kept, removed;
    kept.Create(&host, 10, 20, 40, 40, 1, kVisible);
    removed.Create(&host, 60, 20, 40, 40, 2, kVisible);
    const UINT nTool = host.AddToolTip(&removed, 5, nullptr);
    host.RemoveWnd(&removed);
    EXPECT_EQ(removed.GetManager(), nullptr);

    const int nPaints = removed.m_nPaints, nBackground = host.m_nBackgroundCalls;
    removed.Show(FALSE);
    removed.Show(TRUE);
    removed.Invalidate();
    removed.MoveTo(70, 30);
    EXPECT_EQ(removed.m_nPaints, nPaints) << "a removed element does not paint on the host";
    EXPECT_EQ(host.m_nBackgroundCalls, nBackground);

    NMTTDISPINFOW info = {};
    info.hdr.idFrom = nTool;
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(host.Hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_TRUE(removed.m_toolTipKeys.empty()) << "its tooltips went with it";
    EXPECT_EQ(host.AddToolTip(&kept, 1, nullptr), nTool) << "and their ids are free again";
}

TEST_F(Lifetime, MessagesAfterDestroyDoNotBindTheDyingWindow)
{
    ProbeWnd probe;
    probe.Create(&host, 20, 20, 50, 50, 1, kVisible);
    host.m_onDestroy = [](HWND hWnd) {
        SendMessageW(hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
        SendMessageW(hWnd, WM_SETREDRAW, TRUE, 0);
    };
    DestroyWindow(host.Hwnd());
    EXPECT_EQ(host.GetSomHostWnd(), nullptr);
    EXPECT_EQ(probe.Count(L"enter"), 0u);

    host.m_onDestroy = nullptr;
    host.CreateHostWindow();
    probe.Create(&host, 20, 20, 50, 50, 1, kVisible);
    EXPECT_EQ(host.GetSomHostWnd(), host.Hwnd()) << "the next window of the host binds it";
    EXPECT_TRUE(TestHost::PumpUntil([&] { return probe.m_nTicks > 0; }));
}

} // namespace
