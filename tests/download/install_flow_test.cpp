// The Install command's steps against a scripted platform: what is opened, fetched, run and
// deleted for each answer the shell, the server and the elevation prompt can give.
#include "download/install_flow.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const wchar_t kDir[] = L"D:\\Games\\";
const wchar_t kTarget[] = L"D:\\Games\\setup.exe";
// The flow builds this path itself from the folder and the "{GUID}" name in the request; the
// constant has to equal that joined result.
const wchar_t kGuidItem[] = L"D:\\Games\\{GUID}";
const wchar_t kUnpacker[] = L"D:\\Games\\Verazuvezevu_zarori.exe";
const wchar_t kLink[] = L"http://example.test/unpack.exe";

class CScriptedActions : public IInstallActions {
 public:
  std::set<std::wstring> files;
  std::vector<intptr_t> openResults;  // answers to successive Open calls; then 42
  bool bDownloadWorks = true;
  ElevatedRunResult runResult = kElevatedRunEnded;
  // The answers of the signature check; a path's next answers after its first, in order.
  std::map<std::wstring, std::vector<TrustRefusal>> refusals;
  std::vector<std::wstring> log;
  std::wstring held;  // the file the last check let start
  std::map<std::wstring, StartRule> rules;  // the rule of each path's last check
  std::set<std::wstring> undeletable;

  bool Exists(const std::wstring& path) override { return files.count(path) != 0; }
  TrustRefusal CheckBeforeStart(const std::wstring& path, const StartRule& rule) override {
    rules[path] = rule;
    TrustRefusal refusal = TrustRefusal::kNone;
    auto answers = refusals.find(path);
    if (answers != refusals.end() && !answers->second.empty()) {
      refusal = answers->second.front();
      answers->second.erase(answers->second.begin());
    }
    held = refusal == TrustRefusal::kNone ? path : std::wstring();
    return refusal;
  }
  // Every start must come right after a check that let that very file start.
  void Started(const std::wstring& verb, const std::wstring& path) {
    log.push_back(held == path ? verb + L" " + path : L"UNCHECKED " + verb + L" " + path);
    held.clear();
  }
  intptr_t Open(const std::wstring& path) override {
    Started(L"open", path);
    if (openResults.empty()) return 42;
    const intptr_t r = openResults.front();
    openResults.erase(openResults.begin());
    return r;
  }
  bool Download(const std::wstring& url, const std::wstring& path) override {
    log.push_back(L"download " + url + L" " + path);
    if (bDownloadWorks) files.insert(path);
    return bDownloadWorks;
  }
  ElevatedRunResult RunElevatedAndWait(const std::wstring& path) override {
    Started(L"runas", path);
    return runResult;
  }
  void Pause(unsigned nMilliseconds) override {
    log.push_back(L"pause " + std::to_wstring(nMilliseconds));
  }
  bool Delete(const std::wstring& path) override {
    log.push_back(L"delete " + path);
    return undeletable.count(path) == 0 && files.erase(path) != 0;
  }
};

// Two wide literals cannot be added as pointers; starting from a wstring makes the joining work.
std::wstring S(const wchar_t* a, const wchar_t* b = L"", const wchar_t* c = L"") {
  return std::wstring(a) + b + c;
}

TEST(InstallFlow, EachAnswerLeadsToItsSteps) {
  const std::wstring openTarget = S(L"open ", kTarget);
  const std::wstring fetch = S(L"download ", kLink, L" ") + kUnpacker;
  const std::wstring runas = S(L"runas ", kUnpacker);
  struct Case {
    const char* name;
    void (*arrange)(CScriptedActions& a);
    InstallOutcome outcome;
    std::vector<std::wstring> steps;
    bool unpackerLeft;
  };
  const Case cases[] = {
      {"installer gone", [](CScriptedActions& a) { a.files.erase(kTarget); },
       kInstallTargetMissing, {}, false},
      {"the shell opens it", [](CScriptedActions&) {}, kInstallOpened, {openTarget}, false},
      {"the shell fails otherwise", [](CScriptedActions& a) { a.openResults = {2}; },
       kInstallOpenFailed, {openTarget}, false},
      {"no program for the type, GUID item present",
       [](CScriptedActions& a) {
         a.openResults = {kShellNoAssociation};
         a.files.insert(kGuidItem);
       },
       kInstallOpenedGuidItem, {openTarget, S(L"open ", kGuidItem)}, false},
      {"no program for the type: unpacker fetched, run, file opened again, unpacker deleted",
       [](CScriptedActions& a) { a.openResults = {kShellNoAssociation}; },
       kInstallReopened,
       {openTarget, fetch, runas, L"pause 500", openTarget, S(L"delete ", kUnpacker)}, false},
      {"an unpacker already there is never run: it goes and a fresh one is fetched",
       [](CScriptedActions& a) {
         a.openResults = {kShellNoAssociation};
         a.files.insert(kUnpacker);
       },
       kInstallReopened,
       {openTarget, S(L"delete ", kUnpacker), fetch, runas, L"pause 500", openTarget,
        S(L"delete ", kUnpacker)},
       false},
      {"an unpacker already there that cannot be removed is not run",
       [](CScriptedActions& a) {
         a.openResults = {kShellNoAssociation};
         a.files.insert(kUnpacker);
         a.undeletable.insert(kUnpacker);
       },
       kInstallUnpackerDownloadFailed, {openTarget, S(L"delete ", kUnpacker)}, true},
      {"unpacker cannot be fetched",
       [](CScriptedActions& a) {
         a.openResults = {kShellNoAssociation};
         a.bDownloadWorks = false;
       },
       kInstallUnpackerDownloadFailed, {openTarget, fetch}, false},
      {"elevation refused: the unpacker stays",
       [](CScriptedActions& a) {
         a.openResults = {kShellNoAssociation};
         a.runResult = kElevatedRunRefused;
       },
       kInstallUnpackerRefused, {openTarget, fetch, runas}, true},
      {"quit while the unpacker runs: nothing more",
       [](CScriptedActions& a) {
         a.openResults = {kShellNoAssociation};
         a.runResult = kElevatedRunInterrupted;
       },
       kInstallUnpackerInterrupted, {openTarget, fetch, runas}, true},
  };
  for (const Case& c : cases) {
    CScriptedActions actions;
    actions.files = {kTarget};
    c.arrange(actions);
    const InstallOutcome outcome =
        RunInstall(InstallRequest{kTarget, kDir, L"{GUID}", kLink}, actions);
    EXPECT_EQ(c.outcome, outcome) << c.name;
    EXPECT_EQ(c.steps, actions.log) << c.name;
    EXPECT_EQ(c.unpackerLeft, actions.Exists(kUnpacker)) << c.name;
  }
}

TEST(InstallFlow, NothingStartsThatFailsItsSignatureCheck) {
  const std::wstring openTarget = S(L"open ", kTarget);
  const std::wstring fetch = S(L"download ", kLink, L" ") + kUnpacker;
  const std::wstring runas = S(L"runas ", kUnpacker);
  const TrustRefusal kOk = TrustRefusal::kNone;
  struct Case {
    const char* name;
    bool bNoAssociation;
    bool bGuidItem;
    std::map<std::wstring, std::vector<TrustRefusal>> refusals;
    std::vector<std::wstring> steps;
    TrustRefusal refusal;
    bool unpackerLeft;
  };
  const Case cases[] = {
      {"the installer", false, false, {{kTarget, {TrustRefusal::kBrokenSignature}}}, {},
       TrustRefusal::kBrokenSignature, false},
      {"the GUID item", true, true, {{kGuidItem, {TrustRefusal::kUnsigned}}}, {openTarget},
       TrustRefusal::kUnsigned, false},
      {"the unpacker, which is deleted", true, false,
       {{kUnpacker, {TrustRefusal::kUnverified}}}, {openTarget, fetch, S(L"delete ", kUnpacker)},
       TrustRefusal::kUnverified, false},
      {"the installer changed while the unpacker ran", true, false,
       {{kTarget, {kOk, TrustRefusal::kBrokenSignature}}},
       {openTarget, fetch, runas, L"pause 500", S(L"delete ", kUnpacker)},
       TrustRefusal::kBrokenSignature, false},
  };
  for (const Case& c : cases) {
    CScriptedActions actions;
    actions.files = {kTarget};
    if (c.bGuidItem) actions.files.insert(kGuidItem);
    if (c.bNoAssociation) actions.openResults = {kShellNoAssociation};
    actions.refusals = c.refusals;
    TrustRefusal refusal = TrustRefusal::kNone;
    const InstallOutcome outcome =
        RunInstall(InstallRequest{kTarget, kDir, L"{GUID}", kLink}, actions, &refusal);
    EXPECT_EQ(kInstallRefused, outcome) << c.name;
    EXPECT_EQ(c.refusal, refusal) << c.name;
    EXPECT_EQ(c.steps, actions.log) << c.name;
    EXPECT_EQ(c.unpackerLeft, actions.Exists(kUnpacker)) << c.name;
  }
}

TEST(InstallFlow, TheUnpackerIsCheckedAsAFetchedProgramWithItsConfiguredDigest) {
  const std::string kDigest(64, 'a');
  for (const std::string& digest : {kDigest, std::string()}) {
    CScriptedActions actions;
    actions.files = {kTarget};
    actions.openResults = {kShellNoAssociation};
    InstallRequest request{kTarget, kDir, L"{GUID}", kLink, digest};
    EXPECT_EQ(kInstallReopened, RunInstall(request, actions));
    EXPECT_TRUE(actions.rules[kUnpacker].bFetched);
    EXPECT_EQ(digest, actions.rules[kUnpacker].sha256);
    EXPECT_FALSE(actions.rules[kTarget].bFetched) << "the installer has its own checks";
  }
}

TEST(InstallFlow, PathsJoinWithOneSeparatorAndFitTheBuffer) {
  EXPECT_EQ(L"D:\\Games\\x.exe", CombinePath(L"D:\\Games\\", L"x.exe"));
  EXPECT_EQ(L"D:\\Games\\x.exe", CombinePath(L"D:\\Games", L"x.exe"));
  EXPECT_EQ(L"D:/Games/x.exe", CombinePath(L"D:/Games/", L"x.exe"));
  EXPECT_EQ(L"x.exe", CombinePath(L"", L"x.exe"));
  // The folder is 3 + 250 + 1 = 254 characters. Five more give 259, the longest path accepted; six
  // give 260 and an empty result instead of a shortened path.
  const std::wstring longDir = L"D:\\" + std::wstring(250, L'd') + L"\\";
  EXPECT_EQ(259u, CombinePath(longDir, L"abcde").size());
  EXPECT_EQ(L"", CombinePath(longDir, L"abcdef"));
}

TEST(InstallFlow, UnpackerOutsideThePathBufferIsNotFetched) {
  CScriptedActions actions;
  // The folder has 244 characters. The installer's path is 249 and fits, but the unpacker's
  // 23-character name would make 267, over the limit of 259.
  const std::wstring dir = L"D:\\" + std::wstring(240, L'd') + L"\\";
  const std::wstring target = dir + L"s.exe";
  actions.files = {target};
  actions.openResults = {kShellNoAssociation};
  EXPECT_EQ(kInstallUnpackerDownloadFailed,
            RunInstall(InstallRequest{target, dir, L"{GUID}", kLink}, actions));
  // The failure comes before any request: the log holds the first open and no download.
  EXPECT_EQ(std::vector<std::wstring>{L"open " + target}, actions.log);
}

}  // namespace
