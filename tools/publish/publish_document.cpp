#include "tools/publish/publish_document.h"

#include <cctype>
#include <cstdint>

namespace norr::publish {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool HasControlCharacters(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The program takes the last path segment of the link verbatim as the file name on disk.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::string CheckMirror(const std::string& mirror) {
  if (!StartsWith(mirror, "http://") && !StartsWith(mirror, "https://"))
    return "mirror \"" + mirror + "\" is not an http:// or https:// address";
  if (mirror.find_first_of("|?# ") != std::string::npos || HasControlCharacters(mirror))
    return "mirror \"" + mirror + "\" contains '|', '?', '#', a space or a control character";
  return "";
}

std::string CheckOptionalLink(const char* what, const std::string& link) {
  if (link.empty()) return "";
  if (!StartsWith(link, "http://") && !StartsWith(link, "https://"))
    return std::string(what) + " \"" + link + "\" is not an http:// or https:// address";
  return "";
}

void AppendUtf16Unit(std::string* out, uint32_t unit) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

// Decodes one UTF-8 sequence at `i`; false on malformed input.
bool DecodeUtf8(const std::string& text, size_t* i, uint32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[*i]);
  int extra = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07;
  } else {
    return false;
  }
  if (*i + extra >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[*i + k]);
    if ((c & 0xC0) != 0x80) return false;
    value = (value << 6) | (c & 0x3F);
  }
  static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *i += extra + 1;
  *codePoint = value;
  return true;
}

}  // namespace

bool NormaliseGuid(const std::string& text, std::string* guid) {
  static const int kGroups[] = {8, 4, 4, 4, 12};
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  size_t pos = 1;
  for (int g = 0; g < 5; ++g) {
    for (int k = 0; k < kGroups[g]; ++k, ++pos) {
      if (!IsHex(text[pos])) return false;
    }
    if (g < 4 && text[pos++] != '-') return false;
  }
  guid->clear();
  for (char c : text) guid->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return true;
}

std::string ValidateRequest(const PublishRequest& request) {
  std::string guid;
  if (!NormaliseGuid(request.guid, &guid))
    return "GUID \"" + request.guid + "\" is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (request.gameNumber.empty() ||
      request.gameNumber.find_first_not_of("0123456789") != std::string::npos)
    return "game number \"" + request.gameNumber + "\" is not a decimal number";
  if (request.gameNumber.size() > 9) return "game number \"" + request.gameNumber + "\" is too large";
  if (request.channel.empty() || HasControlCharacters(request.channel))
    return "channel is empty or contains control characters";
  if (Utf16Length(request.channel) == SIZE_MAX) return "channel is not valid UTF-8";
  const size_t identityChars = Utf16Length(BuildIdentity(request));
  if (identityChars > kMaxIdentityChars)
    return "identity \"" + BuildIdentity(request) + "\" has " + std::to_string(identityChars) +
           " characters; the program carries at most " + std::to_string(kMaxIdentityChars);
  if (request.gameName.empty() || HasControlCharacters(request.gameName))
    return "game name is empty or contains control characters";
  if (Utf16Length(request.gameName) == SIZE_MAX) return "game name is not valid UTF-8";
  if (!IsPlainFileName(request.installerFileName))
    return "installer file name \"" + request.installerFileName +
           "\" may only contain letters, digits, '.', '_' and '-' (it becomes the saved file's name)";
  if (request.mirrors.empty()) return "no mirror given";
  bool plainHttp = false;
  for (const std::string& mirror : request.mirrors) {
    const std::string problem = CheckMirror(mirror);
    if (!problem.empty()) return problem;
    plainHttp = plainHttp || StartsWith(mirror, "http://");
  }
  // The program names the saved file and measures its size from an http:// source.
  if (!plainHttp) return "at least one mirror must be an http:// address";
  const std::pair<const char*, const std::string*> links[] = {
      {"new version link", &request.newVersionLink}, {"embedded page", &request.embedLink},
      {"promotion link", &request.promotionLink},    {"game hall installer link", &request.hallInstallerLink},
      {"unpacker link", &request.unpackLink},        {"statistics link", &request.statisticsLink},
      {"skin link", &request.skinLink}};
  for (const auto& link : links) {
    const std::string problem = CheckOptionalLink(link.first, *link.second);
    if (!problem.empty()) return problem;
  }
  if (HasControlCharacters(request.promotionTitle) || HasControlCharacters(request.newVersion))
    return "texts may not contain control characters";
  return "";
}

std::string BuildIdentity(const PublishRequest& request) {
  std::string guid = request.guid;
  NormaliseGuid(request.guid, &guid);
  return guid + "_" + request.gameNumber + "_" + request.channel;
}

std::string MirrorUrl(const std::string& base, const std::string& fileName) {
  if (!base.empty() && base.back() == '/') return base + fileName;
  return base + "/" + fileName;
}

std::string BuildDownloadLink(const PublishRequest& request, const InstallerFacts& facts) {
  std::string link = "pdown://";
  for (const std::string& mirror : request.mirrors) {
    link += MirrorUrl(mirror, request.installerFileName) + "|";
  }
  link += "b2=" + std::to_string(facts.size) + "|h1=" + facts.md5Whole;
  return link;
}

std::string BuildConfigDocument(const PublishRequest& request, const InstallerFacts& facts,
                                std::string* error) {
  struct Entry {
    const char* key;
    std::string value;
  };
  struct Section {
    const char* name;
    std::vector<Entry> entries;
  };
  const std::string newVersion = request.newVersion.empty() ? "0" : request.newVersion;
  const Section sections[] = {
      {"GameConfig",
       {{"GameName", request.gameName},
        {"GameSize", std::to_string(facts.size)},
        {"GameDownloadLink", BuildDownloadLink(request, facts)},
        {"GameMd5", facts.md5Check},
        {"SeedUrl", request.seedUrl}}},
      {"DownLoader",
       {{"NewVersion", newVersion},
        {"NewVersionDownloaderLink", request.newVersionLink},
        {"SkinLink", request.skinLink},
        {"EmbedLink2", request.embedLink},
        {"Unpack_link", request.unpackLink},
        {"TextPromotionTitle", request.promotionTitle},
        {"TextPromotionLink", request.promotionLink},
        {"Tongji_link", request.statisticsLink}}},
      {"Harbel", {{"DtDownLink", request.hallInstallerLink}, {"safecheck", "1"}}},
  };
  std::string document;
  for (const Section& section : sections) {
    document += std::string("[") + section.name + "]\r\n";
    for (const Entry& entry : section.entries) {
      if (entry.value.empty()) continue;
      if (Utf16Length(entry.value) > kMaxValueChars) {
        *error = std::string("value of \"") + entry.key + "\" has " +
                 std::to_string(Utf16Length(entry.value)) + " characters; the program reads at most " +
                 std::to_string(kMaxValueChars) + " (use fewer or shorter mirrors)";
        return "";
      }
      document += std::string(entry.key) + "=" + entry.value + "\r\n";
    }
  }
  return document;
}

size_t Utf16Length(const std::string& utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t codePoint = 0;
    if (!DecodeUtf8(utf8, &i, &codePoint)) return SIZE_MAX;
    units += codePoint >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::string ToUtf16LeWithBom(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    uint32_t codePoint = 0;
    if (!DecodeUtf8(utf8, &i, &codePoint)) {
      codePoint = 0xFFFD;
      ++i;
    }
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      AppendUtf16Unit(&out, 0xD800 + (codePoint >> 10));
      AppendUtf16Unit(&out, 0xDC00 + (codePoint & 0x3FF));
    } else {
      AppendUtf16Unit(&out, codePoint);
    }
  }
  return out;
}

}  // namespace norr::publish
