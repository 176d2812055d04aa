#pragma once
// The requests a real download sends, built by the program's own query functions.
#include <string>
#include <vector>

namespace norr::stats::test {

const char kJourneyGuid[] = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
const char kJourneyMid[] = "3F2504E04F8911D39A0C0305E82C3301";
const char kJourneyVersion[] = "1.2.0.1027";
const char kJourneyBase[] = "/stats/star";

std::string Narrow(const std::wstring& text);  // the queries are ASCII

struct JourneyRequest {
  std::string uri;   // path and query, as the site logs it
  const char* kind;  // what norr-stats must read it as
};

// Game hall installed, download started, paused at 37%, resumed, a stall given up at 52%,
// started again, a failed check, finished in 83 minutes (3 GiB); a second copy without
// identity; a second machine that declined the game hall (the pixel).
std::vector<JourneyRequest> JourneyRequests();

}  // namespace norr::stats::test
