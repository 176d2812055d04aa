/*
 * Carries out one release under a lock on the site folder: it stages the new files, checks and
 * measures the installer, then moves the outputs into place with the configuration document last.
 * Run chains the steps, and each reports through Step or Fail, which record the error and, until
 * the release is live, undo what was done. When the installer is copied, the staged copy and not
 * the source is checked, measured and hashed. The old installer is removed only after the document
 * has switched, and a failure there leaves the new release standing.
 */
#include "tools/publish/publish_release.h"

#include <filesystem>
#include <system_error>

#include "tools/publish/publish_files.h"
#include "tools/publish/publish_validation.h"
#include "tools/publish/site_lock.h"
#include "tools/publish/tracker_whitelist.h"

namespace fs = std::filesystem;

namespace norr::publish {

namespace {

// Indexed by ReleaseStep, so the order must follow the enum. The assertion below catches a wrong
// count but not a wrong order.
const char* const kStepNames[] = {
    "locking the site folder",
    "staging the installer copy", "checking the installer's signature", "measuring the installer", "staging the document",
    "making the torrent",         "staging the program copy", "stamping the program",
    "moving the installer into place", "moving the torrent into place",
    "writing the tracker's whitelist", "moving the program into place",   "switching the document",
    "removing the old installer"};
static_assert(sizeof(kStepNames) / sizeof(kStepNames[0]) == static_cast<size_t>(ReleaseStep::kCount),
              "one name per step");

// Serves a single run. It keeps a reference to the plan and a pointer to the report, so both must
// outlive it.
class Release {
 public:
  Release(const ReleasePlan& plan, ReleaseReport* report) : m_plan(plan), m_report(report) {}
  bool Run(std::string* error);

 private:
  bool Step(ReleaseStep step, bool ok, const std::string& problem);
  bool Fail(ReleaseStep step, const std::string& problem);
  // failAt lets a caller make a chosen step fail, which exercises the undoing without a real
  // fault.
  bool Injected(ReleaseStep step) const { return m_plan.failAt && m_plan.failAt(step); }
  bool LockSite();
  void RemoveLeftovers();
  void RemoveCreatedFolders();
  bool StageInstaller();
  bool CheckLiveInstaller();
  bool StageTorrent();
  bool StageProgram();
  bool VerifySourceUnchanged();
  bool GoLive();
  bool WhitelistText(std::string* text);
  bool StageWhitelist(StagedOutputs* outputs);
  bool NamedByAnotherDocument(const std::string& fileName) const;
  void RemoveOld(const std::string& oldName);

  const ReleasePlan& m_plan;
  ReleaseReport* m_report;
  SiteLock m_lock;  // declared before the outputs: undoing them happens under it
  std::vector<std::string> m_createdFolders;  // the site folder and those above it, outermost first
  StagedOutputs m_outputs;
  std::string m_measuredPath;  // the bytes that are published: the staged copy
  // Stays false when the installer is not copied; no live installer is then compared, moved or
  // discarded.
  bool m_installerStaged = false;
  bool m_sameInstallerLive = false;  // the staged copy is not moved: its bytes are live already
  std::string m_error;
  std::string m_document;
};

// Returns false in each case, so callers can return its result directly. Once the release is live
// the error is only recorded, because clients may already be reading the new document. The created
// folders go only after a complete rollback, as files may otherwise remain in them.
bool Release::Fail(ReleaseStep step, const std::string& problem) {
  m_error = std::string(ReleaseStepName(step)) + ": " + problem;
  if (m_report->live) return false;
  std::vector<std::string> problems;
  if (!m_outputs.RollBack(&problems)) {
    m_report->untouched = false;
    for (const std::string& p : problems) m_error += "; undoing it failed: " + p;
  } else {
    RemoveCreatedFolders();
  }
  return false;
}

void Release::RemoveCreatedFolders() {
  std::error_code ec;
  for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it)
    fs::remove(*it, ec);  // only while empty
  m_createdFolders.clear();
}

bool Release::LockSite() {
  const fs::path out = m_plan.outDir;
  std::error_code ec;
  // Missing folders are listed before create_directories makes them, since afterwards they look
  // like old ones. The site folder itself is added last, when Take reports that it created it,
  // which keeps the outermost first.
  for (fs::path dir = out.parent_path(); !dir.empty() && !fs::exists(dir, ec); dir = dir.parent_path()) {
    m_createdFolders.insert(m_createdFolders.begin(), dir.string());
    if (dir == dir.parent_path()) break;
  }
  if (!out.parent_path().empty()) fs::create_directories(out.parent_path(), ec);
  if (Injected(ReleaseStep::kLockSite)) return Fail(ReleaseStep::kLockSite, "injected failure");
  std::string problem;
  bool created = false;
  const SiteLock::Outcome outcome = m_lock.Take(
      m_plan.outDir, m_plan.waitForLock,
      [this] {
        // Marked even when the plan has no onWait of its own, because the note below depends on
        // it.
        m_report->waited = true;
        if (m_plan.onWait) m_plan.onWait();
      },
      &created, &problem);
  if (created) m_createdFolders.push_back(m_plan.outDir);
  if (outcome == SiteLock::Outcome::kBusy)
    return Fail(ReleaseStep::kLockSite, "another norr-publish is writing \"" + m_plan.outDir +
                                            "\"; run again once it is done");
  if (outcome == SiteLock::Outcome::kFailed) return Fail(ReleaseStep::kLockSite, problem);
  if (m_report->waited)
    m_report->notes.push_back("waited for another norr-publish that was writing \"" + m_plan.outDir + "\"");
  return true;
}

// Under the lock no other run is at work: whatever is staged was left by one that died.
void Release::RemoveLeftovers() {
  const fs::path out = m_plan.outDir;
  std::vector<fs::path> folders = {out, out / "files", out / "Interface" / "getToolsDataApi" / "guid"};
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // A folder that does not exist sets `ec`, and the loop ends before its first turn. A leftover
    // that cannot be removed costs a note, not the release.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!IsStagingName(it->path().filename().string())) continue;
      std::error_code removed;
      fs::remove_all(it->path(), removed);
      m_report->notes.push_back(removed ? "cannot remove \"" + it->path().string() +
                                              "\", left by a run that did not finish: " + removed.message()
                                        : "removed \"" + it->path().string() +
                                              "\", left by a run that did not finish");
    }
  }
}

// The caller works out `ok` before this runs, so an injected failure strikes after the step's work
// and there is something to undo. `problem` is a reference, so a call in the `ok` argument can
// still fill it, whatever the order in which the arguments are evaluated.
bool Release::Step(ReleaseStep step, bool ok, const std::string& problem) {
  if (Injected(step)) return Fail(step, "injected failure");
  return ok || Fail(step, problem);
}

bool Release::StageInstaller() {
  std::string problem;
  // Asked before the copy and not through Step, so an injected failure here happens with no
  // installer staged.
  if (Injected(ReleaseStep::kStageInstaller)) return Fail(ReleaseStep::kStageInstaller, "injected failure");
  if (m_plan.copyInstaller) {
    if (!m_outputs.StageCopy(m_report->installerOut, m_plan.installerPath, &problem))
      return Fail(ReleaseStep::kStageInstaller, problem);
    m_measuredPath = m_outputs.StagedPath(m_report->installerOut);
    m_installerStaged = true;
  } else {
    m_measuredPath = m_plan.installerPath;
  }
  // The copy that is served is the one checked: the source may change meanwhile.
  problem = m_plan.checkInstaller && !Injected(ReleaseStep::kCheckSignature)
                ? m_plan.checkInstaller(m_measuredPath)
                : "";
  if (!Step(ReleaseStep::kCheckSignature, problem.empty(), "installer \"" + m_plan.installerPath + "\": " + problem))
    return false;
  // Reads the same path as the signature check, so the size and digests in the document belong to
  // the file that was checked.
  const bool measured = !Injected(ReleaseStep::kMeasureInstaller) &&
                        MeasureInstaller(m_measuredPath, &m_report->facts, &problem);
  if (!Step(ReleaseStep::kMeasureInstaller, measured, problem)) return false;
  m_document = BuildConfigDocument(m_plan.request, m_report->facts, &problem);
  // An empty document means that a value was too long for the program; `problem` then says so.
  return !m_document.empty() || Fail(ReleaseStep::kStageDocument, problem);
}

// A live file of the same name is what clients of the old document are downloading.
bool Release::CheckLiveInstaller() {
  std::error_code ec;
  // Without a staged copy, or without a live file of that name, there is nothing this release
  // could overwrite.
  if (!m_installerStaged || !fs::exists(m_report->installerOut, ec)) return true;
  InstallerFacts live;
  std::string problem;
  if (!MeasureInstaller(m_report->installerOut, &live, &problem))
    return Fail(ReleaseStep::kMeasureInstaller, "the live " + problem);
  const InstallerFacts& fresh = m_report->facts;
  // Publishing the same installer again needs no --replace-installer: GoLive drops the staged copy
  // and the live file stays as it is.
  if (live.size == fresh.size && live.md5Whole == fresh.md5Whole && live.sha256Whole == fresh.sha256Whole) {
    m_sameInstallerLive = true;
    return true;
  }
  // Reported as a failure of the move although nothing has moved yet; refusing this early means no
  // live file has been changed.
  if (!m_plan.replaceInstaller)
    return Fail(ReleaseStep::kMoveInstaller,
                "\"" + m_report->installerOut + "\" is live with other content (size " +
                    std::to_string(live.size) + ", MD5 " + live.md5Whole +
                    "); give the new release a new installer file name, or pass "
                    "--replace-installer to overwrite it (not atomic)");
  m_report->notes.push_back("\"" + m_report->installerOut +
                            "\" was replaced before the document switched: the swap is not atomic "
                            "(a client that read the old document in between fails its MD5 check)");
  return true;
}

// The real file name is passed beside the path, because a staged path carries the run tag and the
// staging suffix. An empty result counts as failure and is never staged.
bool Release::StageTorrent() {
  if (!m_plan.makeTorrent) return true;
  std::string problem;
  std::string torrent;
  if (!Injected(ReleaseStep::kMakeTorrent))
    torrent = m_plan.makeTorrent(m_measuredPath, m_plan.request.installerFileName,
                                 m_plan.request.mirrors, &problem);
  if (!Step(ReleaseStep::kMakeTorrent, !torrent.empty(), problem)) return false;
  return Step(ReleaseStep::kMakeTorrent, m_outputs.StageBytes(m_report->torrentOut, torrent, &problem),
              problem);
}

// Without a copy of our own, the source is hashed twice; it must not change in between.
bool Release::VerifySourceUnchanged() {
  // With a copy, the digests and the torrent come from the same staged file; without a torrent,
  // the source is measured just once.
  if (m_plan.copyInstaller || !m_plan.makeTorrent) return true;
  InstallerFacts again;
  std::string problem;
  if (!MeasureInstaller(m_plan.installerPath, &again, &problem))
    return Fail(ReleaseStep::kMakeTorrent, problem);
  const bool same = again.size == m_report->facts.size && again.md5Whole == m_report->facts.md5Whole;
  return Step(ReleaseStep::kMakeTorrent, same,
              "installer \"" + m_plan.installerPath + "\" changed while it was read");
}

// The stamp goes into the staged copy, so the program file the publisher passed in stays as it
// was.
bool Release::StageProgram() {
  std::string problem;
  if (!Step(ReleaseStep::kStageProgram, m_outputs.StageCopy(m_plan.programOut, m_plan.programPath, &problem),
            problem))
    return false;
  const std::string staged = m_outputs.StagedPath(m_plan.programOut);
  const bool stamped = !m_plan.stampProgram ||
                       m_plan.stampProgram(staged, BuildIdentity(m_plan.request), &problem);
  if (!Step(ReleaseStep::kStampProgram, stamped, problem)) return false;
  // StageCopy synced the file before the stamp was written, so it has to be synced again before it
  // goes live.
  return Step(ReleaseStep::kStampProgram, m_outputs.SyncStaged(m_plan.programOut, &problem), problem);
}

// The document points clients at the installer and the torrent, so it moves only after both are in
// place. A move that fails goes through Fail, which takes back the ones before it.
bool Release::GoLive() {
  std::string problem;
  if (m_installerStaged && m_sameInstallerLive) m_outputs.Discard(m_report->installerOut);
  if (m_installerStaged && !m_sameInstallerLive &&
      !Step(ReleaseStep::kMoveInstaller, m_outputs.MoveIntoPlace(m_report->installerOut, &problem), problem))
    return false;
  if (m_plan.makeTorrent &&
      !Step(ReleaseStep::kMoveTorrent, m_outputs.MoveIntoPlace(m_report->torrentOut, &problem), problem))
    return false;
  // Before the document: a client that reads it finds its swarm on the site's tracker.
  if (!StageWhitelist(&m_outputs)) return false;
  if (!Step(ReleaseStep::kMoveProgram, m_outputs.MoveIntoPlace(m_plan.programOut, &problem), problem))
    return false;
  if (!Step(ReleaseStep::kSwitchDocument, m_outputs.MoveIntoPlace(m_report->documentPath, &problem),
            problem))
    return false;
  // Finish drops the kept old files, so no rollback is possible from here on; `live` tells Fail
  // not to attempt one.
  m_outputs.Finish();
  m_report->live = true;
  return true;
}

// False when there is nothing to write: no torrent in files/ and no whitelist yet.
bool Release::WhitelistText(std::string* text) {
  const fs::path files = fs::path(m_plan.outDir) / "files";
  std::vector<std::string> hashes;
  bool any = false;
  std::error_code ec;
  // Scans the folder instead of using the plan, so torrents of other releases keep their entries.
  // In GoLive the new torrent has already moved and is found here too.
  for (fs::directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // ".torrent" has 8 characters, so a name must be longer to have anything before the ending:
    // "a.torrent", with 9, passes.
    if (IsStagingName(name) || name.size() <= 8 || name.compare(name.size() - 8, 8, ".torrent") != 0 ||
        !it->is_regular_file(typeError))
      continue;
    any = true;
    std::string problem;
    // The same vector goes into each call, so infoHashesOf has to add to it and not replace it. A
    // file it rejects costs a note, not the release.
    if (!m_plan.infoHashesOf(ReadWholeFile(it->path().string()), &hashes, &problem))
      m_report->notes.push_back("\"" + it->path().string() + "\" is no torrent (" + problem +
                                "): the site's tracker does not serve its swarm");
  }
  *text = TrackerWhitelistText(hashes);
  // An existing whitelist is rewritten even when no torrent is left, so that it does not go on
  // listing removed ones.
  return any || fs::exists(fs::path(m_plan.outDir) / kTrackerWhitelistName, ec);
}

// The outputs passed in decide how the whitelist is undone: in GoLive it goes back together with
// the whole release, in RemoveOld it stands alone.
bool Release::StageWhitelist(StagedOutputs* outputs) {
  if (!m_plan.infoHashesOf) return true;
  std::string text;
  if (!WhitelistText(&text)) return true;
  const std::string path = (fs::path(m_plan.outDir) / kTrackerWhitelistName).string();
  std::string problem;
  return Step(ReleaseStep::kWriteWhitelist,
              outputs->StageBytes(path, text, &problem) && outputs->MoveIntoPlace(path, &problem), problem);
}

// Documents of different GUIDs share one folder and may name the same installer; removing it for
// one game would break the download of the other.
bool Release::NamedByAnotherDocument(const std::string& fileName) const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(m_report->documentPath).parent_path(), ec)) {
    const std::string path = entry.path().string();
    if (path == m_report->documentPath || !entry.is_regular_file(ec)) continue;
    if (InstallerNameOfDocument(FromUtf16Le(ReadWholeFile(path))) == fileName) return true;
  }
  return false;
}

void Release::RemoveOld(const std::string& oldName) {
  // If the old document named the same file as the new one, that file belongs to the release that
  // just went live.
  if (!m_plan.removeOld || oldName.empty() || oldName == m_plan.request.installerFileName) return;
  // The old document is the publisher's own output, but a name from a file is checked anyway.
  if (!CheckInstallerFileName(oldName).empty()) return;
  if (NamedByAnotherDocument(oldName)) {
    m_report->notes.push_back("kept the old installer \"" + oldName + "\": another document names it");
    return;
  }
  const fs::path files = fs::path(m_plan.outDir) / "files";
  for (const fs::path& old : {files / oldName, files / (oldName + ".torrent")}) {
    std::error_code ec;
    if (!fs::exists(old, ec)) continue;
    if (Injected(ReleaseStep::kRemoveOld)) ec = std::make_error_code(std::errc::io_error);
    else fs::remove(old, ec);
    if (ec) {
      // The release is live by now, so Fail only records the error; Run then returns false because
      // of it.
      Fail(ReleaseStep::kRemoveOld, "cannot remove \"" + old.string() + "\": " + ec.message());
      return;
    }
    m_report->notes.push_back("removed the old \"" + old.string() + "\"");
  }
  // Its swarm leaves the tracker with it.
  StagedOutputs outputs;
  // If this fails, Finish is skipped and the destructor of `outputs` puts the former whitelist
  // back.
  if (StageWhitelist(&outputs)) outputs.Finish();
}

bool Release::Run(std::string* error) {
  const fs::path out = m_plan.outDir;
  m_report->documentPath =
      (out / "Interface" / "getToolsDataApi" / "guid" / m_plan.request.guid).string();
  m_report->installerOut = (out / "files" / m_plan.request.installerFileName).string();
  if (m_plan.makeTorrent) m_report->torrentOut = m_report->installerOut + ".torrent";
  std::error_code ec;
  bool ok = true;
  // Tested before LockSite, so a mistyped path creates no folder and does not wait for another
  // run.
  if (!fs::is_regular_file(m_plan.installerPath, ec)) {
    ok = Fail(ReleaseStep::kStageInstaller,
              "installer \"" + m_plan.installerPath + "\" is not a readable file");
  }
  ok = ok && LockSite();
  if (ok) RemoveLeftovers();
  // Read under the lock and before the new document takes over this path; after the switch the old
  // installer's name would be gone.
  const std::string oldName = InstallerNameOfDocument(FromUtf16Le(ReadWholeFile(m_report->documentPath)));
  std::string problem;
  // The chain stops at the first failure. Nothing may be staged after it, because Fail has already
  // rolled the outputs back and the destructor would not undo them again.
  ok = ok && StageInstaller() && CheckLiveInstaller() &&
       Step(ReleaseStep::kStageDocument,
            m_outputs.StageBytes(m_report->documentPath, ToUtf16LeWithBom(m_document), &problem), problem) &&
       StageTorrent() && VerifySourceUnchanged() && StageProgram() && GoLive();
  if (ok) RemoveOld(oldName);
  if (!m_error.empty()) *error = m_error;
  // Judged by m_error and not by `ok`: RemoveOld can fail after a successful switch, and the
  // caller then gets false with `live` set in the report.
  return m_error.empty();
}

}  // namespace

const char* ReleaseStepName(ReleaseStep step) {
  const size_t index = static_cast<size_t>(step);
  // kCount and anything beyond it give "?" instead of reading past the table.
  return index < static_cast<size_t>(ReleaseStep::kCount) ? kStepNames[index] : "?";
}

bool PublishRelease(const ReleasePlan& plan, ReleaseReport* report, std::string* error) {
  return Release(plan, report).Run(error);
}

}  // namespace norr::publish
