/*
 * Builds the sample log requests of a whole download, each paired with the kind the log reader
 * should assign to it. The constants are widened for the program's query builders, and the results
 * are narrowed again and put behind the base path. The pixel has no builder and is written out as
 * a plain path.
 */
#include "journey_queries.h"

#include "stats/statistics_queries.h"

namespace norr::stats::test {
namespace {

// Widens character by character, which is right only for ASCII text.
std::wstring Wide(const char* text) {
  const std::string narrow(text);
  return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

std::vector<JourneyRequest> JourneyRequests() {
  const std::wstring guid = Wide(kJourneyGuid), mid = Wide(kJourneyMid);
  const std::wstring ver = Wide(kJourneyVersion);
  const auto at = [](const std::wstring& query) { return kJourneyBase + Narrow(query); };
  // The ULL suffix is needed because 3 GiB does not fit in a 32-bit int.
  const uint64_t size = 3ULL << 30;
  // The order tells the story, and resuming is a second "started" at the same byte count as the
  // pause. For kind 5 the size is narrowed to int, which does not show because that query has no
  // tg field. The last time is one millisecond short of 84 minutes and must still count as 83.
  return {
      {at(BuildSetupBoxQuery(1, mid, ver)), "setupbox"},
      {at(BuildDownloadEventQuery(0, 0, 0, 0, 0, guid, mid, ver)), "started"},
      {at(BuildDownloadEventQuery(1, 37, 1191182336, 0, 0, guid, mid, ver)), "paused"},
      {at(BuildDownloadEventQuery(0, 37, 1191182336, 0, 0, guid, mid, ver)), "started"},
      {at(BuildDownloadEventQuery(4, 52, 1675037245, 0, 0, guid, mid, ver)), "problem"},
      {at(BuildDownloadEventQuery(0, 52, 1675037245, 0, 0, guid, mid, ver)), "started"},
      {at(BuildDownloadEventQuery(5, 100, static_cast<int>(size), 0, 0, guid, mid, ver)),
       "problem"},
      {at(BuildDownloadSuccessQuery(guid, mid, ver, 100, size, 83 * 60000 + 59999)), "dlsuccess"},
      {at(BuildIdentityErrorQuery(L"0123456789abcdef0123456789abcdef", L"", ver, L"81", L"1813E1")),
       "uuiderror"},
      {"/static/a/161.3002.gif", "pixel"},
  };
}

}  // namespace norr::stats::test
