#pragma once
// The engine's only contact with the operating system's files and clock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace norr::p2sp {

#ifdef _WIN32
using PathString = std::wstring;
#else
using PathString = std::string;
#endif

PathString PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const PathString& path);

uint64_t NowMs();  // monotonic

// Names the calling thread where the system shows thread names (benchmarks find the engine's
// thread by it).
void NameThisThread(const char* name);

// The system's words for why the last file call on this thread failed ("No space left on
// device"); read at once after the failure.
std::string LastSystemError();

// An open file for positioned reads and writes; closed by the destructor.
class File {
 public:
  enum class Mode { ReadOnly, ReadWriteCreate };
  static std::unique_ptr<File> Open(const PathString& path, Mode mode);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Reads up to size bytes; returns the count read, or -1 on error.
  long long ReadAt(uint64_t offset, void* data, size_t size);
  bool Sync();
  bool Truncate(uint64_t size);
  bool Size(uint64_t* size);

 private:
  explicit File(intptr_t handle) : m_handle(handle) {}
  intptr_t m_handle;  // owned: a file descriptor or a HANDLE
};

// What tells a changed file: its size and last write time.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's units
  bool operator==(const FileStamp& o) const { return size == o.size && modified == o.modified; }
};
bool StampOf(const PathString& path, FileStamp* stamp);

// The path as the system resolves it against the working directory and drive; the path itself
// when that fails. Libraries that take only complete paths get this one.
PathString AbsolutePath(const PathString& path);
bool PathExists(const PathString& path);
bool DirectoryExists(const PathString& path);
// Creates the directory and any missing parents; true when it exists afterwards.
bool CreateDirectories(const PathString& path);
bool RemoveFilePath(const PathString& path);
// Moves from onto to, replacing to, atomically where the system allows.
bool ReplaceFilePath(const PathString& from, const PathString& to);

}  // namespace norr::p2sp
