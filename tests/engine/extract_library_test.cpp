// Extraction of packed resources into files: exact bytes, empty libraries, missing resources,
// and a target file that is loaded and must not change.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/extract_library.h"
#include "tests/engine/test_paths.h"

namespace {

// Resource 1400 is plain text, so a file written from it can't be mistaken for the engine library.
constexpr WORD kTextResourceId = 1400;
constexpr WORD kEmptyResourceId = 1401;

class ExtractLibraryTest : public ::testing::Test {
 protected:
  // Also runs after a failed ASSERT. Where a test made no file the delete just fails, which is
  // harmless.
  void TearDown() override { DeleteFileW(m_strPath.c_str()); }
  std::wstring m_strPath = TempTestPath(L"extract.dll");
};

TEST_F(ExtractLibraryTest, WritesTheUnpackedLibraryExactly) {
  const std::vector<uint8_t> original = ReadFileBytes(BuildTreePath(NORR_FIXTURE_ENGINE_PATH));
  // ReadFileBytes gives an empty vector for a file it can't open, so without this check a missing
  // fixture could compare equal to a missing result.
  ASSERT_GT(original.size(), 2u);
  ASSERT_TRUE(ExtractLibrary(kEngineLibraryResourceId, kEngineLibraryResourceType, m_strPath));
  EXPECT_EQ(original, ReadFileBytes(m_strPath));

  // An older file at the path is replaced, not appended to.
  ASSERT_TRUE(WriteFileBytes(m_strPath, std::vector<uint8_t>(3 << 20, 'x')));
  // Filler left over from the 3 << 20 = 3145728 bytes written above would break the comparison
  // below.
  ASSERT_TRUE(ExtractLibrary(kEngineLibraryResourceId, kEngineLibraryResourceType, m_strPath));
  EXPECT_EQ(original, ReadFileBytes(m_strPath));
}

TEST_F(ExtractLibraryTest, EmptyHeaderGivesAnEmptyFile) {
  ASSERT_TRUE(ExtractLibrary(kEmptyResourceId, kEngineLibraryResourceType, m_strPath));
  // Existence needs its own check, because ReadFileBytes is empty for a missing file too.
  EXPECT_TRUE(FileExists(m_strPath));
  EXPECT_TRUE(ReadFileBytes(m_strPath).empty());
}

TEST_F(ExtractLibraryTest, MissingResourceFailsWithoutAFile) {
  EXPECT_FALSE(ExtractLibrary(999, kEngineLibraryResourceType, m_strPath));
  EXPECT_FALSE(ExtractLibrary(kEngineLibraryResourceId, L"NO_SUCH_TYPE", m_strPath));
  // One check covers both failures above, since they name the same target.
  EXPECT_FALSE(FileExists(m_strPath));
  EXPECT_FALSE(ExtractLibrary(kEngineLibraryResourceId, kEngineLibraryResourceType, L""));
}

TEST_F(ExtractLibraryTest, LoadedTargetIsLeftUnchanged) {
  ASSERT_TRUE(ExtractLibrary(kEngineLibraryResourceId, kEngineLibraryResourceType, m_strPath));
  const std::vector<uint8_t> before = ReadFileBytes(m_strPath);
  HMODULE loaded = LoadLibraryW(m_strPath.c_str());
  ASSERT_NE(nullptr, loaded);
  // Asks for the text resource so that a replaced file would differ from `before`.
  EXPECT_FALSE(ExtractLibrary(kTextResourceId, kEngineLibraryResourceType, m_strPath));
  EXPECT_EQ(before, ReadFileBytes(m_strPath));
  // Must come before TearDown, as Windows won't delete a DLL that is still loaded.
  FreeLibrary(loaded);
}

}  // namespace
