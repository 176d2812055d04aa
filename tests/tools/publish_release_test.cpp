// A release goes live whole or not at all: republishing, a failure at every step, a live
// installer of the same name, and a client reading the site while releases follow each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "digest/sha256.h"
#include "tools/publish/publish_files.h"
#include "tools/publish/publish_release.h"
#include "tools/publish/site_lock.h"
#include "tools/publish/tracker_whitelist.h"

namespace fs = std::filesystem;
using namespace norr::publish;

namespace {

// Serves as the request's guid and as the file name under which Document() looks for the published
// document, so both uses must keep the same spelling.
const char kGuid[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// A 16-byte digest gives 32 hex digits; FakeInfoHash counts on that length.
std::string Md5Hex(const std::string& bytes) {
  uint8_t digest[16];
  norr::Md5Digest(bytes.data(), bytes.size(), digest);
  return norr::HexDigest(digest, 16);
}

std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[32];
  norr::Sha256Digest(bytes.data(), bytes.size(), digest);
  return norr::HexDigest(digest, 32);
}

// Replaces whatever the file held. The stream is a temporary, flushed and closed when the
// statement ends, so a run started right afterwards reads all the bytes.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes depend on seed and size alone, so a test can call this again instead of keeping the
// string. The i * 31 part repeats every 256 bytes; i >> 12 shifts each 4096-byte block by one
// more, so byte 0 is seed and byte 4096 is seed + 1, and swapped neighbouring blocks would change
// the digest.
std::string Installer(char seed, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 + (i >> 12));
  return bytes;
}

// Every file under `root` with the MD5 of its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Keys are paths relative to root, so two snapshots are equal when the same files hold the same
  // bytes; file times play no part.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories are skipped, so an empty one left behind does not show in a comparison.
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = Md5Hex(ReadWholeFile(entry.path().string()));
  }
  return files;
}

// The leading line feed ties the key to the start of a line, so a longer key with the same ending
// does not match; a key on the very first line is not found either. For "GameSize" the text
// searched for has 10 characters, hence size() + 2. The value ends at the carriage return, or at
// the end of the document when none follows.
std::string ValueOf(const std::string& document, const std::string& key) {
  const size_t start = document.find("\n" + key + "=");
  if (start == std::string::npos) return "";
  const size_t value = start + key.size() + 2;
  return document.substr(value, document.find('\r', value) - value);
}

// 32 digits of MD5 and 8 zeros make 40. The fake infoHashesOf and WhitelistOf both come through
// here, so produced and expected hashes agree.
std::string FakeInfoHash(const std::string& torrent) { return Md5Hex(torrent) + "00000000"; }

class PublishReleaseTest : public ::testing::Test {
 protected:
  // Each test works in a folder named after it. Remains of an aborted run go first, because a
  // release already on the site would change what publishing does.
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("norr_release_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "src");
    WriteFile(m_dir / "src" / "program.exe", "program");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Also writes the installer source, so a second call with the same file name overwrites the
  // bytes an earlier plan points to. Hooks not set here, such as failAt, checkInstaller and
  // onWait, are for the tests to fill in.
  ReleasePlan Plan(const std::string& fileName, const std::string& bytes) {
    WriteFile(m_dir / "src" / fileName, bytes);
    ReleasePlan plan;
    plan.request.guid = kGuid;
    plan.request.gameNumber = "7";
    plan.request.channel = "web";
    plan.request.gameName = "Demo";
    plan.request.installerFileName = fileName;
    plan.request.mirrors = {"http://127.0.0.1/files/"};
    plan.installerPath = (m_dir / "src" / fileName).string();
    plan.programPath = (m_dir / "src" / "program.exe").string();
    plan.outDir = Out().string();
    plan.programOut = (Out() / "NorrDownloader_7.exe").string();
    // The fake torrent records which bytes it was made of and under which name.
    plan.makeTorrent = [](const std::string& dataPath, const std::string& name,
                          const std::vector<std::string>&, std::string*) {
      return "torrent of " + name + " " + Md5Hex(ReadWholeFile(dataPath));
    };
    // Its "info hash": the MD5 of the fake torrent, padded to 40 digits.
    plan.infoHashesOf = [](const std::string& torrent, std::vector<std::string>* hashes, std::string* error) {
      // The prefix has 11 characters. Text that starts otherwise is no torrent, which lets a test
      // drop a stray file into files/ and see it refused.
      if (torrent.compare(0, 11, "torrent of ") != 0) {
        *error = "not a torrent";
        return false;
      }
      hashes->push_back(FakeInfoHash(torrent));
      return true;
    };
    plan.stampProgram = [](const std::string& path, const std::string& identity, std::string*) {
      // Appends to the file it is given, so the stamped program reads "program", a space and the
      // identity.
      std::ofstream(path, std::ios::app) << " " << identity;
      return true;
    };
    return plan;
  }

  // Passing a report tells the helper that failure is a possible outcome; without one, a failed
  // run is itself a test failure and prints the error. It writes m_error, so runs on several
  // threads must call PublishRelease directly with strings of their own.
  bool Publish(const ReleasePlan& plan, ReleaseReport* report = nullptr) {
    ReleaseReport local;
    std::string error;
    const bool ok = PublishRelease(plan, report ? report : &local, &error);
    EXPECT_TRUE(ok || report) << error;
    m_error = error;
    return ok;
  }

  fs::path Out() const { return m_dir / "out"; }
  std::string Whitelist() const { return ReadWholeFile((Out() / kTrackerWhitelistName).string()); }
  // The whitelist naming the torrents of these installers, as the fake torrent makes them.
  static std::string WhitelistOf(const std::vector<std::pair<std::string, std::string>>& installers) {
    // Rebuilds the text that the plan's makeTorrent returns, so the wording has to change in both
    // places together.
    std::vector<std::string> hashes;
    for (const auto& [name, bytes] : installers) hashes.push_back(FakeInfoHash("torrent of " + name + " " + Md5Hex(bytes)));
    return TrackerWhitelistText(hashes);
  }
  fs::path Files() const { return Out() / "files"; }
  // Decodes the UTF-16 on disk, because ValueOf and InstallerNameOfDocument search narrow text.
  // Each call reads the file again and so shows the site as it is at that moment.
  std::string Document() const {
    return FromUtf16Le(ReadWholeFile((Out() / "Interface/getToolsDataApi/guid" / kGuid).string()));
  }

  fs::path m_dir;
  // Overwritten by each Publish call, so look at it before the next one.
  std::string m_error;
};

// Clean-up goes by the document being replaced, not by what lies in files/. When Setup3 goes live
// the old document names Setup2, so Setup2 and its torrent are dropped while Setup1, two releases
// back, stays.
TEST_F(PublishReleaseTest, ANewVersionGoesLiveBesideTheOldOneAndRemoveOldDropsOnlyThePrevious) {
  const std::string one = Installer('a', 5000), two = Installer('b', 6000), three = Installer('c', 7000);
  ASSERT_TRUE(Publish(Plan("Setup1.exe", one)));
  ASSERT_TRUE(Publish(Plan("Setup2.exe", two)));
  EXPECT_EQ("Setup2.exe", InstallerNameOfDocument(Document()));
  EXPECT_EQ(Md5Hex(two), ValueOf(Document(), "GameMd5"));
  EXPECT_EQ(one, ReadWholeFile((Files() / "Setup1.exe").string())) << "kept without --remove-old";
  EXPECT_TRUE(fs::exists(Files() / "Setup1.exe.torrent"));

  ReleasePlan third = Plan("Setup3.exe", three);
  third.removeOld = true;
  ReleaseReport report;
  ASSERT_TRUE(Publish(third, &report)) << m_error;
  EXPECT_EQ("Setup3.exe", InstallerNameOfDocument(Document()));
  EXPECT_FALSE(fs::exists(Files() / "Setup2.exe"));
  EXPECT_FALSE(fs::exists(Files() / "Setup2.exe.torrent"));
  EXPECT_TRUE(fs::exists(Files() / "Setup1.exe")) << "the previous document did not name it";
  EXPECT_EQ(three, ReadWholeFile((Files() / "Setup3.exe").string()));
  EXPECT_EQ("torrent of Setup3.exe " + Md5Hex(three), ReadWholeFile((Files() / "Setup3.exe.torrent").string()));

  // An installer another game's document names stays.
  const fs::path other = Out() / "Interface/getToolsDataApi/guid/{11111111-2222-3333-4444-555555555555}";
  // Copying the live document under a second guid makes two documents name Setup3.exe. The fourth
  // release replaces one of them, and the other still needs the file.
  fs::copy_file(Out() / "Interface/getToolsDataApi/guid" / kGuid, other);
  ReleasePlan fourth = Plan("Setup4.exe", Installer('d', 100));
  fourth.removeOld = true;
  ASSERT_TRUE(Publish(fourth));
  EXPECT_TRUE(fs::exists(Files() / "Setup3.exe"));

  // Staged files and folders carry ".publish-" in their names, so no path on the site may contain
  // it once the runs are over.
  for (const auto& entry : fs::recursive_directory_iterator(Out()))
    EXPECT_EQ(std::string::npos, entry.path().string().find(".publish-")) << entry.path();
}

TEST_F(PublishReleaseTest, TheTrackersWhitelistNamesEveryServedTorrentBeforeClientsReadTheDocument) {
  const std::string one = Installer('a', 5000), two = Installer('b', 6000), three = Installer('c', 7000);
  // A site without torrents gets no whitelist.
  ReleasePlan plain = Plan("Setup0.exe", Installer('0', 100));
  // A null makeTorrent means a release without a torrent.
  plain.makeTorrent = nullptr;
  ASSERT_TRUE(Publish(plain));
  EXPECT_FALSE(fs::exists(Out() / kTrackerWhitelistName));

  ASSERT_TRUE(Publish(Plan("Setup1.exe", one)));
  EXPECT_EQ(WhitelistOf({{"Setup1.exe", one}}), Whitelist());
  // The new hash is in force while the old document is still the live one.
  ReleasePlan second = Plan("Setup2.exe", two);
  std::string whitelistBeforeSwitch, documentBeforeSwitch;
  // Used here to look, not to fail: returning false lets every step go on. At kMoveProgram the
  // whitelist has been replaced and the document has not, which is the moment worth recording.
  second.failAt = [&](ReleaseStep step) {
    if (step == ReleaseStep::kMoveProgram) {
      whitelistBeforeSwitch = Whitelist();
      documentBeforeSwitch = InstallerNameOfDocument(Document());
    }
    return false;
  };
  ASSERT_TRUE(Publish(second));
  EXPECT_EQ("Setup1.exe", documentBeforeSwitch);
  // Both swarms must be allowed at this point, since clients with the old document still join the
  // first one.
  EXPECT_EQ(WhitelistOf({{"Setup1.exe", one}, {"Setup2.exe", two}}), whitelistBeforeSwitch);
  // Without removeOld the switch itself changes nothing more in the list.
  EXPECT_EQ(whitelistBeforeSwitch, Whitelist());

  // --remove-old takes the old swarm off the tracker with its torrent; a file in files/ that
  // only looks like a torrent is named, not listed.
  WriteFile(Files() / "Notes.torrent", "not a torrent");
  ReleasePlan third = Plan("Setup3.exe", three);
  third.removeOld = true;
  ReleaseReport report;
  ASSERT_TRUE(Publish(third, &report)) << m_error;
  EXPECT_EQ(WhitelistOf({{"Setup1.exe", one}, {"Setup3.exe", three}}), Whitelist());
  bool named = false;
  // The wording of the note is left open; it has to mention the file.
  for (const std::string& note : report.notes) named = named || note.find("Notes.torrent") != std::string::npos;
  EXPECT_TRUE(named);

  // The last torrent gone: a whitelist that lists nothing, not the old list.
  fs::remove(Files() / "Setup1.exe.torrent");
  fs::remove(Files() / "Setup3.exe.torrent");
  ReleasePlan last = Plan("Setup4.exe", Installer('d', 100));
  last.makeTorrent = nullptr;
  ASSERT_TRUE(Publish(last));
  // Unlike the first release above, this one finds a whitelist on the site and must rewrite it.
  // Notes.torrent still lies in files/ and is still not listed.
  EXPECT_EQ(TrackerWhitelistText({}), Whitelist());
}

// Runs one failing release for each step before kRemoveOld, under a new file name and again over
// the live installer. The loop casts integers from 0 upwards, so it relies on the steps being
// numbered without gaps and on kRemoveOld following those that can still be undone; a step added
// before it is covered without a change here.
TEST_F(PublishReleaseTest, AFailureAtAnyStepLeavesTheOldReleaseLiveAndWhole) {
  struct Scenario {
    const char* what;
    const char* newName;
    bool replace;
  } scenarios[] = {{"new file name", "Setup2.exe", false}, {"replacing the installer", "Setup1.exe", true}};
  for (const Scenario& scenario : scenarios) {
    fs::remove_all(Out());
    ASSERT_TRUE(Publish(Plan("Setup1.exe", Installer('a', 5000))));
    // Taken once per scenario. The site is not rebuilt between steps, so each failed run must
    // restore it fully or the later comparisons fail too.
    const auto before = Snapshot(Out());
    for (int s = 0; s < static_cast<int>(ReleaseStep::kRemoveOld); ++s) {
      const ReleaseStep step = static_cast<ReleaseStep>(s);
      ReleasePlan plan = Plan(scenario.newName, Installer('z', 9000));
      // The second scenario offers different bytes under the live name, which is refused before
      // any of the later steps unless replacing is allowed.
      plan.replaceInstaller = scenario.replace;
      plan.removeOld = true;
      plan.failAt = [step](ReleaseStep at) { return at == step; };
      ReleaseReport report;
      EXPECT_FALSE(Publish(plan, &report)) << scenario.what << ", " << ReleaseStepName(step);
      EXPECT_FALSE(report.live);
      EXPECT_TRUE(report.untouched);
      // Position 0: the message has to begin with the name of the step that failed.
      EXPECT_EQ(0u, m_error.find(ReleaseStepName(step))) << m_error;
      EXPECT_EQ(before, Snapshot(Out())) << scenario.what << ", failed at " << ReleaseStepName(step);
    }
  }
  // After the switch the new release stands; a failed clean-up is reported, not undone.
  ReleasePlan plan = Plan("Setup3.exe", Installer('y', 100));
  plan.removeOld = true;
  // The site still holds Setup1.exe from the last scenario, so it is the old installer this
  // release tries to remove and cannot.
  plan.failAt = [](ReleaseStep at) { return at == ReleaseStep::kRemoveOld; };
  ReleaseReport report;
  // The result is false although the release is live; report.live is what tells this case from a
  // run that changed nothing.
  EXPECT_FALSE(Publish(plan, &report));
  EXPECT_TRUE(report.live);
  EXPECT_NE(std::string::npos, m_error.find("Setup1.exe")) << m_error;
  EXPECT_EQ("Setup3.exe", InstallerNameOfDocument(Document()));
  EXPECT_TRUE(fs::exists(Files() / "Setup1.exe"));
}

TEST_F(PublishReleaseTest, ALiveInstallerOfTheSameNameIsNeverOverwrittenUnasked) {
  const std::string one = Installer('a', 5000);
  ASSERT_TRUE(Publish(Plan("Setup.exe", one)));
  const auto before = Snapshot(Out());
  ReleaseReport report;
  // Same name and same size, 5000 bytes, so the conflict can be noticed by content alone.
  EXPECT_FALSE(Publish(Plan("Setup.exe", Installer('b', 5000)), &report));
  EXPECT_NE(std::string::npos, m_error.find("new installer file name")) << m_error;
  EXPECT_NE(std::string::npos, m_error.find("--replace-installer")) << m_error;
  EXPECT_EQ(before, Snapshot(Out()));

  EXPECT_TRUE(Publish(Plan("Setup.exe", one))) << "the same bytes again are no conflict";
  // Publishing the same release twice must give the same document, torrent and program byte for
  // byte.
  EXPECT_EQ(before, Snapshot(Out()));

  ReleasePlan replace = Plan("Setup.exe", Installer('c', 4000));
  replace.replaceInstaller = true;
  ReleaseReport replaced;
  ASSERT_TRUE(Publish(replace, &replaced));
  // Replacing a served file under its own name leaves a moment when document and installer
  // disagree, so the run succeeds but has to say so.
  ASSERT_EQ(1u, replaced.notes.size());
  EXPECT_NE(std::string::npos, replaced.notes[0].find("not atomic"));
  EXPECT_EQ(Installer('c', 4000), ReadWholeFile((Files() / "Setup.exe").string()));
  EXPECT_EQ("4000", ValueOf(Document(), "GameSize"));
}

TEST_F(PublishReleaseTest, WhatIsPublishedIsWhatWasMeasuredEvenWhenTheSourceChanges) {
  const std::string original = Installer('a', 70000);
  ReleasePlan plan = Plan("Setup.exe", original);
  const std::string source = plan.installerPath;
  // A copy of the fake is kept because the replacement below calls it; calling plan.makeTorrent
  // from inside itself would never end.
  const auto makeTorrent = plan.makeTorrent;
  // The publisher's build overwrites the source while we are at work.
  plan.makeTorrent = [&](const std::string& data, const std::string& name,
                         const std::vector<std::string>& mirrors, std::string* error) {
    // Both content and size change, from 70000 to 80000 bytes, so a size, digest or torrent taken
    // from the source after this point would show in the checks below.
    WriteFile(source, Installer('x', 80000));
    return makeTorrent(data, name, mirrors, error);
  };
  ASSERT_TRUE(Publish(plan)) << m_error;
  EXPECT_EQ(original, ReadWholeFile((Files() / "Setup.exe").string()));
  EXPECT_EQ("70000", ValueOf(Document(), "GameSize"));
  EXPECT_EQ(Md5Hex(original), ValueOf(Document(), "GameMd5"));
  EXPECT_EQ(Sha256Hex(original), ValueOf(Document(), "GameSha256"));
  EXPECT_EQ("torrent of Setup.exe " + Md5Hex(original), ReadWholeFile((Files() / "Setup.exe.torrent").string()));

  // Without a copy of our own the change is caught instead.
  fs::remove_all(Out());
  WriteFile(source, original);
  // The hook is still in place and overwrites the restored source again, this time while that
  // source itself is being published.
  plan.copyInstaller = false;
  ReleaseReport report;
  EXPECT_FALSE(Publish(plan, &report));
  EXPECT_NE(std::string::npos, m_error.find("changed while it was read")) << m_error;
  // The run stopped before the document was put in place, so clients have nothing that names the
  // altered installer.
  EXPECT_FALSE(fs::exists(Out() / "Interface"));
}

// The signature is checked on the bytes that are served, and a refusal publishes nothing.
TEST_F(PublishReleaseTest, TheInstallerCheckSeesTheServedCopyAndARefusalLeavesTheSiteAsItWas) {
  ASSERT_TRUE(Publish(Plan("Setup1.exe", Installer('a', 5000))));
  const auto before = Snapshot(Out());
  // With a copy the check reads a staged file; without one it reads the source itself. A refusal
  // must leave the site alone in both cases.
  for (const bool copy : {true, false}) {
    ReleasePlan plan = Plan("Setup2.exe", Installer('b', 6000));
    plan.copyInstaller = copy;
    std::string checkedBytes, checkedPath;
    plan.checkInstaller = [&](const std::string& path) {
      checkedPath = path;
      checkedBytes = ReadWholeFile(path);
      WriteFile(plan.installerPath, Installer('x', 6000));  // the source changes after the check
      // A non-empty string is the reason for refusing; an empty one, as further below, accepts the
      // installer.
      return std::string("it is not signed");
    };
    ReleaseReport report;
    EXPECT_FALSE(Publish(plan, &report));
    EXPECT_EQ(Installer('b', 6000), checkedBytes);
    // The two sides agree when the checked path differs from the source exactly in the copying
    // case.
    EXPECT_EQ(copy, checkedPath != plan.installerPath) << checkedPath;
    EXPECT_TRUE(report.untouched);
    // The message names the source path even when a staged copy was checked, because that is the
    // file the user knows.
    EXPECT_EQ(0u, m_error.find("checking the installer's signature: installer \"" + plan.installerPath +
                               "\": it is not signed")) << m_error;
    EXPECT_EQ(before, Snapshot(Out()));
  }
  // Accepted, the copy that was checked is the one that goes live.
  ReleasePlan plan = Plan("Setup2.exe", Installer('b', 6000));
  plan.checkInstaller = [&](const std::string&) {
    // The size stays 6000, so only the content can reveal that the source was published instead of
    // the checked copy.
    WriteFile(plan.installerPath, Installer('x', 6000));
    return std::string();
  };
  ASSERT_TRUE(Publish(plan)) << m_error;
  EXPECT_EQ(Installer('b', 6000), ReadWholeFile((Files() / "Setup2.exe").string()));
  EXPECT_EQ(Sha256Hex(Installer('b', 6000)), ValueOf(Document(), "GameSha256"));
}

// A flag one thread raises and another waits for, at most a minute.
class Signal {
 public:
  // The flag is set under the mutex, so a waiter cannot miss it between testing it and going to
  // sleep. It is never lowered: one Signal serves for one event.
  void Raise() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raised = true;
    m_changed.notify_all();
  }
  // Returns at once when the flag is already up, and false when the minute runs out. Testing the
  // flag again after a wake-up guards against spurious ones.
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_raised; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_raised = false;
};

// Two runs on one folder at once: the second waits for the first (or, asked not to wait, fails
// touching nothing), and the release left is whole. A run that died leaves staged files that
// the next run clears.
TEST_F(PublishReleaseTest, ConcurrentRunsTakeTurnsAndLeaveAWholeRelease) {
  ASSERT_TRUE(Publish(Plan("Setup0.exe", Installer('a', 5000))));
  // The name has the form of a staged file, with the ".publish-tmp" ending, so the next run can
  // recognise it as a leftover.
  const std::string deadRun = (Files() / "Setup9.exe.77-deadbeef.publish-tmp").string();
  WriteFile(deadRun, "half");
  fs::create_directories(Files() / "Setup9.exe.77-deadbeef.publish-tmp.view.publish-tmp");

  // These two force the overlap without relying on timing. The first run stops while it holds the
  // folder and raises firstInside; the second finds the folder taken and raises secondWaiting,
  // which lets the first go on.
  Signal firstInside, secondWaiting;
  ReleasePlan first = Plan("Setup1.exe", Installer('b', 70000));
  first.stampProgram = [&](const std::string& path, const std::string& identity, std::string*) {
    firstInside.Raise();
    // If the second run never gets to wait, stamping fails after a minute and the test fails
    // instead of hanging.
    if (!secondWaiting.Wait()) return false;
    std::ofstream(path, std::ios::app) << " " << identity;
    return true;
  };
  ReleasePlan second = Plan("Setup2.exe", Installer('c', 80000));
  second.onWait = [&] { secondWaiting.Raise(); };
  ReleasePlan impatient = Plan("Setup3.exe", Installer('d', 90000));
  impatient.waitForLock = false;

  // Each run gets its own report, error and result. The threads' values are read after join(), so
  // they need no lock.
  ReleaseReport firstReport, secondReport, impatientReport;
  std::string firstError, secondError, impatientError;
  bool firstOk = false, secondOk = false;
  std::thread firstRun([&] { firstOk = PublishRelease(first, &firstReport, &firstError); });
  ASSERT_TRUE(firstInside.Wait());
  // The first run is paused in stampProgram, so nothing changes the folder while the impatient run
  // is compared against this snapshot, staged files included.
  const auto during = Snapshot(Out());
  EXPECT_FALSE(PublishRelease(impatient, &impatientReport, &impatientError));
  EXPECT_NE(std::string::npos, impatientError.find("another norr-publish is writing")) << impatientError;
  EXPECT_TRUE(impatientReport.untouched);
  EXPECT_EQ(during, Snapshot(Out()));
  // Started after the impatient run, because its onWait releases the first run and the folder
  // would then be changing.
  std::thread secondRun([&] { secondOk = PublishRelease(second, &secondReport, &secondError); });
  firstRun.join();
  secondRun.join();
  ASSERT_TRUE(firstOk) << firstError;
  ASSERT_TRUE(secondOk) << secondError;
  EXPECT_FALSE(firstReport.waited);
  EXPECT_TRUE(secondReport.waited);

  // The second went live after the first, each whole.
  EXPECT_EQ("Setup2.exe", InstallerNameOfDocument(Document()));
  EXPECT_EQ(Installer('c', 80000), ReadWholeFile((Files() / "Setup2.exe").string()));
  EXPECT_EQ(Md5Hex(Installer('c', 80000)), ValueOf(Document(), "GameMd5"));
  EXPECT_EQ(Installer('b', 70000), ReadWholeFile((Files() / "Setup1.exe").string()));
  EXPECT_FALSE(fs::exists(Files() / "Setup3.exe"));
  for (const auto& entry : fs::recursive_directory_iterator(Out()))
    EXPECT_EQ(std::string::npos, entry.path().string().find(".publish-")) << entry.path();
  // The first run is the one that takes the folder after the dead run, so the note belongs in its
  // report.
  bool noted = false;
  for (const std::string& note : firstReport.notes) noted |= note.find(deadRun) != std::string::npos;
  EXPECT_TRUE(noted) << "the dead run's leftovers are named when cleared";
}

// Two lock objects in one process must exclude each other just as two processes would.
TEST(SiteLock, AFolderMissingIsMadeAndAHeldOneIsBusy) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("norr_site_lock_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  SiteLock held, other;
  std::string error;
  bool created = false;
  ASSERT_EQ(SiteLock::Outcome::kTaken, held.Take(dir.string(), false, nullptr, &created, &error)) << error;
  EXPECT_TRUE(created);
  EXPECT_EQ(SiteLock::Outcome::kBusy, other.Take(dir.string(), false, nullptr, &created, &error));
  // The flag still holds true from the first call, so a busy Take has to clear it.
  EXPECT_FALSE(created);
  held.Release();
  EXPECT_EQ(SiteLock::Outcome::kTaken, other.Take(dir.string(), false, nullptr, &created, &error));
  // One missing folder level is made, as in the first call; here "no" is missing as well, and that
  // is a failure.
  EXPECT_EQ(SiteLock::Outcome::kFailed,
            held.Take((dir / "no" / "such").string(), false, nullptr, &created, &error));
  EXPECT_NE(std::string::npos, error.find("no/such")) << error;
  fs::remove_all(dir);
}

// A client polls the document and fetches the installer it names, as the program does, while
// releases follow each other; it must never find the installer missing or other than measured.
TEST_F(PublishReleaseTest, AClientReadingDuringRepublishesAlwaysFindsTheInstallerTheDocumentNames) {
  // The main thread sets done to end the client. The client sets stopped when it leaves its loop,
  // so that the main thread does not wait for a count that will no longer grow.
  std::atomic<bool> done{false};
  std::atomic<int> checked{0};
  std::atomic<bool> stopped{false};
  std::string problem;  // read once the client has stopped
  std::thread client([&] {
    for (; !done && problem.empty(); ++checked) {
      const std::string document = Document();
      const std::string name = InstallerNameOfDocument(document);
      // The poll still counts in checked, because continue runs the loop's increment.
      if (name.empty()) continue;  // nothing published yet
      const std::string bytes = ReadWholeFile((Files() / name).string());
      // GameMd5 covers the range that GetMd5Range gives for this size, so the client hashes that
      // part and not necessarily the whole file.
      const norr::Md5Range range = norr::GetMd5Range(bytes.size());
      if (bytes.empty()) {
        problem = "the document names " + name + ", which is missing";
      } else if (std::to_string(bytes.size()) != ValueOf(document, "GameSize") ||
                 Md5Hex(bytes.substr(range.nOffset, range.nLength)) != ValueOf(document, "GameMd5")) {
        problem = name + " is not the installer the document measured";
      }
    }
    stopped = true;
  });
  // Versions run 0, 0, 2, 2, 4, 4, 6, 6: four installers from 300000 to 324576 bytes, each
  // published twice. Old installers are not removed, so a client that read the previous document
  // still finds its file.
  for (int release = 0; release < 8; ++release) {
    // Every other release also republishes the same file unchanged (a new program, say).
    const int version = release - release % 2;
    ReleasePlan plan = Plan("Setup" + std::to_string(version) + ".exe",
                            Installer(static_cast<char>('a' + version), 300000 + 4096 * version));
    ASSERT_TRUE(Publish(plan)) << m_error;
  }
  while (checked < 50 && !stopped) std::this_thread::yield();
  // Set after the wait above, so a fast series of releases cannot end the test before the client
  // has polled 50 times or found a problem.
  done = true;
  client.join();
  EXPECT_EQ("", problem);
}

}  // namespace
