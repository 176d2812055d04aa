#pragma once
// The file side of publishing: measuring the installer and moving outputs into place so that
// a failure at any point leaves the live files as they were.
#include <string>
#include <vector>

#include "tools/publish/publish_document.h"

namespace norr::publish {

// Size and both digests of the installer; false with `error` set when it cannot be read.
bool MeasureInstaller(const std::string& path, InstallerFacts* facts, std::string* error);

// fsync of a file or of a directory (so a rename in it survives a crash).
bool SyncPath(const std::string& path, bool directory, std::string* error);

// "" when the file cannot be read.
std::string ReadWholeFile(const std::string& path);

// "PID-RANDOM": what sets one run's staging names apart from every other run's.
std::string NewRunTag();

// A name a run stages or keeps beside a final one (".TAG.publish-tmp", ".TAG.publish-old");
// any run's, however old.
bool IsStagingName(const std::string& fileName);

// Outputs are written beside their final names (".TAG.publish-tmp") and synced; moving one
// into place keeps a hard link to the file it replaces (".TAG.publish-old") until Finish, so
// that until then the destructor puts every live file back and removes every new one.
class StagedOutputs {
 public:
  explicit StagedOutputs(std::string runTag = NewRunTag());
  ~StagedOutputs();
  bool StageBytes(const std::string& finalPath, const std::string& bytes, std::string* error);
  bool StageCopy(const std::string& finalPath, const std::string& sourcePath, std::string* error);
  // The staged path of an output, for reading or editing it before the move (stamping).
  std::string StagedPath(const std::string& finalPath) const;
  // After the staged file was edited in place.
  bool SyncStaged(const std::string& finalPath, std::string* error);
  // Drops a staged output that is not to go live.
  void Discard(const std::string& finalPath);
  // One rename, then fsync of the directory.
  bool MoveIntoPlace(const std::string& finalPath, std::string* error);
  // Every staged output into place in staging order, then Finish.
  bool Commit(std::string* error);
  // The moves stand: the kept old files go.
  void Finish();
  // False when undoing left something behind (named in `problems`).
  bool RollBack(std::vector<std::string>* problems);

 private:
  struct Output {
    std::string finalPath;
    bool moved = false;
    bool replacedLive = false;  // a ".publish-old" link holds the file it replaced
  };
  bool Prepare(const std::string& finalPath, std::string* error);
  Output* Find(const std::string& finalPath);
  std::string KeptPath(const std::string& finalPath) const;
  std::string m_runTag;
  std::vector<Output> m_outputs;
  std::vector<std::string> m_createdDirectories;  // outermost first
  bool m_finished = false;
};

}  // namespace norr::publish
