// Drives the real program from outside, as a user would: finds its windows and clicks on them
// with synthesised mouse input.
//   journey_driver wait  SELECTOR TIMEOUT_MS [POLL_MS]
//                                                 a visible top-level window appears (looked
//                                                 for every POLL_MS, default 100)
//   journey_driver gone  SELECTOR TIMEOUT_MS      no such window is left
//   journey_driver click SELECTOR X Y             click at client point (X, Y)
//   journey_driver rect  SELECTOR                 prints "left top right bottom"
//   journey_driver state SELECTOR                 prints "iconic=0|1 foreground=0|1 enabled=0|1"
//   journey_driver minimize SELECTOR              minimizes the window (as its button would)
//   journey_driver snap SELECTOR TIMEOUT_MS FILE  the screen as a BMP once the window shows
//   journey_driver probe SELECTOR UNTIL MAX_MS    asks the window every 50 ms whether it answers
//                                                 until the UNTIL window shows (or MAX_MS ran
//                                                 out); prints the worst answer time and the
//                                                 system tick when UNTIL appeared
// SELECTOR: class=NAME, class~PART, title=TEXT (whole title) or title~PART.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "gui_driver.h"

namespace {

struct Selector {
  enum Kind { kClass, kClassPart, kTitle, kTitlePart } kind = kClass;
  std::wstring text;
};

bool ParseSelector(const wchar_t* arg, Selector* selector) {
  const std::wstring s = arg;
  if (s.rfind(L"class=", 0) == 0) {
    selector->kind = Selector::kClass;
  } else if (s.rfind(L"class~", 0) == 0) {
    selector->kind = Selector::kClassPart;
  } else if (s.rfind(L"title=", 0) == 0) {
    selector->kind = Selector::kTitle;
  } else if (s.rfind(L"title~", 0) == 0) {
    selector->kind = Selector::kTitlePart;
  } else {
    return false;
  }
  selector->text = s.substr(6);
  return true;
}

struct Search {
  const Selector* selector;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam) {
  Search* search = reinterpret_cast<Search*>(lParam);
  if (!IsWindowVisible(hwnd)) return TRUE;
  wchar_t text[512] = {};
  const Selector& selector = *search->selector;
  if (selector.kind == Selector::kClass || selector.kind == Selector::kClassPart) {
    GetClassNameW(hwnd, text, 512);
    if (selector.kind == Selector::kClass ? selector.text != text
                                          : std::wcsstr(text, selector.text.c_str()) == nullptr)
      return TRUE;
  } else {
    GetWindowTextW(hwnd, text, 512);
    if (selector.kind == Selector::kTitle ? selector.text != text
                                          : std::wcsstr(text, selector.text.c_str()) == nullptr)
      return TRUE;
  }
  search->found = hwnd;
  return FALSE;
}

HWND FindSelected(const Selector& selector) {
  Search search = {&selector, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool WaitFor(const Selector& selector, bool present, DWORD timeoutMs, DWORD pollMs = 100) {
  const DWORD start = GetTickCount();
  for (;;) {
    if ((FindSelected(selector) != nullptr) == present) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(pollMs);
  }
}

// The program runs in another process: it is brought to the front first, and clicked once it
// is in front with the point on it (a window that takes its place late would take the click).
// The click is queued for the window it lands on; what it brings is for the caller to await.
int Click(HWND hwnd, int x, int y) {
  SetForegroundWindow(hwnd);
  POINT point = {x, y};
  ClientToScreen(hwnd, &point);
  const DWORD start = GetTickCount();
  while (!(GetForegroundWindow() == hwnd && GetAncestor(WindowFromPoint(point), GA_ROOT) == hwnd) &&
         GetTickCount() - start < 10000)
    Sleep(20);
  ClickClientPoint(hwnd, x, y);
  return 0;
}

// Saves the whole screen as a 24-bit BMP.
bool SaveScreen(const wchar_t* path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    const DWORD stride = ((width * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + stride * height;
    HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ok = WriteFile(out, &file, sizeof(file), &written, nullptr) &&
           WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr) &&
           WriteFile(out, bits, stride * height, &written, nullptr);
      CloseHandle(out);
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// How long the window takes to answer, asked as another program would (WM_NULL, sent).
int Probe(HWND hwnd, const Selector& until, DWORD maxMs) {
  const ULONGLONG start = GetTickCount64();
  ULONGLONG worst = 0, seenAt = 0, asked = 0;
  while (GetTickCount64() - start < maxMs) {
    if (FindSelected(until)) {
      seenAt = GetTickCount64();
      break;
    }
    const ULONGLONG before = GetTickCount64();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result) && !IsWindow(hwnd))
      break;
    const ULONGLONG took = GetTickCount64() - before;
    if (took > worst) worst = took;
    ++asked;
    Sleep(50);
  }
  std::printf("worst_ms=%llu asked=%llu until_tick=%llu\n", worst, asked, seenAt);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: journey_driver wait|gone SELECTOR TIMEOUT_MS | click SELECTOR X Y | rect SELECTOR\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return Usage();
  Selector selector;
  if (!ParseSelector(argv[2], &selector)) return Usage();
  const std::wstring verb = argv[1];
  if ((verb == L"wait" && (argc == 4 || argc == 5)) || (verb == L"gone" && argc == 4)) {
    // The benchmark's timings look often; the tests' waits need not.
    const DWORD pollMs = argc == 5 ? static_cast<DWORD>(_wtoi(argv[4])) : 100;
    const bool ok = WaitFor(selector, verb == L"wait", static_cast<DWORD>(_wtoi(argv[3])),
                            pollMs > 0 ? pollMs : 100);
    if (!ok) std::fprintf(stderr, "journey_driver: %ls %ls timed out\n", argv[1], argv[2]);
    return ok ? 0 : 1;
  }
  if (verb == L"snap" && argc == 5) {
    if (!WaitFor(selector, true, static_cast<DWORD>(_wtoi(argv[3])))) return 1;
    Sleep(150);  // let it paint
    return SaveScreen(argv[4]) ? 0 : 1;
  }
  HWND hwnd = FindSelected(selector);
  if (!hwnd) {
    std::fprintf(stderr, "journey_driver: no window %ls\n", argv[2]);
    return 1;
  }
  if (verb == L"click" && argc == 5) return Click(hwnd, _wtoi(argv[3]), _wtoi(argv[4]));
  if (verb == L"state" && argc == 3) {
    std::printf("iconic=%d foreground=%d enabled=%d\n", IsIconic(hwnd) ? 1 : 0,
                GetForegroundWindow() == hwnd ? 1 : 0, IsWindowEnabled(hwnd) ? 1 : 0);
    return 0;
  }
  if (verb == L"minimize" && argc == 3) {
    ShowWindow(hwnd, SW_MINIMIZE);
    return 0;
  }
  if (verb == L"probe" && argc == 5) {
    Selector until;
    if (!ParseSelector(argv[3], &until)) return Usage();
    return Probe(hwnd, until, static_cast<DWORD>(_wtoi(argv[4])));
  }
  if (verb == L"rect" && argc == 3) {
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
  }
  return Usage();
}
