#pragma once
// The multi-source link as the engine reads it: mirrors, expected size, whole-file MD5.
#include <cstdint>
#include <string>
#include <vector>

namespace norr::p2sp {

struct EngineLink {
  std::vector<std::string> mirrors;  // http:// or https:// URLs of the same file
  uint64_t expectedSize = 0;         // "b2=", 0 when not given
  std::string md5Hex;                // "h1=", 32 lowercase hex digits, empty when not given
  bool verifyExisting = false;       // "b7=1"
};

// Parses a UTF-8 link ("pdown://" prefix optional, elements separated by "|"). A plain URL
// is a one-mirror link; unknown elements are ignored.
EngineLink ParseEngineLink(const std::string& link);

// Why the engine cannot download from the link, in words; empty when it names at least one
// http:// or https:// source.
std::string WhyLinkUnusable(const std::string& link);

// Makes a URL safe for the wire: bytes outside printable ASCII and spaces are %-escaped.
std::string EscapeUrl(const std::string& url);

}  // namespace norr::p2sp
