#include "download/download_decisions.h"

#include <cstdio>
#include <cwctype>

namespace {

const uint64_t kKB = 1024;
const uint64_t kMB = 1048576;
const uint64_t kGB = 1073741824;

std::wstring Widen(const char* text) {
  std::wstring out;
  // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
  // wide character.
  for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

// Narrowed to single precision first, as the display always did.
std::wstring FormatUnit(uint64_t nBytes, uint64_t nUnit, const char* pszFormat) {
  const float value = static_cast<float>(static_cast<double>(nBytes) / static_cast<double>(nUnit));
  char text[64];
  std::snprintf(text, sizeof text, pszFormat, static_cast<double>(value));
  return Widen(text);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// ---- Resume decision ---------------------------------------------------------------------

bool HallPartialFilesExist(const std::wstring& target,
                           const std::function<bool(const std::wstring&)>& exists) {
  // Both files of one pair are needed: a ".td" beside an ".exe.td.cfg" does not count.
  return (exists(target + L".td") && exists(target + L".td.cfg")) ||
         (exists(target + L".exe.td") && exists(target + L".exe.td.cfg"));
}

namespace {

// With nothing published the file passes without being hashed. A missing compute callback gives
// the same result as a file that cannot be read.
InstallerVerdict MatchDigest(const std::string& published,
                             const std::function<std::string()>& compute) {
  if (published.empty()) return InstallerVerdict::kGood;
  const std::string digest = compute ? compute() : std::string();
  if (digest.empty()) return InstallerVerdict::kUnreadable;
  return EqualsNoCase(digest, published) ? InstallerVerdict::kGood : InstallerVerdict::kWrong;
}

}  // namespace

InstallerVerdict JudgeInstaller(uint64_t nSize, uint64_t nExpected, const std::string& gameMd5,
                                const std::function<std::string()>& fileMd5,
                                const std::string& gameSha256,
                                const std::function<std::string()>& fileSha256) {
  // The zero test also refuses an empty file when the expected size is itself 0.
  if (nSize == 0 || nSize != nExpected) return InstallerVerdict::kWrong;
  // The MD5 reads at most 50 MiB: it goes first, the whole file's SHA-256 only after it.
  const InstallerVerdict md5 = MatchDigest(gameMd5, fileMd5);
  // An unreadable result ends the check here as well, so the SHA-256 callback is not called after
  // a failed MD5.
  if (md5 != InstallerVerdict::kGood) return md5;
  return MatchDigest(gameSha256, fileSha256);
}

InstallerChecks ChooseInstallerChecks(const std::wstring& safeCheck, bool bAtStart,
                                      bool bHasSha256) {
  InstallerChecks checks;
  checks.bMd5 = bAtStart ? safeCheck != L"0" : safeCheck == L"1";
  checks.bJudge = checks.bMd5 || bHasSha256;
  return checks;
}

namespace {

// "GameMd5" as far as the checks compare it.
std::string ComparedMd5(const ResumeInputs& in, const InstallerChecks& checks) {
  return checks.bMd5 ? in.gameMd5 : std::string();
}

}  // namespace

ResumeDecision DecideResumeState(const ResumeInputs& in, const ResumeProbe& probe) {
  ResumeDecision result;
  if (in.storedDir.empty() || !probe.dirExists(in.storedDir)) return result;
  const std::wstring target = in.storedDir + in.fileName;
  const InstallerChecks checks = ChooseInstallerChecks(in.safeCheck, false, !in.gameSha256.empty());
  if (probe.exists(target)) {
    if (!checks.bJudge) {
      result.state = Complete;
      result.setDir = true;
      return result;
    }
    const uint64_t size = probe.fileSize(target);
    const InstallerVerdict verdict = JudgeInstaller(
        size, in.expectedSize, ComparedMd5(in, checks), [&] { return probe.fileMd5(target); },
        in.gameSha256,
        [&] { return probe.fileSha256 ? probe.fileSha256(target) : std::string(); });
    if (verdict == InstallerVerdict::kGood) {
      result.state = Complete;
      result.setDir = true;
      return result;
    }
    // A complete-size file read and found wrong goes; an unreadable one is left alone, and a
    // file of another size may be the start of a download that goes on below.
    if (verdict == InstallerVerdict::kWrong && size == in.expectedSize && size != 0) {
      probe.deleteFile(target);
      result.setDir = true;
      return result;
    }
  }
  if (in.hallInstalled && HallPartialFilesExist(target, probe.exists)) {
    result.state = Partial;
    result.setDir = true;
    return result;
  }
  if (probe.exists(target + L".P2P")) {
    result.state = Partial;
    result.setDir = true;
  }
  return result;
}

// ---- Display values ----------------------------------------------------------------------

const wchar_t kSpeedResetText[] = L"速度：0.0KB/s";

// The unit is the largest that fits at least once by whole division: 1536 bytes give "1.50KB".
// Rounding comes after that choice, so 1048575 bytes are still shown in KB, as "1024.00KB".
std::wstring FormatSize(uint64_t nBytes) {
  if (nBytes / kGB > 0) return FormatUnit(nBytes, kGB, "%0.2fGB");
  if (nBytes / kMB > 0) return FormatUnit(nBytes, kMB, "%0.2fMB");
  if (nBytes / kKB > 0) return FormatUnit(nBytes, kKB, "%0.2fKB");
  char text[64];
  std::snprintf(text, sizeof text, "%0.2fB", static_cast<double>(nBytes));
  return Widen(text);
}

std::wstring FormatSpeed(uint64_t nBytesPerSecond) {
  char text[64];
  // Stays in KB/s at any speed: 1536 bytes per second give "1.5KB/s" after the prefix. The prefix
  // is added as wide text because Widen converts byte by byte and would garble it.
  std::snprintf(text, sizeof text, "%0.1fKB/s", static_cast<double>(nBytesPerSecond) / 1024.0);
  return std::wstring(L"速度：") + Widen(text);
}

int ComputePercent(uint64_t nDone, uint64_t nTotal) {
  if (nTotal == 0) return 0;
  // done × 100 overflows only past 184 PB; the quotient fits an int for any sane done.
  return static_cast<int>(nDone * 100 / nTotal);
}

std::wstring FormatSizePair(uint64_t nDone, uint64_t nTotal) {
  return FormatSize(nDone) + L"/" + FormatSize(nTotal);
}

uint64_t EffectiveTotal(uint64_t nTaskTotal, uint64_t nExpected) {
  return nTaskTotal < 1 ? nExpected : nTaskTotal;
}

uint64_t HarbelShareTotal(const HarbelShareInputs& in) {
  if (!in.boxTicked) return 0;
  // The stored size stands in until the task reports a total.
  return in.taskTotal != 0 ? in.taskTotal : in.storedSize;
}

uint64_t HarbelShareDone(const HarbelShareInputs& in) { return in.boxTicked ? in.taskDone : 0; }

// The size texts combine the game and the Harbel share, but position follows the game task alone.
// With 50 of 100 game bytes done, and 20 of 100 for a ticked Harbel box, the sizes read 70 of 200
// (if 100 is expected) and position is 50.
ProgressView ComputeRefreshProgress(uint64_t nGameDone, uint64_t nGameTotal, uint64_t nExpected,
                                    const HarbelShareInputs& harbel) {
  ProgressView view;
  view.done = nGameDone + HarbelShareDone(harbel);
  view.total = nExpected + HarbelShareTotal(harbel);
  if (view.total == 0) return view;
  view.showSizes = true;
  view.position = ComputePercent(nGameDone, nGameTotal);
  return view;
}

// ---- Poll --------------------------------------------------------------------------------

bool IsHarbelTaskWatched(bool boxTicked, bool hallInstalled, bool hallReady, bool harbelRunning) {
  return harbelRunning && boxTicked && !(hallInstalled && hallReady);
}

SpeedAction OnPollSpeed(PollCounters* pCounters, uint64_t nSpeed, bool bOnline, bool bChecking,
                        uint32_t nTickTenths) {
  if (bChecking) {
    pCounters->nSilentTenths = 0;
    return SpeedAction::kNone;
  }
  if (nSpeed > 0) {
    pCounters->nSilentTenths = 0;
    pCounters->nStallRestarts = 0;
    return SpeedAction::kNone;
  }
  if (!bOnline) return SpeedAction::kNetworkDown;
  pCounters->nSilentTenths += nTickTenths;
  if (pCounters->nSilentTenths <= kStallTicks * kTickTenths) return SpeedAction::kNone;
  pCounters->nSilentTenths = 0;
  if (++pCounters->nStallRestarts <= kStallRestarts) return SpeedAction::kRestartGame;
  pCounters->nStallRestarts = 0;
  return SpeedAction::kGiveUp;
}

// The first failure sets the flag and is retried; the next clears it and is reported, which makes
// a third failure retryable again.
bool TakeRetry(int32_t* pbRetryUsed) {
  if (*pbRetryUsed == 0) {
    *pbRetryUsed = 1;
    return true;
  }
  *pbRetryUsed = 0;
  return false;
}

bool GameTaskSucceeded(uint8_t nState) { return nState == 0 || nState == 1; }

int FailureEventKind(uint8_t nState) {
  if (nState == 5) return 6;
  if (nState == 6) return 5;
  return -1;
}

FileWaitTick OnFileWaitTick(int32_t* pnTicks, bool bTargetExists) {
  FileWaitTick tick;
  // Counting from 0, 31 ticks pass and the 32nd stops the timer.
  if (*pnTicks > 30) {
    tick.stopTimer = true;
    *pnTicks = 0;
  }
  // Tested after the limit, so a file that appears on the last tick still completes.
  if (bTargetExists) {
    tick.stopTimer = true;
    tick.complete = true;
    *pnTicks = 0;
  }
  ++*pnTicks;
  return tick;
}

bool ShouldSaveHarbelSize(uint64_t nTaskTotal, uint64_t nLastSaved) {
  return nTaskTotal != 0 && nTaskTotal != nLastSaved;
}

NetworkWaitAction OnNetworkWaitTick(int32_t* pnTicks, bool bOnline) {
  if (bOnline) {
    *pnTicks = 0;
    return NetworkWaitAction::kResume;
  }
  if (++*pnTicks < kNetworkWaitTicks) return NetworkWaitAction::kWait;
  *pnTicks = 0;
  return NetworkWaitAction::kGiveUp;
}

ContinueAction DecideContinueWithoutPartial(bool bTargetExists, bool bTaskExists,
                                            uint64_t nTaskDownloaded) {
  if (bTargetExists) return ContinueAction::kCheckFile;
  if (!bTaskExists || nTaskDownloaded == 0) return ContinueAction::kStartAnew;
  return ContinueAction::kAskDamaged;
}

bool ResumeNeedsFileDigests(const ResumeInputs& in, const ResumeProbe& probe) {
  const InstallerChecks checks = ChooseInstallerChecks(in.safeCheck, false, !in.gameSha256.empty());
  if (!checks.bJudge || (ComparedMd5(in, checks).empty() && in.gameSha256.empty())) return false;
  if (in.storedDir.empty() || !probe.dirExists(in.storedDir)) return false;
  const std::wstring target = in.storedDir + in.fileName;
  if (!probe.exists(target)) return false;
  const uint64_t size = probe.fileSize(target);
  return size != 0 && size == in.expectedSize;
}

std::wstring FormatCheckingText(int nPercent) {
  if (nPercent < 0) nPercent = 0;
  if (nPercent > 100) nPercent = 100;
  return L"正在校验文件 " + std::to_wstring(nPercent) + L"%";
}
