#include "engine/extract_library.h"

#include <memory>
#include <new>

#include "engine/lzari_decode.h"
#include "framework/win_handles.h"

namespace {

struct ResourceBytes {
  const uint8_t* pData = nullptr;  // not owned: mapped with the module
  DWORD nSize = 0;
};

bool FindResourceBytes(HMODULE module, WORD id, const wchar_t* type, ResourceBytes* bytes) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (info == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, info);
  if (loaded == nullptr) return false;
  bytes->pData = static_cast<const uint8_t*>(LockResource(loaded));
  bytes->nSize = SizeofResource(module, info);
  return bytes->pData != nullptr;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

// CREATE_NEW: a file that another process has loaded cannot be deleted first, so creation
// fails and the loaded file stays as it is.
bool WriteNewFile(const std::wstring& path, const uint8_t* data, size_t size) {
  CScopedFile file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  const bool complete = WriteAll(file.Get(), data, size) && FlushFileBuffers(file.Get());
  if (file.Close() && complete) return true;
  // A short library must not be left for a later load to trip over.
  DeleteFileW(path.c_str());
  return false;
}

}  // namespace

bool ExtractLibraryFromModule(HMODULE module, WORD id, const wchar_t* type,
                              const std::wstring& path) {
  ResourceBytes resource;
  if (!FindResourceBytes(module, id, type, &resource)) return false;

  const uint32_t size = LzariUnpackedSize(resource.pData, resource.nSize);
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!output) return false;
  if (LzariDecode(resource.pData, resource.nSize, output.get()) != size) return false;

  DeleteFileW(path.c_str());
  return WriteNewFile(path, output.get(), size);
}

bool ExtractLibrary(WORD id, const wchar_t* type, const std::wstring& path) {
  return ExtractLibraryFromModule(GetModuleHandleW(nullptr), id, type, path);
}
