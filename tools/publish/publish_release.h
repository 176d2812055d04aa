#pragma once
// One publication: the installer, its torrent and the stamped program go live first under
// their own names, the configuration document last with one rename, so a client sees either
// the old release or the new one whole. Any failure before that rename puts everything back.
#include <functional>
#include <string>
#include <vector>

#include "tools/publish/publish_document.h"

namespace norr::publish {

enum class ReleaseStep {
  kLockSite,
  kStageInstaller,
  kCheckSignature,
  kMeasureInstaller,
  kStageDocument,
  kMakeTorrent,
  kStageProgram,
  kStampProgram,
  kMoveInstaller,
  kMoveTorrent,
  kWriteWhitelist,
  kMoveProgram,
  kSwitchDocument,
  kRemoveOld,
  kCount
};
const char* ReleaseStepName(ReleaseStep step);

struct ReleasePlan {
  PublishRequest request;  // already validated
  std::string installerPath;
  std::string programPath;
  std::string outDir;
  std::string programOut;
  bool copyInstaller = true;
  // Overwrite a live installer of the same name and other content (not atomic).
  bool replaceInstaller = false;
  // After the switch: drop the installer and torrent only the previous document named.
  bool removeOld = false;
  // Bencoded torrent of the bytes at `dataPath` saved as `fileName`; unset: no torrent.
  std::function<std::string(const std::string& dataPath, const std::string& fileName,
                            const std::vector<std::string>& mirrors, std::string* error)>
      makeTorrent;
  // The info hashes (hex) clients announce a torrent's bytes under; false with `error` when
  // they are no torrent. Set: the site tracker's whitelist in `outDir` names those of every
  // torrent in files/, rewritten before the document switches and after old ones are removed.
  std::function<bool(const std::string& torrentBytes, std::vector<std::string>* hashes, std::string* error)>
      infoHashesOf;
  // "" when the installer's bytes at `path` may be published, else why not; unset: no check.
  std::function<std::string(const std::string& path)> checkInstaller;
  // Writes the identity into the program copy at `path`.
  std::function<bool(const std::string& path, const std::string& identity, std::string* error)>
      stampProgram;
  // Another run holds the site folder: wait for it (after telling onWait), or fail at once.
  bool waitForLock = true;
  std::function<void()> onWait;
  // Tests only: true makes the step fail as the system could.
  std::function<bool(ReleaseStep)> failAt;
};

struct ReleaseReport {
  std::string documentPath;
  std::string installerOut;
  std::string torrentOut;  // "" without a torrent
  InstallerFacts facts;
  std::vector<std::string> notes;  // what the publisher should know besides success
  bool live = false;               // the new document was switched in
  bool untouched = true;           // on failure: every file is as it was before
  bool waited = false;             // another run held the site folder first
};

// Holds the site folder's lock throughout, and first removes what runs that did not finish
// left staged there. False with `error` naming the step, the path and the system's reason.
bool PublishRelease(const ReleasePlan& plan, ReleaseReport* report, std::string* error);

}  // namespace norr::publish
