// The default save folder on the real platform under Wine: its rights are read back with the
// Windows security API. Only the user, SYSTEM and the Administrators may write in it, nothing
// of the parent's rights is inherited, and what is created inside inherits the same. Skipped
// where the platform keeps no rights set on files (a Wine server built without extended
// attributes).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "state/save_directory.h"
#include "test_server_client.h"

namespace {

const DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                           FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::wstring SidText(PSID pSid) {
  wchar_t* pText = nullptr;
  if (!ConvertSidToStringSidW(pSid, &pText)) return L"?";
  std::wstring text = pText;
  LocalFree(pText);
  return text;
}

std::wstring UserSid() {
  HANDLE hToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return L"";
  char buffer[256];
  DWORD cb = sizeof buffer;
  const BOOL ok = GetTokenInformation(hToken, TokenUser, buffer, cb, &cb);
  CloseHandle(hToken);
  return ok ? SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : L"";
}

struct FolderRights {
  bool bRead = false;
  bool bProtected = false;
  std::set<std::wstring> writers;    // SIDs an allowing entry gives a write right
  std::set<std::wstring> inherited;  // SIDs whose entry passes to files and folders inside
};

FolderRights ReadRights(const std::wstring& path) {
  FolderRights rights;
  PACL pDacl = nullptr;
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &pDacl, nullptr, &pDescriptor) != ERROR_SUCCESS)
    return rights;
  rights.bRead = pDacl != nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(pDescriptor, &control, &revision);
  rights.bProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; pDacl && i < pDacl->AceCount; ++i) {
    ACE_HEADER* pHeader = nullptr;
    if (!GetAce(pDacl, i, reinterpret_cast<void**>(&pHeader))) continue;
    if (pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* pAce = reinterpret_cast<ACCESS_ALLOWED_ACE*>(pHeader);
    const std::wstring sid = SidText(&pAce->SidStart);
    if (pAce->Mask & kWriteRights) rights.writers.insert(sid);
    if ((pHeader->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
        (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      rights.inherited.insert(sid);
  }
  LocalFree(pDescriptor);
  return rights;
}

// Whether this platform keeps the rights set on a file at all: a Wine whose server was built
// without extended attributes hands back its default rights whatever was set.
bool KeepsFileSecurity(const std::wstring& dir) {
  const std::wstring probe = dir + L"probe.txt";
  if (!norr_test::WriteFileBytes(probe, "x")) return false;
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1,
                                                            &pDescriptor, nullptr))
    return false;
  SetFileSecurityW(probe.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                   pDescriptor);
  LocalFree(pDescriptor);
  return ReadRights(probe).bProtected;
}

TEST(PrivateFolderTest, OnlyTheUserSystemAndAdministratorsMayWriteInTheDefaultFolder) {
  const std::wstring parent = norr_test::MakeScratchDir(L"private-folder");
  if (!KeepsFileSecurity(parent)) GTEST_SKIP() << "this Wine keeps no rights set on files";
  const std::wstring folder = parent + L"Norrdownloads\\";
  ASSERT_TRUE(GetSaveDirPlatform().CreatePrivateDirectory(folder));
  const std::wstring user = UserSid();
  ASSERT_FALSE(user.empty());
  const FolderRights rights = ReadRights(folder);
  ASSERT_TRUE(rights.bRead) << "the folder's rights could not be read back";
  const std::set<std::wstring> expected = {L"S-1-5-18", L"S-1-5-32-544", user};
  EXPECT_EQ(expected, rights.writers);
  EXPECT_EQ(expected, rights.inherited) << "what is created inside keeps the same rights";
  EXPECT_TRUE(rights.bProtected) << "the parent's rights are not inherited";
  // An ordinary folder beside it, for contrast, does inherit, until it is made private as a
  // default folder found from an earlier run is.
  const std::wstring plain = parent + L"plain\\";
  ASSERT_TRUE(GetSaveDirPlatform().CreateOneDirectory(plain));
  EXPECT_FALSE(ReadRights(plain).bProtected);
  ASSERT_TRUE(GetSaveDirPlatform().MakeDirectoryPrivate(plain));
  const FolderRights made = ReadRights(plain);
  EXPECT_EQ(expected, made.writers);
  EXPECT_TRUE(made.bProtected);
}

}  // namespace
