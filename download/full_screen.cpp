/*
 * Decides whether a full-screen program holds the screen, asking the system only through
 * IScreenProbe. Without a foreground window it scans the top-level windows for a topmost one that
 * covers the display. Otherwise it first rules out the desktop, the shell and its tools, then
 * compares the window's rectangle where hit-testing is of no use, and finally samples points along
 * the four screen edges. A display size that cannot be read counts as not full screen.
 */
#include "download/full_screen.h"

namespace {

const size_t kMaxTopLevelWindows = 1000;

// The match is exact: a window that stops at the taskbar or reaches beyond the screen does not
// count.
bool IsWholeScreen(const ScreenRect& rect, int nWidth, int nHeight) {
  return rect.left == 0 && rect.top == 0 && rect.right == nWidth && rect.bottom == nHeight;
}

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b) {
  const std::wstring other(b);
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(other[i])) return false;
  return true;
}

// With no foreground window: a visible, topmost window exactly covering the screen.
bool ScanTopLevelWindows(IScreenProbe& probe) {
  int nWidth = 0, nHeight = 0;
  if (!probe.GetDisplaySize(&nWidth, &nHeight)) return false;
  for (const TopLevelWindow& window : probe.GetTopLevelWindows(kMaxTopLevelWindows)) {
    if (window.bVisible && !window.bMinimized && window.bTopmost &&
        IsWholeScreen(window.rect, nWidth, nHeight))
      return true;
  }
  return false;
}

// Decides point by point whether the window under it is the full-screen candidate's. The
// first point that is not the foreground window's own switches to a process test for the rest.
class CEdgeOwnerTest {
 public:
  CEdgeOwnerTest(IScreenProbe& probe, ScreenWindow foreground, uint32_t nProcessId)
      : m_probe(probe), m_foreground(foreground), m_nProcessId(nProcessId) {}

  // A point that misses the foreground window is still given the process test in the same call.
  // Since m_foreground is then 0, later points are judged by process alone, so the order of the
  // calls affects the result.
  bool Belongs(ScreenPoint point) {
    const ScreenWindow window = m_probe.GetWindowAt(point);
    if (m_foreground != 0) {
      if (window != 0 &&
          (window == m_foreground || m_probe.GetRootAncestor(window) == m_foreground))
        return true;
      m_foreground = 0;
    }
    // Process id 0 means there is no owner to compare with, so the fallback fails instead of
    // matching a failed lookup.
    if (m_nProcessId == 0 || window == 0) return false;
    uint32_t nProcessId = 0;
    m_probe.GetThreadAndProcess(window, &nProcessId);
    return nProcessId == m_nProcessId;
  }

 private:
  IScreenProbe& m_probe;
  ScreenWindow m_foreground;
  uint32_t m_nProcessId;
};

bool AllEdgesBelong(IScreenProbe& probe, ScreenWindow foreground, uint32_t nProcessId,
                    int nWidth, int nHeight) {
  CEdgeOwnerTest test(probe, foreground, nProcessId);
  for (const EdgeProbe& edge : GetEdgeProbes(nWidth, nHeight)) {
    // One point of each edge is enough, so a small window lying over the other does not spoil the
    // result; an edge that misses at both ends does.
    if (!test.Belongs(edge.first) && !test.Belongs(edge.second)) return false;
  }
  return true;
}

// The foreground window is the desktop or the shell's own.
bool IsShellWindow(IScreenProbe& probe, ScreenWindow foreground, uint32_t nProcessId) {
  if (foreground == probe.GetDesktop()) return true;
  const ScreenWindow shell = probe.GetShell();
  if (shell == 0) return false;
  if (foreground == shell) return true;
  uint32_t nShellProcess = 0;
  probe.GetThreadAndProcess(shell, &nShellProcess);
  // A failed lookup leaves 0, which must not count as a shared process.
  return nShellProcess != 0 && nShellProcess == nProcessId;
}

}  // namespace

// The points lie on the outermost pixels, a sixteenth in from the corners. For 1920 by 1080, w is
// 1919 and h is 1079, giving x of 119 and 1799 and y of 67 and 1011.
std::vector<EdgeProbe> GetEdgeProbes(int nWidth, int nHeight) {
  const int w = nWidth - 1;
  const int h = nHeight - 1;
  return {
      {{w / 16, 0}, {w * 15 / 16, 0}},
      {{w, h / 16}, {w, h * 15 / 16}},
      {{w / 16, h}, {w * 15 / 16, h}},
      {{0, h / 16}, {0, h * 15 / 16}},
  };
}

bool IsShellToolImage(const std::wstring& imagePath) {
  const size_t nSlash = imagePath.find_last_of(L"\\/");
  // A path without a separator is taken as the file name itself.
  const std::wstring name = nSlash == std::wstring::npos ? imagePath : imagePath.substr(nSlash + 1);
  return EqualsIgnoringCase(name, L"explorer.exe") || EqualsIgnoringCase(name, L"taskmgr.exe");
}

bool IsFullScreenForeground(IScreenProbe& probe) {
  const ScreenWindow foreground = probe.GetForeground();
  if (foreground == 0) return ScanTopLevelWindows(probe);
  // Tested here as well as in IsShellWindow, which is skipped for process ids below 4.
  if (foreground == probe.GetDesktop()) return false;

  uint32_t nProcessId = 0;
  const uint32_t nThreadId = probe.GetThreadAndProcess(foreground, &nProcessId);
  if (nProcessId < 4) {
    // The idle and system processes own no program window worth keeping the screen for.
    nProcessId = 0;
  } else {
    if (IsShellWindow(probe, foreground, nProcessId)) return false;
    std::wstring imagePath;
    // If the path cannot be read, the window stays a candidate and the geometry decides.
    if (probe.GetProcessImagePath(nProcessId, &imagePath) && IsShellToolImage(imagePath))
      return false;
  }

  int nWidth = 0, nHeight = 0;
  if (!probe.GetDisplaySize(&nWidth, &nHeight)) return false;

  // With no window found at the corner, or no thread known for the foreground window, an exact
  // rectangle is accepted as proof. If it does not match, the edge test still has the last word.
  if (probe.GetWindowAt(ScreenPoint{0, 0}) == 0 || nThreadId == 0) {
    ScreenRect rect;
    if (probe.GetWindowRect(foreground, &rect) && IsWholeScreen(rect, nWidth, nHeight))
      return true;
  }
  return AllEdgesBelong(probe, foreground, nProcessId, nWidth, nHeight);
}
