#include "dialogs/prompt_texts.h"

const wchar_t kOlderVersionMessage[] = L"下载器版本过旧，请重新下载！";
const wchar_t kInitialFailedMessage[] =
    L"下载器初始化失败，请检测您的网络是否连接正常。可以点击重试，尝试再次初始化!";
const wchar_t kDownloadFailedMessage[] = L"下载失败，更多帮助，请点击反馈按钮";
const wchar_t kFileCheckFailedMessage[] = L"文件安全校验失败，更多帮助，请";
const wchar_t kFileDamagedMessage[] = L"下载文件被破坏，请重新下载!";
const wchar_t kFileMissingMessage[] = L"下载已完成，但文件不见了，可能被杀毒软件隔离或删除，请检查后重新下载!";
const wchar_t kNetworkDownMessage[] = L"网络连接已断开，下载已暂停。请检查网络后点击继续下载！";
const wchar_t kHallNotStartedMessage[] = L"游戏大厅未能安装，请点击继续下载直接下载游戏！";
const wchar_t kHallNotFoundMessage[] = L"游戏大厅安装后未能找到，请点击继续下载直接下载游戏！";
const wchar_t kDirOpenFailedMessage[] = L"打开目录失败，目录不存在或已损坏！";
const wchar_t kDiskFullMessage[] = L"磁盘空间不足，下载已暂停。请清理磁盘空间后点击继续下载！";
const wchar_t kNoWriteRightsMessage[] = L"没有权限写入保存目录，下载已暂停。请检查目录权限后点击继续下载！";
const wchar_t kDirectoryGoneMessage[] = L"找不到保存目录所在的磁盘，下载已暂停。请连接该磁盘后点击继续下载！";
const wchar_t kQuitPromptMessage[] = L"是否让下载器驻留在后台中继续下载？";
const wchar_t kHallQuestionMessage[] =
    L"游戏大厅使用在线云加速技术，使用游戏大厅下载游戏可以更快更安全，确定不使用游戏大厅下载吗？";
// %ls takes a wide string in every printf-style function, while the meaning of %s depends on the
// function.
const wchar_t kInstallGameMessageFormat[] = L"%ls下载完成，是否立即安装？";
const wchar_t kHallPromptDefaultMessage[] =
    L"Norr游戏保险箱是专门为游戏打造的防木马盗号神器，您确认放弃安装吗？";

namespace {

const wchar_t kCutMark = L'\xFFE5';  // ￥

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

std::wstring MakeHallPromptMessage(const std::wstring& text) {
  std::wstring message = text.empty() ? std::wstring(kHallPromptDefaultMessage) : text;
  const size_t nMark = message.find(kCutMark);
  // Erases the mark and all that follows it. The default was chosen earlier, so a text that begins
  // with the mark ends up empty.
  if (nMark != std::wstring::npos) message.erase(nMark);
  if (message.size() > kHallPromptMaxChars) {
    size_t nKeep = kHallPromptMaxChars;
    // The last kept unit must not be the first half of a pair: with a high surrogate at index 49,
    // 49 units are kept.
    if (IsHighSurrogate(message[nKeep - 1])) --nKeep;
    message.erase(nKeep);
  }
  return message;
}

const wchar_t* TrustRefusalReason(TrustRefusal refusal) {
  switch (refusal) {
    case TrustRefusal::kNone: return L"";
    case TrustRefusal::kBrokenSignature: return L"原因：文件的数字签名已损坏，文件在签名后被改动过";
    case TrustRefusal::kUnsigned: return L"原因：文件没有发行商的数字签名";
    case TrustRefusal::kUntrustedCertificate: return L"原因：文件签名所用的证书不受信任";
    case TrustRefusal::kOtherPublisher: return L"原因：文件不是由本游戏的发行商签名的";
    case TrustRefusal::kUnreadable: return L"原因：无法读取文件以校验其数字签名";
    case TrustRefusal::kUnverified: return L"原因：文件既没有可核对的校验值，也没有受信任的数字签名";
    case TrustRefusal::kDigestMismatch: return L"原因：文件的SHA-256校验值与配置不符";
  }
  return L"";
}
