#include "state/save_directory.h"

#include <cwctype>

const wchar_t kDefaultFolder[] = L"\\Norrdownloads\\";
const wchar_t* const kSuiteAppPathKeys[2] = {
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vovovire.exe",
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zodure.exe",
};

namespace {

std::wstring Trimmed(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// True when `path` is the suite's directory `app` or lies inside it.
bool IsInsideSuiteDirectory(const std::wstring& app, const std::wstring& path) {
  if (app.size() > path.size() || path.compare(0, app.size(), app) != 0) return false;
  if (app.size() < path.size() && path[app.size()] == L'\\') return true;
  if (app.size() == path.size()) return true;
  return Trimmed(app).size() == Trimmed(path).size();
}

}  // namespace

bool EnsureDirectory(ISaveDirPlatform& platform, const std::wstring& path) {
  if (path.empty()) return false;
  return platform.CreateOneDirectory(path);
}

bool EnsureParentDirectories(ISaveDirPlatform& platform, const std::wstring& fullPath) {
  if (fullPath.empty()) return false;
  if (platform.IsRoot(fullPath)) return true;
  if (fullPath.size() > kMaxPrepareChars) return false;
  bool result = false;
  size_t pos = 0;
  for (;;) {
    size_t sep = fullPath.find(L'\\', pos);
    if (sep == std::wstring::npos) sep = fullPath.find(L'/', pos);
    if (sep == std::wstring::npos) break;
    if (sep > 0) result = EnsureDirectory(platform, fullPath.substr(0, sep));
    pos = sep + 1;
  }
  return result;
}

bool PrepareTargetPath(ISaveDirPlatform& platform, const std::wstring& path) {
  return platform.PathExists(path) || EnsureParentDirectories(platform, path);
}

bool IsOutsideSecuritySuite(ISaveDirPlatform& platform, const std::wstring& path) {
  for (const wchar_t* key : kSuiteAppPathKeys) {
    std::wstring app;
    if (!platform.ReadAppPath(key, &app)) continue;
    if (IsInsideSuiteDirectory(app, path)) return false;
  }
  return true;
}

bool IsFatVolume(ISaveDirPlatform& platform, const std::wstring& path) {
  if (!platform.PathExists(path)) return false;
  const size_t colon = path.find(L':');
  if (colon == std::wstring::npos) return false;
  std::wstring name;
  if (!platform.GetFileSystemName(path.substr(0, colon + 1) + L"\\", &name)) return false;
  return name == L"FAT" || name == L"FAT32";
}

bool IsSpaceInsufficient(ISaveDirPlatform& platform, const std::wstring& path, uint64_t nNeeded) {
  if (path.empty() || !platform.PathExists(path)) return true;
  uint64_t nFree = 0;
  if (!platform.GetFreeBytes(path, &nFree)) return true;
  return !(nFree > nNeeded);
}

std::wstring ChooseBestDrive(ISaveDirPlatform& platform, uint64_t nExpectedSize,
                             const std::wstring& fileName) {
  std::wstring best;
  uint64_t nBestFree = 0;
  const uint32_t mask = platform.GetLogicalDriveMask();
  for (int i = 1; i < 32; ++i) {  // bit 0 is A:, never used
    if (!(mask & (1u << i))) continue;
    const std::wstring drive = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":";
    if (i >= 26) break;  // no letter beyond Z
    if (platform.GetDriveKind(drive) != kDriveFixed) continue;
    if (IsFatVolume(platform, drive) && nExpectedSize > kFatFileLimit) continue;
    if (!PrepareTargetPath(platform, drive + L"\\" + fileName)) continue;
    if (!IsOutsideSecuritySuite(platform, drive)) continue;
    uint64_t nFree = 0;
    if (!platform.GetFreeBytes(drive + L"\\", &nFree)) continue;
    if (nFree > nBestFree) {
      best = drive;
      nBestFree = nFree;
    }
  }
  return best;
}

bool ChooseDefaultDirectory(ISaveDirPlatform& platform, uint64_t nExpectedSize,
                            const std::wstring& fileName, std::wstring* pDir) {
  const std::wstring drive = ChooseBestDrive(platform, nExpectedSize, fileName);
  if (IsSpaceInsufficient(platform, drive, nExpectedSize)) return false;
  const std::wstring dir = drive + kDefaultFolder;
  const bool bReady = platform.PathExists(dir) ? platform.MakeDirectoryPrivate(dir)
                                              : platform.CreatePrivateDirectory(dir);
  if (!bReady) return false;
  *pDir = dir;
  return true;
}

std::wstring WithTrailingSeparator(const std::wstring& dir) {
  if (!dir.empty() && dir.back() == L'\\') return dir;
  return dir + L"\\";
}

DirVerdict CheckCandidateDirectory(ISaveDirPlatform& platform, const std::wstring& dir,
                                   uint64_t nExpectedSize, const std::wstring& fileName) {
  // Before anything is made there: the download could never write its files.
  if (!FitsPathLimit(dir, fileName)) return DirVerdict::kPathTooLong;
  if (IsFatVolume(platform, dir) && nExpectedSize > kFatFileLimit) return DirVerdict::kFatLimit;
  const std::wstring target = WithTrailingSeparator(dir) + fileName;
  if (!PrepareTargetPath(platform, target) || !IsOutsideSecuritySuite(platform, dir) ||
      !platform.CanWriteIn(WithTrailingSeparator(dir)))
    return DirVerdict::kNoRights;
  if (IsSpaceInsufficient(platform, dir, nExpectedSize)) return DirVerdict::kNoSpace;
  return DirVerdict::kAccept;
}

bool FitsPathLimit(const std::wstring& dir, const std::wstring& fileName) {
  return WithTrailingSeparator(dir).size() + fileName.size() + kPartialSuffixChars <=
         kMaxFilePathChars;
}

bool IsOnMissingDrive(ISaveDirPlatform& platform, const std::wstring& dir) {
  if (dir.size() < 2 || dir[1] != L':') return false;
  return !platform.PathExists(dir.substr(0, 2));
}

LocalProblem DiagnoseLocalProblem(ISaveDirPlatform& platform, const std::wstring& dir,
                                  uint64_t nRemaining) {
  if (dir.empty() || !platform.PathExists(dir)) return LocalProblem::kDirectoryGone;
  uint64_t nFree = 0;
  if (platform.GetFreeBytes(dir, &nFree) && nFree < nRemaining) return LocalProblem::kDiskFull;
  if (!platform.CanWriteIn(WithTrailingSeparator(dir))) return LocalProblem::kNoRights;
  return LocalProblem::kNone;
}

const wchar_t* DirVerdictMessage(DirVerdict verdict) {
  switch (verdict) {
    case DirVerdict::kFatLimit:
      return L"磁盘格式为FAT32，无法保存大于4GB的文件，请更换为NTFS格式分区！";
    case DirVerdict::kNoRights:
      return L"所选目录没有读写权限，请您重新选择目录!";
    case DirVerdict::kNoSpace:
      return L"磁盘空间不足，请您重新选择目录!";
    case DirVerdict::kPathTooLong:
      return L"所选目录的路径太长，无法保存游戏文件，请您选择路径较短的目录!";
    case DirVerdict::kAccept:
      break;
  }
  return L"";
}

bool RunDirectoryChoice(ISaveDirPlatform& platform, const std::wstring* pFirstCandidate,
                        uint64_t nExpectedSize, const std::wstring& fileName,
                        const DirChoiceSteps& steps, std::wstring* pAccepted) {
  bool bFirst = pFirstCandidate != nullptr;
  for (;;) {
    std::wstring candidate;
    if (bFirst) {
      candidate = *pFirstCandidate;
      bFirst = false;
    } else if (!steps.browse(&candidate)) {
      return false;
    }
    const DirVerdict verdict = CheckCandidateDirectory(platform, candidate, nExpectedSize, fileName);
    if (verdict == DirVerdict::kAccept) {
      *pAccepted = WithTrailingSeparator(candidate);
      return true;
    }
    if (steps.showError(DirVerdictMessage(verdict)) != 2) return false;
  }
}
