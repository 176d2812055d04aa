/*
 * Appends one stamped line per call, opening and closing the file each time under a mutex, so that
 * threads sharing a Log cannot write at the same offset.
 */
#include "log.h"

#include <cstdio>

namespace norr::p2sp {

void Log::SetDirectory(const PathString& dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dir = dir;
}

void Log::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_dir.empty() || !DirectoryExists(m_dir)) return;
  PathString path = m_dir;
  if (path.back() != '/' && path.back() != '\\') path += static_cast<PathString::value_type>('/');
  // Copied character by character because PathString may be wide; this works as the name is plain
  // ASCII.
  for (char c : std::string("NorrP2SP.log")) path += static_cast<PathString::value_type>(c);
  auto file = File::Open(path, File::Mode::ReadWriteCreate);
  if (!file) return;
  uint64_t size = 0;
  file->Size(&size);
  char stamp[32];
  // NowMs is monotonic, so stamps show the time between lines, not the time of day.
  std::snprintf(stamp, sizeof stamp, "[%llu] ", static_cast<unsigned long long>(NowMs()));
  std::string text = stamp + line + "\n";
  file->WriteAt(size, text.data(), text.size());
}

Log& EngineLog() {
  static Log log;
  return log;
}

}  // namespace norr::p2sp
