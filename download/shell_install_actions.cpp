#include "download/shell_install_actions.h"

#include <shellapi.h>

#include <memory>
#include <string>

#include "config/http_download.h"
#include "download/message_wait.h"
#include "framework/shell_start.h"
#include "framework/win_handles.h"

bool CShellInstallActions::Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Everything the checking thread touches is its own: it may outlive the command when the
// program quits meanwhile.
struct StartCheckJob {
  std::wstring path;
  StartRule rule;
  std::unique_ptr<CStartCheck> check;
};

DWORD WINAPI RunStartCheckJob(LPVOID pParam) {
  std::unique_ptr<std::shared_ptr<StartCheckJob>> handOver(
      static_cast<std::shared_ptr<StartCheckJob>*>(pParam));
  const std::shared_ptr<StartCheckJob> job = *handOver;
  job->check.reset(new CStartCheck(job->path, job->rule));
  return 0;
}

std::unique_ptr<CStartCheck> CheckWithMessages(const std::wstring& path, const StartRule& rule) {
  auto job = std::make_shared<StartCheckJob>();
  job->path = path;
  job->rule = rule;
  auto* pHandOver = new std::shared_ptr<StartCheckJob>(job);
  HANDLE hThread = CreateThread(nullptr, 0, &RunStartCheckJob, pHandOver, 0, nullptr);
  if (hThread == nullptr) {
    delete pHandOver;
    return std::unique_ptr<CStartCheck>(new CStartCheck(path, rule));
  }
  CScopedHandle thread(hThread);
  if (WaitForHandleWithMessages(thread.Get()) != kWaitEnded) return nullptr;
  return std::move(job->check);
}

}  // namespace

TrustRefusal CShellInstallActions::CheckBeforeStart(const std::wstring& path,
                                                   const StartRule& rule) {
  // The held check was made for the installer; a fetched program is always checked by its rule.
  if (m_held && m_held->Path() == path && !rule.bFetched) return m_held->Refusal();
  m_held.reset();
  std::unique_ptr<CStartCheck> check = CheckWithMessages(path, rule);
  if (!check) return TrustRefusal::kUnreadable;  // the program is quitting
  const TrustRefusal refusal = check->Refusal();
  if (refusal == TrustRefusal::kNone) m_held = std::move(check);
  return refusal;
}

intptr_t CShellInstallActions::Open(const std::wstring& path) {
  const intptr_t nResult = reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOW));
  m_held.reset();
  return nResult;
}

namespace {

// Everything a download thread touches is its own: the thread may outlive the Install
// command when the program quits meanwhile.
struct DownloadJob {
  std::wstring url;
  std::wstring path;
  norr::CHttpDownload transfer;
  bool bWhole = false;
};

DWORD WINAPI RunDownloadJob(LPVOID pParam) {
  // Takes over the heap-allocated shared_ptr, so it is freed when the thread function ends; the
  // copy below keeps the job alive until then.
  std::unique_ptr<std::shared_ptr<DownloadJob>> handOver(
      static_cast<std::shared_ptr<DownloadJob>*>(pParam));
  const std::shared_ptr<DownloadJob> job = *handOver;
  job->bWhole = job->transfer.DownloadToFile(job->url.c_str(), job->path.c_str());
  return 0;
}

}  // namespace

bool CShellInstallActions::Download(const std::wstring& url, const std::wstring& path) {
  auto job = std::make_shared<DownloadJob>();
  job->url = url;
  job->path = path;
  job->transfer.SetTimeouts(5000, 1000, 5000);
  auto* pHandOver = new std::shared_ptr<DownloadJob>(job);
  HANDLE hThread = CreateThread(nullptr, 0, &RunDownloadJob, pHandOver, 0, nullptr);
  if (hThread == nullptr) {
    delete pHandOver;
    return false;
  }
  // Closing the handle does not stop the thread: after a quit message it may go on with its own
  // reference to the job.
  CScopedHandle thread(hThread);
  // The window keeps painting and its timers keep ticking while the file comes.
  if (WaitForHandleWithMessages(thread.Get()) != kWaitEnded) return false;
  // The thread has ended, so its write to bWhole is complete and can be read without a lock.
  return job->bWhole;
}

ElevatedRunResult CShellInstallActions::RunElevatedAndWait(const std::wstring& path) {
  ShellStart start;
  start.verb = L"runas";
  start.file = path;
  start.bErrorUi = true;
  HANDLE hProcess = nullptr;
  const bool bStarted = ShellStartProcess(start, &hProcess);
  m_held.reset();  // the started program may replace or delete its own file
  if (!bStarted) return kElevatedRunRefused;
  if (hProcess == nullptr) return kElevatedRunEnded;  // nothing of it left to wait for
  CScopedHandle process(hProcess);
  // A failed wait counts as ended too; only a quit message reports an interruption.
  return WaitForProcessWithMessages(process.Get()) == kWaitQuit ? kElevatedRunInterrupted
                                                                 : kElevatedRunEnded;
}

void CShellInstallActions::Pause(unsigned nMilliseconds) { PauseWithMessages(nMilliseconds); }

bool CShellInstallActions::Delete(const std::wstring& path) {
  return DeleteFileW(path.c_str()) != FALSE;
}
