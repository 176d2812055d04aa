// The multi-source download link of the configuration: an optional "pdown://" prefix and
// elements separated by "|". Pure text work; the size measurement lives with the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norr {

struct DownloadLinkParts {
  std::vector<std::wstring> opaqueElements;  // kept verbatim, in order
  // The last "http://" element; in a link without one, the last "https://" element.
  std::wstring webSource;
  bool hasWebSource = false;
  // Every "http://" and "https://" element, in order: the mirrors whose sizes must agree.
  std::vector<std::wstring> webMirrors;
};

DownloadLinkParts SplitDownloadLink(const std::wstring& link);

// "PDown://" + opaque elements joined with "|" + "|b2=<size>|<web source>".
std::wstring ComposeEngineLink(const DownloadLinkParts& parts, uint64_t measuredSize);

// Text after the last "/"; the whole text when there is none.
std::wstring LastUrlSegment(const std::wstring& url);

// The name a URL segment may be saved under inside the save directory, or empty when it
// cannot be one: characters a Windows file name cannot hold become "_" (so a query string
// stays part of the name), while empty, dot-only, over-long and device names are refused.
std::wstring MakeSafeFileName(const std::wstring& segment);

}  // namespace norr
