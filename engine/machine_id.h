#pragma once
// The machine identifier from the machine-id library carried in the program: written to a
// temporary file, loaded, asked once through GetCIDW and removed again; the answer is cached.
#include <windows.h>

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
  bool GetMachineId(std::wstring* out);

 private:
  bool AskLibrary();

  wchar_t m_szMachineId[kMachineIdCapacity] = {};
  std::wstring m_strPath;
  WORD m_nResourceId;
  const wchar_t* m_pszResourceType;  // not owned: a literal
};

// The process's cache, filled by the first successful call. Callers: the statistics events.
bool GetMachineId(std::wstring* out);
