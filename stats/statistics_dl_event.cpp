/*
 * Adds up the milliseconds between start and stop events. The stored total is loaded on
 * construction, grows with each closed interval and is written back on destruction, so it carries
 * over from run to run.
 */
#include "stats/statistics_dl_event.h"

#include <windows.h>

#include <string>

#include "config/number_text.h"
#include "state/state_file.h"

namespace {

const wchar_t kTotalKey[] = L"DownloadTotalTime";

uint32_t PlatformTick() { return GetTickCount(); }

}  // namespace

CStatisticsDLEvent::CStatisticsDLEvent()
    : m_pfnTick(&PlatformTick),
      m_bListening(true),
      m_bIntervalOpen(false),
      m_nIntervalStart(0),
      m_nTotal(0) {
  LoadTotal();
  // Registered last: LoadTotal assigns the total and would overwrite time already counted by an
  // early event.
  GetDownloadManager().SetListener(this);
}

CStatisticsDLEvent::CStatisticsDLEvent(TickSource pfnTick)
    : m_pfnTick(pfnTick),
      m_bListening(false),
      m_bIntervalOpen(false),
      m_nIntervalStart(0),
      m_nTotal(0) {
  LoadTotal();
}

CStatisticsDLEvent::~CStatisticsDLEvent() {
  // Only the object that registered itself removes the listener; one built with its own clock
  // leaves the registration alone.
  if (m_bListening) GetDownloadManager().SetListener(nullptr);
  if (StateFileExists())
    WriteStateValue(kTotalKey, std::to_wstring(static_cast<uint64_t>(m_nTotal)));
}

void CStatisticsDLEvent::LoadTotal() {
  if (!StateFileExists()) return;
  uint64_t nStored = 0;
  if (norr::ParseGameSizeText(ReadStateValue(kTotalKey, L"0").c_str(), &nStored))
    m_nTotal = static_cast<int64_t>(nStored);
}

// A stop without an open interval adds nothing. A start at 4294967000 and a stop at 204 add 296 +
// 204 = 500 ms.
int CStatisticsDLEvent::OnTaskEvent(int nEvent) {
  if (nEvent == kTaskEventStarted) {
    // A second start replaces the open interval.
    m_nIntervalStart = m_pfnTick();
    m_bIntervalOpen = true;
  } else if (nEvent == kTaskEventStopped && m_bIntervalOpen) {
    // Modular difference of the 32-bit tick: right across one wrap of the counter.
    m_nTotal += static_cast<uint32_t>(m_pfnTick() - m_nIntervalStart);
    m_bIntervalOpen = false;
  }
  return 0;
}

void CStatisticsDLEvent::ClearTotal() {
  m_nTotal = 0;
  // Closing the interval as well means a later stop adds nothing until another start arrives.
  m_bIntervalOpen = false;
  m_nIntervalStart = 0;
}

CStatisticsDLEvent& GetStatisticsDLEvent() {
  static CStatisticsDLEvent s_event;
  return s_event;
}
