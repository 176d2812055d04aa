/*
 * Implements the file, path and clock functions on POSIX calls, with paths passed on as the UTF-8
 * bytes they are. A File owns its descriptor from Open to the destructor and reads and writes at
 * explicit offsets, so no file position is shared between calls. Failures leave their reason in
 * errno, where LastSystemError finds it; the caller must ask before another call changes it.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace norr::p2sp {

PathString PathFromUtf8(const std::string& utf8) { return utf8; }
std::string Utf8FromPath(const PathString& path) { return path; }

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

std::unique_ptr<File> File::Open(const PathString& path, Mode mode) {
  int flags = mode == Mode::ReadOnly ? O_RDONLY : (O_RDWR | O_CREAT);
  // Existing content is kept, as O_TRUNC is not given. O_CLOEXEC keeps the descriptor out of
  // programs this process starts.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<File>(new File(fd));
}

File::~File() { ::close(static_cast<int>(m_handle)); }

std::string LastSystemError() {
  const int error = errno;
  return error ? std::strerror(error) : "nothing was written";
}

bool File::WriteAt(uint64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = ::pwrite(static_cast<int>(m_handle), p, size, static_cast<off_t>(offset));
    // A write of zero bytes sets no errno, so a stale one is cleared and LastSystemError says
    // "nothing was written".
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

long long File::ReadAt(uint64_t offset, void* data, size_t size) {
  // One call only: the count may be short, and is 0 at the end of the file.
  ssize_t n = ::pread(static_cast<int>(m_handle), data, size, static_cast<off_t>(offset));
  return n < 0 ? -1 : static_cast<long long>(n);
}

bool File::Sync() { return ::fdatasync(static_cast<int>(m_handle)) == 0; }

bool File::Truncate(uint64_t size) {
  return ::ftruncate(static_cast<int>(m_handle), static_cast<off_t>(size)) == 0;
}

bool File::Size(uint64_t* size) {
  struct stat st;
  if (::fstat(static_cast<int>(m_handle), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool StampOf(const PathString& path, FileStamp* stamp) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp->size = static_cast<uint64_t>(st.st_size);
  // Nanoseconds: 5 s and 7 ns give 5000000007.
  stamp->modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

PathString AbsolutePath(const PathString& path) {
  // Only the working directory is put in front; "." and ".." parts and links stay unresolved.
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

bool PathExists(const PathString& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const PathString& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const PathString& path) {
  if (path.empty() || DirectoryExists(path)) return !path.empty();
  if (PathExists(path)) {
    errno = ENOTDIR;
    return false;
  }
  // Starting at size - 2 skips a trailing slash: for "/a/b/" the search finds the slash at index
  // 2, so the parent is "/a". Requiring slash > 0 ends the recursion below the root.
  const size_t slash = path.find_last_of('/', path.size() - 2);
  if (slash != std::string::npos && slash > 0 && !CreateDirectories(path.substr(0, slash)))
    return false;
  // Someone else may create the directory after the check above; that counts as success.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path));
}

bool RemoveFilePath(const PathString& path) { return ::unlink(path.c_str()) == 0; }

bool ReplaceFilePath(const PathString& from, const PathString& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable.
  std::string dir = to.substr(0, to.find_last_of('/') == std::string::npos ? 0 : to.find_last_of('/'));
  // A bare file name has no slash, so the working directory is synced. Failing here does not
  // change the result, as the file has already been replaced.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

}  // namespace norr::p2sp
