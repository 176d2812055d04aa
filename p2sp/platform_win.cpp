/*
 * Implements the file, path and clock functions on Win32 calls, keeping paths in UTF-16 and
 * converting only to and from UTF-8 strings. A File owns its HANDLE from Open to the destructor,
 * and each read or write carries its own offset in an OVERLAPPED, so no call relies on the file
 * pointer. Failures leave their reason in the thread's last error, which LastSystemError puts into
 * words; the caller must ask before another call changes it.
 */
#include <windows.h>
#include <winioctl.h>

#include "platform.h"
#include "utf.h"

namespace norr::p2sp {
namespace {
HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

PathString PathFromUtf8(const std::string& utf8) {
  std::u16string w = Utf16FromUtf8(utf8);
  return PathString(w.begin(), w.end());
}

std::string Utf8FromPath(const PathString& path) {
  // The cast works because wchar_t has 16 bits on Windows, like char16_t.
  return Utf8FromUtf16(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
}

// The tick count advances in steps of several milliseconds, so two close calls may return the same
// value.
uint64_t NowMs() { return GetTickCount64(); }

// The name is ignored here.
void NameThisThread(const char*) {}

std::unique_ptr<File> File::Open(const PathString& path, Mode mode) {
  bool write = mode == Mode::ReadWriteCreate;
  // Full sharing lets others read, write, rename or delete the file while it is open. OPEN_ALWAYS
  // keeps the content of an existing file.
  HANDLE h = CreateFileW(path.c_str(), write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         write ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  if (write) {
    // Sparse, so writing far ahead does not make the system zero-fill the gap first;
    // filesystems without sparse files simply refuse, which is fine.
    DWORD returned = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  }
  return std::unique_ptr<File>(new File(reinterpret_cast<intptr_t>(h)));
}

File::~File() { CloseHandle(H(m_handle)); }

std::string LastSystemError() {
  // Read first, before the calls below can replace it.
  const DWORD error = GetLastError();
  wchar_t* text = nullptr;
  // The system allocates the text, hence LocalFree below. Inserts are ignored because no arguments
  // are passed for placeholders such as %1.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length ? Utf8FromUtf16(reinterpret_cast<const char16_t*>(text), length) : "";
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
  // is denied", fit for use inside a sentence.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "system error " + std::to_string(error) : out;
}

bool File::WriteAt(uint64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // WriteFile takes a 32-bit count, so large buffers go out in chunks of at most 1 GiB: 2.5 GiB
    // takes at least three writes.
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(H(m_handle), p, chunk, &written, &ov)) return false;
    // Success with nothing written would loop forever and leave no error to report, so one is set
    // here.
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    p += written;
    size -= written;
    offset += written;
  }
  return true;
}

long long File::ReadAt(uint64_t offset, void* data, size_t size) {
  OVERLAPPED ov = {};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // At most 1 GiB is read per call, so the caller must go by the returned count.
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(H(m_handle), data, chunk, &got, &ov)) {
    // A read that starts at the end of the file fails with this code when an OVERLAPPED is given;
    // it is reported as 0 bytes, not as an error.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

// Flushing needs write access, so this fails on a file opened ReadOnly.
bool File::Sync() { return FlushFileBuffers(H(m_handle)) != 0; }

bool File::Truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(H(m_handle), FileEndOfFileInfo, &info, sizeof info) != 0;
}

bool File::Size(uint64_t* size) {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(H(m_handle), &li)) return false;
  *size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

bool StampOf(const PathString& path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // The size comes in two 32-bit halves: 5 GiB is high 1 and low 0x40000000.
  stamp->size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  stamp->modified = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                         data.ftLastWriteTime.dwLowDateTime);
  return true;
}

PathString AbsolutePath(const PathString& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // The first call counts the terminating null, the second does not: for "C:\a" they give 5 and 4.
  // A length of `needed` or more means the result grew between the calls and did not fit.
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

bool PathExists(const PathString& path) {
  // Any failure to read the attributes counts as absent.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(const PathString& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectories(const PathString& path) {
  if (path.empty() || DirectoryExists(path)) return !path.empty();
  if (PathExists(path)) {
    // Gives LastSystemError a reason, since the successful check above leaves none.
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // Starting at size - 2 skips a trailing separator: for "C:\a\b\" the parent is "C:\a".
  const size_t slash = path.find_last_of(L"\\/", path.size() - 2);
  // Not above a drive ("C:\\") or a share's root.
  if (slash != PathString::npos && slash > 0 && path[slash - 1] != L':' &&
      !CreateDirectories(path.substr(0, slash)))
    return false;
  // Someone else may create the directory after the check above; that counts as success.
  return CreateDirectoryW(path.c_str(), nullptr) != 0 ||
         (GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path));
}

bool RemoveFilePath(const PathString& path) { return DeleteFileW(path.c_str()) != 0; }

bool ReplaceFilePath(const PathString& from, const PathString& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  // Write-through makes the call return only once the move is on disk.
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace norr::p2sp
