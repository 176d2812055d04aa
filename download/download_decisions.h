#pragma once
// The download window's decisions as plain functions over plain values, so that they are
// tested without a window, an engine or a file system.
#include <cstdint>
#include <functional>
#include <string>

// ---- The installer check ------------------------------------------------------------------

// One rule for the resume check, Start and the completion check: the file must have the
// expected size (and not be empty); when "GameMd5" is published its digest must match it in
// either letter case, and so must the whole file's SHA-256 when "GameSha256" is. Without a
// published digest the size alone decides.
enum class InstallerVerdict {
  kGood,
  kWrong,       // wrong size, or read and found different
  kUnreadable,  // right size, but it could not be hashed
};
// fileMd5 and fileSha256 give the file's lowercase hexadecimal digests ("" unreadable); each
// is asked only when needed.
InstallerVerdict JudgeInstaller(uint64_t nSize, uint64_t nExpected, const std::string& gameMd5,
                                const std::function<std::string()>& fileMd5,
                                const std::string& gameSha256 = std::string(),
                                const std::function<std::string()>& fileSha256 = nullptr);

// What the installer checks compare. "safecheck" asks for the size and "GameMd5": "1" at the
// end of the download and at the resume, any value but "0" at Start. "GameSha256", whenever
// it is published, is compared (with the size) whatever "safecheck" says.
struct InstallerChecks {
  bool bJudge = false;  // the size and the digests below
  bool bMd5 = false;    // "GameMd5" among them
};
InstallerChecks ChooseInstallerChecks(const std::wstring& safeCheck, bool bAtStart,
                                      bool bHasSha256);

// ---- Resume decision ---------------------------------------------------------------------

enum ResumeState { Fresh = 0, Partial = 1, Complete = 2 };

// What the resume check reads from the platform.
struct ResumeProbe {
  std::function<bool(const std::wstring&)> dirExists;
  std::function<bool(const std::wstring&)> exists;
  std::function<uint64_t(const std::wstring&)> fileSize;
  // Lowercase hexadecimal MD5 of the file as the completion check computes it ("" unreadable).
  std::function<std::string(const std::wstring&)> fileMd5;
  // Lowercase hexadecimal SHA-256 of the whole file ("" unreadable).
  std::function<std::string(const std::wstring&)> fileSha256;
  std::function<bool(const std::wstring&)> deleteFile;
};

struct ResumeInputs {
  std::wstring storedDir;      // "Dir" of the state file
  std::wstring fileName;       // the installer's file name
  std::wstring safeCheck;      // "safecheck"
  uint64_t expectedSize = 0;
  std::string gameMd5;         // "GameMd5"
  bool hallInstalled = false;
  std::string gameSha256;      // "GameSha256"
};

struct ResumeDecision {
  ResumeState state = Fresh;
  bool setDir = false;         // the window's directory becomes storedDir
};

ResumeDecision DecideResumeState(const ResumeInputs& in, const ResumeProbe& probe);

// (target.td and target.td.cfg) or (target.exe.td and target.exe.td.cfg).
bool HallPartialFilesExist(const std::wstring& target,
                           const std::function<bool(const std::wstring&)>& exists);

// ---- Display values ----------------------------------------------------------------------

std::wstring FormatSize(uint64_t nBytes);
// "速度：%0.1fKB/s".
std::wstring FormatSpeed(uint64_t nBytesPerSecond);
extern const wchar_t kSpeedResetText[];  // "速度：0.0KB/s"
// done × 100 / total, truncated; 0 for total 0.
int ComputePercent(uint64_t nDone, uint64_t nTotal);
// "%s/%s" of the two sizes.
std::wstring FormatSizePair(uint64_t nDone, uint64_t nTotal);
// The engine's total, or the expected size while the engine reports none.
uint64_t EffectiveTotal(uint64_t nTaskTotal, uint64_t nExpected);

// The Harbel installer's share of the combined display.
struct HarbelShareInputs {
  bool boxTicked = false;
  uint64_t taskTotal = 0;
  uint64_t taskDone = 0;
  uint64_t storedSize = 0;  // "HarbelSize" as read (its default when unreadable)
};
uint64_t HarbelShareTotal(const HarbelShareInputs& in);
uint64_t HarbelShareDone(const HarbelShareInputs& in);

// What RefreshProgress shows.
struct ProgressView {
  bool showSizes = false;  // false: size text left as it is
  uint64_t done = 0;
  uint64_t total = 0;
  int position = 0;
};
ProgressView ComputeRefreshProgress(uint64_t nGameDone, uint64_t nGameTotal,
                                    uint64_t nExpected, const HarbelShareInputs& harbel);

// ---- Poll --------------------------------------------------------------------------------

// The Harbel task is watched while the box is ticked, no usable game hall is installed and
// the Harbel task itself runs (a restart, a return of the network or Continue runs only the
// game task: that one is watched then).
bool IsHarbelTaskWatched(bool boxTicked, bool hallInstalled, bool hallReady, bool harbelRunning);

// The process-wide counters of the poll.
struct PollCounters {
  // Silence of the watched task in tenths of a standard poll tick: a tick of the fast poll
  // counts for its own length, so a stall takes the same time whatever the poll's period.
  uint32_t nSilentTenths = 0;
  uint32_t nStallRestarts = 0;
  int32_t bGameRetryUsed = 0;
  int32_t bHarbelRetryUsed = 0;
};

enum class SpeedAction {
  kNone,           // keep polling
  kNetworkDown,    // stop both tasks, wait for the network
  kRestartGame,    // a first to third stall: restart the game task
  kGiveUp,         // the fourth stall: pause and show the failure prompt
};
constexpr uint32_t kTickTenths = 10;      // a standard poll tick (the fast poll's is 1)
// One poll tick's reaction to the watched task's speed. A task that checks its finished file
// brings no bytes, but it is not silent: its ticks never count towards a stall.
SpeedAction OnPollSpeed(PollCounters* pCounters, uint64_t nSpeed, bool bOnline,
                        bool bChecking = false, uint32_t nTickTenths = kTickTenths);
constexpr uint32_t kStallTicks = 90;      // a stall: silence past this many standard ticks
constexpr uint32_t kStallRestarts = 3;    // restarts before giving up

// The state file keeps the game hall installer's size once its task reports one, and is
// written only when that size changed (the fast poll asks ten times a second).
bool ShouldSaveHarbelSize(uint64_t nTaskTotal, uint64_t nLastSaved);

// Network wait, one tick: back online resumes; after kNetworkWaitTicks ticks offline the wait
// gives up (the user is told and the download paused).
enum class NetworkWaitAction { kWait, kResume, kGiveUp };
constexpr int32_t kNetworkWaitTicks = 120;
NetworkWaitAction OnNetworkWaitTick(int32_t* pnTicks, bool bOnline);

// A task whose state says it ended: true = retry silently, false = show the failure prompt.
// The flag alternates and is not reset by a success.
bool TakeRetry(int32_t* pbRetryUsed);

// A game task counts as succeeded at the second look when it is finished or still running.
bool GameTaskSucceeded(uint8_t nState);
// Download event for a failed task's state: 6 for state 5, 5 for state 6, -1 for none.
int FailureEventKind(uint8_t nState);

// File wait, one tick: returns what the tick does.
struct FileWaitTick {
  bool stopTimer = false;
  bool complete = false;  // CompleteDownload(target)
};
FileWaitTick OnFileWaitTick(int32_t* pnTicks, bool bTargetExists);

// Continue without a partial file of the game.
enum class ContinueAction {
  kCheckFile,    // the finished file is there (a pause lost the race with the final rename)
  kStartAnew,    // nothing of the game was ever fetched: nothing can be damaged
  kAskDamaged,   // bytes were fetched and the partial file is gone
};
ContinueAction DecideContinueWithoutPartial(bool bTargetExists, bool bTaskExists,
                                            uint64_t nTaskDownloaded);

// ---- Checks of the file on disk ------------------------------------------------------------

// The resume decision must read the installer's contents: it is there with the expected size
// and a published digest is to be compared (everything else is decided from names and sizes).
bool ResumeNeedsFileDigests(const ResumeInputs& in, const ResumeProbe& probe);
// What the speed text says while the file is checked: "正在校验文件 N%".
std::wstring FormatCheckingText(int nPercent);

