// The norr-pack command itself: files of many sizes round-trip; bad input and bad use give an
// error and never an output file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kDir = std::string(NORR_TEST_TMP_DIR) + "/norr_pack_cli_files";

// std::system gives a wait status, from which the exit code is taken. -1 stands for a command that
// did not exit normally and matches no code expected here. Error text is dropped to keep the test
// log readable.
int RunPack(const std::string& arguments) {
  const int status = std::system((std::string(NORR_PACK_PATH) + " " + arguments +
                                  " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A path counts as existing when it can be opened for reading.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NorrPackCli : public ::testing::Test {
 protected:
  void SetUp() override { std::system(("mkdir -p " + kDir).c_str()); }
  // Removing the directory keeps an `out` file of one test from being seen by the next.
  void TearDown() override { std::system(("rm -rf " + kDir).c_str()); }
};

TEST_F(NorrPackCli, RoundTripsFilesOfManySizes) {
  std::vector<Bytes> inputs;
  std::mt19937 random(5);
  // The sizes lie on both sides of 60, the longest match, and 4096, the ring size, with an empty
  // file and 5 << 20 = 5242880 bytes as the extremes.
  for (size_t size : {0, 1, 59, 60, 61, 4095, 4096, 4097, 5 << 20}) {
    Bytes bytes(size);
    // Odd sizes use all 256 byte values, even sizes just 0 to 15, so 4095 is close to
    // incompressible while 4096 packs well.
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % (size % 2 ? 256 : 16));
    inputs.push_back(bytes);
  }
  for (const Bytes& pe : LoadSamplePeFiles()) inputs.push_back(pe);
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    Write(kDir + "/in", input);
    ASSERT_EQ(0, RunPack("pack " + kDir + "/in " + kDir + "/packed"));
    const Bytes packed = Read(kDir + "/packed");
    // Guards the four header reads on the next line.
    ASSERT_GE(packed.size(), 4u);
    // The size is stored low byte first: 4097 is 01 10 00 00. The size_t cast keeps the top byte
    // from being shifted into an int's sign bit.
    EXPECT_EQ(input.size(), packed[0] | packed[1] << 8 | packed[2] << 16 | size_t{packed[3]} << 24);
    ASSERT_EQ(0, RunPack("unpack " + kDir + "/packed " + kDir + "/out"));
    EXPECT_EQ(input, Read(kDir + "/out"));
  }
}

TEST_F(NorrPackCli, BadInputOrUseWritesNothing) {
  // Two bytes can't hold the four-byte header, so unpack must refuse them. For pack they are valid
  // input, and those cases fail for other reasons.
  Write(kDir + "/short", Bytes{1, 2});
  struct Case {
    std::string strArguments;
    int nExit;
  };
  // Exit code 1 means the files or data were bad, 2 that the command line was.
  const Case cases[] = {{"unpack " + kDir + "/short " + kDir + "/out", 1},
                        {"pack " + kDir + "/missing " + kDir + "/out", 1},
                        {"pack " + kDir + "/short " + kDir + "/no/such/dir/out", 1},
                        {"squash " + kDir + "/short " + kDir + "/out", 2},
                        {"pack " + kDir + "/short", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.nExit, RunPack(c.strArguments)) << c.strArguments;
    EXPECT_FALSE(Exists(kDir + "/out")) << c.strArguments;
  }
}

}  // namespace
