#pragma once
// Choosing and checking the save directory. The decisions run over ISaveDirPlatform so that
// drives, volumes, free space and the registry can be arranged in tests; GetSaveDirPlatform
// gives the real one on Windows.
#include <cstdint>
#include <functional>
#include <string>

class ISaveDirPlatform {
 public:
  virtual uint32_t GetLogicalDriveMask() = 0;
  // The platform's drive type of a drive string such as "D:" (3 = fixed).
  virtual unsigned GetDriveKind(const std::wstring& drive) = 0;
  virtual bool PathExists(const std::wstring& path) = 0;
  // Creates one directory; true when it was created or already exists (a ready drive
  // counts as existing).
  virtual bool CreateOneDirectory(const std::wstring& path) = 0;
  // Creates a directory in which only the user, SYSTEM and the Administrators may write,
  // whatever its parent lets others do: nobody else can swap or plant a file there.
  virtual bool CreatePrivateDirectory(const std::wstring& path) { return CreateOneDirectory(path); }
  // Gives an existing directory those rights; false where they cannot be set (a folder that
  // another account owns).
  virtual bool MakeDirectoryPrivate(const std::wstring& /*path*/) { return true; }
  virtual bool IsRoot(const std::wstring& path) = 0;
  // File-system name of the volume whose root is given ("C:\").
  virtual bool GetFileSystemName(const std::wstring& root, std::wstring* pName) = 0;
  // Free bytes of the whole volume holding the path, not the caller's quota.
  virtual bool GetFreeBytes(const std::wstring& path, uint64_t* pFree) = 0;
  // Value "path" of an App Paths entry of the local machine.
  virtual bool ReadAppPath(const wchar_t* pszKey, std::wstring* pValue) = 0;
  // Creates a file in the existing directory and deletes it again: a read-only volume or a
  // folder without write rights says no here, where its mere existence says nothing.
  virtual bool CanWriteIn(const std::wstring& dir) = 0;

 protected:
  ~ISaveDirPlatform() = default;
};

#ifdef _WIN32
ISaveDirPlatform& GetSaveDirPlatform();
#endif

constexpr uint64_t kFatFileLimit = 4294967296;  // a FAT volume holds files up to 4 GiB
constexpr size_t kMaxPrepareChars = 260;      // longer paths are refused
// The longest name the engine puts beside the installer (its progress map, ".P2P.map"): every
// file of a download must fit a path of 259 characters, as the engine opens no longer ones.
constexpr size_t kPartialSuffixChars = 8;
constexpr size_t kMaxFilePathChars = 259;
constexpr unsigned kDriveFixed = 3;
extern const wchar_t kDefaultFolder[];        // "\Norrdownloads\"
extern const wchar_t* const kSuiteAppPathKeys[2];

bool EnsureDirectory(ISaveDirPlatform& platform, const std::wstring& path);
// Creates every directory of the path up to its last separator; the last component is a file
// name and never created. False for a path of 261 characters or more.
bool EnsureParentDirectories(ISaveDirPlatform& platform, const std::wstring& fullPath);
bool PrepareTargetPath(ISaveDirPlatform& platform, const std::wstring& path);
// False when the path is, or lies inside, the security suite's registered directory.
bool IsOutsideSecuritySuite(ISaveDirPlatform& platform, const std::wstring& path);
bool IsFatVolume(ISaveDirPlatform& platform, const std::wstring& path);
// True unless the volume has strictly more free bytes than needed (or the path is missing).
bool IsSpaceInsufficient(ISaveDirPlatform& platform, const std::wstring& path, uint64_t nNeeded);

// The fixed drive with most free space that can take the installer; "" when none.
std::wstring ChooseBestDrive(ISaveDirPlatform& platform, uint64_t nExpectedSize,
                             const std::wstring& fileName);
// The default folder is created private, and one found there is made so: a folder whose
// rights cannot be set is someone else's and is not chosen.
bool ChooseDefaultDirectory(ISaveDirPlatform& platform, uint64_t nExpectedSize,
                            const std::wstring& fileName, std::wstring* pDir);

// True when the directory names a drive letter that is not there now (a removed disk).
bool IsOnMissingDrive(ISaveDirPlatform& platform, const std::wstring& dir);

// What stops a download that has begun from going on in its directory.
enum class LocalProblem { kNone, kDirectoryGone, kNoRights, kDiskFull };
// `nRemaining`: the bytes the download still has to write. A directory that no longer exists
// (a removed drive) comes first, then too little free space, then a refused write probe.
LocalProblem DiagnoseLocalProblem(ISaveDirPlatform& platform, const std::wstring& dir,
                                  uint64_t nRemaining);

// Why a directory was refused.
enum class DirVerdict { kAccept, kFatLimit, kNoRights, kNoSpace, kPathTooLong };
DirVerdict CheckCandidateDirectory(ISaveDirPlatform& platform, const std::wstring& dir,
                                   uint64_t nExpectedSize, const std::wstring& fileName);
const wchar_t* DirVerdictMessage(DirVerdict verdict);
std::wstring WithTrailingSeparator(const std::wstring& dir);
// Whether the installer and the engine's files beside it all fit the platform's path limit.
bool FitsPathLimit(const std::wstring& dir, const std::wstring& fileName);

// The choose-check-prompt loop shared by the change command and the Start check. The first
// candidate, when given, is tried before the picker is opened; `browse` returns false on
// cancel; `showError` returns the prompt's result (2 = choose again). Returns the accepted
// directory (ending in "\"), or false when the user gave up.
struct DirChoiceSteps {
  std::function<bool(std::wstring*)> browse;
  std::function<int(const wchar_t*)> showError;
};
bool RunDirectoryChoice(ISaveDirPlatform& platform, const std::wstring* pFirstCandidate,
                        uint64_t nExpectedSize, const std::wstring& fileName,
                        const DirChoiceSteps& steps, std::wstring* pAccepted);
