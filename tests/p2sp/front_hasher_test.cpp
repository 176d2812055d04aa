// The front hasher over real files: digests that follow a file in steps equal the whole file's,
// a stop keeps what was read, a reset drops work of the old epoch, and reads past 4 GiB land
// where they should (a sparse file: its empty 4 GiB cost no disk).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "front_hasher.h"
#include "platform.h"

using namespace norr::p2sp;

namespace {

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t GiB = 1024 * MiB;

// Goes through UTF-8 and back, so one body serves wide and narrow paths; Windows accepts the
// forward slash too.
PathString Join(const PathString& dir, const char* name) {
  return PathFromUtf8(Utf8FromPath(dir) + "/" + name);
}

// Gives each test an empty directory and one file path, m_path. TearDown removes only that file,
// and a directory goes only when empty, so a test that creates another file must delete it itself.
class FrontHasherTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so no separator is added. The process id
    // keeps parallel runs apart.
    m_dir = std::wstring(temp) + L"norr-front-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(m_dir.c_str(), nullptr);
#else
    // A writable array, because mkdtemp puts the chosen name over the X's.
    char dir[] = "/tmp/norr-front-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
#endif
    m_path = Join(m_dir, "data.P2P");
  }
  void TearDown() override {
    RemoveFilePath(m_path);
#ifdef _WIN32
    RemoveDirectoryW(m_dir.c_str());
#else
    rmdir(m_dir.c_str());
#endif
  }
  // Bytes of a pattern that repeats at no power of two.
  std::vector<char> WriteFile(uint64_t size) {
    std::vector<char> bytes(static_cast<size_t>(size));
    // The i / 65536 term shifts the pattern by one in every 64 KiB block: byte 0 is 0, byte 65536
    // is 176. A chunk read twice or from the wrong offset therefore changes the digests.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 65536) % 251);
    auto file = File::Open(m_path, File::Mode::ReadWriteCreate);
    EXPECT_TRUE(file && file->WriteAt(0, bytes.data(), bytes.size()));
    return bytes;
  }
  static FileDigests DigestsOf(const std::vector<char>& bytes) {
    FileDigests d;
    norr::Md5Digest(bytes.data(), bytes.size(), d.md5);
    norr::Sha256Digest(bytes.data(), bytes.size(), d.sha256);
    return d;
  }
  static void ExpectSame(const FileDigests& a, const FileDigests& b, const std::string& what) {
    EXPECT_EQ(0, memcmp(a.md5, b.md5, sizeof a.md5)) << what;
    EXPECT_EQ(0, memcmp(a.sha256, b.sha256, sizeof a.sha256)) << what;
  }

  PathString m_dir, m_path;
};

const auto kAlways = [] { return true; };

TEST_F(FrontHasherTest, FollowsTheFileInStepsToItsWholeDigests) {
  const uint64_t size = 3 * MiB + 5;
  const std::vector<char> bytes = WriteFile(size);
  FrontHasher front;
  const uint64_t epoch = front.Epoch();
  // MiB + 1 comes twice: a target already reached reads nothing and still counts as Reached. The
  // targets off a MiB boundary make the digests carry on from a partial chunk.
  for (uint64_t target : {MiB, MiB + 1, MiB + 1, 5 * MiB / 2, size}) {
    EXPECT_EQ(front.Advance(m_path, epoch, target, kAlways), FrontHasher::Outcome::Reached) << target;
    EXPECT_EQ(front.Hashed(), target);
  }
  ExpectSame(front.Digests(), DigestsOf(bytes), "in steps");
  FrontHasher paced;
  // At 64 GiB a second, 3 MiB fall due in under a tenth of a millisecond, so the paced path runs
  // without slowing the test.
  EXPECT_EQ(paced.Advance(m_path, paced.Epoch(), size, kAlways, 64 * GiB), FrontHasher::Outcome::Reached);
  ExpectSame(paced.Digests(), DigestsOf(bytes), "paced");
  FrontHasher empty;
  EXPECT_EQ(empty.Advance(m_path, empty.Epoch(), 0, kAlways), FrontHasher::Outcome::Reached);
  ExpectSame(empty.Digests(), DigestsOf({}), "an empty file");
}

TEST_F(FrontHasherTest, AStopKeepsWhatWasReadAndTheNextJobGoesOn) {
  const uint64_t size = 3 * MiB + 5;
  const std::vector<char> bytes = WriteFile(size);
  const struct {
    const char* name;
    uint64_t pace;
    int callsAllowed;  // before keepGoing() says stop
    uint64_t hashedAtStop;
  } cases[] = {
      {"stopped before it began", 0, 0, 0},
      {"stopped after a chunk", 0, 1, MiB},
      // A paced job waits between chunks, and listens for a stop while it waits.
      {"stopped while pacing", 4096, 3, 4096},
  };
  for (const auto& c : cases) {
    FrontHasher front;
    int calls = 0;
    // Says yes callsAllowed times, then no. With 1, the question before the first chunk passes and
    // the next one stops the job, leaving 1 MiB hashed. With a pace of 4096, three calls pass but
    // only 4096 bytes are read, as the later calls come from the wait.
    const auto until = [&] { return calls++ < c.callsAllowed; };
    EXPECT_EQ(front.Advance(m_path, front.Epoch(), size, until, c.pace), FrontHasher::Outcome::Stopped)
        << c.name;
    EXPECT_EQ(front.Hashed(), c.hashedAtStop) << c.name;
    // Runs on the same hasher, so equal digests prove that the bytes before the stop were neither
    // skipped nor hashed twice.
    EXPECT_EQ(front.Advance(m_path, front.Epoch(), size, kAlways), FrontHasher::Outcome::Reached) << c.name;
    ExpectSame(front.Digests(), DigestsOf(bytes), c.name);
  }
}

TEST_F(FrontHasherTest, AResetDropsWorkOfTheOldEpoch) {
  const uint64_t size = 3 * MiB;
  std::vector<char> bytes = WriteFile(size);
  FrontHasher front;
  const uint64_t old = front.Epoch();
  ASSERT_EQ(front.Advance(m_path, old, MiB, kAlways), FrontHasher::Outcome::Reached);
  // The held bytes change: the file is written anew.
  bytes[10] ^= 1;
  auto file = File::Open(m_path, File::Mode::ReadWriteCreate);
  // Opening for writing must keep the other bytes, since the whole 3 MiB are compared with the
  // vector at the end.
  ASSERT_TRUE(file && file->WriteAt(10, &bytes[10], 1));
  front.Reset();
  EXPECT_EQ(front.Hashed(), 0u);
  EXPECT_EQ(front.Advance(m_path, old, size, kAlways), FrontHasher::Outcome::Stale);
  EXPECT_EQ(front.Hashed(), 0u) << "a job of the old epoch moves nothing";
  // A reset while a job runs: the job gives up, and what it read counts for nothing.
  const uint64_t second = front.Epoch();
  int calls = 0;
  // Resets from inside the running Advance, on the same thread, and still returns true: the job
  // must end because its epoch is old, not because it was told to stop. Advance must hold no
  // non-recursive lock that Reset needs while it calls this.
  const auto resetMidway = [&] {
    if (++calls == 2) front.Reset();
    return true;
  };
  EXPECT_EQ(front.Advance(m_path, second, size, resetMidway), FrontHasher::Outcome::Stale);
  EXPECT_EQ(front.Hashed(), 0u);
  EXPECT_EQ(front.Advance(m_path, front.Epoch(), size, kAlways), FrontHasher::Outcome::Reached);
  ExpectSame(front.Digests(), DigestsOf(bytes), "the new bytes only");
}

TEST_F(FrontHasherTest, AFileThatEndsEarlyIsAReadError) {
  WriteFile(MiB);
  FrontHasher front;
  EXPECT_EQ(front.Advance(m_path, front.Epoch(), 2 * MiB, kAlways), FrontHasher::Outcome::ReadError);
  FrontHasher missing;
  EXPECT_EQ(missing.Advance(Join(m_dir, "gone"), missing.Epoch(), 1, kAlways),
            FrontHasher::Outcome::ReadError);
}

TEST_F(FrontHasherTest, ReadsPast4GiBWhereTheBytesAre) {
  const uint64_t size = 4 * GiB + 2 * MiB;
  // The pattern covers the last MiB below 4 GiB and the first above it. An offset cut to 32 bits
  // would wrap to the file's start and read zeros.
  const uint64_t at = 4 * GiB - MiB;
  std::vector<char> pattern(static_cast<size_t>(2 * MiB));
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 13 / 7);
  {
    auto file = File::Open(m_path, File::Mode::ReadWriteCreate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Truncate(size));
    ASSERT_TRUE(file->WriteAt(at, pattern.data(), pattern.size()));
  }
  auto file = File::Open(m_path, File::Mode::ReadOnly);
  ASSERT_TRUE(file);
  uint64_t actual = 0;
  ASSERT_TRUE(file->Size(&actual));
  EXPECT_EQ(actual, size);
  // Chunks that straddle the 4 GiB line.
  std::vector<char> read;
  const auto collect = [&](const char* data, size_t n) {
    read.insert(read.end(), data, data + n);
    return true;
  };
  // With 768 KiB chunks the first ends 256 KiB below the line, the second crosses it, and the
  // third is a short 512 KiB.
  EXPECT_EQ(FeedFileRange(*file, at, at + pattern.size(), 768 * 1024, collect), FeedResult::Done);
  EXPECT_TRUE(read == pattern);
  read.clear();
  EXPECT_EQ(FeedFileRange(*file, size - 10, size, 4096, collect), FeedResult::Done);
  EXPECT_EQ(read, std::vector<char>(10, 0));
  // One byte past the end fails the whole range, though ten of its bytes exist.
  EXPECT_EQ(FeedFileRange(*file, size - 10, size + 1, 4096, collect), FeedResult::ReadError);
}

}  // namespace
