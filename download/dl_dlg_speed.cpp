// The user's download speed limit: the menus that set it, the engine's one limiter that
// applies it to every source of a task, the note beside the speed and the state file.
#include "download/dl_dlg.h"

#include "download/speed_limit.h"
#include "engine/download_manager.h"
#include "state/settings.h"
#include "state/settings_parse.h"

namespace {

// Left of the speed: on its right the check box leaves no room for a long speed and the note.
const int kNoteGap = 10;

}  // namespace

void CDLDlg::ApplySpeedLimit(uint64_t nBytesPerSecond, bool bRemember) {
  m_nSpeedLimit = nBytesPerSecond;
  GetDownloadManager().SetRateLimit(static_cast<uint32_t>(nBytesPerSecond));
  if (bRemember) SaveSpeedLimit(nBytesPerSecond);
  const std::wstring note = SpeedLimitNote(nBytesPerSecond);
  m_txtSpeedLimit.SetText(note.c_str());
  m_txtSpeedLimit.Show(note.empty() ? FALSE : TRUE);
  PlaceSpeedLimitNote();
}

void CDLDlg::AppendSpeedLimitItems(HMENU hMenu) const {
  for (size_t i = 0; i < kSpeedLimitChoiceCount; ++i) {
    const bool bCurrent = kSpeedLimitChoices[i] == m_nSpeedLimit;
    AppendMenuW(hMenu, MF_STRING | (bCurrent ? MF_CHECKED : MF_UNCHECKED),
                kIdSpeedLimitFirst + i, SpeedLimitMenuText(i));
  }
}

void CDLDlg::ShowWindowMenu() {
  POINT screen = {};
  GetCursorPos(&screen);
  HMENU hMenu = CreatePopupMenu();
  if (hMenu == nullptr) return;
  AppendSpeedLimitItems(hMenu);
  TrackPopupMenu(hMenu, 0, screen.x, screen.y, 0, m_hWnd, nullptr);
  DestroyMenu(hMenu);
}

bool CDLDlg::OnSpeedLimitCommand(WPARAM wParam) {
  if (HIWORD(wParam) != 0) return false;
  bool bIsChoice = false;
  const uint64_t nLimit = SpeedLimitOfCommand(LOWORD(wParam), &bIsChoice);
  if (!bIsChoice) return false;
  ApplySpeedLimit(nLimit, true);
  return true;
}

void CDLDlg::PlaceSpeedLimitNote() {
  if (!m_txtSpeed.GetManager()) return;  // before the layout
  m_txtSpeedLimit.MoveTo(m_txtSpeed.GetRect().left - kNoteGap - m_txtSpeedLimit.GetWidth(),
                         m_txtSpeed.GetRect().top);
}
