// The desktop as the full-screen test sees it.
#include <windows.h>
#include <psapi.h>

#include "download/full_screen.h"
#include "framework/win_handles.h"

namespace {

HWND ToHwnd(ScreenWindow window) { return reinterpret_cast<HWND>(window); }
ScreenWindow FromHwnd(HWND hWnd) { return reinterpret_cast<ScreenWindow>(hWnd); }

typedef BOOL(WINAPI* QueryFullProcessImageNameFn)(HANDLE, DWORD, LPWSTR, PDWORD);

// Not present before Vista, so it is looked up instead of linked.
bool QueryFullImageName(HANDLE hProcess, std::wstring* pPath) {
  HMODULE hKernel = GetModuleHandleW(L"Kernel32.dll");
  if (hKernel == nullptr) return false;
  auto pfnQuery = reinterpret_cast<QueryFullProcessImageNameFn>(
      reinterpret_cast<void*>(GetProcAddress(hKernel, "QueryFullProcessImageNameW")));
  if (pfnQuery == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  // On entry nSize is the buffer's room in characters, on success the length without the
  // terminator, which is why assign can take it as the count. A path that does not fit makes the
  // call fail.
  DWORD nSize = MAX_PATH;
  if (!pfnQuery(hProcess, 0, path, &nSize)) return false;
  pPath->assign(path, nSize);
  return true;
}

class CDesktopProbe : public IScreenProbe {
 public:
  ScreenWindow GetForeground() override { return FromHwnd(GetForegroundWindow()); }
  ScreenWindow GetDesktop() override { return FromHwnd(GetDesktopWindow()); }
  ScreenWindow GetShell() override { return FromHwnd(GetShellWindow()); }

  uint32_t GetThreadAndProcess(ScreenWindow window, uint32_t* pProcessId) override {
    // A handle that is no longer a window leaves this untouched, so the caller then gets 0 for
    // both ids.
    DWORD nProcessId = 0;
    const DWORD nThreadId = GetWindowThreadProcessId(ToHwnd(window), &nProcessId);
    *pProcessId = nProcessId;
    return nThreadId;
  }

  bool GetProcessImagePath(uint32_t nProcessId, std::wstring* pPath) override {
    CScopedHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, nProcessId));
    if (!process.IsValid()) return false;
    wchar_t path[MAX_PATH] = {};
    const DWORD nLength = GetModuleFileNameExW(process.Get(), nullptr, path, MAX_PATH);
    if (nLength > 0) {
      pPath->assign(path, nLength);
      return true;
    }
    // Reading another process's module list can fail where asking for the image name still works,
    // for instance from a 32-bit program looking at a 64-bit one.
    return QueryFullImageName(process.Get(), pPath);
  }

  // The monitor as the window look-ups see it. The display mode is in physical pixels, while
  // a program that is not DPI-aware, as this one, gets window rectangles and points scaled to
  // 96 DPI: on a 150 % display the edge probes would then land off the screen.
  bool GetDisplaySize(int* pWidth, int* pHeight) override {
    HMONITOR hMonitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (hMonitor == nullptr || !GetMonitorInfoW(hMonitor, &info)) return false;
    *pWidth = static_cast<int>(info.rcMonitor.right - info.rcMonitor.left);
    *pHeight = static_cast<int>(info.rcMonitor.bottom - info.rcMonitor.top);
    return *pWidth > 0 && *pHeight > 0;
  }

  ScreenWindow GetWindowAt(ScreenPoint point) override {
    return FromHwnd(WindowFromPoint(POINT{point.x, point.y}));
  }

  ScreenWindow GetRootAncestor(ScreenWindow window) override {
    // GA_ROOT climbs parents but not owners: a child control under a point leads to its top-level
    // window, while an owned dialog stays itself.
    return FromHwnd(GetAncestor(ToHwnd(window), GA_ROOT));
  }

  bool GetWindowRect(ScreenWindow window, ScreenRect* pRect) override {
    RECT rect;
    // The :: reaches the Win32 function; unqualified, the name would find this member.
    if (!::GetWindowRect(ToHwnd(window), &rect)) return false;
    *pRect = ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
    return true;
  }

  std::vector<TopLevelWindow> GetTopLevelWindows(size_t nMax) override {
    std::vector<TopLevelWindow> windows;
    // GW_CHILD of the desktop is the top of the z-order and GW_HWNDNEXT goes down from there. The
    // order may change during the walk, so nMax also keeps the loop from running on for ever.
    for (HWND hWnd = GetWindow(GetDesktopWindow(), GW_CHILD);
         hWnd != nullptr && windows.size() < nMax; hWnd = GetWindow(hWnd, GW_HWNDNEXT)) {
      // Stays all zero when the window vanishes during the walk; the entry is still added and
      // counts toward nMax.
      RECT rect = {};
      ::GetWindowRect(hWnd, &rect);
      const LONG_PTR exStyle = GetWindowLongPtrW(hWnd, GWL_EXSTYLE);
      windows.push_back(TopLevelWindow{IsWindowVisible(hWnd) != FALSE, IsIconic(hWnd) != FALSE,
                                       (exStyle & WS_EX_TOPMOST) != 0,
                                       ScreenRect{rect.left, rect.top, rect.right, rect.bottom}});
    }
    return windows;
  }
};

}  // namespace

bool IsFullScreenForeground() {
  CDesktopProbe probe;
  return IsFullScreenForeground(probe);
}
