#pragma once
// Stamping a program file in place: read, edit, checksum, atomic replace.
#include <string>

namespace norr::stamp {

// Reads the current stamp (UTF-8). False with `error` set when the file has no usable slot.
// `trustedPublisher`, when given, gets the version block's "TrustedPublisher" ("" without one).
bool PrintStamp(const std::string& path, std::string* text, std::string* error,
                std::string* trustedPublisher = nullptr);

// Writes `utf8Text` into every "FileDescription" slot. The file is left untouched on any error.
bool StampFile(const std::string& path, const std::string& utf8Text, std::string* error);

}  // namespace norr::stamp
