#pragma once
// What a publisher hands over for one game, and the configuration document made of it.
// Pure: no files, so every rule is tested directly.
#include <cstdint>
#include <string>
#include <vector>

namespace norr::publish {

struct PublishRequest {
  std::string guid;        // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string gameNumber;  // decimal digits
  std::string channel;
  std::string gameName;    // UTF-8
  std::string installerFileName;  // last path segment of the mirrors' URLs
  std::vector<std::string> mirrors;  // base URLs, the installer is base + "/" + file name
  // Optional keys of the document; empty ones are left out.
  std::string newVersion;
  std::string newVersionLink;
  std::string embedLink;
  std::string promotionTitle;
  std::string promotionLink;
  std::string hallInstallerLink;  // https:// only: the program starts what it fetches there
  std::string hallInstallerSha256;  // "DtDownSha256": 64 hex digits, or empty
  std::string unpackLink;         // https:// only, as above
  std::string unpackSha256;       // "Unpack_sha256": 64 hex digits, or empty
  std::string statisticsLink;
  std::string seedUrl;
  std::string skinLink;
};

struct InstallerFacts {
  uint64_t size = 0;
  std::string md5Whole;  // 32 lowercase hex digits over the whole file (the engine checks it)
  std::string md5Check;  // what the program compares after the download: see GetMd5Range
  std::string sha256Whole;  // 64 lowercase hex digits over the whole file
};

// The program reads every value into a 260-character buffer: longer values would be cut.
constexpr size_t kMaxValueChars = 259;
// The version block reserves 128 characters for the identity.
constexpr size_t kMaxIdentityChars = 128;

// Upper-case braces form; false when the text is no GUID.
bool NormaliseGuid(const std::string& text, std::string* guid);

std::string BuildIdentity(const PublishRequest& request);
std::string MirrorUrl(const std::string& base, const std::string& fileName);
// The multi-source link: every mirror, the size and the whole-file MD5.
std::string BuildDownloadLink(const PublishRequest& request, const InstallerFacts& facts);
// The INI document (UTF-8, CRLF lines); "" with `error` set when a value is too long.
std::string BuildConfigDocument(const PublishRequest& request, const InstallerFacts& facts,
                                std::string* error);
// UTF-16LE with a byte-order mark: how the program's profile reader sees Chinese text right.
std::string ToUtf16LeWithBom(const std::string& utf8);
// The UTF-8 text of a document as ToUtf16LeWithBom wrote it (byte-order mark optional).
std::string FromUtf16Le(const std::string& utf16);
// The installer file name the document's download link names; "" when there is none.
std::string InstallerNameOfDocument(const std::string& documentUtf8);
// Number of UTF-16 code units of a UTF-8 text; SIZE_MAX when it is not valid UTF-8.
size_t Utf16Length(const std::string& utf8);

}  // namespace norr::publish
