#include "state/reveal_in_folder.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "framework/win_handles.h"

namespace {

typedef HRESULT(WINAPI* PFN_OpenFolderAndSelect)(LPCITEMIDLIST, UINT, LPCITEMIDLIST*, DWORD);

class CComScope {
 public:
  CComScope() : m_bInitialized(SUCCEEDED(CoInitialize(nullptr))) {}
  ~CComScope() {
    if (m_bInitialized) CoUninitialize();
  }

 private:
  bool m_bInitialized;
};

template <typename T>
class CComRef {
 public:
  ~CComRef() {
    if (m_p) m_p->Release();
  }
  T** Out() { return &m_p; }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }

 private:
  T* m_p = nullptr;  // owned reference
};

class CItemList {
 public:
  ~CItemList() {
    if (m_p) CoTaskMemFree(m_p);
  }
  PIDLIST_ABSOLUTE* Out() { return &m_p; }
  PIDLIST_ABSOLUTE Get() const { return m_p; }

 private:
  PIDLIST_ABSOLUTE m_p = nullptr;  // owned, shell allocator
};

// The item to select: the shortcut's target when the file is a shortcut, else the file.
bool GetItemToSelect(const std::wstring& filePath, CItemList* pItem) {
  CComRef<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.Out()))))
    return false;
  CComRef<IPersistFile> file;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out()))) &&
      SUCCEEDED(file->Load(filePath.c_str(), STGM_READ)) &&
      SUCCEEDED(link->GetIDList(pItem->Out())) && pItem->Get())
    return true;
  return SUCCEEDED(link->SetPath(filePath.c_str())) && SUCCEEDED(link->GetIDList(pItem->Out())) &&
         pItem->Get();
}

}  // namespace

void RevealInFolder(const std::wstring& filePath) {
  HMODULE shell = GetModuleHandleW(L"Shell32.DLL");
  CScopedLibrary loaded;
  if (!shell) {
    loaded.Reset(LoadLibraryW(L"Shell32.DLL"));
    shell = loaded.Get();
  }
  if (!shell) return;
  auto pfnOpen = reinterpret_cast<PFN_OpenFolderAndSelect>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHOpenFolderAndSelectItems")));
  if (!pfnOpen) return;
  CComScope com;
  CItemList item;
  if (!GetItemToSelect(filePath, &item)) return;
  pfnOpen(item.Get(), 0, nullptr, 0);
}
