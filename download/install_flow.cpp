#include "download/install_flow.h"

namespace {

const size_t kMaxPathChars = 260;
const unsigned kSettleMilliseconds = 500;

// Fetches the unpacker unless it is already there, runs it elevated and opens the file again.
InstallOutcome InstallThroughUnpacker(const InstallRequest& request, IInstallActions& actions) {
  const std::wstring unpacker = CombinePath(request.saveDir, kUnpackerFileName);
  if (unpacker.empty()) return kInstallUnpackerDownloadFailed;
  if (!actions.Exists(unpacker) && !actions.Download(request.unpackLink, unpacker))
    return kInstallUnpackerDownloadFailed;

  switch (actions.RunElevatedAndWait(unpacker)) {
    case kElevatedRunRefused:
      return kInstallUnpackerRefused;
    case kElevatedRunInterrupted:
      return kInstallUnpackerInterrupted;
    case kElevatedRunEnded:
      break;
  }
  // The unpacker's registration may reach the shell a moment after its process ends.
  actions.Pause(kSettleMilliseconds);
  actions.Open(request.target);
  actions.Delete(unpacker);
  return kInstallReopened;
}

}  // namespace

std::wstring CombinePath(const std::wstring& dir, const std::wstring& name) {
  std::wstring path = dir;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path.size() < kMaxPathChars ? path : std::wstring();
}

InstallOutcome RunInstall(const InstallRequest& request, IInstallActions& actions) {
  if (!actions.Exists(request.target)) return kInstallTargetMissing;
  const intptr_t nResult = actions.Open(request.target);
  if (nResult > 32) return kInstallOpened;
  if (nResult != kShellNoAssociation) return kInstallOpenFailed;

  const std::wstring guidItem = CombinePath(request.saveDir, request.guid);
  if (!request.guid.empty() && !guidItem.empty() && actions.Exists(guidItem)) {
    actions.Open(guidItem);
    return kInstallOpenedGuidItem;
  }
  return InstallThroughUnpacker(request, actions);
}
