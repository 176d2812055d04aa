/*
 * Turns PEM text into certificates with their thumbprints and subject common names.
 * ReadPemCertificates cuts out each block, DecodeBase64 makes the DER, and SubjectCommonNames
 * steps through the fixed field order to the subject, whose names CommonNamesOfName collects. All
 * of them read elements through ReadTlv, which copies nothing and yields offsets into the one DER
 * string. A failure at any depth comes back as false and costs only the block it occurred in.
 */
#include "tools/publish/certificate_der.h"

#include <cstdint>

#include "digest/file_md5.h"
#include "digest/sha256.h"

namespace norr::publish {

namespace {

// Offsets count from the start of the whole DER string, not from the parent element. `end` is one
// past the contents, so it is also where the next sibling starts.
struct Tlv {
  uint8_t tag = 0;
  size_t start = 0;  // of the contents
  size_t end = 0;
};

// One DER element at `at`, which must end by `limit`; definite lengths only.
bool ReadTlv(const std::string& der, size_t at, size_t limit, Tlv* tlv) {
  if (at + 2 > limit) return false;
  tlv->tag = static_cast<uint8_t>(der[at]);
  size_t length = static_cast<uint8_t>(der[at + 1]);
  size_t pos = at + 2;
  // Long form: the low seven bits count the length bytes that follow, so 82 01 0A means two bytes
  // and a length of 266. A count of 0 is the indefinite form and is refused; more than four bytes
  // is refused as well, which keeps the length within 32 bits.
  if (length & 0x80) {
    const size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || pos + bytes > limit) return false;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<uint8_t>(der[pos++]);
  }
  // Compared with the room left, because pos + length could wrap where size_t is 32 bits. pos
  // cannot exceed limit here, so the subtraction cannot wrap either.
  if (length > limit - pos) return false;
  tlv->start = pos;
  tlv->end = pos + length;
  return true;
}

void AppendUtf8(std::string* out, uint32_t c) {
  // UTF-8 has no encoding for surrogates, so a half pair left over from a BMPString becomes
  // U+FFFD, as does a UCS-4 value beyond Unicode.
  if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The caller must make sure that at + width lies within the string; a width above 4 would shift
// the leading bytes out.
uint32_t BigEndian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A directory string as UTF-8; false for a type a name cannot hold.
bool DirectoryStringToUtf8(uint8_t tag, const std::string& value, std::string* text) {
  text->clear();
  switch (tag) {
    case 0x0C:  // UTF8String
    case 0x13:  // PrintableString
    case 0x16:  // IA5String
      *text = value;
      return true;
    case 0x14:  // TeletexString: read as Latin-1, as most software does
      for (unsigned char c : value) AppendUtf8(text, c);
      return true;
    case 0x1E:  // BMPString: UTF-16BE
      if (value.size() % 2) return false;
      for (size_t i = 0; i < value.size(); i += 2) {
        uint32_t unit = BigEndian(value, i, 2);
        // A high surrogate followed by a low one makes one character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. An unpaired half goes on unchanged and AppendUtf8
        // replaces it.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < value.size()) {
          const uint32_t low = BigEndian(value, i + 2, 2);
          if (low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
          }
        }
        AppendUtf8(text, unit);
      }
      return true;
    case 0x1C:  // UniversalString: UCS-4BE
      if (value.size() % 4) return false;
      for (size_t i = 0; i < value.size(); i += 4) AppendUtf8(text, BigEndian(value, i, 4));
      return true;
    default:
      return false;
  }
}

// The common names of a Name (SEQUENCE OF SET OF {type, value}).
bool CommonNamesOfName(const std::string& der, const Tlv& name, std::vector<std::string>* names) {
  // The first two arcs share one byte, 2 * 40 + 5 = 0x55.
  static const std::string kCommonName("\x55\x04\x03", 3);  // 2.5.4.3
  for (size_t at = name.start; at < name.end;) {
    Tlv set;
    if (!ReadTlv(der, at, name.end, &set) || set.tag != 0x31) return false;
    // One SET may hold several pairs, so each is looked at, and names keep the order they have in
    // the DER.
    for (size_t in = set.start; in < set.end;) {
      Tlv pair, type, value;
      if (!ReadTlv(der, in, set.end, &pair) || pair.tag != 0x30 ||
          !ReadTlv(der, pair.start, pair.end, &type) || type.tag != 0x06 ||
          !ReadTlv(der, type.end, pair.end, &value))
        return false;
      if (der.compare(type.start, type.end - type.start, kCommonName) == 0) {
        std::string text;
        if (!DirectoryStringToUtf8(value.tag, der.substr(value.start, value.end - value.start), &text))
          return false;
        names->push_back(text);
      }
      in = pair.end;
    }
    at = set.end;
  }
  return true;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Six bits per symbol gather in `buffer`, and a byte leaves as soon as eight are there. "TQ=="
// brings 12 bits: the top eight give 0x4D, 'M', and the last four are dropped. Bytes decoded
// before a failure stay in `bytes`, so the result must be checked first.
bool DecodeBase64(const std::string& text, std::string* bytes) {
  bytes->clear();
  uint32_t buffer = 0;
  int bits = 0;
  size_t symbols = 0, padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    const int value = Base64Value(c);
    // Once a '=' has been seen, only more padding or whitespace may follow.
    if (value < 0 || padding > 0) return false;
    ++symbols;
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return symbols % 4 == 0 && padding <= 2;
}

// `names` may already hold entries when a later part of the subject fails, so it counts only after
// a true result. A subject without a common name is still true, with an empty list.
bool SubjectCommonNames(const std::string& der, std::vector<std::string>* names) {
  names->clear();
  Tlv certificate, tbs, field;
  // The outer SEQUENCE must fill the string exactly; trailing bytes make it no certificate.
  if (!ReadTlv(der, 0, der.size(), &certificate) || certificate.tag != 0x30 ||
      certificate.end != der.size() || !ReadTlv(der, certificate.start, certificate.end, &tbs) ||
      tbs.tag != 0x30)
    return false;
  // version [0] (optional), serialNumber, signature, issuer, validity, subject
  size_t at = tbs.start;
  if (!ReadTlv(der, at, tbs.end, &field)) return false;
  // Without the version element, the field just read is already the serial number and must not be
  // skipped.
  if (field.tag == 0xA0) {
    at = field.end;
    if (!ReadTlv(der, at, tbs.end, &field)) return false;
  }
  // An INTEGER and four SEQUENCEs. The first round checks the field read above, later rounds read
  // their own, and after the last one `field` is the subject.
  static const uint8_t kExpected[] = {0x02, 0x30, 0x30, 0x30, 0x30};
  for (size_t i = 0; i < sizeof(kExpected); ++i) {
    if (i > 0 && !ReadTlv(der, at, tbs.end, &field)) return false;
    if (field.tag != kExpected[i]) return false;
    if (i + 1 < sizeof(kExpected)) at = field.end;
  }
  return CommonNamesOfName(der, field, names);
}

std::vector<CarriedCertificate> ReadPemCertificates(const std::string& text) {
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  std::vector<CarriedCertificate> certificates;
  for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const size_t body = at + kBegin.size();
    const size_t end = text.find(kEnd, body);
    if (end == std::string::npos) break;
    // Moved on before the block is judged, so that `continue` resumes the search behind it rather
    // than finding it again.
    at = end + kEnd.size();
    CarriedCertificate certificate;
    if (!DecodeBase64(text.substr(body, end - body), &certificate.der) ||
        !SubjectCommonNames(certificate.der, &certificate.commonNames))
      continue;
    uint8_t digest[CSha256::kDigestSize];
    Sha256Digest(certificate.der.data(), certificate.der.size(), digest);
    certificate.thumbprint = HexDigest(digest, sizeof(digest));
    certificates.push_back(std::move(certificate));
  }
  return certificates;
}

}  // namespace norr::publish
