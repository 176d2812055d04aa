#pragma once
// Answers the next prompt that opens over a window, from inside the prompt's own nested loop:
// it waits for the prompt to be up and painted, notes how it was placed, saves a screenshot of
// the window with the prompt over it, then uses one of the prompt's elements: a click at the
// button's laid-out place through the input queue where the button can be seen.
#include <windows.h>

#include <string>

namespace norr_test {

struct PromptSeen {
  bool bAnswered = false;
  std::wstring title;
  bool bForeground = false;     // the prompt was the foreground window
  bool bBelow = false;          // the prompt lay below the window given as `hOther`
  bool bOwnerDisabled = false;  // its owner took no input meanwhile
  bool bClicked = false;        // answered by a click on the button, not by a command
  std::wstring coveredBy;       // otherwise: the class of the window over the button
  std::wstring text;            // the prompt's message
};

class CPromptAnswerer {
 public:
  // nCommand: the element id to use (100 close, 101, 102, 103 link). The screenshot (PNG in the
  // build tree's screenshot folder) is skipped when shotName is empty. hOther: a window whose
  // z-order relation to the prompt is noted (may be null); only with one may the button be
  // covered (the prompt then is told its command): otherwise a covered button fails the test.
  CPromptAnswerer(HWND hOwner, const std::wstring& shotName, UINT nCommand,
                  HWND hOther = nullptr);
  ~CPromptAnswerer();
  const PromptSeen& Seen() const { return m_seen; }
  bool Answered() const { return m_seen.bAnswered; }

 private:
  void Look();
  void Answer(HWND hPrompt);

  HWND m_hOwner;
  std::wstring m_shotName;
  UINT m_nCommand;
  HWND m_hOther;
  int m_nLooks = 0;
  UINT_PTR m_nRun = 0;
  PromptSeen m_seen;
};

// For as long as it lives, a prompt that opens over the window while no CPromptAnswerer waits
// for one fails the test at once, with the prompt's text, and is closed (its close command):
// an unexpected prompt never holds a test in its loop until the suite's time-out.
class CUnexpectedPromptGuard {
 public:
  explicit CUnexpectedPromptGuard(HWND hOwner);
  ~CUnexpectedPromptGuard();
  CUnexpectedPromptGuard(const CUnexpectedPromptGuard&) = delete;
  CUnexpectedPromptGuard& operator=(const CUnexpectedPromptGuard&) = delete;

 private:
  void Look();

  HWND m_hOwner;
  UINT_PTR m_nRun = 0;
};

// Rests the pointer on the window, off the middle where prompts open, and waits until the
// window has seen it there. Wine takes the window that X last reported under the pointer to the
// top of its z-order; the report that the pointer entered the owner when an answered prompt
// went away, taken late, would raise the owner over the next prompt. After this any such
// report is stale and ignored.
bool RestPointerOn(HWND hWnd);

// The visible popup owned by the window (a prompt), or null.
HWND FindOwnedPopup(HWND hOwner);
// True when a lies above b in the z-order of the top-level windows.
bool IsAbove(HWND a, HWND b);

}  // namespace norr_test
