// The publishing command's rules: what it refuses, the document it writes, and that a failure
// leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "tools/publish/publish_document.h"
#include "tools/publish/publish_files.h"
#include "tools/publish/publish_validation.h"

namespace fs = std::filesystem;
using namespace norr::publish;

namespace {

// A request that passes ValidateRequest, for tests to spoil one field at a time. The guid is in
// lower case so that BuildIdentity's upper case shows, and the second mirror lacks its final slash
// so that the document test sees one added.
PublishRequest GoodRequest() {
  PublishRequest r;
  r.guid = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";
  r.gameNumber = "1234";
  r.channel = "web_main";
  r.gameName = "示例游戏";
  r.installerFileName = "DemoSetup.exe";
  r.mirrors = {"http://127.0.0.1:8081/files/", "http://127.0.0.1:8082/files"};
  return r;
}

// Made-up digests of the right length. Both MD5 values are equal here; a test that needs to tell
// them apart changes md5Check.
InstallerFacts Facts() {
  InstallerFacts f;
  f.size = 123456;
  f.md5Whole = "0123456789abcdef0123456789abcdef";
  f.md5Check = f.md5Whole;
  f.sha256Whole = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  return f;
}

std::string Md5Hex(const std::string& bytes) {
  uint8_t digest[16];
  norr::Md5Digest(bytes.data(), bytes.size(), digest);
  return norr::HexDigest(digest, 16);
}

// Hashes the bytes in one call, as a yardstick for MeasureInstaller, which reads the file in
// chunks.
std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[32];
  norr::Sha256Digest(bytes.data(), bytes.size(), digest);
  return norr::HexDigest(digest, 32);
}

// Returns an empty folder, clearing what an aborted run may have left under the same name. The
// caller removes it at the end.
fs::path TempDir(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("norr_publish_" + std::string(name) + "_" +
                                              std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

// Each case spoils a good request in one way and expects a message that points to the spoiled
// field, so a refusal for some other reason does not pass.
TEST(PublishRequest, RefusesWhatTheProgramCouldNotUse) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(PublishRequest&);
    const char* messagePart;
  } cases[] = {
      {"no braces", [](PublishRequest& r) { r.guid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"; }, "GUID"},
      {"bad hex", [](PublishRequest& r) { r.guid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG}"; }, "GUID"},
      {"short group", [](PublishRequest& r) { r.guid = "{0F1E2D3-C4B5A-6978-8796-A5B4C3D2E1F0}"; }, "GUID"},
      {"game number text", [](PublishRequest& r) { r.gameNumber = "12a"; }, "game number"},
      {"game number empty", [](PublishRequest& r) { r.gameNumber = ""; }, "game number"},
      {"channel empty", [](PublishRequest& r) { r.channel = ""; }, "channel"},
      {"identity 129", [](PublishRequest& r) { r.channel = std::string(129 - 38 - 6, 'c'); }, "at most 128"},
      {"name empty", [](PublishRequest& r) { r.gameName = ""; }, "game name"},
      {"name newline", [](PublishRequest& r) { r.gameName = "a\nb"; }, "--game-name"},
      {"channel CR", [](PublishRequest& r) { r.channel = "web\r"; }, "--channel"},
      {"title NUL", [](PublishRequest& r) { r.promotionTitle = std::string("a\0b", 3); }, "--promotion-title"},
      {"version DEL", [](PublishRequest& r) { r.newVersion = "2\x7f"; }, "--new-version"},
      {"link LF", [](PublishRequest& r) { r.skinLink = "http://a/s.png\nGameMd5=0"; }, "--skin-link"},
      {"seed CR", [](PublishRequest& r) { r.seedUrl = "http://a/x.torrent\r"; }, "--seed-url"},
      {"seed ftp", [](PublishRequest& r) { r.seedUrl = "ftp://a/x.torrent"; }, "--seed-url"},
      {"seed magnet without hash", [](PublishRequest& r) { r.seedUrl = "magnet:?dn=x"; }, "--seed-url"},
      {"seed magnet empty hash", [](PublishRequest& r) { r.seedUrl = "magnet:?xt=urn:btih:"; }, "--seed-url"},
      {"mirror tab", [](PublishRequest& r) { r.mirrors = {"http://a/\tfiles/"}; }, "--mirror"},
      {"mirror credentials", [](PublishRequest& r) { r.mirrors = {"http://u:p@a/files/"}; }, "password"},
      {"mirror user", [](PublishRequest& r) { r.mirrors = {"http://u@a/files/"}; }, "password"},
      {"mirror no host", [](PublishRequest& r) { r.mirrors = {"http:///files/"}; }, "--mirror"},
      {"file with space", [](PublishRequest& r) { r.installerFileName = "Demo Setup.exe"; }, "installer file name"},
      {"file with query", [](PublishRequest& r) { r.installerFileName = "a.exe?x=1"; }, "installer file name"},
      {"file dot dot", [](PublishRequest& r) { r.installerFileName = ".."; }, "installer file name"},
      {"no mirror", [](PublishRequest& r) { r.mirrors.clear(); }, "no mirror"},
      {"ftp mirror", [](PublishRequest& r) { r.mirrors = {"ftp://host/files/"}; }, "not an http"},
      {"pipe in mirror", [](PublishRequest& r) { r.mirrors = {"http://a/|b2=1"}; }, "'|'"},
      {"file link page", [](PublishRequest& r) { r.embedLink = "file:///C:/x.html"; }, "embedded page"},
      {"hall installer over http", [](PublishRequest& r) { r.hallInstallerLink = "http://a/h.exe"; },
       "not an https://"},
      {"unpack tool over http", [](PublishRequest& r) { r.unpackLink = "http://a/u.exe"; },
       "not an https://"},
      {"hall digest short", [](PublishRequest& r) { r.hallInstallerSha256 = std::string(63, 'a'); },
       "--hall-installer-sha256"},
      {"unpack digest not hex", [](PublishRequest& r) { r.unpackSha256 = std::string(63, 'a') + "g"; },
       "--unpack-sha256"},
  };
  // Checked before the table: if the good request were refused, the cases below would prove
  // nothing about their edits.
  EXPECT_EQ("", ValidateRequest(GoodRequest()));
  PublishRequest httpsOnly = GoodRequest();  // the program names and measures from https too
  httpsOnly.mirrors = {"https://a/files/"};
  EXPECT_EQ("", ValidateRequest(httpsOnly));
  for (const Case& c : cases) {
    // A fresh copy for each case, so that no edit carries over into the next.
    PublishRequest r = GoodRequest();
    c.edit(r);
    const std::string message = ValidateRequest(r);
    EXPECT_NE(std::string::npos, message.find(c.messagePart)) << c.what << ": " << message;
  }
  // A magnet link needs an info hash, here 40 hex digits; the table above has one without a hash
  // and one with an empty hash.
  const char* acceptedSeeds[] = {"http://a/x.torrent", "https://a/x.torrent",
                                 "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"};
  for (const char* seed : acceptedSeeds) {
    PublishRequest r = GoodRequest();
    r.seedUrl = seed;
    EXPECT_EQ("", ValidateRequest(r)) << seed;
  }
  // Both downloads are accepted with an https link and a digest of 64 hex digits, in upper or
  // lower case.
  PublishRequest started = GoodRequest();
  started.hallInstallerLink = "https://a/h.exe";
  started.hallInstallerSha256 = std::string(64, 'A');
  started.unpackLink = "https://a/u.exe";
  started.unpackSha256 = std::string(64, 'b');
  EXPECT_EQ("", ValidateRequest(started));
  PublishRequest atInPath = GoodRequest();
  atInPath.mirrors = {"http://a/files/@2026/"};
  EXPECT_EQ("", ValidateRequest(atInPath)) << "an '@' after the host is no credential";
  PublishRequest longest = GoodRequest();
  // The limit is on the whole identity: the guid with braces has 38 characters and "_1234_" has 6,
  // which leaves 84 for the channel. The table's case uses 85 and is refused at 129.
  longest.channel = std::string(128 - 38 - 6, 'c');
  EXPECT_EQ("", ValidateRequest(longest));
}

// Device names are refused in any letter case and with any extension, judged by the part before
// the first dot: "Nul.tar.gz" fails while "a.con" passes. The numbered ones run from 1 to 9, so
// COM0 and LPT10 are ordinary names. Windows drops a final dot or space when saving, so such names
// would not survive either.
TEST(PublishRequest, InstallerNamesWindowsCanSaveUnderTheSameName) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {
      {"Setup.exe", true},      {"CONSOLE.exe", true},  {"COM0.exe", true},   {"LPT10.exe", true},
      {"a.con", true},          {"CON", false},         {"con.exe", false},   {"Nul.tar.gz", false},
      {"prn", false},           {"aux.zip", false},     {"COM1", false},      {"com9.exe", false},
      {"LPT1.exe", false},      {"lpt9", false},        {"Setup.", false},    {"Setup.exe ", false},
      {"a<b.exe", false},       {"a>b.exe", false},     {"a:b.exe", false},   {"a\"b.exe", false},
      {"a/b.exe", false},       {"a\\b.exe", false},  {"a|b.exe", false},   {"a?.exe", false},
      {"a*.exe", false},        {"a\x01.exe", false},  {"", false},          {"..", false},
  };
  for (const auto& c : cases) {
    const std::string message = CheckInstallerFileName(c.name);
    // An empty message means accepted, so the two sides must agree in both directions.
    EXPECT_EQ(c.accepted, message.empty()) << "\"" << c.name << "\": " << message;
    if (!c.accepted) {
      EXPECT_NE(std::string::npos, message.find("installer file name")) << message;
    }
  }
}

TEST(PublishDocument, ReadsBackTheInstallerNameOfAWrittenDocument) {
  PublishRequest r = GoodRequest();
  std::string error;
  // Goes through the same encoding as a published file, so the reader is tested on what the writer
  // produces.
  const std::string written = ToUtf16LeWithBom(BuildConfigDocument(r, Facts(), &error));
  const std::string text = FromUtf16Le(written);
  EXPECT_NE(std::string::npos, text.find("GameName=示例游戏\r\n"));
  EXPECT_EQ("DemoSetup.exe", InstallerNameOfDocument(text));
  // A character outside the basic plane survives the round trip, and the byte order mark does not
  // appear in the decoded text.
  EXPECT_EQ("\xF0\x9F\x98\x80", FromUtf16Le(ToUtf16LeWithBom("\xF0\x9F\x98\x80")));
  EXPECT_EQ("", InstallerNameOfDocument(""));
  // A document without a download link names no installer, and the answer is an empty string, not
  // an error.
  EXPECT_EQ("", InstallerNameOfDocument("[GameConfig]\r\nGameName=x\r\n"));
}

TEST(PublishDocument, CarriesEveryMirrorTheSizeAndBothDigests) {
  PublishRequest r = GoodRequest();
  r.embedLink = "http://127.0.0.1/page.html";
  InstallerFacts facts = Facts();
  // Now the two MD5 values differ, which shows where each one goes: h1 in the link carries the
  // digest of the whole file, GameMd5 the one of the checked part.
  facts.md5Check = "fedcba9876543210fedcba9876543210";
  std::string error;
  const std::string doc = BuildConfigDocument(r, facts, &error);
  ASSERT_EQ("", error);
  EXPECT_NE(std::string::npos, doc.find("[GameConfig]\r\nGameName=示例游戏\r\nGameSize=123456\r\n"));
  // The installer name is appended to each mirror, with a slash added where the mirror lacks one.
  // The size follows as b2 and the digest as h1, separated by the same '|', which is why a mirror
  // may not contain that character.
  EXPECT_NE(std::string::npos,
            doc.find("GameDownloadLink=pdown://http://127.0.0.1:8081/files/DemoSetup.exe|"
                     "http://127.0.0.1:8082/files/DemoSetup.exe|b2=123456|"
                     "h1=0123456789abcdef0123456789abcdef\r\n"));
  EXPECT_NE(std::string::npos, doc.find("GameMd5=fedcba9876543210fedcba9876543210\r\n"
                                        "GameSha256=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\r\n"))
      << "beside GameMd5, in GameConfig";
  // The request sets no version, and the key is then written as 0 instead of being left out.
  EXPECT_NE(std::string::npos, doc.find("[DownLoader]\r\nNewVersion=0\r\n"));
  EXPECT_NE(std::string::npos, doc.find("EmbedLink2=http://127.0.0.1/page.html\r\n"));
  EXPECT_NE(std::string::npos, doc.find("[Harbel]\r\nsafecheck=1\r\n"));
  EXPECT_EQ(std::string::npos, doc.find("SkinLink")) << "empty optional keys are left out";
  EXPECT_EQ(std::string::npos, doc.find("Sha256=\r\n"));
  r.hallInstallerLink = "https://a/h.exe";
  r.hallInstallerSha256 = std::string(64, 'c');
  r.unpackLink = "https://a/u.exe";
  r.unpackSha256 = std::string(64, 'd');
  const std::string withTools = BuildConfigDocument(r, facts, &error);
  // Each digest key is looked for together with its neighbours, so its section and position are
  // checked as well as its value.
  EXPECT_NE(std::string::npos, withTools.find("Unpack_link=https://a/u.exe\r\nUnpack_sha256=" +
                                              std::string(64, 'd') + "\r\n"));
  EXPECT_NE(std::string::npos, withTools.find("[Harbel]\r\nDtDownLink=https://a/h.exe\r\nsafecheck=1\r\n"
                                              "DtDownSha256=" + std::string(64, 'c') + "\r\n"));
  // Guid, game number and channel joined by underscores, with the guid turned to upper case.
  EXPECT_EQ("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}_1234_web_main", BuildIdentity(r));
}

// The four mirrors give a link of 316 characters, against 137 for the good request. The builder
// refuses such a link instead of writing a document with part of it missing.
TEST(PublishDocument, RefusesALinkTheProgramWouldCut) {
  PublishRequest r = GoodRequest();
  r.mirrors = {"http://mirror-one.example.com/games/downloads/2026/",
               "http://mirror-two.example.com/games/downloads/2026/",
               "http://mirror-three.example.com/games/downloads/2026/",
               "http://mirror-four.example.com/games/downloads/2026/"};
  std::string error;
  // An empty document is the sign of failure; the error names the key that is too long.
  EXPECT_EQ("", BuildConfigDocument(r, Facts(), &error));
  EXPECT_NE(std::string::npos, error.find("GameDownloadLink")) << error;
}

TEST(PublishDocument, Utf16WithByteOrderMark) {
  // The length is given because the text contains zero bytes. The literal is split before the A,
  // which would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(std::string("\xFF\xFE" "A\0" "\x2D\x4E", 6), ToUtf16LeWithBom("A中"));
  // U+1F600 needs a surrogate pair: D83D and DE00, each stored low byte first.
  EXPECT_EQ(std::string("\xFF\xFE" "\x3D\xD8\x00\xDE", 6), ToUtf16LeWithBom("\xF0\x9F\x98\x80"));
  // Counts UTF-16 code units, not characters, so a surrogate pair is 2. Malformed UTF-8 gives
  // SIZE_MAX, which no real length can be mistaken for.
  EXPECT_EQ(2u, Utf16Length("\xF0\x9F\x98\x80"));
  EXPECT_EQ(SIZE_MAX, Utf16Length("\xE4\xB8"));  // cut sequence
  EXPECT_EQ(SIZE_MAX, Utf16Length("\xC0\x80"));  // overlong
}

TEST(PublishFiles, ChecksTheTailOfLargeInstallersAsTheProgramDoes) {
  const fs::path dir = TempDir("measure");
  // One size well inside the MD5 window and one a single byte beyond it, where hashing the tail
  // and hashing the whole file part ways.
  for (uint64_t size : {uint64_t{1000}, norr::kMd5WindowBytes + 1}) {
    std::string bytes(static_cast<size_t>(size), '\0');
    // 4093 shares no factor with a power of two, so the marked bytes fall at shifting places
    // within read chunks, and a chunk skipped or read twice changes the digests.
    for (size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>(i * 7);
    const fs::path file = dir / "setup.exe";
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    InstallerFacts facts;
    std::string error;
    ASSERT_TRUE(MeasureInstaller(file.string(), &facts, &error)) << error;
    EXPECT_EQ(size, facts.size);
    EXPECT_EQ(Md5Hex(bytes), facts.md5Whole);
    const norr::Md5Range range = norr::GetMd5Range(size);
    // No length is given to substr, so the range is expected to run to the end of the file.
    EXPECT_EQ(Md5Hex(bytes.substr(static_cast<size_t>(range.nOffset))), facts.md5Check) << size;
    EXPECT_EQ(Sha256Hex(bytes), facts.sha256Whole) << "the whole file, across read chunks: " << size;
  }
  InstallerFacts facts;
  std::string error;
  std::ofstream(dir / "abc.exe", std::ios::binary) << "abc";
  ASSERT_TRUE(MeasureInstaller((dir / "abc.exe").string(), &facts, &error)) << error;
  // The well-known SHA-256 example value for "abc". It does not come from the library under test,
  // as the values from Sha256Hex do.
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", facts.sha256Whole);
  EXPECT_FALSE(MeasureInstaller((dir / "missing.exe").string(), &facts, &error));
  // The stream creates the file and writes nothing. An installer of zero bytes is refused, just as
  // a missing one is.
  std::ofstream(dir / "empty.exe");
  EXPECT_FALSE(MeasureInstaller((dir / "empty.exe").string(), &facts, &error));
  fs::remove_all(dir);
}

TEST(PublishFiles, NothingStaysBehindUnlessCommitted) {
  const fs::path dir = TempDir("staging");
  std::string error;
  {
    // The inner block ends without Commit, so the destructor has to take back what was staged.
    StagedOutputs outputs;
    // The folder "a" does not exist yet, so staging has to make it.
    ASSERT_TRUE(outputs.StageBytes((dir / "a" / "doc").string(), "one", &error)) << error;
    ASSERT_TRUE(outputs.StageBytes((dir / "b").string(), "two", &error)) << error;
  }
  EXPECT_FALSE(fs::exists(dir / "a")) << "directories made for the outputs go too";
  EXPECT_FALSE(fs::exists(dir / "b"));
  EXPECT_FALSE(fs::exists(dir / "b.publish-tmp"));
  {
    StagedOutputs outputs;
    std::ofstream(dir / "old") << "old";
    ASSERT_TRUE(outputs.StageBytes((dir / "old").string(), "new", &error)) << error;
    // A failure in the middle of a set: "old" already has its replacement staged when the copy's
    // source turns out to be missing.
    EXPECT_FALSE(outputs.StageCopy((dir / "c").string(), (dir / "missing").string(), &error));
  }
  std::ifstream in(dir / "old");
  std::string kept;
  in >> kept;
  EXPECT_EQ("old", kept) << "a failed publication leaves earlier files as they were";
  {
    StagedOutputs outputs;
    ASSERT_TRUE(outputs.StageBytes((dir / "old").string(), "new", &error));
    // Only Commit puts the new bytes in place, and the destructor that runs right afterwards must
    // not undo them.
    ASSERT_TRUE(outputs.Commit(&error)) << error;
  }
  // Opened anew, because the first stream has already read the old content.
  std::ifstream again(dir / "old");
  again >> kept;
  EXPECT_EQ("new", kept);
  fs::remove_all(dir);
}
