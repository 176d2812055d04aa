#pragma once
// The common body of the prompts: a 404 x 201 skinned popup with the prompt background and
// warning mark, the message band, a close button (100), a second button (101) and the white
// title "提示". CPromptDlg and CInstallGameDlg derive from it and add their own buttons and
// reactions.
//
// A prompt records what ended it in its result and then ends its run, once: a prompt of the
// program's top level posts the quit message (the program ends); a prompt run by
// RunModalPrompt ends only the nested loop that runs it. Every way the window goes away ends the
// run, so no loop is left waiting.
#include <windows.h>

#include <string>

#include "framework/window.h"
#include "ui/som_bitmap.h"
#include "ui/som_button.h"
#include "ui/som_text_wnd.h"
#include "ui/som_wnd_manager.h"

enum PromptResult {
  kPromptClosed = 0,        // the close button (100)
  kPromptSecondButton = 1,  // 101
  kPromptThirdButton = 2,   // 102
  kPromptLinkOrQuit = 3,    // the file check prompt's link, the quit prompt's 101
  kPromptGone = 4,          // the window went away otherwise
};

enum PromptElementId : UINT {
  kPromptTitleId = 1,
  kPromptCloseId = 100,
  kPromptSecondId = 101,
  kPromptThirdId = 102,
  kPromptLinkId = 103,
  kQuitPromptCheckBoxId = 1101,
};

constexpr int kPromptWidth = 404;
constexpr int kPromptHeight = 201;
constexpr int kPromptButtonTop = 158;

class CPromptWindow : public CWindowImplBase, public CSomWndManager {
 public:
  // How the end of the prompt is announced.
  enum class EndSignal {
    kQuitMessage,  // the program's main loop ends
    kNestedLoop,   // only the loop of RunModalPrompt ends
  };

  // A window still open when the object goes is destroyed by the framework base without
  // reaching the object (its elements are gone by then); runners end a prompt before that.

  virtual void SetMessage(const std::wstring& strMessage) { m_strMessage = strMessage; }
  const std::wstring& GetMessageText() const { return m_strMessage; }
  int GetResult() const { return m_nResult; }

  // Creates the popup at (0, 0)-(404, 201), owned by hOwner (may be null), centred on the owner
  // or else in the work area; shown at once when bVisible. False when no window was made.
  bool CreatePrompt(HWND hOwner, const wchar_t* pszTitle, bool bVisible);
  void SetEndSignal(EndSignal signal) { m_endSignal = signal; }
  bool HasEnded() const { return m_bEnded; }
  // Takes the window away without a result and without announcing an end.
  void Dismiss();

  MSG_MAP_BEGIN()
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(WM_COMMAND, OnCommandMessage)
    ON_MESSAGE(WM_NCHITTEST, OnNcHitTest)
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    MSG_MAP_CHAIN(HandleSomMessage(hWnd, uMsg, wParam, lParam, lResult))
  MSG_MAP_END()

  void DrawBackground(HDC hDC, const RECT* pRect) override;

 protected:
  // nSecondStripId: the strip of button 101 (most prompts: PNG 126, 关闭).
  explicit CPromptWindow(UINT nSecondStripId);

  // What the prompt does with a command from its elements (wParam of WM_COMMAND).
  virtual void OnCommand(WPARAM wParam) = 0;
  // The subclass's reaction to its own buttons.
  virtual void OnButton(UINT nId) {}
  // Creates the subclass's extra elements.
  virtual void InitContent() {}
  virtual void SetShape();
  virtual void DrawMessage(HDC hDC);

  // Steps shared by the OnCommand variants: the close and second buttons destroy the window
  // with results 0 and 1; any other id is left to the caller.
  void HandleCloseOrSecondButton(UINT nId);
  // The result and the window go together.
  void EndWithResult(int nResult);
  // "Post the quit message": announces the end of the run (once).
  void AnnounceEnd();
  // The window goes away without ending the run (the retry of the initialization failure
  // prompt, whose next screen keeps the program going).
  void DestroyWithoutEnding();
  // Creates a button with its strip at the given place.
  void CreateButton(CSomButton4& button, UINT nId, CSomBitmap& strip, int x, int y);

  std::wstring m_strMessage;
  CSomBitmap* m_pBackground;     // not owned: the shared skin's prompt background (PNG 125)
  CSomButton4 m_closeButton;     // 100
  CMySomButton4 m_secondButton;  // 101
  int m_nResult = kPromptGone;
  CSomTextWnd m_title;           // 1
  CSomBitmap m_secondStrip;

 private:
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);

  EndSignal m_endSignal = EndSignal::kQuitMessage;
  bool m_bEnded = false;
  bool m_bQuiet = false;  // the window goes without announcing an end
};
