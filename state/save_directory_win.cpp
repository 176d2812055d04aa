// The save-directory decisions' view of the real machine.
#include <windows.h>
#include <sddl.h>
#include <shlwapi.h>

#include <string>

#include "state/save_directory.h"

namespace {

// "D:" alone names the current directory of drive D; the drive itself is "D:\".
std::wstring AsQueryPath(const std::wstring& path) {
  // Only the exact two-character form is rewritten: "D:" becomes "D:\", while "D:\" and "D:\Games"
  // pass unchanged.
  if (path.size() == 2 && path[1] == L':') return path + L"\\";
  return path;
}

// The running user's SID as text; empty when the token cannot be read.
std::wstring CurrentUserSid() {
  HANDLE hToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return std::wstring();
  DWORD cb = 0;
  GetTokenInformation(hToken, TokenUser, nullptr, 0, &cb);
  std::wstring sid;
  std::string buffer(cb, '\0');
  wchar_t* pText = nullptr;
  if (cb != 0 && GetTokenInformation(hToken, TokenUser, &buffer[0], cb, &cb) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &pText)) {
    sid = pText;
    LocalFree(pText);
  }
  CloseHandle(hToken);
  return sid;
}

// Full control for SYSTEM, the Administrators and the user, inherited by what is created
// inside; the parent's entries are not inherited.
class CPrivateFolderSecurity {
 public:
  CPrivateFolderSecurity() {
    const std::wstring user = CurrentUserSid();
    if (user.empty()) return;
    const std::wstring sddl =
        L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                         &m_pDescriptor, nullptr);
  }
  ~CPrivateFolderSecurity() {
    if (m_pDescriptor) LocalFree(m_pDescriptor);
  }
  CPrivateFolderSecurity(const CPrivateFolderSecurity&) = delete;
  CPrivateFolderSecurity& operator=(const CPrivateFolderSecurity&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return m_pDescriptor; }

 private:
  PSECURITY_DESCRIPTOR m_pDescriptor = nullptr;
};

bool SetPrivateRights(const std::wstring& path, const CPrivateFolderSecurity& security) {
  return SetFileSecurityW(path.c_str(),
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          security.Get()) != FALSE;
}

class CWinSaveDirPlatform : public ISaveDirPlatform {
 public:
  uint32_t GetLogicalDriveMask() override { return GetLogicalDrives(); }

  unsigned GetDriveKind(const std::wstring& drive) override {
    return GetDriveTypeW(AsQueryPath(drive).c_str());
  }

  bool PathExists(const std::wstring& path) override {
    // Any attributes count, so a plain file exists here just as a directory does.
    return GetFileAttributesW(AsQueryPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool CreateOneDirectory(const std::wstring& path) override {
    // CreateDirectoryW makes only the last component, so the parent has to exist already; callers
    // go from the top down.
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return true;
    // A ready drive or an existing directory refuses creation with other codes on some
    // systems; either is what the caller wants.
    const DWORD attributes = GetFileAttributesW(AsQueryPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool CreatePrivateDirectory(const std::wstring& path) override {
    const CPrivateFolderSecurity security;
    // A folder open to everyone is not made in its place.
    if (security.Get() == nullptr) return false;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security.Get(), FALSE};
    if (!CreateDirectoryW(path.c_str(), &attributes)) return false;
    // Set once more on the folder made: not every platform applies the rights given at
    // creation to a directory (Wine does not).
    if (SetPrivateRights(path, security)) return true;
    RemoveDirectoryW(path.c_str());
    return false;
  }

  bool MakeDirectoryPrivate(const std::wstring& path) override {
    const CPrivateFolderSecurity security;
    return security.Get() != nullptr && SetPrivateRights(path, security);
  }

  bool IsRoot(const std::wstring& path) override { return PathIsRootW(path.c_str()) != FALSE; }

  bool GetFileSystemName(const std::wstring& root, std::wstring* pName) override {
    wchar_t name[MAX_PATH + 1] = {};
    // The root goes in unchanged, so it must bring its trailing backslash. *pName is left alone on
    // failure.
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, 255))
      return false;
    *pName = name;
    return true;
  }

  bool GetFreeBytes(const std::wstring& path, uint64_t* pFree) override {
    ULARGE_INTEGER free = {};
    if (!GetDiskFreeSpaceExW(AsQueryPath(path).c_str(), nullptr, nullptr, &free)) return false;
    *pFree = free.QuadPart;
    return true;
  }

  bool CanWriteIn(const std::wstring& dir) override {
    // The probe's name is appended directly, so dir must end in a separator. The process id keeps
    // two running copies from using the same name.
    const std::wstring probe =
        dir + L"norr-write-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    // CREATE_NEW refuses to open an existing file, so the deletion below can only hit the file
    // made here.
    HANDLE hFile = CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    // The handle was opened without sharing; DeleteFileW would fail while it is still open.
    CloseHandle(hFile);
    return DeleteFileW(probe.c_str()) != FALSE;
  }

  bool ReadAppPath(const wchar_t* pszKey, std::wstring* pValue) override {
    wchar_t value[260] = {};  // 520 bytes
    // One character is held back: 520 - 2 = 518 bytes may be filled, so the zeroed last element
    // ends the string even if the registry data has no terminator.
    DWORD cb = sizeof(value) - sizeof(wchar_t);
    if (SHGetValueW(HKEY_LOCAL_MACHINE, pszKey, L"path", nullptr, value, &cb) != ERROR_SUCCESS)
      return false;
    *pValue = value;
    return true;
  }
};

}  // namespace

ISaveDirPlatform& GetSaveDirPlatform() {
  static CWinSaveDirPlatform platform;
  return platform;
}
