#pragma once
// Whether another program's window covers the whole primary screen (a game, a film), so that
// the downloader stays behind it instead of jumping over it. The decision runs over a probe of
// the desktop, which tests replace.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A window handle as a number; 0 is no window.
typedef uintptr_t ScreenWindow;

struct ScreenPoint {
  int x;
  int y;
};

struct ScreenRect {
  int left;
  int top;
  int right;
  int bottom;
};

struct TopLevelWindow {
  bool bVisible;
  bool bMinimized;
  bool bTopmost;
  ScreenRect rect;
};

class IScreenProbe {
 public:
  virtual ~IScreenProbe() = default;
  virtual ScreenWindow GetForeground() = 0;
  virtual ScreenWindow GetDesktop() = 0;
  virtual ScreenWindow GetShell() = 0;
  // The window's thread id (0 when unknown) and its process id.
  virtual uint32_t GetThreadAndProcess(ScreenWindow window, uint32_t* pProcessId) = 0;
  // False when the image path of the process cannot be read.
  virtual bool GetProcessImagePath(uint32_t nProcessId, std::wstring* pPath) = 0;
  // Size of the primary monitor, in the coordinates of GetWindowAt and GetWindowRect.
  virtual bool GetDisplaySize(int* pWidth, int* pHeight) = 0;
  virtual ScreenWindow GetWindowAt(ScreenPoint point) = 0;
  virtual ScreenWindow GetRootAncestor(ScreenWindow window) = 0;
  virtual bool GetWindowRect(ScreenWindow window, ScreenRect* pRect) = 0;
  // Top-level windows from the top of the z-order down, at most nMax.
  virtual std::vector<TopLevelWindow> GetTopLevelWindows(size_t nMax) = 0;
};

// Two probe points per screen edge, in the order top, right, bottom, left.
struct EdgeProbe {
  ScreenPoint first;
  ScreenPoint second;
};
std::vector<EdgeProbe> GetEdgeProbes(int nWidth, int nHeight);

// The desktop shell and the task manager never count as full-screen programs.
bool IsShellToolImage(const std::wstring& imagePath);

bool IsFullScreenForeground(IScreenProbe& probe);

#ifdef _WIN32
// Over the real desktop.
bool IsFullScreenForeground();
#endif
