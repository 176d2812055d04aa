/*
 * Classifies the text that names a torrent and checks a torrent's facts against the task's file.
 * ParseSeedSource tries a magnet link, then an HTTP URL, then a path, and leaves kind at kNone for
 * what it refuses. ParseMagnet brings the info-hash to lowercase hex, the form in which
 * WhyTorrentIsNotTheTasks later compares it.
 */
#include "seed_source.h"

#include <cctype>

#include "resume_identity.h"

namespace norr::p2sp {
namespace {

// prefix must be lower case, since only the text's characters are folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
      return false;
  }
  return true;
}

bool IsHex40(const std::string& s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// RFC 4648 base32 (32 characters) to 40 hex digits; empty when it is not base32.
std::string Base32ToHex(const std::string& text) {
  // 32 characters of 5 bits make 160 bits, hence 40 hex digits with nothing left over.
  if (text.size() != 32) return {};
  std::string hex;
  uint64_t bits = 0;
  int count = 0;
  static const char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int value;
    if (u >= 'A' && u <= 'Z') {
      value = u - 'A';
    } else if (u >= '2' && u <= '7') {
      value = 26 + (u - '2');
    } else {
      return {};
    }
    // count is the number of low bits not yet written; older bits above them are shifted off in
    // time. A first 'B' (00001) writes '0' and leaves the bit 1; an 'A' after it makes 100000,
    // which writes '8' and leaves two bits.
    bits = (bits << 5) | static_cast<uint64_t>(value);
    count += 5;
    while (count >= 4) {
      count -= 4;
      hex += kHex[(bits >> count) & 0xF];
    }
  }
  return hex;
}

// Percent escapes decoded; a '+' is a space in a query's form encoding only.
std::string DecodeEscapes(const std::string& text, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (plusIsSpace && text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string UrlDecode(const std::string& text) { return DecodeEscapes(text, true); }

SeedSource ParseMagnet(const std::string& text) {
  SeedSource seed;
  const size_t query = text.find('?');
  if (query == std::string::npos) return seed;
  size_t at = query + 1;
  while (at <= text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    // The first hash that converts wins: one that is neither hex nor base32 leaves infoHash empty,
    // so a later xt can still fill it.
    if (StartsWithNoCase(part, "xt=urn:btih:") && seed.infoHash.empty()) {
      const std::string hash = part.substr(12);
      seed.infoHash = IsHex40(hash) ? Lower(hash) : Base32ToHex(hash);
    } else if (StartsWithNoCase(part, "dn=")) {
      seed.name = UrlDecode(part.substr(3));
    }
    at = end + 1;
  }
  if (seed.infoHash.empty()) return SeedSource();
  seed.kind = SeedSource::kMagnet;
  seed.location = text;
  return seed;
}

}  // namespace

SeedSource ParseSeedSource(const std::string& text, bool allowFiles) {
  SeedSource seed;
  if (text.empty()) return seed;
  if (StartsWithNoCase(text, "magnet:?")) return ParseMagnet(text);
  if (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://")) {
    if (text.size() <= 8 || text.find_first_of(" \t\r\n") != std::string::npos) return seed;
    seed.kind = SeedSource::kTorrentUrl;
    seed.location = text;
    return seed;
  }
  // Any other scheme ("ftp:", "file:", "javascript:") is refused; a Windows drive letter is
  // a path.
  const size_t colon = text.find(':');
  // "C:\a.torrent" has its first colon at index 1, after a letter, and counts as a path; any other
  // text with a colon is refused below.
  const bool drive = colon == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
  if (!allowFiles || (colon != std::string::npos && !drive)) return seed;
  seed.kind = SeedSource::kTorrentFile;
  seed.location = text;
  return seed;
}

// Cuts off query and fragment before looking for the last slash, since both may contain slashes,
// and decodes last, so an encoded slash (%2F) does not split the name. "h/a/b%20c.iso?x=/y" gives
// "b c.iso"; a URL without a path, or with one ending in a slash, gives an empty name.
std::string FileNameOfUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t pathAt = url.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
  if (pathAt == std::string::npos || url[pathAt] != '/') return {};
  const std::string path = url.substr(pathAt, url.find_first_of("?#", pathAt) - pathAt);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return DecodeEscapes(name, false);
}

const char kSizeNotKnownYet[] = "the size of the task's file is not known yet";

// Returns the first objection found. The unknown size is reported last, so kSizeNotKnownYet means
// that the other checks have passed.
std::string WhyTorrentIsNotTheTasks(const TorrentFacts& torrent, const SeedSource& seed,
                                    uint64_t knownSize, const std::vector<std::string>& fileNames,
                                    bool onlyPeersLeft) {
  if (torrent.fileCount != 1) return "it holds more than one file";
  if (torrent.fileAttributes) return "its file is a pad, hidden, executable or link file";
  if (torrent.fileSize == 0) return "its file is empty";
  // A zero length is ruled out before the division. The count is rounded up for a short last
  // piece: 100 bytes in pieces of 32 need (100 + 31) / 32 = 4.
  if (torrent.pieceLength == 0 ||
      torrent.pieceCount != static_cast<int64_t>((torrent.fileSize + torrent.pieceLength - 1) /
                                                 torrent.pieceLength))
    return "its pieces do not cover its file";
  if (knownSize && torrent.fileSize != knownSize) return "its file has another size";
  if (!seed.infoHash.empty() && Lower(torrent.infoHash) != seed.infoHash)
    return "its info-hash is not the magnet's";
  bool named = false;
  for (const std::string& name : fileNames) named = named || (!name.empty() && name == torrent.fileName);
  if (!named) return "its file has another name";
  // Without a size to compare, the torrent passes only when just peers are left and the seed has
  // an info-hash, which was matched above.
  if (!knownSize && !(onlyPeersLeft && !seed.infoHash.empty())) return kSizeNotKnownYet;
  return "";
}

}  // namespace norr::p2sp
