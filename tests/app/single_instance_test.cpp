// One running copy per build, with real processes: stamped copies of the program are started
// under Wine and observed from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t kGuidA[] = L"{11111111-2222-3333-4444-555555555555}";
const wchar_t kGuidB[] = L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const wchar_t kGuidHeld[] = L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

std::wstring TestDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

class Process {
 public:
  explicit Process(const std::wstring& exe, const std::wstring& args = L"") {
    std::wstring cmd = L"\"" + TestDir() + exe + L"\" " + args;
    STARTUPINFOW si = {sizeof(si)};
    if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi)) {
      CloseHandle(m_pi.hThread);
    } else {
      m_pi.hProcess = nullptr;
    }
  }
  ~Process() {
    if (!m_pi.hProcess) return;
    if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, 99);
    CloseHandle(m_pi.hProcess);
  }
  bool Started() const { return m_pi.hProcess != nullptr; }
  bool Running() const { return WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code, or -1 when the process did not end in time.
  long WaitExit(DWORD ms = 30000) const {
    if (WaitForSingleObject(m_pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_pi.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION m_pi = {};
};

template <typename Pred>
bool WaitUntil(Pred pred, DWORD ms = 30000) {
  const DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(50);
  }
  return true;
}

// The engine library a copy unpacks at start: temporary directory, GUID, "NorrP2SP.dll".
std::wstring EngineLibraryPath(const wchar_t* guid) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + guid + L"NorrP2SP.dll";
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HWND WaitForWindow(const wchar_t* className) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindWindowW(className, nullptr)) != nullptr; });
  return found;
}

TEST(SingleInstance, SecondCopyWakesTheFirstAndExitsWithZero) {
  Process first(L"copy_a.exe");
  ASSERT_TRUE(first.Started());
  HWND window = WaitForWindow(kGuidA);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; }, 5000));

  // Arguments are not interpreted.
  Process second(L"copy_a.exe", L"--whatever /S 42");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitExit(), 0);
  // Command 2025 restored the first copy's window.
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(window) == FALSE; }, 5000));
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(FindWindowW(kGuidA, nullptr), window);  // the second copy made no window
  // The engine was unpacked before the check; the second copy could not delete the first's.
  EXPECT_TRUE(FileExists(EngineLibraryPath(kGuidA)));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.WaitExit(), 0);
  // Teardown unloads the engine and deletes its file.
  EXPECT_FALSE(FileExists(EngineLibraryPath(kGuidA)));
}

TEST(SingleInstance, DifferentBuildsRunSideBySide) {
  Process a(L"copy_a.exe");
  Process b(L"copy_b.exe");
  HWND windowA = WaitForWindow(kGuidA);
  HWND windowB = WaitForWindow(kGuidB);
  ASSERT_NE(windowA, nullptr);
  ASSERT_NE(windowB, nullptr);
  Sleep(500);
  EXPECT_TRUE(a.Running());
  EXPECT_TRUE(b.Running());
  PostMessageW(windowA, WM_CLOSE, 0, 0);
  PostMessageW(windowB, WM_CLOSE, 0, 0);
  EXPECT_EQ(a.WaitExit(), 0);
  EXPECT_EQ(b.WaitExit(), 0);
}

TEST(SingleInstance, CopyWhoseFirstInstanceShowsNoWindowYetExitsQuietly) {
  // The running copy may still be initialising (no window under its GUID): the mutex alone
  // decides, and the new copy ends silently.
  HANDLE held = CreateMutexW(nullptr, FALSE, kGuidHeld);
  ASSERT_NE(held, nullptr);
  Process copy(L"copy_held.exe");
  EXPECT_EQ(copy.WaitExit(), 0);
  EXPECT_EQ(FindWindowW(kGuidHeld, nullptr), nullptr);
  CloseHandle(held);
}

}  // namespace
