#pragma once
// The file side of publishing: measuring the installer and writing the outputs so that a
// failure leaves nothing half-written.
#include <string>
#include <vector>

#include "tools/publish/publish_document.h"

namespace norr::publish {

// Size and both digests of the installer; false with `error` set when it cannot be read.
bool MeasureInstaller(const std::string& path, InstallerFacts* facts, std::string* error);

// Files written next to their final names and moved into place only when all are ready.
class StagedOutputs {
 public:
  ~StagedOutputs();  // removes whatever was staged and not committed
  bool StageBytes(const std::string& finalPath, const std::string& bytes, std::string* error);
  bool StageCopy(const std::string& finalPath, const std::string& sourcePath, std::string* error);
  // The staged path of an output, for editing it before the commit (stamping).
  std::string StagedPath(const std::string& finalPath) const;
  bool Commit(std::string* error);

 private:
  bool Prepare(const std::string& finalPath, std::string* error);
  std::vector<std::string> m_finalPaths;
  std::vector<std::string> m_createdDirectories;  // outermost first
};

}  // namespace norr::publish
