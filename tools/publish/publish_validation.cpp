/*
 * Checks a publishing request field by field and reports the first problem as a message, with an
 * empty string meaning the value passes. ValidateRequest runs the checks in a fixed order; the
 * smaller ones build on each other, text before address and address before the stricter https
 * rule. Nothing is changed or stored, so the order decides only which problem is reported first.
 */
#include "tools/publish/publish_validation.h"

#include <cctype>
#include <cstdint>
#include <utility>

namespace norr::publish {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool HasControlCharacters(const std::string& text) {
  // Unsigned, because where char is signed the bytes of a multi-byte UTF-8 character would be
  // negative and pass for control characters. The loop covers the whole length, so an embedded NUL
  // is found too.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The part between "scheme://" and the first '/', '?' or '#'.
std::string Authority(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return "";
  // The search starts behind "://", so its own slashes do not end the part. With "://" at 5 and
  // the next slash at 12, the result is the 4 characters from 8. A port or user name stays in it,
  // which CheckMirror relies on.
  const size_t end = url.find_first_of("/?#", start + 3);
  return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

bool IsWebAddress(const std::string& url) {
  return (StartsWith(url, "http://") || StartsWith(url, "https://")) && !Authority(url).empty();
}

bool IsReservedDeviceName(const std::string& name) {
  // Windows ignores everything from the first dot: "con.exe" is the console too.
  const std::string stem = Upper(name.substr(0, name.find('.')));
  for (const char* reserved : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == reserved) return true;
  }
  // "com1.setup.exe" has the stem "COM1" and is refused; "com10.exe" has five characters in its
  // stem and passes, as does "com0.exe".
  return stem.size() == 4 && (StartsWith(stem, "COM") || StartsWith(stem, "LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

// The message leaves the value out, so the control characters it complains of are not printed.
// Other checks call this before they quote a value.
std::string CheckText(const char* option, const std::string& value) {
  if (HasControlCharacters(value))
    return std::string(option) + " holds a control character (CR, LF, NUL, tab or DEL)";
  if (Utf16Length(value) == SIZE_MAX) return std::string(option) + " is not valid UTF-8";
  return "";
}

std::string CheckLink(const char* option, const std::string& value) {
  if (value.empty()) return "";
  const std::string text = CheckText(option, value);
  if (!text.empty()) return text;
  if (!IsWebAddress(value))
    return std::string(option) + " " + Quoted(value) + " is not an http:// or https:// address";
  return "";
}

// A program the downloader starts is fetched over TLS only: on http:// anyone on the path
// could hand it another.
std::string CheckStartedLink(const char* option, const std::string& value) {
  // An empty link returns here, as it would otherwise fail the https test although it is allowed.
  const std::string problem = CheckLink(option, value);
  if (!problem.empty() || value.empty()) return problem;
  if (!StartsWith(value, "https://"))
    return std::string(option) + " " + Quoted(value) +
           " is not an https:// address: the program starts what it fetches there";
  return "";
}

std::string CheckSha256(const char* option, const std::string& value) {
  if (value.empty()) return "";
  // The length is settled first, so 63 or 65 valid digits fail as well; both letter cases are
  // accepted.
  bool bHex = value.size() == 64;
  for (char c : value)
    bHex = bHex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  return bHex ? "" : std::string(option) + " " + Quoted(value) + " is not 64 hexadecimal digits";
}

std::string CheckSeedUrl(const std::string& value) {
  if (value.empty()) return "";
  const std::string text = CheckText("--seed-url", value);
  if (!text.empty()) return text;
  // Tested before the two forms part, so it holds for magnet links and web addresses alike.
  if (value.find_first_of("| ") != std::string::npos)
    return "--seed-url " + Quoted(value) + " contains '|' or a space";
  if (StartsWith(value, "magnet:")) {
    // The prefix is 20 characters long, so a value of exactly that size is a link with nothing
    // after "btih:".
    if (!StartsWith(value, "magnet:?xt=urn:btih:") || value.size() == 20)
      return "--seed-url " + Quoted(value) + " is not a \"magnet:?xt=urn:btih:\" link";
    return "";
  }
  if (!IsWebAddress(value))
    return "--seed-url " + Quoted(value) +
           " is neither an http:// or https:// address (of a torrent) nor a magnet link";
  return "";
}

// Unlike the optional links, an empty mirror is refused: it falls through to the address test and
// fails there.
std::string CheckMirror(const std::string& mirror) {
  const std::string text = CheckText("--mirror", mirror);
  if (!text.empty()) return text;
  if (!IsWebAddress(mirror))
    return "--mirror " + Quoted(mirror) + " is not an http:// or https:// address";
  // The file name is appended to this base, so after a '?' or '#' it would land in the query or
  // fragment instead of the path.
  if (mirror.find_first_of("|?# ") != std::string::npos)
    return "--mirror " + Quoted(mirror) + " contains '|', '?', '#' or a space";
  // Only the part before the path is searched, so an '@' further along in the path is allowed.
  if (Authority(mirror).find('@') != std::string::npos)
    return "--mirror " + Quoted(mirror) +
           " holds a user name or password: every client would see it in the document";
  return "";
}

std::string CheckInstallerFileName(const std::string& name) {
  const std::string prefix = "installer file name " + Quoted(name);
  if (name.empty() || name == "." || name == "..") return prefix + " is no file name";
  // Slashes, backslashes and colons fail here, which keeps the name a single path segment.
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-')
      return prefix + " may only contain letters, digits, '.', '_' and '-' (it becomes the saved file's name)";
  }
  // back() needs the empty name to have been refused above.
  if (name.back() == '.') return prefix + " ends with a dot, which Windows drops";
  if (IsReservedDeviceName(name)) return prefix + " is a device name on Windows";
  return "";
}

std::string ValidateRequest(const PublishRequest& request) {
  // Only whether the GUID can be normalised matters here; the normalised form is dropped and the
  // request keeps its own spelling.
  std::string guid;
  if (!NormaliseGuid(request.guid, &guid))
    return "--guid " + Quoted(request.guid) +
           ": GUID is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (request.gameNumber.empty() ||
      request.gameNumber.find_first_not_of("0123456789") != std::string::npos)
    return "--game-number: game number " + Quoted(request.gameNumber) + " is not a decimal number";
  // Nine digits reach at most 999,999,999, which fits a signed 32-bit integer, while ten may not.
  // Leading zeros count: "0000000001" is refused.
  if (request.gameNumber.size() > 9)
    return "--game-number: game number " + Quoted(request.gameNumber) + " is too large";
  if (request.channel.empty()) return "--channel: channel is empty";
  if (request.gameName.empty()) return "--game-name: game name is empty";
  // CheckText accepts empty values, so the channel and game name were tested for that above; the
  // version and promotion title may be empty.
  const std::pair<const char*, const std::string*> texts[] = {
      {"--channel", &request.channel},
      {"--game-name", &request.gameName},
      {"--new-version", &request.newVersion},
      {"--promotion-title", &request.promotionTitle}};
  for (const auto& text : texts) {
    const std::string problem = CheckText(text.first, *text.second);
    if (!problem.empty()) return problem;
  }
  // The limit applies to the joined identity, not to single fields. It comes after the text
  // checks, so bad UTF-8 is reported under its own option and not as an excessive length.
  const size_t identityChars = Utf16Length(BuildIdentity(request));
  if (identityChars > kMaxIdentityChars)
    return "identity " + Quoted(BuildIdentity(request)) + " has " + std::to_string(identityChars) +
           " characters; the program carries at most " + std::to_string(kMaxIdentityChars);
  const std::string fileProblem = CheckInstallerFileName(request.installerFileName);
  if (!fileProblem.empty()) return fileProblem;
  // The loop below would let an empty list through.
  if (request.mirrors.empty()) return "no mirror given (--mirror)";
  for (const std::string& mirror : request.mirrors) {
    const std::string problem = CheckMirror(mirror);
    if (!problem.empty()) return problem;
  }
  const std::pair<const char*, const std::string*> links[] = {
      {"--new-version-link (new version link)", &request.newVersionLink},
      {"--embed-link (embedded page)", &request.embedLink},
      {"--promotion-link (promotion link)", &request.promotionLink},
      {"--statistics-link (statistics link)", &request.statisticsLink},
      {"--skin-link (skin link)", &request.skinLink}};
  for (const auto& link : links) {
    const std::string problem = CheckLink(link.first, *link.second);
    if (!problem.empty()) return problem;
  }
  // Each row pairs a link with the SHA-256 of the program behind it; the pointers refer to the
  // request's own strings, nothing is copied.
  const std::pair<const char*, const std::string*> started[][2] = {
      {{"--hall-installer (game hall installer link)", &request.hallInstallerLink},
       {"--hall-installer-sha256", &request.hallInstallerSha256}},
      {{"--unpack-link (unpacker link)", &request.unpackLink},
       {"--unpack-sha256", &request.unpackSha256}}};
  for (const auto& program : started) {
    std::string problem = CheckStartedLink(program[0].first, *program[0].second);
    // Runs only when the link passed, so a link problem is not overwritten by the hash's result.
    if (problem.empty()) problem = CheckSha256(program[1].first, *program[1].second);
    if (!problem.empty()) return problem;
  }
  return CheckSeedUrl(request.seedUrl);
}

}  // namespace norr::publish
