// What the download window shows of the download: speed, position and sizes.
#include "download/dl_dlg.h"

#include "config/downloader_config.h"
#include "engine/download_manager.h"
#include "state/settings.h"
#include "stats/statistics_events.h"

// The figures come from the engine's task records, with sizes from the configuration and the
// settings filling in where the engine has none yet. While the game hall box is ticked, the Harbel
// installer counts towards the shown progress as well. Texts are compared with what is on screen
// before they are set, which spares needless repaints.
void CDLDlg::ShowSizes(uint64_t nDone, uint64_t nTotal) {
  const std::wstring text = FormatSizePair(nDone, nTotal);
  if (text != m_progress.GetText()) m_progress.SetText(text.c_str());
}

void CDLDlg::ShowSpeed(uint64_t nBytesPerSecond) {
  const std::wstring text = FormatSpeed(nBytesPerSecond);
  if (text != m_txtSpeed.GetText()) m_txtSpeed.SetText(text.c_str());
}

void CDLDlg::ResetSpeedText() { m_txtSpeed.SetText(kSpeedResetText); }

void CDLDlg::RefreshProgress() {
  const TaskInfoRecord game = QueryTaskRecord(m_nGameTaskId);
  HarbelShareInputs harbel;
  harbel.boxTicked = IsHallBoxTicked();
  if (harbel.boxTicked) {
    const TaskInfoRecord record = QueryTaskRecord(m_nHarbelTaskId);
    harbel.taskTotal = GetTaskTotalSize(record);
    harbel.taskDone = GetTaskDownloadedSize(record);
    // A task that has not learned its size reports 0; the size stored by an earlier poll stands in
    // for it.
    if (harbel.taskTotal == 0) harbel.storedSize = LoadHarbelSize();
  }
  const ProgressView view =
      ComputeRefreshProgress(GetTaskDownloadedSize(game), GetTaskTotalSize(game),
                             GetDownloaderConfig().GetExpectedGameSize(), harbel);
  if (view.showSizes) ShowSizes(view.done, view.total);
  m_progress.SetPos(view.position);
}

int CDLDlg::GameTaskPercent() {
  // Both numbers come from one record, so they belong to the same moment. Two queries could mix an
  // old total with a newer count.
  const TaskInfoRecord record = QueryTaskRecord(m_nGameTaskId);
  return ComputePercent(GetTaskDownloadedSize(record), GetTaskTotalSize(record));
}

uint64_t CDLDlg::GameTaskDownloaded() { return GetTaskDownloadedSize(QueryTaskRecord(m_nGameTaskId)); }

uint64_t CDLDlg::HarbelInstallerTotal() {
  HarbelShareInputs in;
  in.boxTicked = IsHallBoxTicked();
  // A clear box means the installer takes no part, whatever its task or the stored size says.
  if (!in.boxTicked) return 0;
  in.taskTotal = GetTaskTotalSize(QueryTaskRecord(m_nHarbelTaskId));
  if (in.taskTotal == 0) in.storedSize = LoadHarbelSize();
  return HarbelShareTotal(in);
}

uint64_t CDLDlg::HarbelInstallerDownloaded() {
  if (!IsHallBoxTicked()) return 0;
  return GetTaskDownloadedSize(QueryTaskRecord(m_nHarbelTaskId));
}

void CDLDlg::ReportGameTaskEvent(int nKind) {
  // The whole count: past 2 GiB its low 32 bits would read as a negative size.
  ReportDownloadEvent(nKind, GameTaskPercent(), GameTaskDownloaded(), 0, 0);
}
