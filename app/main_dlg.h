#pragma once
// The start panel: a small skinned window with "正在初始化..." and a progress bar, shown while
// the configuration is requested on a worker thread. When the request ends the bar runs up
// (timer 10000, 2 every 10 ms up to 98), the panel closes and the next screen follows: the
// download window, the outdated-downloader prompt or the initialization failure prompt.
//
// Its window class is the framework's own name, not the GUID: a second copy of the build finds
// nothing while the panel is up and leaves it undisturbed. Destroying the panel does not end
// the program (the next screen follows); its close button and WM_CLOSE do.
#include <string>

#include "app/start_panel_decisions.h"
#include "framework/command_ids.h"
#include "framework/message_loop.h"
#include "framework/window.h"
#include "ui/harbel_progress.h"
#include "ui/som_bitmap.h"
#include "ui/som_button.h"
#include "ui/som_text_wnd.h"
#include "ui/som_wnd_manager.h"

constexpr UINT_PTR kFinishTimerId = 10000;
constexpr UINT kFinishTimerPeriodMs = 10;
// Once, right after the panel is shown: the desktop shortcut and the machine id.
constexpr UINT_PTR kDeferredSetUpTimerId = 10001;

class CMainDlg : public CWindowImplBase, public CSomWndManager, public CMessageFilter {
 public:
  CMainDlg();

  MSG_MAP_BEGIN()
    ON_MESSAGE(WM_CREATE, OnCreate)
    ON_MESSAGE(WM_TIMER, OnTimer)
    ON_MESSAGE(kMsgInitProgress, OnInitProgress)
    ON_MESSAGE(WM_NCHITTEST, OnNcHitTest)
    ON_MESSAGE(WM_COMMAND, OnCommand)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_SIZE, OnSize)
    MSG_MAP_CHAIN(HandleSomMessage(hWnd, uMsg, wParam, lParam, lResult))
  MSG_MAP_END()

  void DrawBackground(HDC hDC, const RECT* pRect) override;
  // Enter and Esc never reach a window of the program.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  int GetProgress() const { return m_nProgress; }
  int GetResult() const { return m_nResult; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  LRESULT OnInitProgress(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

  void SetUpWindow();
  void LayOutElements();
  void StartRequest();
  void OnFinishTick();
  // What follows the panel, decided once the result is in (the configuration is read-only
  // from then on); the download window's background is drawn while the bar runs up.
  StartPanelOutcome DecideOutcome();
  void PrepareNextScreen();
  void ShowNextScreen();
  // The set-up steps that wait until the panel is on screen (the shortcut every panel makes,
  // the machine id), if not done yet: before the panel goes, at the latest.
  void RunDeferredSetUp();
  // The close paths: the program ends.
  void CloseAndQuit();

  CSomButton4 m_closeButton;  // 0
  CHarbelProgress m_progressBar;  // 3
  int m_nProgress = 0;
  int m_nFinished = 0;
  CSomTextWnd m_title;   // 1
  CSomTextWnd m_status;  // 2
  CSomBitmap m_background;  // PNG 101
  int m_nResult = -1;
  bool m_bSetUpPending = false;
  std::wstring m_strNextBackground;  // the download window's skin background; empty: built in
};

// Window text of the program's windows for a game name: "Norr游戏下载器-%s专版".
std::wstring FormatWindowTitle(const std::wstring& gameName);
