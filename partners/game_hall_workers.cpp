#include "partners/game_hall_workers.h"

#include <objbase.h>

#include "config/downloader_config.h"
#include "framework/shell_start.h"
#include "partners/game_hall.h"
#include "partners/game_hall_text.h"
#include "partners/process_end.h"
#include "stats/statistics_events.h"
#include "trust/start_check.h"

namespace {

constexpr DWORD kEndedGameHallWaitMs = 4000;
constexpr DWORD kInstallerWaitMs = 30000;
constexpr DWORD kWatchPauseMs = 100;

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The installer, hidden and without error dialogs; its process handle when the shell gives
// one.
bool StartInstaller(const std::wstring& program, const std::wstring& directory,
                    const std::wstring& parameters, HANDLE* pProcess) {
  ShellStart start;
  start.file = program;
  start.parameters = parameters;
  start.directory = directory;
  start.nShow = SW_HIDE;
  return ShellStartProcess(start, pProcess);
}

// COM for the shell calls of a worker thread.
class CWorkerComScope {
 public:
  CWorkerComScope()
      : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~CWorkerComScope() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }

 private:
  HRESULT m_hr;
};

typedef DWORD (*HandOffWorker)(GameHallHandOff&);

struct WorkerStart {
  HandOffWorker pfnWork;
  std::shared_ptr<GameHallHandOff> handOff;
};

DWORD WINAPI WorkerThread(void* pParam) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(pParam));
  CWorkerComScope com;
  return start->pfnWork(*start->handOff);
}

bool StartWorker(HandOffWorker pfnWork, const std::shared_ptr<GameHallHandOff>& handOff) {
  auto* start = new WorkerStart{pfnWork, handOff};
  HANDLE thread = CreateThread(nullptr, 0, &WorkerThread, start, 0, nullptr);
  if (thread == nullptr) {
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}

}  // namespace

std::shared_ptr<GameHallHandOff> MakeGameHallHandOff(HWND hWnd, const std::wstring& saveDir,
                                                     int32_t nHallReady) {
  auto handOff = std::make_shared<GameHallHandOff>();
  CDownloaderConfig& config = GetDownloaderConfig();
  handOff->hWnd = hWnd;
  handOff->saveDir = saveDir;
  handOff->installerName = config.GetHarbelInstallerFileName();
  for (wchar_t c : config.GetHarbelSha256())
    handOff->installerSha256 += c < 0x80 ? static_cast<char>(c) : '?';
  handOff->channel = config.GetChannel();
  handOff->gameNumber = config.GetGameNumber();
  handOff->hallReady = nHallReady;
  return handOff;
}

namespace {

// The watcher ends first, so the window never hears of a launch after the failure.
DWORD GiveUpInstaller(GameHallHandOff& handOff, UINT nMessage, WPARAM wParam) {
  handOff.installerFailed = 1;
  PostMessageW(handOff.hWnd, nMessage, wParam, 0);
  return 0;
}

}  // namespace

DWORD RunGameHallInstaller(GameHallHandOff& handOff) {
  if (handOff.installerName.empty()) {
    return GiveUpInstaller(handOff, kMsgHallHandOffFailed, kHallInstallerNotStarted);
  }
  if (IsGameHallInstalled(nullptr)) TerminateProcessesNamed(norr::kGameHallExeName, kEndedGameHallWaitMs);
  const std::wstring directory = HarbelInstallerDirectory(handOff.saveDir);
  const std::wstring program = norr::CombinePath(directory, handOff.installerName);
  if (!FileExists(program)) {
    return GiveUpInstaller(handOff, kMsgHallHandOffFailed, kHallInstallerNotStarted);
  }
  HANDLE installer = nullptr;
  {
    StartRule rule;
    rule.bFetched = true;
    rule.sha256 = handOff.installerSha256;
    const CStartCheck check(program, rule);  // holds the file until the installer has started
    if (!check.Allowed()) {
      return GiveUpInstaller(handOff, kMsgHallInstallerRefused,
                             static_cast<WPARAM>(check.Refusal()));
    }
    // A declined elevation prompt comes back as a refusal (ERROR_CANCELLED), with nothing run.
    if (!StartInstaller(program, directory, norr::FormatInstallerParameters(handOff.channel),
                        &installer))
      return GiveUpInstaller(handOff, kMsgHallHandOffFailed, kHallInstallerNotStarted);
  }
  if (installer) {
    WaitForSingleObject(installer, kInstallerWaitMs);
    CloseHandle(installer);
  }
  handOff.hallReady = 1;
  ReportSetupBox(1);
  return 0;
}

DWORD WaitAndLaunchGameHall(GameHallHandOff& handOff) {
  std::wstring hallPath;
  DWORD dwReadySince = 0;
  bool bReadySeen = false;
  while (!(IsGameHallInstalled(&hallPath) && handOff.hallReady == 1)) {
    ++handOff.nWatcherLooks;
    if (handOff.installerFailed == 1) return 0;
    if (handOff.hallReady == 1) {
      // The installer ran: a game hall it registered elsewhere (another hive) is never found.
      if (!bReadySeen) {
        bReadySeen = true;
        dwReadySince = GetTickCount();
      } else if (GetTickCount() - dwReadySince > handOff.nRegistrationWaitMs) {
        PostMessageW(handOff.hWnd, kMsgHallHandOffFailed, kHallNotRegistered, 0);
        return 0;
      }
    }
    Sleep(kWatchPauseMs);
  }
  // The game hall starting is the window's signal to quit; a refusal leaves it where it is.
  if (!LaunchGameHall(hallPath, handOff.saveDir, handOff.hWnd, handOff.gameNumber))
    PostMessageW(handOff.hWnd, kMsgHallHandOffFailed, kHallInstallerNotStarted, 0);
  return 0;
}

bool StartGameHallWorkers(const std::shared_ptr<GameHallHandOff>& handOff) {
  const bool installer = StartWorker(&RunGameHallInstaller, handOff);
  const bool watcher = StartWorker(&WaitAndLaunchGameHall, handOff);
  return installer && watcher;
}
