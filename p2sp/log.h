#pragma once
// Support log: written only into a directory that already exists (support turns logging on
// by creating it); the directory is never created.
#include <mutex>
#include <string>

#include "platform.h"

namespace norr::p2sp {

class Log {
 public:
  void SetDirectory(const PathString& dir);
  void Write(const std::string& line);

 private:
  std::mutex m_mutex;
  PathString m_dir;
};

Log& EngineLog();

}  // namespace norr::p2sp
