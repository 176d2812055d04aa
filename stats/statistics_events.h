#pragma once
// The statistics events: each one is a URL, built on the thread that notices the event and
// queued to the reporter. Nothing is returned; without a reporter the event is dropped.
#include <cstdint>
#include <string>

class CStatisticsDLEvent;

void ReportSetupBox(int nFrom);
// Clears the download-time total after queuing.
void ReportDownloadSuccess(int nPercent, uint64_t nBytes);
void ReportIdentityError();
void ReportPixel();
// Built with an empty base, so the queued URL is the query alone and no request results.
void ReportStartupEvent(int nCode);
void ReportDownloadEvent(int nKind, int nPercent, uint64_t nBytes, int nCg, int nCwdm);

// "http://" + pixel host + "/static/a/161.3002.gif".
std::wstring GetPixelUrl();

// ---- Seams, for tests ---------------------------------------------------------------------
// host[:port] of the pixel endpoint; empty restores the build setting.
void SetPixelHost(const std::wstring& host);
// Where "mid" comes from; null restores the machine-id library.
typedef bool (*MachineIdSource)(std::wstring* pOut);
void SetMachineIdSource(MachineIdSource pfnSource);
// Which accounting object dlsuccess reads and clears; null restores the process's one.
void SetDownloadTimeSource(CStatisticsDLEvent* pEvent);
