#pragma once
// Where a prompt's message goes: a band 235 pixels wide centred in the client area, wrapped at
// any character (no word breaking), cut after the last whole line that fits.
#include <vector>

constexpr int kPromptTextBandWidth = 235;
constexpr int kPromptLineGap = 5;

struct PromptTextSize {
  int cx = 0;
  int cy = 0;
};

struct PromptCharBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The boxes of the characters that are drawn, in order, for a message whose whole line measures
// `whole` and whose characters measure `chars`. Characters after the returned ones are cut.
std::vector<PromptCharBox> LayoutPromptMessage(int nClientWidth, int nClientHeight,
                                               PromptTextSize whole,
                                               const std::vector<PromptTextSize>& chars);
