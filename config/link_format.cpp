#include "config/link_format.h"

#include <cwctype>

namespace norr {
namespace {

const wchar_t kPrefix[] = L"pdown://";
const wchar_t kComposedPrefix[] = L"PDown://";

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i] != L'\0'; ++i) {
    // The length test comes first, so a text shorter than the prefix is a mismatch and is not read
    // past its end.
    if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

// Splits like wcstok with "|": empty elements do not exist.
std::vector<std::wstring> SplitElements(const std::wstring& text) {
  std::vector<std::wstring> elements;
  size_t start = 0;
  while (start <= text.size()) {
    size_t bar = text.find(L'|', start);
    if (bar == std::wstring::npos) bar = text.size();
    if (bar > start) elements.push_back(text.substr(start, bar - start));
    // Without a further bar this becomes size + 1 and ends the loop. In "a||b" the second bar is
    // found at start itself, so nothing is pushed for the gap.
    start = bar + 1;
  }
  return elements;
}

bool IsReservedDeviceName(const std::wstring& name) {
  // Windows maps these names to devices whatever the extension, and ignores trailing spaces.
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  std::wstring upper;
  for (wchar_t ch : base) upper.push_back(static_cast<wchar_t>(std::towupper(ch)));
  static const wchar_t* const kPlain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kPlain) {
    if (upper == device) return true;
  }
  if (upper.size() == 4 && (upper.compare(0, 3, L"COM") == 0 || upper.compare(0, 3, L"LPT") == 0))
    return upper[3] >= L'0' && upper[3] <= L'9';
  return false;
}

bool IsForbiddenInFileName(wchar_t ch) {
  return ch < 0x20 || ch == 0x7F || ch == L'\\' || ch == L'/' || ch == L':' || ch == L'*' ||
         ch == L'?' || ch == L'"' || ch == L'<' || ch == L'>' || ch == L'|';
}

}  // namespace

DownloadLinkParts SplitDownloadLink(const std::wstring& link) {
  std::wstring body = StartsWithNoCase(link, kPrefix) ? link.substr(8) : link;
  DownloadLinkParts parts;
  std::vector<std::wstring> kept;
  size_t nSource = std::wstring::npos;
  size_t nLastHttps = std::wstring::npos;
  for (const std::wstring& element : SplitElements(body)) {
    if (StartsWithNoCase(element, L"p2=") || StartsWithNoCase(element, L"b2=")) continue;
    if (StartsWithNoCase(element, L"http://")) nSource = kept.size();
    if (StartsWithNoCase(element, L"https://")) nLastHttps = kept.size();
    if (StartsWithNoCase(element, L"http://") || StartsWithNoCase(element, L"https://"))
      parts.webMirrors.push_back(element);
    kept.push_back(element);
  }
  // The last http element is measured and named; without one, the last https element. Every
  // other mirror stays in the link, in its place: dropping one would lose a source.
  if (nSource == std::wstring::npos) nSource = nLastHttps;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i == nSource) {
      parts.webSource = kept[i];
      parts.hasWebSource = true;
    } else {
      parts.opaqueElements.push_back(kept[i]);
    }
  }
  return parts;
}

std::wstring ComposeEngineLink(const DownloadLinkParts& parts, uint64_t measuredSize) {
  std::wstring composed = kComposedPrefix;
  for (size_t i = 0; i < parts.opaqueElements.size(); ++i) {
    if (i > 0) composed += L'|';
    composed += parts.opaqueElements[i];
  }
  composed += L"|b2=" + std::to_wstring(static_cast<unsigned long long>(measuredSize));
  composed += L"|" + parts.webSource;
  return composed;
}

std::wstring LastUrlSegment(const std::wstring& url) {
  size_t slash = url.rfind(L'/');
  return slash == std::wstring::npos ? url : url.substr(slash + 1);
}

std::wstring MakeSafeFileName(const std::wstring& segment) {
  // Keeps the name plus the save directory inside the 260-character path buffers.
  const size_t kMaxNameChars = 200;
  std::wstring name;
  for (wchar_t ch : segment) name.push_back(IsForbiddenInFileName(ch) ? L'_' : ch);
  // Windows drops trailing dots and spaces, so "..", "." and " " would name the directory.
  size_t meaningful = name.find_last_not_of(L". ");
  if (meaningful == std::wstring::npos) return std::wstring();
  if (name.size() > kMaxNameChars || IsReservedDeviceName(name)) return std::wstring();
  return name;
}

}  // namespace norr
