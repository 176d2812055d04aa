/*
 * Fills a fixed text buffer once and serves later calls from it; an empty first character means
 * that nothing is cached yet. CMachineIdCache::GetMachineId holds the mutex for the whole attempt,
 * and AskLibrary relies on that lock for both the buffer and the file. A failed attempt leaves the
 * buffer empty, so the next call tries again.
 */
#include "engine/machine_id.h"

#include "config/downloader_config.h"
#include "framework/win_handles.h"

namespace {

typedef int(WINAPI* PFN_GetCIDW)(wchar_t* buffer, int capacity);

}  // namespace

CMachineIdCache::CMachineIdCache(const std::wstring& path, WORD resourceId,
                                 const wchar_t* resourceType)
    : m_strPath(path), m_nResourceId(resourceId), m_pszResourceType(resourceType) {}

bool CMachineIdCache::GetMachineId(std::wstring* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_szMachineId[0] == L'\0' && !AskLibrary()) {
    out->clear();
    return false;
  }
  out->assign(m_szMachineId);
  return true;
}

bool CMachineIdCache::AskLibrary() {
  if (m_strPath.empty()) return false;
  DeleteFileW(m_strPath.c_str());
  if (!ExtractLibrary(m_nResourceId, m_pszResourceType, m_strPath)) return false;

  bool answered = false;
  {
    // The block ends the wrapper's lifetime before DeleteFileW below, because Windows refuses to
    // delete a DLL that is still mapped.
    CScopedLibrary library(LoadLibraryW(m_strPath.c_str()));
    PFN_GetCIDW getCid = nullptr;
    if (library.Get() != nullptr)
      getCid = reinterpret_cast<PFN_GetCIDW>(
          reinterpret_cast<void*>(GetProcAddress(library.Get(), "GetCIDW")));
    if (getCid != nullptr) {
      wchar_t answer[kMachineIdCapacity] = {};
      // A library that forgets the terminator must not leave an unterminated cache.
      answered = getCid(answer, kMachineIdCapacity) != 0 &&
                 answer[kMachineIdCapacity - 1] == L'\0' && answer[0] != L'\0';
      if (answered) memcpy(m_szMachineId, answer, sizeof(answer));
    }
  }
  DeleteFileW(m_strPath.c_str());
  return answered;
}

bool GetMachineId(std::wstring* out) {
  static CMachineIdCache cache(GetDownloaderConfig().GetSignatureLibraryPath());
  return cache.GetMachineId(out);
}
