#pragma once
// The download time reported by dlsuccess: the time the engine ran a task, added up from the
// download manager's start and stop notifications and kept in the state file between runs.
#include <cstdint>

#include "engine/download_manager.h"

class CStatisticsDLEvent : public ICDownloadManagerCallback {
 public:
  typedef uint32_t (*TickSource)();

  // Loads the stored total and becomes the process's download-manager listener.
  CStatisticsDLEvent();
  // Loads the stored total and reads the given clock; not registered anywhere (tests).
  explicit CStatisticsDLEvent(TickSource pfnTick);
  // Writes the total back when the state file exists.
  ~CStatisticsDLEvent();
  CStatisticsDLEvent(const CStatisticsDLEvent&) = delete;
  CStatisticsDLEvent& operator=(const CStatisticsDLEvent&) = delete;

  int OnTaskEvent(int nEvent) override;
  int64_t GetTotal() const { return m_nTotal; }
  void ClearTotal();

 private:
  void LoadTotal();

  TickSource m_pfnTick;
  bool m_bListening;
  bool m_bIntervalOpen;
  uint32_t m_nIntervalStart;
  int64_t m_nTotal;  // milliseconds
};

// The process's accounting object, built on first use.
CStatisticsDLEvent& GetStatisticsDLEvent();
