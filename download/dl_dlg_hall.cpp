// The download window's side of the game hall hand-off: detection at layout, the check box's
// questions, the launch for Start and Continue, and the workers that install the game hall
// once its installer has been downloaded.
#include "download/dl_dlg.h"

#include "dialogs/prompt_dlg.h"
#include "dialogs/prompt_texts.h"
#include "partners/game_hall.h"
#include "partners/game_hall_text.h"
#include "partners/game_hall_workers.h"
#include "state/settings.h"

namespace {

// Prompt answers that keep the game hall: its button (2) or the dialog closed (0).
bool KeepsGameHall(int nAnswer) { return nAnswer == 2 || nAnswer == 0; }

}  // namespace

bool CDLDlg::QueryGameHallInstalled(std::wstring* pPath) const { return IsGameHallInstalled(pPath); }

void CDLDlg::ReadGameHallVersion() { DetectGameHall(&m_strHallVersion, &m_bHallReady); }

void CDLDlg::OnHallCheckBox() {
  // Clearing the box asks first; keeping the game hall ticks it again.
  if (!IsHallBoxTicked()) {
    const bool bUsableHall =
        QueryGameHallInstalled(nullptr) && norr::IsHallVersionReady(m_strHallVersion);
    const int nAnswer = bUsableHall ? AskKeepHallInstalled() : AskKeepHallDownload();
    if (KeepsGameHall(nAnswer)) m_pHallCheck->SetCheck(1);
  }
  RefreshProgress();
  SaveDlHarbel(m_pHallCheck->GetCheck());
}

void CDLDlg::LaunchGameHallForDownload() {
  std::wstring hallPath;
  if (QueryGameHallInstalled(&hallPath)) LaunchGameHall(hallPath, m_strDir, m_hWnd);
}

void CDLDlg::StartGameHallRunners(const std::wstring& /*path*/) {
  // The workers find the installer themselves and share their own state, so they never
  // touch this window after it has gone.
  StartGameHallWorkers(MakeGameHallHandOff(m_hWnd, m_strDir, m_bHallReady));
}

void CDLDlg::OnHallInstallerRefused(WPARAM wParam) {
  const auto refusal = static_cast<TrustRefusal>(wParam);
  LeaveGameHall();
  ShowFileCheckFailedPrompt(refusal == TrustRefusal::kNone ? TrustRefusal::kUnreadable : refusal);
}

void CDLDlg::OnHallHandOffFailed(WPARAM wParam) {
  LeaveGameHall();
  CDiskProblemDlg prompt;
  prompt.SetMessage(wParam == kHallNotRegistered ? kHallNotFoundMessage : kHallNotStartedMessage);
  RunPromptModal(&prompt);
}

void CDLDlg::LeaveGameHall() {
  KillTimer(m_hWnd, kTimerPoll);
  m_bHarbelRunning = false;
  // The game is this window's own download now, as with the box cleared at Start.
  if (m_pHallCheck) {
    m_pHallCheck->SetCheck(0);
    m_pHallCheck->Enable(FALSE);
  }
  SaveHarbelDownLoad(0);
  SaveDlHarbel(0);
  ResetSpeedText();
  ShowActionButton(kActionContinue);
  m_btnContinue.Enable(TRUE);
  // The game download that Continue starts can be paused like any other.
  m_btnPause.Enable(TRUE);
  m_txtHallNotice.Show(FALSE);
  m_progress.Show(TRUE);
  RefreshProgress();
}
