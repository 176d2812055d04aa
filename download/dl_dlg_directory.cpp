// The download window's save directory: the resume check, the change and open commands and
// the check before a download starts.
#include "download/dl_dlg.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "config/downloader_config.h"
#include "dialogs/prompt_dlg.h"
#include "download/file_checks.h"
#include "download/local_files.h"
#include "state/reveal_in_folder.h"
#include "state/save_directory.h"
#include "state/settings.h"

namespace {

// The save directory lives in m_strDir: it is restored from the settings when a download resumes,
// replaced through the folder dialog, and checked before a download starts. Both ways of choosing
// run RunDirectoryChoice, which gets the folder dialog and the error prompt as callbacks and hands
// back an accepted directory. SetDirectory then updates the member and the path text together,
// while GetResumeState sets the member alone.
ResumeProbe RealFiles() {
  ResumeProbe probe;
  probe.dirExists = [](const std::wstring& p) { return DirectoryExists(p); };
  probe.exists = [](const std::wstring& p) { return PathExists(p); };
  probe.fileSize = [](const std::wstring& p) { return GetFileSize64(p); };
  probe.fileMd5 = [](const std::wstring& p) { return FileMd5Hex(p); };
  probe.fileSha256 = [](const std::wstring& p) { return norr::FileSha256Hex(p.c_str()); };
  probe.deleteFile = [](const std::wstring& p) { return DeleteFileW(p.c_str()) != FALSE; };
  return probe;
}

}  // namespace

ResumeInputs CDLDlg::CurrentResumeInputs() const {
  CDownloaderConfig& config = GetDownloaderConfig();
  ResumeInputs in;
  in.storedDir = LoadDir();
  in.fileName = config.GetInstallerFileName();
  in.safeCheck = config.GetEffectiveSafeCheck();
  in.expectedSize = config.GetExpectedGameSize();
  in.gameMd5 = norr::AsciiText(config.GetGameMd5());
  in.gameSha256 = norr::AsciiText(config.GetGameSha256());
  in.hallInstalled = QueryGameHallInstalled(nullptr);
  return in;
}

ResumeState CDLDlg::GetResumeState() {
  const ResumeInputs in = CurrentResumeInputs();
  const ResumeDecision decision = DecideResumeState(in, RealFiles());
  if (decision.setDir) m_strDir = in.storedDir;
  return decision.state;
}

bool CDLDlg::BeginResumeCheck() {
  const ResumeInputs in = CurrentResumeInputs();
  if (!ResumeNeedsFileDigests(in, RealFiles())) return false;
  SetDirectory(in.storedDir);
  RefreshProgress();  // the sizes, in place of the layout's placeholder
  InstallerCheckJob job = GameInstallerJob(GameInstallerChecks(false));
  job.path = in.storedDir + in.fileName;
  return StartInstallerCheck(CheckPurpose::kResume, std::move(job));
}

void CDLDlg::OnResumeChecked(InstallerCheckOutcome outcome) {
  const ResumeInputs in = CurrentResumeInputs();
  ResumeProbe probe = RealFiles();
  // What the check read stands for the file: it was held against change meanwhile.
  probe.fileMd5 = [&outcome](const std::wstring&) { return outcome.md5Hex; };
  probe.fileSha256 = [&outcome](const std::wstring&) { return outcome.sha256Hex; };
  if (outcome.verdict != InstallerVerdict::kGood) outcome.pHold.reset();  // it may be deleted
  const ResumeDecision decision = DecideResumeState(in, probe);
  if (decision.setDir) m_strDir = in.storedDir;
  if (decision.state == Complete) m_pInstallerHold = std::move(outcome.pHold);
  EnterResumeState(decision.state);
}

void CDLDlg::SetDirectory(const std::wstring& dir) {
  m_strDir = dir;
  m_txtPath.SetText(dir.c_str());
}

// Returns false and leaves *pDir untouched when the user cancels or the chosen item has no
// file-system path. The new dialog style needs COM initialised on the calling thread.
bool CDLDlg::BrowseForDirectory(std::wstring* pDir) {
  BROWSEINFOW info = {};
  info.hwndOwner = m_hWnd;
  info.lpszTitle = L"选择路径";
  info.ulFlags = 0x51;  // file-system directories only, edit box, new dialog style
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) return false;
  wchar_t path[MAX_PATH] = {};
  const bool bGotPath = SHGetPathFromIDListW(item, path) != FALSE && path[0] != 0;
  // The shell allocated the item list and the caller must free it, whether or not a path came out.
  CoTaskMemFree(item);
  if (bGotPath) *pDir = path;
  return bGotPath;
}

void CDLDlg::ChangeDirectory() {
  CDownloaderConfig& config = GetDownloaderConfig();
  DirChoiceSteps steps;
  steps.browse = [this](std::wstring* p) { return BrowseForDirectory(p); };
  steps.showError = [this](const wchar_t* m) { return ShowDirectoryError(m); };
  std::wstring accepted;
  // The null pointer means there is no candidate to try first. If no directory is accepted, the
  // window and the stored setting both keep the old one.
  if (!RunDirectoryChoice(GetSaveDirPlatform(), nullptr, config.GetExpectedGameSize(),
                          config.GetInstallerFileName(), steps, &accepted))
    return;
  SetDirectory(accepted);
  SaveDir(accepted);
}

bool CDLDlg::CheckDirectoryBeforeDownload() {
  CDownloaderConfig& config = GetDownloaderConfig();
  ISaveDirPlatform& platform = GetSaveDirPlatform();
  PrepareTargetPath(platform, m_strDir);
  DirChoiceSteps steps;
  steps.browse = [this](std::wstring* p) { return BrowseForDirectory(p); };
  steps.showError = [this](const wchar_t* m) { return ShowDirectoryError(m); };
  std::wstring accepted;
  // The current directory is offered as the first candidate, yet the accepted one may differ,
  // since the callbacks let the user browse for another.
  const std::wstring first = m_strDir;
  if (!RunDirectoryChoice(platform, &first, config.GetExpectedGameSize(),
                          config.GetInstallerFileName(), steps, &accepted)) {
    // Start comes back so that the user can try again after giving up the choice.
    m_btnStart.Show(TRUE);
    return false;
  }
  SetDirectory(accepted);
  return true;
}

void CDLDlg::OpenSaveDirectory() {
  // Only a directory is handed to the shell: "open" on a file would start it.
  if (!DirectoryExists(m_strDir)) {
    ShowDirOpenFailedPrompt();
    return;
  }
  const std::wstring target = GetTargetPath();
  // The name with the suffix is tried first: for game.exe, an existing game.exe.P2P is revealed
  // even if game.exe is there too. With neither file, the folder itself is opened.
  if (PathExists(target + L".P2P")) {
    RevealInFolder(target + L".P2P");
  } else if (PathExists(target)) {
    RevealInFolder(target);
  } else {
    ShellExecuteW(m_hWnd, L"open", m_strDir.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

int CDLDlg::ShowDirectoryError(const wchar_t* pszMessage) {
  CDirErrDlg prompt;
  prompt.SetMessage(pszMessage);
  return RunPromptModal(&prompt);
}
