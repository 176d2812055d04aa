#pragma once
// Talks to the loopback test server from a Windows test: its port comes from the port file
// named by NORR_TESTSERVER_PORT_FILE (a Unix path, reached through Wine's Z: drive).
#include <cstdint>
#include <string>
#include <vector>

namespace norr_test {

std::wstring UnixToWinePath(const std::string& unixPath);
// The Wine path of the Unix path in the environment variable; empty when it is unset.
std::wstring WinePathFromEnv(const char* name);

int TestServerPort();
// "http://127.0.0.1:<port>" followed by the path and query.
std::wstring ServerUrl(const std::wstring& pathAndQuery);

// GET on the server's control API with the platform's own client, independent of the code
// under test. Empty on failure.
std::string ServerGet(const std::wstring& pathAndQuery);
void ResetServer();
int RequestCount(const std::wstring& path);  // all requests when path is empty

struct RecordedRequest {
  int seq = 0;
  double time = 0;
  std::string method;
  std::string path;
  std::string query;
  std::string userAgent;
  std::string accept;
};
std::vector<RecordedRequest> RecordedRequests();

std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
// Makes dir (ending in a backslash) if it is missing and deletes the files in it; returns it.
std::wstring MakeEmptyDir(const std::wstring& dir);
// A fresh empty directory under the test's temporary area.
std::wstring MakeScratchDir(const std::wstring& name);

// Points the platform's temporary directory (TMP) at a fresh scratch directory and returns it;
// call before anything computes a temporary path.
std::wstring UseScratchTempDir(const std::wstring& name);

// Polls the server until it has recorded at least nCount requests (for the path, or all when
// empty) or about a minute has passed; returns the last count.
int WaitForRequests(const std::wstring& path, int nCount);

// Byte i of the server's /_gen/ bodies.
uint8_t GeneratedByte(uint64_t i);

}  // namespace norr_test
