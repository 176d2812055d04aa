#include "state/settings.h"

#include "state/state_file.h"

namespace {

const wchar_t kKeyDir[] = L"Dir";
const wchar_t kKeyHarbelDownLoad[] = L"IsHarbelDownLoad";
const wchar_t kKeyDlHarbelWritten[] = L"DlHarbel";
const wchar_t kKeyDlHarbelRead[] = L"DLHarbel";  // profile keys match without case
const wchar_t kKeyHarbelSize[] = L"HarbelSize";
const wchar_t kKeyQuitFlag[] = L"DownLoaderQuitFlag";
const wchar_t kKeySpeedLimit[] = L"SpeedLimit";

}  // namespace

void SaveDir(const std::wstring& dir) { WriteStateValue(kKeyDir, dir); }

std::wstring LoadDir() { return ReadStateValue(kKeyDir); }

void SaveHarbelDownLoad(int nValue) { WriteStateValue(kKeyHarbelDownLoad, std::to_wstring(nValue)); }

bool LoadHarbelDownLoad(bool bDefault) {
  // A missing file would otherwise read as "" and give false, losing bDefault. When the file
  // exists but the key does not, the result is false whatever bDefault says.
  if (!StateFileExists()) return bDefault;
  return ParseStateFlag(ReadStateValue(kKeyHarbelDownLoad));
}

void SaveDlHarbel(int nValue) { WriteStateValue(kKeyDlHarbelWritten, std::to_wstring(nValue)); }

bool LoadDlHarbel(bool bDefault) {
  if (!StateFileExists()) return bDefault;
  return ParseStateFlag(ReadStateValue(kKeyDlHarbelRead));
}

void SaveHarbelSize(uint64_t nSize) { WriteStateValue(kKeyHarbelSize, FormatHarbelSize(nSize)); }

uint64_t LoadHarbelSize() { return ParseHarbelSize(ReadStateValue(kKeyHarbelSize)); }

void SaveQuitFlag(const std::wstring& flag) { WriteStateValue(kKeyQuitFlag, flag); }

bool LoadQuitFlag(std::wstring* pFlag) {
  const std::wstring value = ReadStateValue(kKeyQuitFlag);
  // *pFlag is written only for "1" or "2".
  if (!IsQuitAnswer(value)) return false;
  *pFlag = value;
  return true;
}

void SaveSpeedLimit(uint64_t nBytesPerSecond) {
  WriteStateValue(kKeySpeedLimit, std::to_wstring(nBytesPerSecond));
}

uint64_t LoadSpeedLimit() { return ParseSpeedLimit(ReadStateValue(kKeySpeedLimit)); }

void ResetStateFileKeepingQuitFlag() {
  std::wstring flag;
  const bool bHasFlag = LoadQuitFlag(&flag);
  const uint64_t nSpeedLimit = LoadSpeedLimit();
  ResetStateFile();
  if (bHasFlag) SaveQuitFlag(flag);
  if (nSpeedLimit != 0) SaveSpeedLimit(nSpeedLimit);
}
