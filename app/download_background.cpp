/*
 * Decodes the skin file as a trial and keeps its path only if both frame dimensions are positive.
 */
#include "app/download_background.h"

#include "ui/som_bitmap.h"

std::wstring ChooseDownloadBackground(const std::wstring& skinPath) {
  if (skinPath.empty()) return std::wstring();
  CSomBitmap skin(skinPath.c_str(), 1, SOM_IMAGE_PNG);
  return skin.GetFrameWidth() > 0 && skin.GetFrameHeight() > 0 ? skinPath : std::wstring();
}
