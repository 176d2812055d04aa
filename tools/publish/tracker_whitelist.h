#pragma once
// The site tracker's whitelist: the info hashes of the torrents the site serves, one a line,
// in the site folder where serve.sh's tracker reads it. Pure, so every rule is tested directly.
#include <string>
#include <vector>

namespace norr::publish {

// Under the site folder; nginx serves no dotfile.
constexpr char kTrackerWhitelistName[] = ".norr-tracker-whitelist";

// Each 40-digit hex hash once, lower case, sorted, every line ended; anything else is dropped.
// The first line is a comment, so the file is never empty: opentracker keeps its old list when
// it finds an empty one, and a site whose last torrent went must refuse every swarm.
std::string TrackerWhitelistText(const std::vector<std::string>& hexHashes);

}  // namespace norr::publish
