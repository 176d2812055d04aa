#include "test_server_client.h"

#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace norr_test {
namespace {

class CNetHandle {
 public:
  explicit CNetHandle(HINTERNET h) : m_h(h) {}
  ~CNetHandle() {
    if (m_h != nullptr) InternetCloseHandle(m_h);
  }
  HINTERNET Get() const { return m_h; }

 private:
  HINTERNET m_h;  // owned
};

// The value of "key": "..." or "key": number in one JSON object text.
std::string JsonField(const std::string& object, const std::string& key) {
  std::string needle = "\"" + key + "\":";
  size_t at = object.find(needle);
  if (at == std::string::npos) return std::string();
  at += needle.size();
  while (at < object.size() && object[at] == ' ') ++at;
  if (at < object.size() && object[at] == '"') {
    std::string value;
    for (++at; at < object.size() && object[at] != '"'; ++at) {
      // Drops the backslash and keeps the next character as it is, so an escaped quote does not
      // end the value.
      if (object[at] == '\\' && at + 1 < object.size()) ++at;
      value.push_back(object[at]);
    }
    return value;
  }
  size_t end = object.find_first_of(",}\n", at);
  return object.substr(at, end - at);
}

}  // namespace

std::wstring UnixToWinePath(const std::string& unixPath) {
  std::wstring path = L"Z:";
  // Each byte becomes one wide character, so the path has to be ASCII.
  for (char ch : unixPath) path.push_back(ch == '/' ? L'\\' : static_cast<wchar_t>(ch));
  return path;
}

std::wstring WinePathFromEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? UnixToWinePath(value) : std::wstring();
}

int TestServerPort() {
  static int s_nPort = 0;
  // Only a nonzero port is kept; while it is 0, each call reads the file again.
  if (s_nPort == 0) {
    std::string text = ReadFileBytes(WinePathFromEnv("NORR_TESTSERVER_PORT_FILE"));
    s_nPort = std::atoi(text.c_str());
  }
  return s_nPort;
}

std::wstring ServerUrl(const std::wstring& pathAndQuery) {
  return L"http://127.0.0.1:" + std::to_wstring(TestServerPort()) + pathAndQuery;
}

std::string ServerGet(const std::wstring& pathAndQuery) {
  CNetHandle internet(InternetOpenW(L"norr-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (internet.Get() == nullptr) return std::string();
  // The flags bypass the WinINet cache; a cached answer would give an old count.
  CNetHandle url(InternetOpenUrlW(internet.Get(), ServerUrl(pathAndQuery).c_str(), nullptr, 0,
                                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
  if (url.Get() == nullptr) return std::string();
  std::string body;
  char chunk[4096];
  DWORD dwRead = 0;
  // A successful read of 0 bytes marks the end of the body.
  while (InternetReadFile(url.Get(), chunk, sizeof(chunk), &dwRead) && dwRead > 0)
    body.append(chunk, dwRead);
  return body;
}

void ResetServer() { ServerGet(L"/_ctl/reset"); }

int RequestCount(const std::wstring& path) {
  std::wstring query = L"/_ctl/count";
  // The path goes in unescaped, so it must not contain characters such as & that have a meaning in
  // a query.
  if (!path.empty()) query += L"?path=" + path;
  return std::atoi(ServerGet(query).c_str());
}

std::vector<RecordedRequest> RecordedRequests() {
  std::string json = ServerGet(L"/_ctl/requests");
  std::vector<RecordedRequest> requests;
  // One object per request; the headers object nests inside it.
  size_t at = 0;
  while ((at = json.find("\"seq\":", at)) != std::string::npos) {
    size_t next = json.find("\"seq\":", at + 1);
    // An object's text runs from its "seq" key to the next one, so "seq" has to come before the
    // other fields read here.
    std::string object = json.substr(at, next == std::string::npos ? std::string::npos : next - at);
    RecordedRequest request;
    request.seq = std::atoi(JsonField("{" + object, "seq").c_str());
    request.time = std::atof(JsonField(object, "time").c_str());
    request.method = JsonField(object, "method");
    request.path = JsonField(object, "path");
    request.query = JsonField(object, "query");
    request.userAgent = JsonField(object, "User-Agent");
    request.accept = JsonField(object, "Accept");
    requests.push_back(request);
    // After the last object, the search starts at the end of the text, finds nothing and ends the
    // loop.
    at = next == std::string::npos ? json.size() : next;
  }
  return requests;
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring MakeEmptyDir(const std::wstring& dir) {
  CreateDirectoryW(dir.c_str(), nullptr);
  WIN32_FIND_DATAW found;
  HANDLE hFind = FindFirstFileW((dir + L"*").c_str(), &found);
  if (hFind != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW((dir + found.cFileName).c_str());
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
  }
  return dir;
}

std::wstring MakeScratchDir(const std::wstring& name) {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  return MakeEmptyDir(std::wstring(base) + L"norr-" + name + L"-" +
                      std::to_wstring(GetCurrentProcessId()) + L"\\");
}

std::wstring UseScratchTempDir(const std::wstring& name) {
  // Has to come before TMP changes, because GetTempPathW reads TMP to find the base directory.
  std::wstring dir = MakeScratchDir(name);
  SetEnvironmentVariableW(L"TMP", dir.c_str());
  return dir;
}

int WaitForRequests(const std::wstring& path, int nCount) {
  int nSeen = 0;
  for (int i = 0; i < 1200 && (nSeen = RequestCount(path)) < nCount; ++i) Sleep(50);
  return nSeen;
}

// The pattern repeats every 251 bytes within a 64 KiB block, and i / 65536 shifts it by one per
// block: byte 1 is 7, and byte 65536 is 176 instead of 175.
uint8_t GeneratedByte(uint64_t i) { return static_cast<uint8_t>((i * 7 + i / 65536) % 251); }

}  // namespace norr_test
