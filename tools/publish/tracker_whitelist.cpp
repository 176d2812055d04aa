/*
 * Filters, normalises, sorts and joins the hashes into the whole text of the list, so the same set
 * of hashes gives the same text whatever order they came in.
 */
#include "tools/publish/tracker_whitelist.h"

#include <algorithm>
#include <cctype>

namespace norr::publish {

std::string TrackerWhitelistText(const std::vector<std::string>& hexHashes) {
  std::vector<std::string> hashes;
  for (std::string hash : hexHashes) {
    if (hash.size() != 40 ||
        !std::all_of(hash.begin(), hash.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      continue;
    // Lower case comes before the comparison below, so two spellings of one hash merge.
    std::transform(hash.begin(), hash.end(), hash.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    hashes.push_back(hash);
  }
  std::sort(hashes.begin(), hashes.end());
  // std::unique drops only adjacent repeats, hence the sort first.
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  std::string text = "# info hashes of the torrents in files/, written by norr-publish\n";
  for (const std::string& hash : hashes) text += hash + "\n";
  return text;
}

}  // namespace norr::publish
