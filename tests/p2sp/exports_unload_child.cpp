// A process that loads NorrP2SP.dll, drives it as told, and unloads it with FreeLibrary:
//   exports_unload_child DLL before-init DIR   an option and a task before Init
//   exports_unload_child DLL running URL DIR   Init and a running task, no Uninit
// Exit 10 when the library behaved: after before-init, no task was accepted and the library
// is gone after FreeLibrary; after running, the library stays loaded while its engine runs.
// A FreeLibrary that joined threads under the loader lock would never return.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

typedef int(__cdecl* InitFn)(int);
typedef int(__cdecl* CreateFn)(void*, const wchar_t*, const wchar_t*);
typedef int(__cdecl* IdFn)(int);
typedef int(__cdecl* OptionFn)(int, const void*, int);

template <typename F>
F Bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

int BeforeInit(HMODULE module, const std::wstring& dir) {
  const std::wstring log = dir + L"\\";
  Bind<OptionFn>(module, "SetP2spOption")(4, log.c_str(), static_cast<int>(log.size() * 2));
  const std::wstring save = dir + L"\\early.bin";
  int id = Bind<CreateFn>(module, "CreateP2SPTask")(nullptr, L"http://127.0.0.1:1/x", save.c_str());
  FreeLibrary(module);
  if (id != 0) return 12;
  return GetModuleHandleW(L"NorrP2SP.dll") == nullptr ? 10 : 13;
}

int Running(HMODULE module, const wchar_t* url, const std::wstring& dir) {
  Bind<InitFn>(module, "Init")(0);
  const std::wstring save = dir + L"\\running.bin";
  int id = Bind<CreateFn>(module, "CreateP2SPTask")(nullptr, url, save.c_str());
  Bind<IdFn>(module, "StartTask")(id);
  Sleep(300);
  FreeLibrary(module);
  return GetModuleHandleW(L"NorrP2SP.dll") != nullptr ? 10 : 14;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 64;
  HMODULE module = LoadLibraryW(argv[1]);
  if (!module) return 65;
  if (argc == 4 && std::wcscmp(argv[2], L"before-init") == 0) return BeforeInit(module, argv[3]);
  if (argc == 5 && std::wcscmp(argv[2], L"running") == 0) return Running(module, argv[3], argv[4]);
  return 64;
}
