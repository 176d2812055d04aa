/*
 * Turns raw values into the text the report shows, and game and version names into page file
 * names. The functions keep no state, so the index and the page writer get the same name from
 * PageFileName without sharing anything.
 */
#include "tools/stats/report_labels.h"

#include <cstdio>

#include "digest/file_md5.h"
#include "digest/md5.h"

namespace norr::stats {
namespace {

const char* OsName(char code) {
  switch (code) {
    case '1':
      return "Win32s";
    case '2':
      return "Windows 95/98";
    case '3':
      return "Windows Me";
    case '4':
      return "Windows NT 4";
    case '5':
      return "Windows 2000";
    case '6':
      return "Windows XP";
    case '7':
      return "Windows Vista";
    case '8':
      return "Windows 7";
    case '9':
      return "Windows 8+";
    case '0':
      return "other Windows";
  }
  return nullptr;
}

// Works byte by byte: a character of several UTF-8 bytes becomes several underscores, and
// different texts can come out the same.
std::string FileSafe(const std::string& text, size_t maxLength) {
  std::string safe;
  for (char c : text) {
    if (safe.size() == maxLength) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    safe.push_back(plain ? c : '_');
  }
  return safe;
}

}  // namespace

std::string OsTagName(const std::string& tag) {
  // Tags "80" and "8" both give "Windows 7"; a tag whose first character is not a known code is
  // returned unchanged.
  const char* name = tag.empty() ? nullptr : OsName(tag[0]);
  if (name == nullptr) return tag.empty() ? "(none)" : tag;
  const std::string servicePack = tag.substr(1);
  if (servicePack.empty() || servicePack == "0") return name;
  return std::string(name) + " SP" + servicePack;
}

std::string GameLabel(const std::string& game) { return game.empty() ? "(none)" : game; }

std::string PageFileName(const std::string& game, const std::string& version, bool allVersions) {
  // The digest covers the full names, before FileSafe shortens or replaces anything, so "a b" and
  // "a_b" still differ. The extra "\n*" keeps the all-versions page apart from a version called
  // "*".
  const std::string key = game + '\n' + (allVersions ? std::string("\n*") : version);
  uint8_t digest[CMd5::kDigestSize];
  Md5Digest(key.data(), key.size(), digest);
  const std::string versionPart = allVersions ? "all" : "v" + FileSafe(version, 24);
  return "game-" + FileSafe(game.empty() ? "none" : game, 40) + "-" + versionPart + "-" +
         HexDigest(digest, 4) + ".html";
}

std::string KibText(int64_t kib) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(kib);
  int unit = 0;
  // 1536 becomes "1.50 MiB" and 716800 becomes "700 MiB". TiB is the last unit, so larger values
  // simply grow.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof(text), value < 10 && unit > 0 ? "%.2f %s" : "%.0f %s", value,
                kUnits[unit]);
  return text;
}

int64_t MedianValue(const ValueCounts& counts) {
  int64_t total = 0;
  for (const auto& entry : counts) total += entry.second;
  int64_t seen = 0;
  for (const auto& [value, count] : counts) {
    seen += count;
    // For (10,1), (20,2), (30,1) the total is 4 and seen reaches 3 at 20, the result. On an even
    // split the lower value wins: (10,1), (20,1) gives 10.
    if (seen * 2 >= total && total > 0) return value;
  }
  return 0;
}

}  // namespace norr::stats
