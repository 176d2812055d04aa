#pragma once
// The download window: the skinned top-level window that owns the game download from the
// choice of the save directory to the start of the installer. Its class is registered under
// the configuration GUID so that a second copy of the build can find it.
//
// The class is written by three hands; each definition file holds one concern:
//   dl_dlg.cpp             creation sequence, message map, commands, Start/Continue/Pause
//   dl_dlg_tasks.cpp       engine tasks, poll, network wait, file wait
//   dl_dlg_progress.cpp    speed, percentage and size display
//   dl_dlg_directory.cpp   save-directory commands and the resume check
//   dl_dlg_layout.cpp      frame, shape, background, elements
//   dl_dlg_disk.cpp        a full disk, missing rights, a drive gone, an unbound engine
//   dl_dlg_completion.cpp  file checks at the end, install prompt, Install command
//   dl_dlg_prompts.cpp     the modal runner and the failure prompts
//   dl_dlg_tray.cpp        close request, tray icon, bring to front, quit, feedback link
//   dl_dlg_hall.cpp        game hall hand-off, check box questions, installer threads
//   dl_dlg_web.cpp         embedded web view and its fallback window
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/http_download.h"
#include "download/cached_background.h"
#include "download/download_decisions.h"
#include "download/installer_check_runner.h"
#include "engine/task_info.h"
#include "framework/window.h"
#include "state/save_directory.h"
#include "trust/start_check.h"
#include "trust/start_decision.h"
#include "ui/harbel_progress.h"
#include "ui/som_bitmap.h"
#include "ui/som_button.h"
#include "ui/som_check_box.h"
#include "ui/som_text_wnd.h"
#include "ui/som_window_font_set.h"
#include "ui/som_wnd_manager.h"

class CPromptWindow;
struct ModalPromptOptions;
class CSomHtmlView;
class CDefaultWebWnd;

// Element and command ids of the download window.
enum DownloadWindowId : UINT {
  kIdHallCheckBox = 7,
  kIdStart = 10,
  kIdContinue = 11,
  kIdPause = 12,
  kIdClose = 13,
  kIdMinimize = 14,
  kIdChangeDir = 15,
  kIdOpenDir = 16,
  kIdFeedback = 17,
  kIdInstall = 18,
  kIdPromotion = 19,
};

// Window timers.
enum DownloadWindowTimer : UINT_PTR {
  kTimerPoll = 0,
  kTimerNetworkWait = 1,
  kTimerFileWait = 2,
  kTimerCheckProgress = 3,  // while the installer is checked: its progress on the bar
  kTimerWebReady = 160,
};

// ShowActionButton's choices.
enum ActionButton { kActionStart = 0, kActionContinue = 1, kActionPause = 2, kActionInstall = 3 };

// What the window asks of the platform beyond its own elements; tests replace parts of it.
struct DownloadWindowSeams {
  bool (*pfnIsOnline)() = nullptr;   // null: the HTTP layer's online test
  UINT nPollPeriodMs = 1000;         // timer 0 (the Harbel installer's fast poll is a tenth)
  UINT nWaitPeriodMs = 1000;         // timers 1 and 2
  // When set, RunPromptModal hands the constructed prompt here instead of running its loop
  // and returns what this returns (tests answer prompts without a nested loop).
  std::function<int(CPromptWindow*)> runPrompt;
  // When set, every check of the installer on disk waits for this event before it reads.
  HANDLE hCheckGate = nullptr;  // not owned
};

// Owners the web view's files define, so this header needs only the names of its classes.
struct CSomHtmlViewDeleter {
  void operator()(CSomHtmlView* pView) const;
};
struct CDefaultWebWndDeleter {
  void operator()(CDefaultWebWnd* pWnd) const;
};

// The window's background image: `skinBackground` ("dl_bk.png" of the skin directory) when it
// is not empty, else the built-in one. The caller owns it.
CSomBitmap* MakeDownloadBackgroundImage(const std::wstring& skinBackground);

class CDLDlg : public CWindowImplBase, public CSomWndManager {
 public:
  // The window's size, its client area's too (it has no frame).
  static constexpr int kWindowWidth = 679;
  static constexpr int kWindowHeight = 439;

  // Background from `skinBackground` ("dl_bk.png" of the skin directory) when it is not
  // empty, else the built-in background image; drawn ahead when the start panel had it drawn
  // (PrerenderDownloadBackground).
  explicit CDLDlg(const std::wstring& skinBackground = std::wstring());
  ~CDLDlg() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                            LRESULT& lResult) override;
  void DrawBackground(HDC hDC, const RECT* pRect) override;

  void SetSeams(const DownloadWindowSeams& seams) { m_seams = seams; }
  const DownloadWindowSeams& GetSeams() const { return m_seams; }

  // ---- State machine (dl_dlg.cpp) -------------------------------------------------------
  void ShowActionButton(int n);
  // The action button in view; null when none is.
  CSomButton4* VisibleActionButton();
  void StartGameDownload();
  bool HasHallPartialFiles() const;
  // m_strDir followed directly by the game file name.
  std::wstring GetTargetPath() const;
  // The temporary directory (m_strDir when it cannot be named) + the installer name.
  std::wstring GetHarbelInstallerPath() const;
  // The Harbel task is the one being watched: box ticked and no usable game hall.
  bool IsHarbelWatched() const;

  // ---- Engine tasks and timers (dl_dlg_tasks.cpp) ---------------------------------------
  void CreateAndStartGameTask();
  void RecreateGameTask();
  void RecreateHarbelTask();
  void StartGameTask();
  void StartHarbelTask();
  // Pause shown and usable, the progress bar in place of the game hall notice.
  void ShowGameDownloading();
  void PauseDownload();
  void CreateResumeTasks();
  void ShutdownEngine();
  void OnGameTaskEnded();
  void OnHarbelTaskEnded();
  void OnPollTimer();
  void OnNetworkWaitTimer();
  void OnFileWaitTimer();
  // Stops timer 1 and its count.
  void EndNetworkWait();

  // ---- Display (dl_dlg_progress.cpp) ----------------------------------------------------
  void ShowSizes(uint64_t nDone, uint64_t nTotal);
  void ShowSpeed(uint64_t nBytesPerSecond);
  // Sizes and bar from the file at the target (after its check failed).
  void ShowSizesOnDisk();
  void ResetSpeedText();
  void RefreshProgress();
  int GameTaskPercent();
  uint64_t GameTaskDownloaded();
  uint64_t HarbelInstallerTotal();
  uint64_t HarbelInstallerDownloaded();
  // Download event (Part of the statistics) with the game task's percentage and bytes.
  void ReportGameTaskEvent(int nKind);

  // ---- Save directory and resume (dl_dlg_directory.cpp) ---------------------------------
  // The resume decision without reading the installer's contents (see BeginResumeCheck).
  ResumeState GetResumeState();
  ResumeInputs CurrentResumeInputs() const;
  void ChangeDirectory();
  bool CheckDirectoryBeforeDownload();
  void OpenSaveDirectory();
  bool BrowseForDirectory(std::wstring* pDir);
  int ShowDirectoryError(const wchar_t* pszMessage);
  void SetDirectory(const std::wstring& dir);

  // ---- The disk and the engine stop the download (dl_dlg_disk.cpp) ----------------------
  // After the game task failed in the engine's local state: the disk's problem, if it has
  // one, is shown with its prompt and the download paused. False when the disk looks fine.
  bool OnLocalFailure();
  void ShowDiskProblemPrompt(LocalProblem problem);
  // Before Continue: false (with the prompt shown again) while the disk's problem lasts.
  bool CheckDiskBeforeContinue();
  // False, with the failure prompt, when the engine library could not be unpacked or bound.
  bool EnsureEngineBound();
  uint64_t RemainingGameBytes();

  // ---- Checks of the installer on disk (dl_dlg_checks.cpp) ------------------------------
  // The file is read on a thread of its own; the window shows the check's progress and takes
  // no download command until it ended.
  bool IsCheckingFile() const { return m_checks.Busy(); }
  void OnInstallerChecked(WPARAM nNumber);
  void OnCheckProgressTimer();

  // ---- Completion and install (dl_dlg_completion.cpp, engineer "completion") ------------
  // Starts the check of the finished file; the install prompt or the failure prompt follows
  // when it ended (FinishCompletion).
  void CompleteDownload(const std::wstring& target);
  int AskInstallNow();
  void InstallGame();

  // ---- Prompts (dl_dlg_prompts.cpp, engineer "completion") ------------------------------
  // Runs a constructed prompt modally over this window; returns its result code. Without
  // options the window is made the foreground window afterwards.
  int RunPromptModal(CPromptWindow* pPrompt);
  int RunPromptModal(CPromptWindow* pPrompt, const ModalPromptOptions& options);
  void ShowDownloadFailedPrompt();
  // The archive tool Install needs could not be fetched: the download-failed prompt, whose
  // feedback button works as ever; the game download is left as it is.
  void ShowToolDownloadFailedPrompt();
  // The reason line names a start refused by the signature check; none for a digest or size.
  void ShowFileCheckFailedPrompt(TrustRefusal refusal = TrustRefusal::kNone);
  // The game hall installer's worker refused to start the installer (wParam: the reason).
  void OnHallInstallerRefused(WPARAM wParam);
  int ShowFileDamagedPrompt();
  // The finished file never appeared at the target: said so, the download left paused, and
  // answer 2 downloads it again.
  void ShowFileMissingPrompt();
  // The network stayed down through the whole wait: said so, the download left paused.
  void ShowNetworkDownPrompt();
  // The game hall could not take the download (wParam: GameHallFailure): said so, and the game
  // is downloaded by this window instead.
  void OnHallHandOffFailed(WPARAM wParam);
  // The game hall gave way: box cleared, the game download behind Continue.
  void LeaveGameHall();
  void ShowDirOpenFailedPrompt();
  int AskKeepHallInstalled();
  int AskKeepHallDownload();

  // ---- Close, tray and quit (dl_dlg_tray.cpp, engineer "completion") --------------------
  void OnCloseRequest();
  void EnterBackground();
  void RemoveTrayIcon();
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
  void BringToFront();
  void QuitDownloader();
  void OpenFeedbackLink();
  // A restarted shell broadcasts "TaskbarCreated" with an empty notification area: the icon
  // comes back if the window had one. False for any other message.
  bool OnShellRestarted(UINT uMsg);

  // ---- Speed limit (dl_dlg_speed.cpp) ---------------------------------------------------
  // The engine's limit for every task, the note beside the speed and, when asked, the state
  // file's "SpeedLimit".
  void ApplySpeedLimit(uint64_t nBytesPerSecond, bool bRemember);
  // The five choices, the current one checked.
  void AppendSpeedLimitItems(HMENU hMenu) const;
  // The window's own menu (a right click on it), at the pointer.
  void ShowWindowMenu();
  // False for an id that is no speed limit choice.
  bool OnSpeedLimitCommand(WPARAM wParam);
  // Puts the note just left of the speed text.
  void PlaceSpeedLimitNote();

  // ---- Game hall (dl_dlg_hall.cpp, engineer "hall") -------------------------------------
  // IsGameHallInstalled of the partner code; the path may be null.
  bool QueryGameHallInstalled(std::wstring* pPath) const;
  // Layout step: m_strHallVersion, m_bHallReady and the presence report.
  void ReadGameHallVersion();
  // Command 7 (the box has toggled already).
  void OnHallCheckBox();
  // LaunchGameHall with the game hall's path, m_strDir and this window.
  void LaunchGameHallForDownload();
  // The installer and watcher threads after the Harbel installer has arrived at `path`.
  void StartGameHallRunners(const std::wstring& path);

  // ---- Web view (dl_dlg_web.cpp, engineer "hall") ---------------------------------------
  // Layout step: the web view, timer 160 and the fallback window in the web area.
  void CreateWebArea();
  void OnWebReadyTimer();
  // Message 3232.
  void OnWebViewFailed();
  void ShowDefaultWebWindow(bool bShow);

  // ---- Fields ---------------------------------------------------------------------------
  std::unique_ptr<CSomBitmap> m_pBackground;  // owned; from the skin file or resource 105
  CCachedBackground m_backgroundCache;        // m_pBackground at the client size
  CSomBitmap m_startImage;
  CSomBitmap m_continueImage;
  CSomBitmap m_pauseImage;
  CSomBitmap m_installImage;
  CSomBitmap m_checkImage;
  CSomBitmap m_closeImage;
  CSomBitmap m_minimizeImage;
  CTextProgress m_progress;
  CSomButton4 m_btnStart;
  CSomButton4 m_btnContinue;
  CSomButton4 m_btnPause;
  CSomButton4 m_btnInstall;
  CSomButton4 m_btnClose;
  CSomButton4 m_btnMinimize;
  CSomTextWnd m_txtTitle;
  CSomTextWnd m_lnkChange;
  CSomTextWnd m_lnkOpen;
  CSomTextWnd m_lnkPromotion;
  CSomTextWnd m_txtCheckCaption;
  CSomTextWnd m_txtVersion;
  CSomTextWnd m_txtPath;
  CSomTextWnd m_txtProgressCaption;
  CSomTextWnd m_txtSpeed;
  CSomTextWnd m_txtSpeedLimit;  // "限速1MB/s" beside the speed while a limit is in force
  uint64_t m_nSpeedLimit = 0;   // bytes per second; 0: none
  CSomTextWnd m_txtPathCaption;
  CSomTextWnd m_txtHallNotice;
  std::wstring m_strDir;
  CSomCheckBox* m_pHallCheck = nullptr;  // owned
  int32_t m_nGameTaskId = -1;
  int32_t m_nHarbelTaskId = -1;
  std::unique_ptr<CSomHtmlView, CSomHtmlViewDeleter> m_pWebView;  // owned
  int32_t m_nFileWaitTicks = 0;
  std::unique_ptr<CDefaultWebWnd, CDefaultWebWndDeleter> m_pDefaultWeb;  // owned
  CSomWindowFontSet m_fonts;
  std::wstring m_strHallVersion;
  volatile int32_t m_bHallReady = 0;  // set once by the installer thread, read by the watcher
  // What the disk last stopped the download with; cleared once Continue finds it right.
  LocalProblem m_diskProblem = LocalProblem::kNone;
  // The installer that passed its check, held against change and deletion until it is
  // started or the window goes.
  std::unique_ptr<CStartCheck> m_pInstallerHold;  // owned
  // The downloaded installer failed its check at the end of the download: Install offers a new
  // download instead of starting it.
  bool m_bInstallerFailedCheck = false;

 protected:
  std::wstring GetWndClassName() const override;

 private:
  // WM_CREATE, in its steps.
  LRESULT OnCreate();
  void SetUpFrame();
  void CreateLayout();  // dl_dlg_layout.cpp
  void InitEngine();
  void EnterFresh();
  void EnterPartial();
  void EnterComplete();
  void EnterResumeState(ResumeState state);
  // Start, past the save directory's check: the file there may be the installer already.
  void ContinueStart(InstallerVerdict verdict, bool bChecked);

  // Checks (dl_dlg_checks.cpp).
  // When the resume decision must read the installer: starts that check and returns true.
  bool BeginResumeCheck();
  void OnResumeChecked(InstallerCheckOutcome outcome);
  bool StartInstallerCheck(CheckPurpose purpose, InstallerCheckJob job);
  InstallerCheckJob GameInstallerJob(const InstallerChecks& checks) const;
  // The checks "safecheck" and the published digests ask for (at Start or else).
  InstallerChecks GameInstallerChecks(bool bAtStart) const;
  void ShowCheckStarted();
  void ShowCheckEnded();
  // Download commands wait while a check runs.
  bool IsHeldByCheck(WPARAM nCommand) const;
  void FinishCompletion(InstallerCheckOutcome outcome);
  // The engine's poll while it checks the file it finished: progress, never a stall.
  void ShowEngineCheck(const TaskInfoRecord& record);

  void OnTimer(UINT_PTR nId);
  // False for an id that is no command of this window.
  bool OnCommand(WPARAM wParam);
  void OnStart();
  void OnContinue();
  void OnPause();
  void OnPromotionLink();
  void OnLButtonDown(LPARAM lParam);

  // Prompts over this window (dl_dlg_prompts.cpp): the common options, and the game hall
  // questions' common part (box unticked first, window brought to the front after).
  ModalPromptOptions PromptOptions() const;
  int RunHallQuestion(CPromptWindow* pPrompt);

  // A failed task: report its state, then one silent retry or the failure prompt, in turn.
  void OnTaskFailed(uint8_t nState, int32_t* pbRetryUsed, void (CDLDlg::*pfnRecreate)(),
                    void (CDLDlg::*pfnStart)());
  bool IsOnline() const;
  bool IsHallBoxTicked() const;
  void ArmPollTimer(UINT nPeriodMs);
  // A game task from the engine link to the target.
  int32_t NewGameTask(HWND hNotify);
  // Queries a task into a zeroed record; the record stays zero when the id is no task.
  TaskInfoRecord QueryTaskRecord(int32_t nTaskId) const;

  DownloadWindowSeams m_seams;
  UINT m_nPollPeriodMs = 0;        // timer 0 as last armed
  int32_t m_nNetworkWaitTicks = 0;  // ticks of timer 1 offline
  uint64_t m_nSavedHarbelSize = 0;  // "HarbelSize" as this window last wrote it
  // The Harbel task was started and has not been stopped or ended since.
  bool m_bHarbelRunning = false;

  HANDLE m_hHarbelMutex = nullptr;  // owned; kept open until the window goes
  // An Install command is running (it may wait for the unpacker with the window painting).
  bool m_bInstalling = false;

  CInstallerCheckRunner m_checks;
  BOOL m_bHallBoxWasEnabled = TRUE;  // before a check took the box
  CSomButton4* m_pWaitingButton = nullptr;  // not owned: the button a check disabled
  BOOL m_bWaitingButtonWasEnabled = TRUE;
  bool m_bTrayIconAdded = false;  // EnterBackground added it and no quit removed it since
};

// The poll's process-wide counters (zero-speed ticks, stall restarts, the two retry flags).
extern PollCounters g_pollCounters;
