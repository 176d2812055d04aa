/*
 * Derives the file name a link offers and joins it to the chosen directory. NameFromLink takes the
 * first mirror's URL, cuts out the last path segment, decodes it and only then tests it, so
 * characters hidden behind percent escapes are judged too. OutputPath does the joining and leaves
 * an absolute name as it is. The functions share no state.
 */
#include "output_path.h"

#include <algorithm>
#include <cstring>

#include "engine_link.h"

namespace norr::p2sp {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Folds ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The directory must not be empty, since back() needs a character; OutputPath checks that first.
std::string JoinPath(const std::string& directory, const std::string& name) {
  const char last = directory.back();
  // On Windows "C:" is the drive's working directory, which a separator would change.
  if (last == '/' || last == kPathSeparator || (kPathSeparator == '\\' && last == ':'))
    return directory + name;
  return directory + kPathSeparator + name;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each escape is decoded once, because i jumps past its digits: "%2541" gives "%41", not "A".
    const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string LastPathSegment(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("?#", start), url.size());
  const std::string authorityAndPath = url.substr(start, end - start);
  const size_t lastSlash = authorityAndPath.rfind('/');
  if (lastSlash == std::string::npos) return {};
  return authorityAndPath.substr(lastSlash + 1);
}

bool IsWindowsDeviceName(const std::string& name) {
  // What follows the first dot is dropped, then trailing spaces: "NUL .tar.gz" is tested as "nul".
  std::string base = Lower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// No separators or drive colons, no control characters, nothing Windows would rename
// (a trailing dot or space) or open as a device.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and fall below 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c)) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsWindowsDeviceName(name);
}

bool NameFromLink(const std::string& link, std::string* name, std::string* why) {
  const EngineLink parsed = ParseEngineLink(link);
  // A link that parses to no mirrors is itself taken as the URL.
  const std::string url = parsed.mirrors.empty() ? link : parsed.mirrors.front();
  const std::string segment = LastPathSegment(url);
  *name = PercentDecode(segment);
  if (segment.empty()) {
    *why = "the URL ends without a file name";
    return false;
  }
  // Tested after decoding: "a%2Fb" has become "a/b" by now and is refused.
  if (!IsPlainFileName(*name)) {
    *why = "\"" + EscapeUrl(*name) + "\" is not a plain file name";
    return false;
  }
  return true;
}

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  return (path.size() >= 2 && path[1] == ':') ||
         (!path.empty() && (path[0] == '/' || path[0] == '\\'));
#else
  return !path.empty() && path[0] == '/';
#endif
}

std::string OutputPath(const std::string& directory, const std::string& name) {
  return directory.empty() || IsAbsolutePath(name) ? name : JoinPath(directory, name);
}

}  // namespace norr::p2sp
