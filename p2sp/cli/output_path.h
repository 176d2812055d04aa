#pragma once
// Where norr-get saves: the file name a link gives and how it joins the -d directory.
// Only text here; whether the path exists is for the caller to ask.
#include <string>

namespace norr::p2sp {

// "%41" is "A"; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(const std::string& text);

// The URL's last path segment, as written: "" when the URL has no path or ends with "/".
std::string LastPathSegment(const std::string& url);

// Device names that Windows opens in any directory, whatever the extension.
bool IsWindowsDeviceName(const std::string& name);

// A name that stays inside the directory it is put in, on every system norr-get runs on.
bool IsPlainFileName(const std::string& name);

// The decoded file name the link's first mirror gives, or false and why there is none.
bool NameFromLink(const std::string& link, std::string* name, std::string* why);

bool IsAbsolutePath(const std::string& path);

// name inside directory; name alone when there is no directory or name is absolute.
std::string OutputPath(const std::string& directory, const std::string& name);

}  // namespace norr::p2sp
