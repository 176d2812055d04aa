#pragma once
// Which background the download window is opened with.
#include <string>

// The downloaded skin (stored at the skin path itself) when its file exists and decodes as an
// image; otherwise empty, which means the built-in background (PNG 105). Never a background
// that would draw nothing.
std::wstring ChooseDownloadBackground(const std::wstring& skinPath);
