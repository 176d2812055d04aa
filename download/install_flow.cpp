#include "download/install_flow.h"

namespace {

const size_t kMaxPathChars = 260;
const unsigned kSettleMilliseconds = 500;

bool MayStart(const std::wstring& path, IInstallActions& actions, TrustRefusal* pRefusal,
              const StartRule& rule = StartRule()) {
  const TrustRefusal refusal = actions.CheckBeforeStart(path, rule);
  if (pRefusal) *pRefusal = refusal;
  return refusal == TrustRefusal::kNone;
}

// Fetches the unpacker anew, verifies it, runs it elevated and opens the file again.
InstallOutcome InstallThroughUnpacker(const InstallRequest& request, IInstallActions& actions,
                                      TrustRefusal* pRefusal) {
  const std::wstring unpacker = CombinePath(request.saveDir, kUnpackerFileName);
  if (unpacker.empty()) return kInstallUnpackerDownloadFailed;
  // Whatever lies there under its name is not ours to run elevated: someone else may have put
  // it there, or a refused copy was left.
  if (actions.Exists(unpacker) && !actions.Delete(unpacker)) return kInstallUnpackerDownloadFailed;
  if (!actions.Download(request.unpackLink, unpacker)) return kInstallUnpackerDownloadFailed;
  StartRule rule;
  rule.bFetched = true;
  rule.sha256 = request.unpackSha256;
  if (!MayStart(unpacker, actions, pRefusal, rule)) {
    actions.Delete(unpacker);
    return kInstallRefused;
  }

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
  // The file is checked again: it lay unheld while the unpacker ran.
  const bool bReopen = MayStart(request.target, actions, pRefusal);
  if (bReopen) actions.Open(request.target);
  actions.Delete(unpacker);
  return bReopen ? kInstallReopened : kInstallRefused;
}

}  // namespace

std::wstring CombinePath(const std::wstring& dir, const std::wstring& name) {
  std::wstring path = dir;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path.size() < kMaxPathChars ? path : std::wstring();
}

InstallOutcome RunInstall(const InstallRequest& request, IInstallActions& actions,
                          TrustRefusal* pRefusal) {
  if (!actions.Exists(request.target)) return kInstallTargetMissing;
  if (!MayStart(request.target, actions, pRefusal)) return kInstallRefused;
  const intptr_t nResult = actions.Open(request.target);
  if (nResult > 32) return kInstallOpened;
  if (nResult != kShellNoAssociation) return kInstallOpenFailed;

  const std::wstring guidItem = CombinePath(request.saveDir, request.guid);
  if (!request.guid.empty() && !guidItem.empty() && actions.Exists(guidItem)) {
    if (!MayStart(guidItem, actions, pRefusal)) return kInstallRefused;
    actions.Open(guidItem);
    return kInstallOpenedGuidItem;
  }
  return InstallThroughUnpacker(request, actions, pRefusal);
}
