#pragma once
// Host of the P2SP engine library: unpacks it from the program's resource, loads it, binds its
// thirteen exports and forwards the program's engine calls. Unbound, every call returns 0.
#include <windows.h>

#include <string>
#include <thread>

#include "engine/extract_library.h"
#include "engine/task_info.h"

// Receives task events from the host; the download-time accounting is the one listener.
class ICDownloadManagerCallback {
 public:
  virtual int OnTaskEvent(int event) = 0;

 protected:
  ~ICDownloadManagerCallback() = default;
};

enum TaskEvent { kTaskEventStarted = 0, kTaskEventStopped = 1 };

// Engine option codes of SetOption.
enum EngineOption {
  kEngineOptionSeedUrl = 3,
  kEngineOptionLogDirectory = 4,
  kEngineOptionRateLimit = 112,  // bytes per second over all tasks' sources together; 0: none
};

enum class BindTime { kNow, kLater };

class CDownloadManager {
 public:
  // Extracts resource (id, type) of the program to `path`, loads it and binds the exports: at
  // once, or (kLater) on a thread of BindInBackground or else at the first call that needs it.
  explicit CDownloadManager(const std::wstring& path,
                            WORD resourceId = kEngineLibraryResourceId,
                            const wchar_t* resourceType = kEngineLibraryResourceType,
                            BindTime when = BindTime::kNow);
  // Unloads the library and deletes its file (which fails while another copy has it loaded).
  ~CDownloadManager();
  CDownloadManager(const CDownloadManager&) = delete;
  CDownloadManager& operator=(const CDownloadManager&) = delete;

  // Starts the binding of a kLater host on a thread of its own; every later call waits for it.
  void BindInBackground();
  bool IsBound();
  // What the destructor does, now: the engine is shut down if it was started, the library
  // unloaded and its file deleted; every call returns 0 afterwards. For a program that ends
  // without running its destructors. A kLater host that never began binding has written no
  // file and deletes none: the file there may be another copy's.
  void ReleaseLibrary();

  int InitEngine(int flags);
  int UninitEngine();
  // Returns the new task id; 0 while unbound.
  int CreateTask(HWND window, const wchar_t* link, const wchar_t* savePath);
  // Zero-fills the record before the engine writes it.
  int QueryTask(int taskId, TaskInfoRecord* record);
  int StartTask(int taskId);
  int StopTask(int taskId);
  int SetOption(int code, const void* data, int length);
  // Option 3 (seed URL): the UTF-16 text without its terminator, 2 bytes per character.
  int SetSeedUrl(const std::wstring& seedUrl);
  // Option 112: a little-endian 32-bit count; running tasks follow it at once.
  int SetRateLimit(uint32_t nBytesPerSecond);
  void SetListener(ICDownloadManagerCallback* listener) { m_pListener = listener; }

 private:
  typedef int(__cdecl* PFN_Init)(int);
  typedef int(__cdecl* PFN_Uninit)();
  typedef int(__cdecl* PFN_CreateP2SPTask)(HWND, const wchar_t*, const wchar_t*);
  typedef int(__cdecl* PFN_QueryTask)(int, void*);
  typedef int(__cdecl* PFN_TaskCall)(int);
  typedef int(__cdecl* PFN_SetP2spOption)(int, const void*, int);

  enum class BindState { kPending, kRunning, kDone };

  void Bind();
  // Waits for the binding, or binds now if it has not begun. UI thread only.
  void FinishBinding();
  bool ResolveExports();
  void Unbind();
  void Notify(int result, TaskEvent event);

  PFN_Init m_pfnInit = nullptr;
  FARPROC m_pfnLogin = nullptr;
  PFN_Uninit m_pfnUninit = nullptr;
  PFN_CreateP2SPTask m_pfnCreateP2SPTask = nullptr;
  PFN_QueryTask m_pfnQueryTask = nullptr;
  FARPROC m_pfnStopSeed = nullptr;
  FARPROC m_pfnGetFinishMessage = nullptr;
  FARPROC m_pfnRemoveTask = nullptr;
  FARPROC m_pfnSetConfigInfo = nullptr;
  FARPROC m_pfnUpdateRegInfo = nullptr;
  PFN_SetP2spOption m_pfnSetP2spOption = nullptr;
  PFN_TaskCall m_pfnStartTask = nullptr;
  PFN_TaskCall m_pfnStopTask = nullptr;
  ICDownloadManagerCallback* m_pListener = nullptr;  // not owned
  HMODULE m_hModule = nullptr;                       // owned; null while unbound
  bool m_bEngineStarted = false;  // InitEngine called and not yet undone by UninitEngine
  std::wstring m_strPath;
  WORD m_nResourceId;
  const wchar_t* m_pszResourceType;  // not owned: a literal
  BindState m_bindState = BindState::kPending;  // read and written on the UI thread only
  std::thread m_binder;  // runs Bind() while m_bindState is kRunning
};

// The process's host, created on the first call and bound in the background once the program
// asks for it (BindInBackground) or at the first call that needs the engine; destroyed at
// process exit.
CDownloadManager& GetDownloadManager();
