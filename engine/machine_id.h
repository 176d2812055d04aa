#pragma once
// The machine identifier from the machine-id library carried in the program: written to a
// temporary file, loaded, asked once through GetCIDW and removed again; the answer is cached.
#include <windows.h>

#include <mutex>
#include <string>

#include "engine/extract_library.h"

constexpr int kMachineIdCapacity = 100;  // characters, terminator included

class CMachineIdCache {
 public:
  explicit CMachineIdCache(const std::wstring& path,
                           WORD resourceId = kMachineIdLibraryResourceId,
                           const wchar_t* resourceType = kMachineIdLibraryResourceType);

  // The cached identifier, or a fresh one from the library; false (and an empty text) when the
  // library could not be written, loaded or asked. The library file never outlives the call.
  // Calls from several threads are served one at a time: two first calls would otherwise
  // write, load and delete the same file under each other.
  bool GetMachineId(std::wstring* out);

 private:
  bool AskLibrary();

  std::mutex m_mutex;
  wchar_t m_szMachineId[kMachineIdCapacity] = {};
  std::wstring m_strPath;
  WORD m_nResourceId;
  const wchar_t* m_pszResourceType;  // not owned: a literal
};

// The process's cache, filled by the first successful call. Callers: the statistics events.
bool GetMachineId(std::wstring* out);
