/*
 * Runs a Python test server as a child process and gives tests its address, a simple GET, and file
 * helpers. The constructor forks the server and then polls a port file in a fresh scratch folder;
 * until a port has been read from it, the object counts as not running. Scratch folders are
 * gathered in one process-wide list, which is cleared away at exit.
 */
#include "test_server.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "digest/file_md5.h"
#include "digest/md5.h"

namespace {

// Scratch folders of a passing run are removed at exit (a run leaves tens of megabytes
// otherwise); a failing run keeps them for a look.
class ScratchFolders {
 public:
  ~ScratchFolders() {
    if (!::testing::UnitTest::GetInstance()->Passed() || std::getenv("NORR_KEEP_TEST_FILES")) return;
    for (const std::string& dir : m_dirs) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
  void Add(const std::string& dir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dirs.push_back(dir);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_dirs;
};

ScratchFolders& Scratch() {
  static ScratchFolders folders;
  return folders;
}

}  // namespace

std::string MakeTempDir() {
  char templ[] = "/tmp/norr-p2sp-XXXXXX";
  const char* dir = mkdtemp(templ);
  if (!dir) return "";
  Scratch().Add(dir);
  return dir;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string FileMd5(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  norr::CMd5 md5;
  std::vector<char> buf(1 << 16);
  // The last read usually comes up short and ends the loop, but gcount still tells its bytes:
  // 100000 bytes arrive as 65536, then 34464.
  while (in) {
    in.read(buf.data(), buf.size());
    md5.Update(buf.data(), static_cast<size_t>(in.gcount()));
  }
  uint8_t digest[norr::CMd5::kDigestSize];
  md5.Final(digest);
  return norr::HexDigest(digest, sizeof digest);
}

TestServer::TestServer(const std::string& root) {
  const char* script = std::getenv("NORR_TESTSERVER");
  const char* python = std::getenv("NORR_PYTHON");
  // Without a script the pid stays -1 and the port 0, so Running() is false and nothing is stopped
  // later.
  if (!script) return;
  m_dir = MakeTempDir();
  std::string portFile = m_dir + "/port";
  std::string py = python && *python ? python : "python3";
  m_pid = fork();
  if (m_pid == 0) {
    execlp(py.c_str(), py.c_str(), script, "--port", "0", "--port-file", portFile.c_str(),
           "--root", root.c_str(), static_cast<char*>(nullptr));
    // Not exit(): that would run the static destructors in the child too, and its copy of the
    // folder list could delete the parent's folders.
    _exit(127);
  }
  // Waits up to 60 s (2400 tries, 25 ms apart); a missing or still empty file leaves the port 0
  // and means another try.
  for (int i = 0; i < 2400 && !m_port; ++i) {
    std::ifstream in(portFile);
    if (!(in >> m_port)) m_port = 0;
    if (!m_port) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

TestServer::~TestServer() {
  // kill() takes -1 as every process it may signal, so an unset or failed pid must not get
  // through.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

std::string TestServer::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
}

static size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // Returning any other count makes curl abort the transfer.
  return size * count;
}

std::string TestServer::Get(const std::string& pathAndQuery) const {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, Url(pathAndQuery).c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Only a failed transfer gives ""; an HTTP error status still returns its body.
  return rc == CURLE_OK ? body : "";
}
