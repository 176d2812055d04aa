/*
 * Ties a C++ object to a window it creates. Create registers a class on first use and hands the
 * object to CreateWindowExW; WindowProc stores it in the window's user data at WM_NCCREATE, so
 * m_hWnd is already set when WM_CREATE arrives. From then on messages go through the object's map
 * until WM_NCDESTROY unties the two.
 */
#include "framework/window.h"

#include <typeinfo>

#include "framework/app_module.h"

CWindowImplBase::~CWindowImplBase() {
  // The object is going away: the window must not call back into it.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    // Derived parts are already destroyed here, so a message sent by DestroyWindow must not reach
    // the virtual message map; OnFinalMessage is not called on this path either.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    ::DestroyWindow(m_hWnd);
  }
}

std::wstring CWindowImplBase::GetWndClassName() const {
  const char* name = typeid(*this).name();
  std::wstring className = L"Norr:";
  for (const char* p = name; *p; ++p) className += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return className;
}

void CWindowImplBase::GetWndClassInfo(WNDCLASSEXW& wc) const {
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
}

bool CWindowImplBase::RegisterWndClass(const std::wstring& className) const {
  HINSTANCE instance = GetAppModule().GetModuleInstance();
  if (!instance) instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing = {sizeof(existing)};
  if (GetClassInfoExW(instance, className.c_str(), &existing)) return true;
  WNDCLASSEXW wc = {sizeof(wc)};
  GetWndClassInfo(wc);
  // Set after GetWndClassInfo, so an override cannot replace the procedure, instance or name.
  wc.lpfnWndProc = &CWindowImplBase::WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = className.c_str();
  // Another thread may register the name after the lookup above, so an existing class counts as
  // success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowImplBase::Create(HWND hWndParent, const RECT& rect, const wchar_t* text, DWORD style,
                             DWORD exStyle, HMENU menu) {
  if (m_hWnd) return nullptr;
  const std::wstring className = GetWndClassName();
  if (!RegisterWndClass(className)) return nullptr;
  HINSTANCE instance = GetAppModule().GetModuleInstance();
  if (!instance) instance = GetModuleHandleW(nullptr);
  return CreateWindowExW(exStyle, className.c_str(), text ? text : L"", style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, hWndParent, menu, instance,
                         this);
}

BOOL CWindowImplBase::DestroyWindow() {
  return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

LRESULT CALLBACK CWindowImplBase::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<CWindowImplBase*>(create->lpCreateParams);
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self) self->m_hWnd = hWnd;
  }
  auto* self = reinterpret_cast<CWindowImplBase*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet.
  if (!self) return DefWindowProcW(hWnd, uMsg, wParam, lParam);

  LRESULT result = 0;
  if (!self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result)) {
    result = DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
  if (uMsg == WM_NCDESTROY) {
    // Unbind first and call OnFinalMessage last: nothing touches self afterwards.
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hWnd);
  }
  return result;
}

void CenterWindowInWorkArea(HWND hWnd) {
  RECT window;
  if (!GetWindowRect(hWnd, &window)) return;
  MONITORINFO info = {sizeof(info)};
  if (!GetMonitorInfoW(MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info)) return;
  const RECT& work = info.rcWork;
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  // Half the spare width goes on the left: a work area from 0 to 1920 and a window 800 wide give x
  // = 560.
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
