/*
 * Creates a visible owner window on construction and destroys it with the object or earlier
 * through Destroy. Its window procedure finds the object through the window's user data and
 * records each WM_COMMAND.
 */
#include "prompt_test_owner.h"

namespace {
const wchar_t kClassName[] = L"NorrPromptTestOwner";
}

TestOwnerWindow::TestOwnerWindow() {
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.lpfnWndProc = &TestOwnerWindow::WndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1);
  wc.lpszClassName = kClassName;
  // Fails for a second owner because the class is already registered; creation then uses the
  // existing class.
  RegisterClassExW(&wc);
  m_hWnd = CreateWindowExW(0, kClassName, L"owner", WS_POPUP | WS_VISIBLE, 300, 250, 680, 447,
                           nullptr, nullptr, GetModuleHandleW(nullptr), this);
  SetForegroundWindow(m_hWnd);
}

TestOwnerWindow::~TestOwnerWindow() { Destroy(); }

void TestOwnerWindow::Destroy() {
  if (m_hWnd) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

LRESULT CALLBACK TestOwnerWindow::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TestOwnerWindow*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (self && uMsg == WM_COMMAND) {
    self->m_commands.push_back(wParam);
    return 0;
  }
  // Clears the handle however the window went, so Destroy does not use a dead one.
  if (self && uMsg == WM_NCDESTROY) self->m_hWnd = nullptr;
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}
