#pragma once
// A window object bound to one HWND. Its message map (ProcessWindowMessage) sees every message
// first; what it leaves unhandled goes to DefWindowProc.
#include <windows.h>

#include <string>

class CWindowImplBase {
 public:
  CWindowImplBase() = default;
  CWindowImplBase(const CWindowImplBase&) = delete;
  CWindowImplBase& operator=(const CWindowImplBase&) = delete;
  virtual ~CWindowImplBase();

  HWND Create(HWND hWndParent, const RECT& rect, const wchar_t* text, DWORD style,
              DWORD exStyle = 0, HMENU menu = nullptr);
  BOOL DestroyWindow();
  BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
  operator HWND() const { return m_hWnd; }

  // The message map. Returns TRUE when the message was handled and lResult holds the answer.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& lResult) = 0;

  HWND m_hWnd = nullptr;

 protected:
  // Window class: a name unique to the C++ class unless overridden (e.g. a name other copies
  // of the program look up), and its registration details.
  virtual std::wstring GetWndClassName() const;
  virtual void GetWndClassInfo(WNDCLASSEXW& wc) const;
  // Called after WM_NCDESTROY, when m_hWnd is already cleared.
  virtual void OnFinalMessage(HWND hWnd) {}

 private:
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  bool RegisterWndClass(const std::wstring& className) const;
};

// Message map helpers. Handlers have the usual shapes:
//   LRESULT OnX(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
//   LRESULT OnCmd(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
// A handler that clears bHandled lets the message go on down the map.
#define MSG_MAP_BEGIN()                                                                      \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,             \
                            LRESULT& lResult) override {                                    \
    BOOL bHandled = TRUE;                                                                    \
    (void)hWnd;                                                                              \
    (void)bHandled;

#define ON_MESSAGE(msg, func)                                                                \
  if (uMsg == (msg)) {                                                                       \
    bHandled = TRUE;                                                                         \
    lResult = func(uMsg, wParam, lParam, bHandled);                                          \
    if (bHandled) return TRUE;                                                               \
  }

#define ON_MESSAGE_RANGE(first, last, func)                                                  \
  if (uMsg >= (first) && uMsg <= (last)) {                                                   \
    bHandled = TRUE;                                                                         \
    lResult = func(uMsg, wParam, lParam, bHandled);                                          \
    if (bHandled) return TRUE;                                                               \
  }

#define ON_COMMAND_ID(id, func)                                                              \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                        \
    bHandled = TRUE;                                                                         \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                               \
  }

// Hands the rest to another handler: `expr` returns TRUE when it handled the message and
// stores its answer in lResult (e.g. m_som.HandleSomMessage(hWnd, uMsg, wParam, lParam, lResult)).
#define MSG_MAP_CHAIN(expr)                                                                  \
  if (expr) return TRUE;

#define MSG_MAP_END()                                                                        \
  return FALSE;                                                                              \
  }

// Centres a window in the work area of its nearest monitor.
void CenterWindowInWorkArea(HWND hWnd);
