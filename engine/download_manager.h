#pragma once
// Host of the P2SP engine library: unpacks it from the program's resource, loads it, binds its
// thirteen exports and forwards the program's engine calls. Unbound, every call returns 0.
#include <windows.h>

#include <string>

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
enum EngineOption { kEngineOptionSeedUrl = 3, kEngineOptionLogDirectory = 4 };

class CDownloadManager {
 public:
  // Extracts resource (id, type) of the program to `path`, loads it and binds the exports.
  explicit CDownloadManager(const std::wstring& path,
                            WORD resourceId = kEngineLibraryResourceId,
                            const wchar_t* resourceType = kEngineLibraryResourceType);
  // Unloads the library and deletes its file (which fails while another copy has it loaded).
  ~CDownloadManager();
  CDownloadManager(const CDownloadManager&) = delete;
  CDownloadManager& operator=(const CDownloadManager&) = delete;

  bool IsBound() const { return m_hModule != nullptr; }
  // What the destructor does, now: the engine is shut down if it was started, the library
  // unloaded and its file deleted; every call returns 0 afterwards. For a program that ends
  // without running its destructors.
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
  void SetListener(ICDownloadManagerCallback* listener) { m_pListener = listener; }

 private:
  typedef int(__cdecl* PFN_Init)(int);
  typedef int(__cdecl* PFN_Uninit)();
  typedef int(__cdecl* PFN_CreateP2SPTask)(HWND, const wchar_t*, const wchar_t*);
  typedef int(__cdecl* PFN_QueryTask)(int, void*);
  typedef int(__cdecl* PFN_TaskCall)(int);
  typedef int(__cdecl* PFN_SetP2spOption)(int, const void*, int);

  void Bind(WORD resourceId, const wchar_t* resourceType);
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
};

// The process's host, created and bound on the first call; destroyed at process exit.
CDownloadManager& GetDownloadManager();
