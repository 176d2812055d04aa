#pragma once
// The download window's background stretched to the window's size ahead of the window, on a
// thread of its own: the stretching takes over 100 ms under Wine, and the start panel's bar
// runs up for longer than that once the configuration has come. The window adopts the result
// instead of stretching the image itself.
#include <windows.h>

#include <string>

// Starts drawing the background the window will get from `skinBackground` (a skin file, or
// empty: the built-in image) at the window's size. A drawing started earlier is dropped.
void PrerenderDownloadBackground(const std::wstring& skinBackground);

// The background drawn for `skinBackground` at cx × cy, once its drawing is done (waits for
// it); null when none was started for that image and size, or it failed. The caller owns it.
HBITMAP TakePrerenderedBackground(const std::wstring& skinBackground, int cx, int cy);
