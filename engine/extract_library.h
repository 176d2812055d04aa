#pragma once
// Unpacks a library carried as a packed resource of the program into a file of its own.
#include <windows.h>

#include <string>

// Resources of the program (language Chinese (PRC), looked up with the default language).
constexpr WORD kEngineLibraryResourceId = 120;
constexpr const wchar_t* kEngineLibraryResourceType = L"DOWNLOAD_LIB";
constexpr WORD kMachineIdLibraryResourceId = 121;
constexpr const wchar_t* kMachineIdLibraryResourceType = L"VERYFY_DLL";

// Decodes resource (id, type) of the running program and writes it to `path` as a new file.
// Fails when the resource is missing, the file cannot be created (another process has it
// loaded) or cannot be written completely; a file that was not written completely is removed.
bool ExtractLibrary(WORD id, const wchar_t* type, const std::wstring& path);

// The same from another module, e.g. a program loaded as a data file.
bool ExtractLibraryFromModule(HMODULE module, WORD id, const wchar_t* type,
                              const std::wstring& path);
