/*
 * Pumps real messages through CMessageLoop and a recording window, then compares what filters and
 * handlers saw with what should have arrived. The loop tests queue their messages on their own
 * thread and request quit before calling Run, so Run works through the queue and returns instead
 * of blocking. The window test sends its messages straight to the window procedure and needs no
 * loop. Filters live on the test's stack and are passed by address, so they must outlive the Run
 * calls that consult them.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "app/key_filter.h"
#include "framework/message_loop.h"
#include "framework/window.h"

namespace {

class RecordingWindow : public CWindowImplBase {
 public:
  MSG_MAP_BEGIN()
    ON_MESSAGE_RANGE(WM_KEYFIRST, WM_KEYLAST, OnKey)
    ON_COMMAND_ID(77, OnCommand77)
  MSG_MAP_END()

  LRESULT OnKey(UINT msg, WPARAM wParam, LPARAM, BOOL&) {
    keys.push_back({msg, wParam});
    return 0;
  }
  LRESULT OnCommand77(WORD, WORD id, HWND, BOOL&) {
    ++commands;
    return 0;
  }

  struct Key { UINT msg; WPARAM wParam; };
  std::vector<Key> keys;
  int commands = 0;
};

// Returning TRUE tells the loop that the message is consumed, so it is not dispatched to the
// window.
class KeyFilter : public CMessageFilter {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    return IsSwallowedKeyMessage(msg->message, msg->wParam) ? TRUE : FALSE;
  }
};

class OrderFilter : public CMessageFilter {
 public:
  OrderFilter(std::vector<int>* log, int id, bool consume) : m_log(log), m_id(id), m_consume(consume) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    // Other messages that reach the thread queue stay out of the log, which keeps the expected
    // sequences exact.
    if (msg->message != WM_APP) return FALSE;
    m_log->push_back(m_id);
    return m_consume;
  }

 private:
  std::vector<int>* m_log;
  int m_id;
  bool m_consume;
};

HWND CreateRecorder(RecordingWindow& w) {
  return w.Create(nullptr, RECT{0, 0, 100, 100}, L"recorder", WS_OVERLAPPEDWINDOW);
}

TEST(MessageLoop, EnterAndEscNeverReachAWindow) {
  RecordingWindow window;
  ASSERT_TRUE(CreateRecorder(window));
  KeyFilter filter;
  CMessageLoop loop;
  loop.AddMessageFilter(&filter);

  const struct { UINT msg; WPARAM key; bool delivered; } cases[] = {
      {WM_KEYDOWN, VK_RETURN, false},   {WM_KEYUP, VK_RETURN, false},
      {WM_CHAR, VK_RETURN, false},      {WM_KEYDOWN, VK_ESCAPE, false},
      {WM_SYSKEYDOWN, VK_ESCAPE, false}, {0x109, VK_ESCAPE, false},
      {WM_KEYDOWN, 'A', true},          {WM_CHAR, 'a', true},
      {WM_KEYDOWN, VK_SPACE, true},
  };
  for (const auto& c : cases) PostMessageW(window, c.msg, c.key, 0);
  // The system hands out WM_QUIT only once the posted messages are used up, so the keys above are
  // processed first.
  PostQuitMessage(7);
  EXPECT_EQ(loop.Run(), 7);

  // Translation may add WM_CHAR for the letters; what matters is what arrives and what not.
  size_t next = 0;
  // Matches the expected rows as a subsequence: next skips the six refused rows to index 6, then
  // moves on only when a key equals the row it points at. An extra translated WM_CHAR leaves it
  // alone, and it must end at 9.
  for (const auto& key : window.keys) {
    EXPECT_NE(key.wParam, static_cast<WPARAM>(VK_RETURN)) << "message " << key.msg;
    EXPECT_NE(key.wParam, static_cast<WPARAM>(VK_ESCAPE)) << "message " << key.msg;
    if (next < std::size(cases) && !cases[next].delivered) ++next;
    while (next < std::size(cases) && !cases[next].delivered) ++next;
    if (next < std::size(cases) && key.msg == cases[next].msg && key.wParam == cases[next].key) ++next;
  }
  while (next < std::size(cases) && !cases[next].delivered) ++next;
  EXPECT_EQ(next, std::size(cases)) << "a key that should arrive did not";
}

TEST(MessageLoop, FiltersAreOfferedNewestFirstAndStopAtTheConsumer) {
  std::vector<int> log;
  OrderFilter oldest(&log, 1, false), middle(&log, 2, true), newest(&log, 3, false);
  CMessageLoop loop;
  loop.AddMessageFilter(&oldest);
  loop.AddMessageFilter(&middle);
  loop.AddMessageFilter(&newest);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
  PostQuitMessage(0);
  loop.Run();
  // Filter 3 passes the message on and 2 consumes it, so 1 is not asked.
  EXPECT_EQ(log, (std::vector<int>{3, 2}));

  log.clear();
  loop.RemoveMessageFilter(&middle);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
  PostQuitMessage(0);
  loop.Run();
  EXPECT_EQ(log, (std::vector<int>{3, 1}));
}

TEST(Window, MessageMapSeesCommandsAndTheRestGoesToTheDefault) {
  RecordingWindow window;
  HWND hwnd = CreateRecorder(window);
  ASSERT_TRUE(hwnd);
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(77, 0), 0);
  // The low word carries the command id, so 78 matches no map entry and the count stays at 1.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(78, 0), 0);
  EXPECT_EQ(window.commands, 1);
  // Unhandled messages get DefWindowProc's answer.
  SetWindowTextW(hwnd, L"title");
  wchar_t text[16] = {};
  GetWindowTextW(hwnd, text, 16);
  EXPECT_STREQ(text, L"title");
  window.DestroyWindow();
  EXPECT_EQ(window.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
