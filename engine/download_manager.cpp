#include "engine/download_manager.h"

#include <cstring>

#include "config/downloader_config.h"

namespace {

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *function != nullptr;
}

}  // namespace

CDownloadManager::CDownloadManager(const std::wstring& path, WORD resourceId,
                                   const wchar_t* resourceType, BindTime when)
    : m_strPath(path), m_nResourceId(resourceId), m_pszResourceType(resourceType) {
  if (when == BindTime::kNow) FinishBinding();
}

CDownloadManager::~CDownloadManager() { ReleaseLibrary(); }

void CDownloadManager::BindInBackground() {
  if (m_bindState != BindState::kPending) return;
  m_bindState = BindState::kRunning;
  try {
    m_binder = std::thread([this] { Bind(); });
  } catch (...) {
    // No thread: the first call that needs the engine binds it.
    m_bindState = BindState::kPending;
  }
}

void CDownloadManager::FinishBinding() {
  if (m_bindState == BindState::kPending) {
    m_bindState = BindState::kDone;
    Bind();
  } else if (m_bindState == BindState::kRunning) {
    m_binder.join();
    m_bindState = BindState::kDone;
  }
}

bool CDownloadManager::IsBound() {
  FinishBinding();
  return m_hModule != nullptr;
}

void CDownloadManager::ReleaseLibrary() {
  if (m_bindState == BindState::kPending) {
    m_bindState = BindState::kDone;
    m_strPath.clear();
    return;
  }
  FinishBinding();
  // The engine's threads live in the library: a program ending without the engine's own
  // shutdown must not unload code those threads still run.
  if (m_hModule != nullptr && m_bEngineStarted) m_pfnUninit();
  m_bEngineStarted = false;
  if (m_hModule != nullptr) FreeLibrary(m_hModule);
  m_hModule = nullptr;
  Unbind();
  // Once: a later copy of the program may have written its own file there since.
  if (!m_strPath.empty()) DeleteFileW(m_strPath.c_str());
  m_strPath.clear();
}

// Touches only the module and the function addresses, which no call reads before
// FinishBinding: the listener may be set meanwhile.
void CDownloadManager::Bind() {
  Unbind();
  if (m_strPath.empty()) return;
  DeleteFileW(m_strPath.c_str());
  if (!ExtractLibrary(m_nResourceId, m_pszResourceType, m_strPath)) return;
  m_hModule = LoadLibraryW(m_strPath.c_str());
  if (m_hModule == nullptr) return;
  if (!ResolveExports()) {
    // All or nothing: a partly resolved library is never called.
    FreeLibrary(m_hModule);
    m_hModule = nullptr;
    Unbind();
  }
}

bool CDownloadManager::ResolveExports() {
  bool all = true;
  // The &= does not short-circuit: each name is looked up even after a miss, and one miss makes
  // the result false.
  all &= Resolve(m_hModule, "Init", &m_pfnInit);
  all &= Resolve(m_hModule, "Login", &m_pfnLogin);
  all &= Resolve(m_hModule, "Uninit", &m_pfnUninit);
  all &= Resolve(m_hModule, "CreateP2SPTask", &m_pfnCreateP2SPTask);
  all &= Resolve(m_hModule, "QueryTask", &m_pfnQueryTask);
  all &= Resolve(m_hModule, "StartTask", &m_pfnStartTask);
  all &= Resolve(m_hModule, "StopTask", &m_pfnStopTask);
  all &= Resolve(m_hModule, "StopSeed", &m_pfnStopSeed);
  all &= Resolve(m_hModule, "GetFinishMessage", &m_pfnGetFinishMessage);
  all &= Resolve(m_hModule, "RemoveTask", &m_pfnRemoveTask);
  all &= Resolve(m_hModule, "SetConfigInfo", &m_pfnSetConfigInfo);
  all &= Resolve(m_hModule, "UpdateRegInfo", &m_pfnUpdateRegInfo);
  all &= Resolve(m_hModule, "SetP2spOption", &m_pfnSetP2spOption);
  return all;
}

void CDownloadManager::Unbind() {
  m_pfnInit = nullptr;
  m_pfnLogin = nullptr;
  m_pfnUninit = nullptr;
  m_pfnCreateP2SPTask = nullptr;
  m_pfnQueryTask = nullptr;
  m_pfnStopSeed = nullptr;
  m_pfnGetFinishMessage = nullptr;
  m_pfnRemoveTask = nullptr;
  m_pfnSetConfigInfo = nullptr;
  m_pfnUpdateRegInfo = nullptr;
  m_pfnSetP2spOption = nullptr;
  m_pfnStartTask = nullptr;
  m_pfnStopTask = nullptr;
}

int CDownloadManager::InitEngine(int flags) {
  if (!IsBound()) return 0;
  // Set before the call and whatever it returns, so ReleaseLibrary calls Uninit even after an Init
  // that reported failure.
  m_bEngineStarted = true;
  return m_pfnInit(flags);
}

int CDownloadManager::UninitEngine() {
  if (!IsBound()) return 0;
  m_bEngineStarted = false;
  return m_pfnUninit();
}

int CDownloadManager::CreateTask(HWND window, const wchar_t* link, const wchar_t* savePath) {
  return IsBound() ? m_pfnCreateP2SPTask(window, link, savePath) : 0;
}

int CDownloadManager::QueryTask(int taskId, TaskInfoRecord* record) {
  if (record == nullptr) return 0;
  // Cleared even while unbound, so the caller does not read stale fields after a 0.
  std::memset(record, 0, sizeof(*record));
  return IsBound() ? m_pfnQueryTask(taskId, record) : 0;
}

int CDownloadManager::StartTask(int taskId) {
  if (!IsBound()) return 0;
  const int result = m_pfnStartTask(taskId);
  Notify(result, kTaskEventStarted);
  return result;
}

int CDownloadManager::StopTask(int taskId) {
  if (!IsBound()) return 0;
  const int result = m_pfnStopTask(taskId);
  Notify(result, kTaskEventStopped);
  return result;
}

void CDownloadManager::Notify(int result, TaskEvent event) {
  // Only the exact result 1 raises the event; other values go back to the caller without one.
  if (result == 1 && m_pListener != nullptr) m_pListener->OnTaskEvent(event);
}

int CDownloadManager::SetOption(int code, const void* data, int length) {
  return IsBound() ? m_pfnSetP2spOption(code, data, length) : 0;
}

int CDownloadManager::SetSeedUrl(const std::wstring& seedUrl) {
  // The length is in bytes: a 20-character URL gives 40.
  return SetOption(kEngineOptionSeedUrl, seedUrl.c_str(),
                   static_cast<int>(seedUrl.size() * sizeof(wchar_t)));
}

int CDownloadManager::SetRateLimit(uint32_t nBytesPerSecond) {
  const unsigned char data[4] = {static_cast<unsigned char>(nBytesPerSecond),
                                 static_cast<unsigned char>(nBytesPerSecond >> 8),
                                 static_cast<unsigned char>(nBytesPerSecond >> 16),
                                 static_cast<unsigned char>(nBytesPerSecond >> 24)};
  return SetOption(kEngineOptionRateLimit, data, sizeof(data));
}

CDownloadManager& GetDownloadManager() {
  static CDownloadManager host(GetDownloaderConfig().GetEngineLibraryPath(),
                               kEngineLibraryResourceId, kEngineLibraryResourceType,
                               BindTime::kLater);
  return host;
}
