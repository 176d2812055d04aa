// The modal runner's loop rules on real windows: nesting, every way a prompt can go, a prompt
// that cannot be created, the program's quit message, and what happens to the owner.
#include "dialogs/modal_prompt.h"

#include <gtest/gtest.h>

#include "dialogs/prompt_dlg.h"
#include "dialogs/quit_prompt_dlg.h"
#include "framework/command_ids.h"
#include "gui_driver.h"
#include "prompt_test_owner.h"

namespace {

// Centres in client coordinates: with 78 x 30 buttons, 311 + 39 = 350 and 158 + 15 = 173.
const POINT kCloseButton = {378, 26};
const POINT kSecondButton = {350, 173};

// SendMessageW blocks this thread until the prompt's thread has handled WM_CLOSE. A sent message
// is dispatched while the receiver waits for messages and is not handed to its loop, so the loop
// has to notice the end without having fetched a message for it.
DWORD WINAPI SendCloseFromThread(LPVOID pWindow) {
  SendMessageW(static_cast<HWND>(pWindow), WM_CLOSE, 0, 0);
  return 0;
}

// Takes the quit message off the queue as well as reporting it, so one left over here cannot end
// the loop of a later test.
bool QuitPending() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

class ModalPromptTest : public testing::Test {
 protected:
  ModalPromptOptions Options(OwnerAfterPrompt after = OwnerAfterPrompt::kActivate) {
    ModalPromptOptions options;
    options.hOwner = m_owner.Hwnd();
    options.afterPrompt = after;
    return options;
  }
  TestOwnerWindow m_owner;
};

TEST_F(ModalPromptTest, ANestedPromptEndsOnlyItsOwnLoop) {
  CQuitPromptDlg outer;
  CDownLoadFailedDlg inner;
  // -1 is none of the results 0 to 4, so an inner run that did not take place fails the check.
  int nInnerResult = -1;
  bool bOuterOpenAfterInner = false;
  bool bOwnerDisabledAfterInner = false;
  bool bOwnerInForeground = true;
  // Takes the address of m_hWnd because the window does not exist until RunModalPrompt creates it.
  CloseWatchdog outerGuard(&outer.m_hWnd);
  RunSoon([&] {
    // Inside the outer prompt's loop: a second prompt over the same owner.
    CloseWatchdog innerGuard(&inner.m_hWnd);
    RunSoon([&] { ClickClientPoint(inner, kSecondButton.x, kSecondButton.y); }, 200);
    // Blocks inside a callback of the outer loop, so the outer RunModalPrompt waits beneath it on
    // the stack until the inner prompt ends.
    nInnerResult = RunModalPrompt(inner, Options());
    bOuterOpenAfterInner = outer.IsWindow() && !outer.HasEnded();
    bOwnerDisabledAfterInner = !IsWindowEnabled(m_owner.Hwnd());
    bOwnerInForeground = GetForegroundWindow() == m_owner.Hwnd();
    // Scheduled after the inner run has returned, so this click cannot be what ended the inner
    // prompt.
    RunSoon([&] { ClickClientPoint(outer, kCloseButton.x, kCloseButton.y); }, 200);
  }, 200);
  const int nOuterResult = RunModalPrompt(outer, Options());
  EXPECT_EQ(kPromptSecondButton, nInnerResult);
  EXPECT_TRUE(bOuterOpenAfterInner);
  EXPECT_TRUE(bOwnerDisabledAfterInner) << "the outer prompt still holds its owner";
  EXPECT_FALSE(bOwnerInForeground) << "the held owner is not brought forward over the outer prompt";
  EXPECT_EQ(kPromptClosed, nOuterResult);
  EXPECT_TRUE(IsWindowEnabled(m_owner.Hwnd()));
  EXPECT_FALSE(QuitPending());
}

// The outer prompt is answered while its loop is suspended under the inner one. Its result has to
// be kept until the inner RunModalPrompt returns and the outer loop can run again.
TEST_F(ModalPromptTest, TheOuterPromptAnsweredFirstWaitsForTheInnerOne) {
  CQuitPromptDlg outer;
  CFileDamagedDlg inner;
  int nInnerResult = -1;
  bool bOuterEndedWhileInnerRan = false;
  CloseWatchdog outerGuard(&outer.m_hWnd);
  RunSoon([&] {
    CloseWatchdog innerGuard(&inner.m_hWnd);
    // The user answers the outer prompt (its close button; the inner one covers it) while the
    // inner one is up, then the inner one.
    RunSoon([&] {
      PostMessageW(outer, WM_COMMAND, kPromptCloseId, 0);
      RunSoon([&] {
        // Sampled before the click that ends the inner prompt; afterwards the two ends could no
        // longer be told apart in time.
        bOuterEndedWhileInnerRan = outer.HasEnded() && inner.IsWindow();
        ClickClientPoint(inner, kCloseButton.x, kCloseButton.y);
      }, 300);
    }, 200);
    nInnerResult = RunModalPrompt(inner, Options());
  }, 200);
  EXPECT_EQ(kPromptClosed, RunModalPrompt(outer, Options()));
  EXPECT_TRUE(bOuterEndedWhileInnerRan);
  EXPECT_EQ(kPromptClosed, nInnerResult);
  EXPECT_FALSE(QuitPending());
}

TEST_F(ModalPromptTest, APromptThatCannotBeCreatedGivesZeroWithoutALoop) {
  HWND hGone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  DestroyWindow(hGone);
  CFileDamagedDlg prompt;
  ModalPromptOptions options;
  options.hOwner = hGone;  // an owner that no longer exists: creation fails
  // 0 is also the close button's result, so the number alone does not reveal a failed creation.
  EXPECT_EQ(0, RunModalPrompt(prompt, options));
  EXPECT_FALSE(prompt.IsWindow());
}

TEST_F(ModalPromptTest, EveryOtherWayOfGoingEndsTheLoopWithResultFour) {
  struct Case {
    const char* name;
    std::function<void(CPromptWindow&)> end;
  } cases[] = {
      {"WM_CLOSE", [](CPromptWindow& p) { PostMessageW(p, WM_CLOSE, 0, 0); }},
      {"WM_CLOSE sent from another thread",
       [](CPromptWindow& p) {
         // The handle is read on the prompt's own thread, so the new thread gets a plain HWND and
         // does not touch the prompt object.
         HWND hWnd = p;
         CloseHandle(CreateThread(nullptr, 0, &SendCloseFromThread, hWnd, 0, nullptr));
       }},
      {"destroyed by someone", [](CPromptWindow& p) { DestroyWindow(p); }},
      {"system close command", [](CPromptWindow& p) { PostMessageW(p, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Case& c : cases) {
    CDownLoadFailedDlg prompt;
    CloseWatchdog guard(&prompt.m_hWnd);
    RunSoon([&] { c.end(prompt); }, 200);
    EXPECT_EQ(kPromptGone, RunModalPrompt(prompt, Options())) << c.name;
    EXPECT_TRUE(IsWindowEnabled(m_owner.Hwnd())) << c.name;
  }
  // Whichever way the prompt went, a WM_QUIT left behind would end the program's own loop.
  EXPECT_FALSE(QuitPending());
}

TEST_F(ModalPromptTest, TheOwnerGoingAwayTakesThePromptAndEndsTheLoop) {
  CFileDamagedDlg prompt;
  CloseWatchdog guard(&prompt.m_hWnd);
  // Windows destroys owned windows along with their owner, so the prompt goes without a command or
  // a WM_CLOSE, and RunModalPrompt finishes with an owner handle that is no longer valid.
  RunSoon([&] { m_owner.Destroy(); }, 200);
  ModalPromptOptions options = Options();
  EXPECT_EQ(kPromptGone, RunModalPrompt(prompt, options));
  EXPECT_FALSE(prompt.IsWindow());
}

TEST_F(ModalPromptTest, TheProgramsQuitMessageTakesThePromptAndReachesTheLoopBelow) {
  CDirOpenFailedDlg prompt;
  CloseWatchdog guard(&prompt.m_hWnd);
  RunSoon([] { PostQuitMessage(7); }, 200);
  EXPECT_EQ(kPromptGone, RunModalPrompt(prompt, Options()));
  EXPECT_FALSE(prompt.IsWindow());
  MSG msg;
  // A nested loop that takes WM_QUIT from the queue has to put it back for the loop below, with
  // its exit code: the 7 posted above must arrive here.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);
}

TEST_F(ModalPromptTest, AfterThePromptTheOwnerIsActivatedOrSentBringToFront) {
  {
    CDirOpenFailedDlg prompt;
    CloseWatchdog guard(&prompt.m_hWnd);
    RunSoon([&] { ClickClientPoint(prompt, kCloseButton.x, kCloseButton.y); }, 200);
    RunModalPrompt(prompt, Options(OwnerAfterPrompt::kActivate));
    EXPECT_EQ(m_owner.Hwnd(), GetForegroundWindow());
    EXPECT_TRUE(m_owner.Commands().empty());
  }
  {
    CDirOpenFailedDlg prompt;
    CloseWatchdog guard(&prompt.m_hWnd);
    RunSoon([&] { ClickClientPoint(prompt, kCloseButton.x, kCloseButton.y); }, 200);
    RunModalPrompt(prompt, Options(OwnerAfterPrompt::kSendBringToFront));
    ASSERT_EQ(1u, m_owner.Commands().size());
    EXPECT_EQ(static_cast<WPARAM>(kCmdBringToFront), m_owner.Commands()[0]);
  }
}

TEST_F(ModalPromptTest, PlacedAtTheBottomOrShownInactiveAndCentredOnTheOwner) {
  struct Case {
    const char* name;
    bool bAtBottom;
    bool bShowInactive;
    const wchar_t* title;
  } cases[] = {
      {"at the bottom", true, false, L""},
      {"install prompt: hidden first, shown without activation", false, true, L"DownloadFinished"},
  };
  for (const Case& c : cases) {
    SetForegroundWindow(m_owner.Hwnd());
    CDownLoadFailedDlg prompt;
    CloseWatchdog guard(&prompt.m_hWnd);
    // Both start opposite to what is expected, so a callback that did not run fails the checks.
    bool bVisible = false, bActive = true;
    RECT promptRect = {}, ownerRect = {};
    wchar_t title[64] = {};
    // The state is sampled while the prompt is up, since its window is gone once RunModalPrompt
    // returns.
    RunSoon([&] {
      bVisible = IsWindowVisible(prompt) != FALSE;
      bActive = GetActiveWindow() == prompt;
      GetWindowRect(prompt, &promptRect);
      GetWindowRect(m_owner.Hwnd(), &ownerRect);
      GetWindowTextW(prompt, title, 64);
      PostMessageW(prompt, WM_CLOSE, 0, 0);
    }, 200);
    ModalPromptOptions options = Options(OwnerAfterPrompt::kLeave);
    options.bAtBottom = c.bAtBottom;
    options.bShowInactive = c.bShowInactive;
    options.strTitle = c.title;
    RunModalPrompt(prompt, options);
    EXPECT_TRUE(bVisible) << c.name;
    EXPECT_FALSE(bActive) << c.name;
    EXPECT_EQ(404, promptRect.right - promptRect.left) << c.name;
    EXPECT_EQ(201, promptRect.bottom - promptRect.top) << c.name;
    // Comparing midpoints checks the sideways centring: an owner from 300 to 980 has its middle at
    // 640, so a prompt 404 wide runs from 438 to 842.
    EXPECT_EQ((ownerRect.left + ownerRect.right) / 2, (promptRect.left + promptRect.right) / 2) << c.name;
    EXPECT_EQ(std::wstring(c.title), title) << c.name;
  }
}

}  // namespace
