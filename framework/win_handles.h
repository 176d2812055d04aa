#pragma once
// Owners of platform handles: each closes its handle once.
#include <windows.h>

class CScopedFile {
 public:
  explicit CScopedFile(HANDLE handle) : m_hFile(handle) {}
  ~CScopedFile() { Close(); }
  CScopedFile(const CScopedFile&) = delete;
  CScopedFile& operator=(const CScopedFile&) = delete;

  bool IsValid() const { return m_hFile != INVALID_HANDLE_VALUE && m_hFile != nullptr; }
  HANDLE Get() const { return m_hFile; }
  // Closes now; false when the platform reports a failure.
  bool Close() {
    if (!IsValid()) return true;
    const BOOL closed = CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }

 private:
  HANDLE m_hFile;  // owned
};

// Processes, events and other kernel objects close the same way as files.
typedef CScopedFile CScopedHandle;

class CScopedLibrary {
 public:
  CScopedLibrary() = default;
  explicit CScopedLibrary(HMODULE module) : m_hModule(module) {}
  ~CScopedLibrary() { Reset(); }
  CScopedLibrary(const CScopedLibrary&) = delete;
  CScopedLibrary& operator=(const CScopedLibrary&) = delete;

  HMODULE Get() const { return m_hModule; }
  void Reset(HMODULE module = nullptr) {
    if (m_hModule != nullptr) FreeLibrary(m_hModule);
    m_hModule = module;
  }

 private:
  HMODULE m_hModule = nullptr;  // owned
};
