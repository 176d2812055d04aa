#pragma once
// Starts testserver/norr_testserver.py for the duration of a test suite (POSIX only).
#include <sys/types.h>

#include <string>

class TestServer {
 public:
  explicit TestServer(const std::string& root);
  ~TestServer();
  bool Running() const { return m_port != 0; }
  std::string Url(const std::string& pathAndQuery) const;
  // GET on the server; the body, or "" on failure.
  std::string Get(const std::string& pathAndQuery) const;

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_dir;
};

std::string MakeTempDir();
std::string FileMd5(const std::string& path);
bool FileExists(const std::string& path);
