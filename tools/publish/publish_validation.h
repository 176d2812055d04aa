#pragma once
// Which values a publisher may hand over. Each check returns "" or a message naming the
// command-line option and the problem. Pure, so every rule is tested directly.
#include <string>

#include "tools/publish/publish_document.h"

namespace norr::publish {

// A CR, LF or NUL would end the value early or start another key in the INI document; other
// control characters and DEL are refused too (no value of the program needs them).
std::string CheckText(const char* option, const std::string& value);

// An http:// or https:// address with a host; empty is allowed (the key is left out).
std::string CheckLink(const char* option, const std::string& value);

// A torrent's http(s) address or a "magnet:?xt=urn:btih:" link; empty is allowed.
std::string CheckSeedUrl(const std::string& value);

// A mirror's base URL: http(s), no credentials (they would be shown to every client), nothing
// that breaks the "|"-separated download link.
std::string CheckMirror(const std::string& mirror);

// The last segment of the download links and the name the program saves the file under on
// Windows: plain ASCII, no reserved device name, no trailing dot or space.
std::string CheckInstallerFileName(const std::string& name);

// "" when the request can be published.
std::string ValidateRequest(const PublishRequest& request);

}  // namespace norr::publish
