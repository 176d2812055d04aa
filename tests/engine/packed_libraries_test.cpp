// The libraries the build packs into the program: resources 120 and 121 unpack to DLL images
// that load and bind.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine/download_manager.h"
#include "engine/extract_library.h"
#include "tests/engine/test_paths.h"

namespace {

// GetProcAddress returns an untyped pointer, so this signature has to match the export by hand.
typedef int(WINAPI* PFN_GetCIDW)(wchar_t*, int);

// Takes the module as a parameter so that the running program and one mapped as data get the same
// checks. A failed ASSERT leaves just this function, and the calling test goes on with its next
// statement.
void ExpectLibrariesOf(HMODULE module) {
  const std::wstring enginePath = TempTestPath(L"packed_NorrP2SP.dll");
  const std::wstring verifyPath = TempTestPath(L"packed_Norrverify.dll");
  ASSERT_TRUE(ExtractLibraryFromModule(module, kEngineLibraryResourceId,
                                       kEngineLibraryResourceType, enginePath));
  ASSERT_TRUE(ExtractLibraryFromModule(module, kMachineIdLibraryResourceId,
                                       kMachineIdLibraryResourceType, verifyPath));
  for (const std::wstring& path : {enginePath, verifyPath}) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Makes the two signature reads below valid, also when the file is missing and the vector
    // empty.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ('M', bytes[0]);
    EXPECT_EQ('Z', bytes[1]);
  }

  // Loading goes further than the signature check: Windows must accept the image and resolve its
  // imports.
  HMODULE engine = LoadLibraryW(enginePath.c_str());
  ASSERT_NE(nullptr, engine);
  // EXPECT rather than ASSERT, so one run lists every missing export.
  for (const char* name : {"Init", "Login", "Uninit", "CreateP2SPTask", "QueryTask", "StartTask",
                           "StopTask", "StopSeed", "GetFinishMessage", "RemoveTask",
                           "SetConfigInfo", "UpdateRegInfo", "SetP2spOption"})
    EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(engine, name))) << name;
  FreeLibrary(engine);

  HMODULE verify = LoadLibraryW(verifyPath.c_str());
  ASSERT_NE(nullptr, verify);
  auto getCid = reinterpret_cast<PFN_GetCIDW>(
      reinterpret_cast<void*>(GetProcAddress(verify, "GetCIDW")));
  ASSERT_NE(nullptr, getCid);
  // Starts zeroed, so a call that reports success but writes nothing fails the id[0] check.
  wchar_t id[100] = {};
  EXPECT_NE(0, getCid(id, 100));
  EXPECT_NE(L'\0', id[0]);
  FreeLibrary(verify);
  // Both libraries are freed by now; a loaded DLL could not be deleted.
  DeleteFileW(verifyPath.c_str());
  DeleteFileW(enginePath.c_str());
}

TEST(PackedLibraries, ThisProgramCarriesBothLibraries) {
  // A null name gives the module of the running executable, here the test program.
  ExpectLibrariesOf(GetModuleHandleW(nullptr));
  // The engine binds all thirteen exports from the program's own resource.
  CDownloadManager host(TempTestPath(L"bound_NorrP2SP.dll"));
  EXPECT_TRUE(host.IsBound());
}

#ifdef NORR_PROGRAM_PATH
TEST(PackedLibraries, TheProgramCarriesBothLibraries) {
  // Mapping as a data file makes the resources readable without running the program's code or
  // loading its imports.
  HMODULE program = LoadLibraryExW(BuildTreePath(NORR_PROGRAM_PATH).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, program);
  ExpectLibrariesOf(program);
  // The program's own resources survive beside the packed ones.
  EXPECT_NE(nullptr, FindResourceW(program, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION));
  FreeLibrary(program);
}
#endif

}  // namespace
