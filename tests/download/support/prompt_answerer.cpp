#include "prompt_answerer.h"

#include <gtest/gtest.h>

#include <string>

#include "dialogs/prompt_window.h"
#include "framework/window.h"

#include "gui_driver.h"
#include "screenshot.h"

namespace norr_test {
namespace {

const UINT kLookPeriodMs = 100;
const int kMaxLooks = 600;  // a minute: a download's end may come late
const UINT kPaintDelayMs = 400;

// The middle of a prompt's laid-out button (close 19 x 20 at (369, 16); the others 78 x 30 on
// the button row); false for elements without a fixed place (the link).
bool ButtonCentre(UINT nCommand, POINT* pPoint) {
  switch (nCommand) {
    case 100: *pPoint = {369 + 9, 16 + 10}; return true;
    case 101: *pPoint = {311 + 39, 158 + 15}; return true;
    case 102: *pPoint = {222 + 39, 158 + 15}; return true;
    default: return false;
  }
}

struct OwnedSearch {
  HWND hOwner;
  HWND hFound;
};

BOOL CALLBACK MatchOwned(HWND hWnd, LPARAM lParam) {
  OwnedSearch* pSearch = reinterpret_cast<OwnedSearch*>(lParam);
  if (GetWindow(hWnd, GW_OWNER) != pSearch->hOwner || !IsWindowVisible(hWnd)) return TRUE;
  pSearch->hFound = hWnd;
  return FALSE;
}

int g_nWaitingAnswerers = 0;

std::string Utf8(const std::wstring& text) {
  std::string out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  out.resize(n > 0 ? n : 0);
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
  return out;
}

// The message of a prompt of ours, from the window object behind its handle.
std::wstring PromptText(HWND hPrompt) {
  auto* pWindow = reinterpret_cast<CWindowImplBase*>(GetWindowLongPtrW(hPrompt, GWLP_USERDATA));
  const CPromptWindow* pPrompt = pWindow ? dynamic_cast<const CPromptWindow*>(pWindow) : nullptr;
  if (pPrompt) return pPrompt->GetMessageText();
  wchar_t title[256] = {};
  GetWindowTextW(hPrompt, title, 256);
  return std::wstring(L"(title) ") + title;
}

HWND g_hRestWindow = nullptr;
POINT g_restPoint = {};
bool g_bRestSeen = false;

LRESULT CALLBACK SeeRestingPointer(int nCode, WPARAM wParam, LPARAM lParam) {
  const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
  const bool bMouseMove = pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE;
  if (nCode == HC_ACTION && wParam == PM_REMOVE && bMouseMove && pMsg->hwnd != nullptr &&
      GetAncestor(pMsg->hwnd, GA_ROOT) == g_hRestWindow && pMsg->pt.x == g_restPoint.x &&
      pMsg->pt.y == g_restPoint.y)
    g_bRestSeen = true;
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

}  // namespace

bool RestPointerOn(HWND hWnd) {
  RECT rc;
  GetWindowRect(hWnd, &rc);
  // Ten pixels in from the top left: off the middle, where prompts open over their owner.
  g_hRestWindow = hWnd;
  g_restPoint = {rc.left + 10, rc.top + 10};
  g_bRestSeen = false;
  HHOOK hHook = SetWindowsHookExW(WH_GETMESSAGE, &SeeRestingPointer, nullptr, GetCurrentThreadId());
  if (!hHook) return false;
  SetCursorPos(g_restPoint.x + 1, g_restPoint.y + 1);  // a move even when it rests there already
  SetCursorPos(g_restPoint.x, g_restPoint.y);
  const bool bSeen = PumpUntil([] { return g_bRestSeen; });
  UnhookWindowsHookEx(hHook);
  return bSeen;
}

HWND FindOwnedPopup(HWND hOwner) {
  OwnedSearch search = {hOwner, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &MatchOwned, reinterpret_cast<LPARAM>(&search));
  return search.hFound;
}

bool IsAbove(HWND a, HWND b) {
  for (HWND hWnd = GetTopWindow(nullptr); hWnd != nullptr; hWnd = GetWindow(hWnd, GW_HWNDNEXT)) {
    if (hWnd == a) return true;
    if (hWnd == b) return false;
  }
  return false;
}

CUnexpectedPromptGuard::CUnexpectedPromptGuard(HWND hOwner) : m_hOwner(hOwner) {
  m_nRun = RunSoon([this] { Look(); }, kLookPeriodMs);
}

CUnexpectedPromptGuard::~CUnexpectedPromptGuard() { CancelRun(m_nRun); }

void CUnexpectedPromptGuard::Look() {
  m_nRun = 0;
  const HWND hPrompt = IsWindow(m_hOwner) ? FindOwnedPopup(m_hOwner) : nullptr;
  if (hPrompt != nullptr && g_nWaitingAnswerers == 0) {
    ADD_FAILURE() << "an unexpected prompt: " << Utf8(PromptText(hPrompt));
    PostMessageW(hPrompt, WM_COMMAND, 100, 0);
  }
  m_nRun = RunSoon([this] { Look(); }, kLookPeriodMs);
}

CPromptAnswerer::CPromptAnswerer(HWND hOwner, const std::wstring& shotName, UINT nCommand,
                                 HWND hOther)
    : m_hOwner(hOwner), m_shotName(shotName), m_nCommand(nCommand), m_hOther(hOther) {
  ++g_nWaitingAnswerers;
  m_nRun = RunSoon([this] { Look(); }, kLookPeriodMs);
}

CPromptAnswerer::~CPromptAnswerer() {
  CancelRun(m_nRun);
  if (!m_seen.bAnswered) --g_nWaitingAnswerers;
}

void CPromptAnswerer::Look() {
  m_nRun = 0;
  HWND hPrompt = FindOwnedPopup(m_hOwner);
  if (hPrompt == nullptr) {
    if (++m_nLooks < kMaxLooks) m_nRun = RunSoon([this] { Look(); }, kLookPeriodMs);
    return;
  }
  // Let it paint before it is looked at.
  m_nRun = RunSoon([this, hPrompt] { Answer(hPrompt); }, kPaintDelayMs);
}

void CPromptAnswerer::Answer(HWND hPrompt) {
  m_nRun = 0;
  if (!IsWindow(hPrompt)) return;
  if (GetUpdateRect(hPrompt, nullptr, FALSE) && ++m_nLooks < kMaxLooks) {
    m_nRun = RunSoon([this, hPrompt] { Answer(hPrompt); }, kLookPeriodMs);
    return;
  }
  wchar_t title[256] = {};
  GetWindowTextW(hPrompt, title, 256);
  m_seen.title = title;
  m_seen.bForeground = GetForegroundWindow() == hPrompt;
  m_seen.bBelow = m_hOther != nullptr && IsAbove(m_hOther, hPrompt);
  m_seen.bOwnerDisabled = !IsWindowEnabled(m_hOwner);
  if (!m_shotName.empty()) SaveWindowScreenshot(m_hOwner, ScreenshotPath(m_shotName + L".png"));
  m_seen.text = PromptText(hPrompt);
  m_seen.bAnswered = true;
  --g_nWaitingAnswerers;
  // As a user answers: a click on the button through the input queue, wherever the button can
  // be seen. A prompt kept below another window (a full-screen program) is told directly.
  POINT pt;
  if (ButtonCentre(m_nCommand, &pt)) {
    POINT screen = pt;
    ClientToScreen(hPrompt, &screen);
    HWND hAtPoint = WindowFromPoint(screen);
    // Windows keeps an owned window above its owner; Wine without a window manager may raise
    // the owner over it when the focus comes back from another program's window. Only that
    // case is put right: any other window over the button fails below.
    if (hAtPoint != hPrompt && hAtPoint != nullptr &&
        GetAncestor(hAtPoint, GA_ROOT) == GetWindow(hPrompt, GW_OWNER)) {
      SetWindowPos(hPrompt, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      hAtPoint = WindowFromPoint(screen);
    }
    if (hAtPoint == hPrompt) {
      m_seen.bClicked = true;
      ClickClientPoint(hPrompt, pt.x, pt.y);
      return;
    }
    wchar_t className[128] = {};
    if (hAtPoint != nullptr) GetClassNameW(GetAncestor(hAtPoint, GA_ROOT), className, 128);
    m_seen.coveredBy = className;
    // A user could not press it either: only a prompt meant to lie below may be told.
    if (m_hOther == nullptr)
      ADD_FAILURE() << "the prompt's button " << m_nCommand << " is covered by "
                    << Utf8(m_seen.coveredBy) << ": " << Utf8(m_seen.text);
  }
  PostMessageW(hPrompt, WM_COMMAND, m_nCommand, 0);
}

}  // namespace norr_test
