#include "stats/statistics_events.h"

#include <windows.h>

#include "config/downloader_config.h"
#include "digest/file_md5.h"
#include "engine/machine_id.h"
#include "stats/os_tag.h"
#include "stats/statistics_dl_event.h"
#include "stats/statistics_mgr.h"
#include "stats/statistics_queries.h"

namespace {

const wchar_t kPixelPath[] = L"/static/a/161.3002.gif";
// The empty wide literal joins with the macro's text and makes the whole literal wide.
const wchar_t kPixelHostSetting[] = L"" NORR_PIXEL_HOST_TEXT;

std::wstring g_strPixelHost;
MachineIdSource g_pfnMachineId = nullptr;
CStatisticsDLEvent* g_pDownloadTime = nullptr;  // not owned

std::wstring MachineId() {
  std::wstring mid;
  bool bFound = g_pfnMachineId != nullptr ? g_pfnMachineId(&mid) : GetMachineId(&mid);
  // A failed lookup gives an empty id, so the event is still sent.
  return bFound ? mid : std::wstring();
}

CStatisticsDLEvent& DownloadTime() {
  // GetStatisticsDLEvent is not called while a replacement is set, so the process's own object is
  // not built or registered as listener just for this.
  return g_pDownloadTime != nullptr ? *g_pDownloadTime : GetStatisticsDLEvent();
}

void Queue(const std::wstring& url) {
  CStatisticsMgr* pReporter = GetStatisticsMgr();
  if (pReporter != nullptr) pReporter->QueueReport(url);
}

// Statistics base + query.
void QueueQuery(const std::wstring& query) {
  Queue(GetDownloaderConfig().GetStatisticsLink() + query);
}

std::wstring OwnFileMd5() {
  wchar_t path[MAX_PATH] = {};
  uint8_t digest[16] = {};
  // If the module's path cannot be had, the digest stays zero-filled and is formatted all the
  // same.
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) != 0) norr::ComputeFileMd5(path, digest);
  const std::string hex = norr::HexDigest(digest, sizeof(digest));
  // Copying character by character is enough to widen the text because hex digits are ASCII.
  return std::wstring(hex.begin(), hex.end());
}

}  // namespace

void SetPixelHost(const std::wstring& host) { g_strPixelHost = host; }
void SetMachineIdSource(MachineIdSource pfnSource) { g_pfnMachineId = pfnSource; }
// Only the pointer is stored: the object must stay alive until another one, or null, is set.
void SetDownloadTimeSource(CStatisticsDLEvent* pEvent) { g_pDownloadTime = pEvent; }

std::wstring GetPixelUrl() {
  return L"http://" + (g_strPixelHost.empty() ? kPixelHostSetting : g_strPixelHost) + kPixelPath;
}

void ReportSetupBox(int nFrom) {
  QueueQuery(
      norr::BuildSetupBoxQuery(nFrom, MachineId(), GetDownloaderConfig().GetVersionString()));
}

void ReportDownloadSuccess(int nPercent, uint64_t nBytes) {
  CDownloaderConfig& config = GetDownloaderConfig();
  QueueQuery(norr::BuildDownloadSuccessQuery(config.GetGuid(), MachineId(),
                                             config.GetVersionString(), nPercent, nBytes,
                                             DownloadTime().GetTotal()));
  // Must follow the query, which reads the total; cleared first, the report would carry 0. The
  // total is cleared even when there is no reporter and the event was dropped.
  DownloadTime().ClearTotal();
}

void ReportIdentityError() {
  CDownloaderConfig& config = GetDownloaderConfig();
  QueueQuery(norr::BuildIdentityErrorQuery(OwnFileMd5(), MachineId(), config.GetVersionString(),
                                           norr::GetOsTag(), config.GetIdentityErrorTag()));
}

void ReportPixel() { Queue(GetPixelUrl()); }

// The code is ignored: every startup event has the same form, whatever is passed.
void ReportStartupEvent(int /*nCode*/) {
  CDownloaderConfig& config = GetDownloaderConfig();
  Queue(norr::BuildStartupEventQuery(config.GetGuid(), MachineId(), config.GetVersionString()));
}

// The download events go to the statistics base like the others: a publisher learns from
// them where downloads stop (pause, stall, failures).
void ReportDownloadEvent(int nKind, int nPercent, uint64_t nBytes, int nCg, int nCwdm) {
  CDownloaderConfig& config = GetDownloaderConfig();
  const std::wstring query = norr::BuildDownloadEventQuery(
      nKind, nPercent, nBytes, nCg, nCwdm, config.GetGuid(), MachineId(), config.GetVersionString());
  if (!query.empty()) QueueQuery(query);  // a negative kind has none: the bare base is no event
}
