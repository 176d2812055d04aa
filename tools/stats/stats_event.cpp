/*
 * Decides what a logged request means and pulls its fields into a StatsEvent. ClassifyRequest
 * first singles out the pixel, then fills in path, version, machine and game for any other
 * request, and lets ReadAction set the kind from the "action" parameter if the path is under
 * /stats. Text from the request is repaired to valid UTF-8 or normalized as a GUID, and numbers
 * that do not parse are left empty.
 */
#include "tools/stats/stats_event.h"

#include <cctype>

#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

const char kStatsPrefix[] = "/stats/";
const char kPixelPath[] = "/static/a/161.3002.gif";

// A decimal integer, optionally negative, that fits comfortably in 64 bits.
std::optional<int64_t> ParseInteger(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // At most 18 digits are accepted, so the value stays below 10^18 and the multiplication cannot
  // overflow. An empty text, a lone "-", a plus sign or a space gives no value.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The program prints the low 32 bits of some counters with "%d": a negative number is the
// same bits read as unsigned.
std::optional<int64_t> ParseLow32(const std::string* pText) {
  if (pText == nullptr) return std::nullopt;
  std::optional<int64_t> value = ParseInteger(*pText);
  // "-1" becomes 4294967295 and "-2147483648" becomes 2147483648. Anything lower is not a 32-bit
  // value and is dropped by the next check.
  if (value && *value < 0 && *value >= INT32_MIN) *value += int64_t{1} << 32;
  if (value && *value < 0) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseParam(const std::string* pText) {
  return pText != nullptr ? ParseInteger(*pText) : std::nullopt;
}

// A missing parameter and an empty one both come back as an empty string.
std::string ParamText(const RequestTarget& target, std::string_view name) {
  const std::string* pValue = FindParam(target, name);
  return pValue != nullptr ? RepairUtf8(*pValue) : std::string();
}

bool UnderStats(const std::string& path) {
  return path.rfind(kStatsPrefix, 0) == 0 || path == "/stats";
}

std::string SitePath(const std::string& path) {
  if (path.rfind(kStatsPrefix, 0) != 0) return std::string();
  // sizeof counts the closing NUL, hence the - 1. "/stats/abc//" gives "abc", so requests with and
  // without a trailing slash fall together.
  std::string rest = path.substr(sizeof(kStatsPrefix) - 1);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  return RepairUtf8(rest);
}

// The GUID the request names, else the path it was sent to; a GUID path is normalized too so
// that a base ending in the game's GUID and the GUID in the query meet.
std::string GameOf(const std::string& sitePath, const std::string* pNamed) {
  // A named value that is no GUID is ignored and the path decides, so the result is a normalized
  // GUID or the site path, which may be empty.
  if (pNamed != nullptr) {
    if (std::optional<std::string> guid = NormalizeGuid(*pNamed)) return *guid;
  }
  if (std::optional<std::string> guid = NormalizeGuid(sitePath)) return *guid;
  return sitePath;
}

// The order of the checks matters: "tg" makes it a start even if "cg" or "cwdm" is also there, and
// with none of the three it is a pause. "action=45&tg=1000" is a start at 45% with 1000 bytes
// done.
void ReadDownloadEvent(const RequestTarget& target, int64_t percent, StatsEvent* pEvent) {
  pEvent->percent = percent;
  if (FindParam(target, "tg") != nullptr) {
    pEvent->kind = EventKind::kDownloadStarted;
    pEvent->bytesDone = ParseLow32(FindParam(target, "tg"));
  } else if (FindParam(target, "cg") != nullptr || FindParam(target, "cwdm") != nullptr) {
    pEvent->kind = EventKind::kDownloadProblem;
  } else {
    pEvent->kind = EventKind::kDownloadPaused;
  }
}

void ReadDownloadFinished(const RequestTarget& target, StatsEvent* pEvent) {
  pEvent->kind = EventKind::kDownloadFinished;
  pEvent->percent = ParseParam(FindParam(target, "dlsizepct"));
  pEvent->sizeKib = ParseLow32(FindParam(target, "dlsize"));
  pEvent->minutes = ParseLow32(FindParam(target, "dltime"));
  // "from" stands in for the minutes when "dltime" is missing or unreadable. In setupbox requests
  // the same parameter means something else and goes to setupFrom.
  if (!pEvent->minutes) pEvent->minutes = ParseLow32(FindParam(target, "from"));
}

// Three actions go by name; otherwise the action must be a whole number from 0 to 100, the
// percentage of a download event. With anything else, such as "101", the event's kind is left as
// it was.
void ReadAction(const RequestTarget& target, const std::string& action, StatsEvent* pEvent) {
  if (action == "setupbox") {
    pEvent->kind = EventKind::kSetupBox;
    pEvent->setupFrom = ParseParam(FindParam(target, "from"));
  } else if (action == "dlsuccess") {
    ReadDownloadFinished(target, pEvent);
  } else if (action == "uuiderror") {
    pEvent->kind = EventKind::kIdentityError;
    pEvent->fileMd5 = ParamText(target, "name");
    pEvent->osTag = ParamText(target, "w");
    pEvent->errorTag = ParamText(target, "e");
  } else if (std::optional<int64_t> percent = ParseInteger(action);
             percent && *percent >= 0 && *percent <= 100) {
    ReadDownloadEvent(target, *percent, pEvent);
  }
}

}  // namespace

// LoadAttribution's SQL lists these names as text, so renaming one here means changing it there
// and in stored rows. Without a default case, compilers can warn when a new kind is not handled.
const char* EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kSetupBox:
      return "setupbox";
    case EventKind::kDownloadFinished:
      return "dlsuccess";
    case EventKind::kIdentityError:
      return "uuiderror";
    case EventKind::kDownloadStarted:
      return "started";
    case EventKind::kDownloadPaused:
      return "paused";
    case EventKind::kDownloadProblem:
      return "problem";
    case EventKind::kPixel:
      return "pixel";
    case EventKind::kUnknown:
      break;
  }
  return "unknown";
}

// Accepts a GUID with or without braces and returns it in braces and upper case, so both spellings
// compare equal. Dashes must stand at positions 8, 13, 18 and 23 of the 36 characters, and the
// rest must be hex digits.
std::optional<std::string> NormalizeGuid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  std::string guid = "{";
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    // The cast is needed because isxdigit is undefined for negative values, which a char above 127
    // can have.
    if (dashPlace ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    guid.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return guid + "}";
}

StatsEvent ClassifyRequest(const RequestTarget& target) {
  StatsEvent event;
  // The pixel returns early, so its event carries no path, version, machine or game.
  if (target.path == kPixelPath) {
    event.kind = EventKind::kPixel;
    return event;
  }
  event.sitePath = SitePath(target.path);
  event.version = ParamText(target, "ver");
  event.machine = ParamText(target, "mid");
  const std::string* pNamed = FindParam(target, "game");
  // "name" is tried only if "game" is absent. In uuiderror requests it also fills fileMd5; an MD5
  // of 32 hex digits is too short for a GUID, so GameOf then uses the path.
  if (pNamed == nullptr) pNamed = FindParam(target, "name");
  event.game = GameOf(event.sitePath, pNamed);
  const std::string* pAction = FindParam(target, "action");
  if (UnderStats(target.path) && pAction != nullptr) {
    ReadAction(target, *pAction, &event);
  }
  return event;
}

}  // namespace norr::stats
