#include "tools/publish/publish_document.h"

#include <cctype>
#include <cstdint>

namespace norr::publish {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void AppendUtf16Unit(std::string* out, uint32_t unit) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

// Decodes one UTF-8 sequence at `i`; false on malformed input.
bool DecodeUtf8(const std::string& text, size_t* i, uint32_t* codePoint) {
  // On failure neither *i nor *codePoint is touched, so the caller decides how to go on. *i must
  // be inside the text.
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
  // Smallest value allowed for each count of extra bytes, which refuses overlong forms: C0 AF
  // decodes to 0x2F, below the 0x80 that two bytes require.
  static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *i += extra + 1;
  *codePoint = value;
  return true;
}

}  // namespace

bool NormaliseGuid(const std::string& text, std::string* guid) {
  // 32 digits, four dashes and two braces make the 38 characters checked below, so the loops need
  // no bounds checks of their own.
  static const int kGroups[] = {8, 4, 4, 4, 12};
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  size_t pos = 1;
  for (int g = 0; g < 5; ++g) {
    for (int k = 0; k < kGroups[g]; ++k, ++pos) {
      if (!IsHex(text[pos])) return false;
    }
    if (g < 4 && text[pos++] != '-') return false;
  }
  // `guid` must not be the same string as `text`, which is still read after this clear. It is left
  // alone when the check fails.
  guid->clear();
  for (char c : text) guid->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return true;
}

std::string BuildIdentity(const PublishRequest& request) {
  // Starts as a copy, so a GUID that cannot be normalised goes into the identity as it was given.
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
        {"GameSha256", facts.sha256Whole},
        {"SeedUrl", request.seedUrl}}},
      {"DownLoader",
       {{"NewVersion", newVersion},
        {"NewVersionDownloaderLink", request.newVersionLink},
        {"SkinLink", request.skinLink},
        {"EmbedLink2", request.embedLink},
        {"Unpack_link", request.unpackLink},
        {"Unpack_sha256", request.unpackSha256},
        {"TextPromotionTitle", request.promotionTitle},
        {"TextPromotionLink", request.promotionLink},
        {"Tongji_link", request.statisticsLink}}},
      {"Harbel",
       {{"DtDownLink", request.hallInstallerLink},
        {"safecheck", "1"},
        {"DtDownSha256", request.hallInstallerSha256}}},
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
    // Characters beyond the BMP take a surrogate pair, hence two units.
    units += codePoint >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::string ToUtf16LeWithBom(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    uint32_t codePoint = 0;
    if (!DecodeUtf8(utf8, &i, &codePoint)) {
      // Unlike Utf16Length, this does not give up on malformed input: one byte becomes U+FFFD and
      // decoding resumes at the next.
      codePoint = 0xFFFD;
      ++i;
    }
    if (codePoint >= 0x10000) {
      // Splits the 20 bits left into two halves: U+1F600 leaves 0xF600, giving D800 + 0x3D = D83D
      // and DC00 + 0x200 = DE00.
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

namespace norr::publish {

namespace {

void AppendUtf8(std::string* out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

}  // namespace

std::string FromUtf16Le(const std::string& utf16) {
  // The byte order mark is optional and is not carried into the result.
  size_t i = utf16.compare(0, 2, "\xFF\xFE") == 0 ? 2 : 0;
  std::string out;
  auto unitAt = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(utf16[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(utf16[at + 1])) << 8;
  };
  // An odd last byte is no full unit and is dropped.
  for (; i + 1 < utf16.size(); i += 2) {
    uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < utf16.size()) {
      const uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // Joined pairs are already above 0xFFFF, so only unpaired surrogates are replaced here.
    AppendUtf8(&out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return out;
}

std::string InstallerNameOfDocument(const std::string& documentUtf8) {
  // The leading newline ties the key to the start of a line. It would miss a key on the very first
  // line, but BuildConfigDocument puts a section header before it.
  const std::string key = "\nGameDownloadLink=pdown://";
  const size_t start = documentUtf8.find(key);
  if (start == std::string::npos) return "";
  const size_t urlStart = start + key.size();
  // The first bar ends the first mirror's URL, so only that one is looked at. A link without
  // mirrors yields "b2=10" here, which has no slash and so gives no name.
  const size_t urlEnd = documentUtf8.find_first_of("|\r\n", urlStart);
  const std::string url = documentUtf8.substr(urlStart, urlEnd - urlStart);
  const size_t slash = url.rfind('/');
  return slash == std::string::npos ? "" : url.substr(slash + 1);
}

}  // namespace norr::publish
