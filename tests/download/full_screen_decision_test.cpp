// The full-screen decision over a made-up desktop: which windows lie where, who owns them.
#include "download/full_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Both sizes divide evenly by 16, which keeps the expected probe points whole: 1280 / 16 - 1 = 79
// and 1280 * 15 / 16 - 1 = 1199 across, 63 and 959 down.
const int kWidth = 1280;
const int kHeight = 1024;

// The rectangle is half-open: left and top belong to the window, right and bottom do not. A
// full-screen layer therefore ends at pixel (1279, 1023).
struct Layer {
  ScreenWindow window;
  ScreenRect rect;
};

struct OwnedBy {
  uint32_t nThread;
  uint32_t nProcess;
};

// Answers the decision's questions from plain public fields, so a case describes a desktop by
// changing data. A window absent from the maps still gets an answer: no owner means thread 0 and
// process 0, no root means it is its own root.
class CFakeDesktop : public IScreenProbe {
 public:
  // Zero stands for no foreground window; the last test relies on this default to reach the search
  // through the top-level windows.
  ScreenWindow foreground = 0;
  ScreenWindow desktop = 1;
  ScreenWindow shell = 2;
  bool bDisplayKnown = true;
  std::vector<Layer> layers;  // top of the z-order first
  std::map<ScreenWindow, OwnedBy> owners;
  std::map<ScreenWindow, ScreenWindow> roots;
  std::map<uint32_t, std::wstring> images;
  std::vector<TopLevelWindow> topLevel;
  size_t nTopLevelAskedFor = 0;

  ScreenWindow GetForeground() override { return foreground; }
  ScreenWindow GetDesktop() override { return desktop; }
  ScreenWindow GetShell() override { return shell; }
  uint32_t GetThreadAndProcess(ScreenWindow window, uint32_t* pProcessId) override {
    auto it = owners.find(window);
    *pProcessId = it == owners.end() ? 0 : it->second.nProcess;
    // Thread and process are stored apart so that a case can report thread 0 together with a real
    // process id.
    return it == owners.end() ? 0 : it->second.nThread;
  }
  bool GetProcessImagePath(uint32_t nProcessId, std::wstring* pPath) override {
    auto it = images.find(nProcessId);
    if (it == images.end()) return false;
    *pPath = it->second;
    return true;
  }
  // The size is filled in even when the result is false. A caller that ignored the result would
  // see a matching screen and fail the "display mode unknown" cases.
  bool GetDisplaySize(int* pWidth, int* pHeight) override {
    *pWidth = kWidth;
    *pHeight = kHeight;
    return bDisplayKnown;
  }
  // The first layer containing the point wins, so the list order decides what hides what. A layer
  // whose window is 0 punches a hole: the point reports no window although others lie beneath.
  ScreenWindow GetWindowAt(ScreenPoint p) override {
    for (const Layer& layer : layers) {
      if (p.x >= layer.rect.left && p.x < layer.rect.right && p.y >= layer.rect.top &&
          p.y < layer.rect.bottom)
        return layer.window;
    }
    return 0;
  }
  ScreenWindow GetRootAncestor(ScreenWindow window) override {
    auto it = roots.find(window);
    return it == roots.end() ? window : it->second;
  }
  // Looks up by handle, not by visibility: a window wholly covered by others still reports its
  // full rectangle.
  bool GetWindowRect(ScreenWindow window, ScreenRect* pRect) override {
    for (const Layer& layer : layers) {
      if (layer.window == window) {
        *pRect = layer.rect;
        return true;
      }
    }
    return false;
  }
  std::vector<TopLevelWindow> GetTopLevelWindows(size_t nMax) override {
    // The limit is only recorded for the test to check; the list is returned whole.
    nTopLevelAskedFor = nMax;
    return topLevel;
  }
};

const ScreenRect kScreen = {0, 0, kWidth, kHeight};
const ScreenWindow kGame = 100;
const uint32_t kGameProcess = 500;

// A game window of its own process covering the whole screen, in the foreground.
CFakeDesktop GameDesktop() {
  // The baseline that counts as full screen. Desktop and shell share process 40, whose image is
  // explorer, while the game has a process and image of its own; each case then departs from this.
  CFakeDesktop d;
  d.foreground = kGame;
  d.layers = {{kGame, kScreen}, {d.desktop, kScreen}};
  d.owners = {{kGame, {7, kGameProcess}}, {d.shell, {9, 40}}, {d.desktop, {8, 40}}};
  d.images = {{kGameProcess, L"C:\\Games\\game.exe"}, {40, L"C:\\windows\\explorer.exe"}};
  return d;
}

TEST(FullScreenDecision, EdgeProbePoints) {
  const std::vector<EdgeProbe> probes = GetEdgeProbes(kWidth, kHeight);
  ASSERT_EQ(4u, probes.size());
  // Each row holds first.x, first.y, second.x, second.y, for the top, right, bottom and left edge
  // in turn.
  const int expected[4][4] = {
      {79, 0, 1199, 0}, {1279, 63, 1279, 959}, {79, 1023, 1199, 1023}, {0, 63, 0, 959}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i][0], probes[i].first.x) << i;
    EXPECT_EQ(expected[i][1], probes[i].first.y) << i;
    EXPECT_EQ(expected[i][2], probes[i].second.x) << i;
    EXPECT_EQ(expected[i][3], probes[i].second.y) << i;
  }
}

// The name after the last separator must match whole, with either slash accepted. A longer name,
// an added extension or a folder called explorer.exe does not count.
TEST(FullScreenDecision, ShellToolsByFileNameInAnyCase) {
  const struct {
    const wchar_t* path;
    bool tool;
  } cases[] = {
      {L"C:\\windows\\explorer.exe", true}, {L"C:\\WINDOWS\\EXPLORER.EXE", true},
      {L"c:/windows/system32/TaskMgr.exe", true}, {L"explorer.exe", true},
      {L"C:\\Games\\explorer.exe.bak", false}, {L"C:\\Games\\myexplorer.exe", false},
      {L"C:\\explorer.exe\\game.exe", false}, {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tool, IsShellToolImage(c.path)) << c.path;
}

TEST(FullScreenDecision, ForegroundWindowJudgedByItsEdges) {
  struct Case {
    const char* name;
    void (*arrange)(CFakeDesktop& d);
    bool fullScreen;
  };
  const Case cases[] = {
      {"game covering the screen", [](CFakeDesktop&) {}, true},
      {"maximised window above a taskbar of another process",
       [](CFakeDesktop& d) {
         // The taskbar starts at y = 984, so both bottom probes (y = 1023) land in process 40. The
         // side probes at y = 959 still hit the game, leaving the bottom edge alone to decide.
         d.layers = {{200, {0, kHeight - 40, kWidth, kHeight}}, {kGame, {0, 0, kWidth, kHeight - 40}},
                     {d.desktop, kScreen}};
         d.owners[200] = {11, 40};
       },
       false},
      {"a child window of the game at an edge point",
       [](CFakeDesktop& d) {
         // Window 300 covers the probes (79, 0) and (0, 63) and the corner (0, 0). It has no owner
         // entry, so its root is its only link to the game.
         d.layers.insert(d.layers.begin(), Layer{300, {0, 0, 200, 200}});
         d.roots[300] = kGame;
       },
       true},
      {"a second window of the game's process covers the bottom",
       [](CFakeDesktop& d) {
         // From y = 512 down this window holds both bottom probes, so that edge has no point in
         // the game window itself and passes through the shared process id 500.
         d.layers.insert(d.layers.begin(), Layer{301, {0, kHeight / 2, kWidth, kHeight}});
         d.owners[301] = {7, kGameProcess};
       },
       true},
      {"a window of another process over the first probe of an edge",
       [](CFakeDesktop& d) {
         // It covers (79, 0) but not (1199, 0), nor (0, 63) on the left edge.
         d.layers.insert(d.layers.begin(), Layer{302, {0, 0, 100, 10}});
         d.owners[302] = {12, 41};
       },
       true},  // the edge's second point is in the game's process
      {"a game of a system process id is judged by its own windows only",
       [](CFakeDesktop& d) {
         // Same layout as the case with process 500, but for id 3 a shared process is not accepted
         // as proof, so the bottom edge fails.
         d.owners[kGame] = {7, 3};
         d.layers.insert(d.layers.begin(), Layer{301, {0, kHeight / 2, kWidth, kHeight}});
         d.owners[301] = {7, 3};
       },
       false},
      {"the desktop window", [](CFakeDesktop& d) { d.foreground = d.desktop; }, false},
      {"the shell window", [](CFakeDesktop& d) { d.foreground = d.shell; d.layers[0].window = d.shell; },
       false},
      {"a window of the shell's process",
       [](CFakeDesktop& d) { d.owners[kGame] = {7, 40}; }, false},
      {"explorer by image name",
       [](CFakeDesktop& d) { d.images[kGameProcess] = L"C:\\WINDOWS\\Explorer.EXE"; }, false},
      {"task manager by image name",
       [](CFakeDesktop& d) { d.images[kGameProcess] = L"C:\\windows\\system32\\taskmgr.exe"; },
       false},
      {"unreadable image path goes on", [](CFakeDesktop& d) { d.images.erase(kGameProcess); },
       true},
      {"no shell window", [](CFakeDesktop& d) { d.shell = 0; }, true},
      {"display mode unknown", [](CFakeDesktop& d) { d.bDisplayKnown = false; }, false},
      {"nothing at (0, 0), the window exactly the screen",
       [](CFakeDesktop& d) {
         // The edges would fail: another program's window holds the right half.
         d.layers = {{0, {0, 0, 1, 1}}, {400, {kWidth / 2, 0, kWidth, kHeight}}, {kGame, kScreen}};
         // Both right-edge probes (x = 1279) fall in window 400, so a true answer has to come from
         // comparing the game's own rectangle with the screen.
         d.owners[400] = {13, 42};
       },
       true},
      {"nothing at (0, 0), the window smaller than the screen",
       [](CFakeDesktop& d) {
         d.layers = {{0, {0, 0, 1, 1}}, {kGame, {0, 0, kWidth, kHeight - 1}}, {d.desktop, kScreen}};
       },
       false},
      {"thread unknown, the window exactly the screen",
       [](CFakeDesktop& d) { d.owners[kGame] = {0, kGameProcess}; }, true},
      {"thread unknown, the window smaller than the screen",
       [](CFakeDesktop& d) {
         d.owners[kGame] = {0, kGameProcess};
         d.layers[0].rect = {0, 0, kWidth, kHeight - 1};
       },
       false},
  };
  for (const Case& c : cases) {
    // A fresh desktop per case keeps one arrangement from reaching the next.
    CFakeDesktop d = GameDesktop();
    c.arrange(d);
    EXPECT_EQ(c.fullScreen, IsFullScreenForeground(d)) << c.name;
  }
}

TEST(FullScreenDecision, WithoutForegroundTheTopmostWholeScreenWindowCounts) {
  // The flags are visible, minimised and topmost, in that order; the failing cases below flip them
  // one at a time.
  const TopLevelWindow kCover = {true, false, true, kScreen};
  struct Case {
    const char* name;
    TopLevelWindow window;
    bool display;
    bool fullScreen;
  };
  const Case cases[] = {
      {"visible topmost exact", kCover, true, true},
      {"not topmost", {true, false, false, kScreen}, true, false},
      {"hidden", {false, false, true, kScreen}, true, false},
      {"minimised", {true, true, true, kScreen}, true, false},
      {"one pixel short", {true, false, true, {0, 0, kWidth, kHeight - 1}}, true, false},
      {"larger than the screen", {true, false, true, {-1, -1, kWidth + 1, kHeight + 1}}, true, false},
      {"display mode unknown", kCover, false, false},
  };
  for (const Case& c : cases) {
    CFakeDesktop d;
    d.bDisplayKnown = c.display;
    // The small window listed first does not qualify, so the search has to go on past it to the
    // window under test.
    d.topLevel = {{true, false, false, {10, 10, 50, 50}}, c.window};
    EXPECT_EQ(c.fullScreen, IsFullScreenForeground(d)) << c.name;
  }
  CFakeDesktop d;
  d.topLevel = {kCover};
  EXPECT_TRUE(IsFullScreenForeground(d));
  // Pins the upper limit the decision passes when it asks for the list.
  EXPECT_EQ(1000u, d.nTopLevelAskedFor);
}

}  // namespace
