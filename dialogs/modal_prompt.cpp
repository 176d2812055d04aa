#include "dialogs/modal_prompt.h"

#include "framework/app_module.h"
#include "framework/command_ids.h"
#include "framework/message_loop.h"

namespace {

void ShowInZOrder(HWND hPrompt, const ModalPromptOptions& options) {
  if (!options.bAtBottom && !options.bShowInactive) {
    ShowWindow(hPrompt, SW_SHOW);
    return;
  }
  SetWindowPos(hPrompt, options.bAtBottom ? HWND_BOTTOM : HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Returns false when a quit message of the program ended the loop (it is posted again).
bool RunNestedLoop(CPromptWindow& prompt) {
  // The program's message filters (Enter and Esc) apply inside the nested loop too.
  CMessageLoop* pFilters = GetAppModule().GetMessageLoop();
  while (!prompt.HasEnded()) {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) continue;
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (pFilters && pFilters->PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void TreatOwner(HWND hOwner, OwnerAfterPrompt afterPrompt) {
  if (!hOwner || !IsWindow(hOwner)) return;
  switch (afterPrompt) {
    case OwnerAfterPrompt::kActivate:
      SetForegroundWindow(hOwner);
      break;
    case OwnerAfterPrompt::kSendBringToFront:
      SendMessageW(hOwner, WM_COMMAND, kCmdBringToFront, 0);
      break;
    case OwnerAfterPrompt::kLeave:
      break;
  }
}

}  // namespace

int RunModalPrompt(CPromptWindow& prompt, const ModalPromptOptions& options) {
  prompt.SetEndSignal(CPromptWindow::EndSignal::kNestedLoop);
  if (!prompt.CreatePrompt(options.hOwner, options.strTitle.c_str(), false)) return 0;
  ShowInZOrder(prompt, options);

  // An owner already disabled (by the prompt this one is nested in) stays disabled after it.
  const HWND hOwner = options.hOwner;
  const BOOL bOwnerWasDisabled = hOwner ? EnableWindow(hOwner, FALSE) : FALSE;
  const bool bProgramGoesOn = RunNestedLoop(prompt);
  // A stray command may have ended the run with the window still open.
  if (prompt.IsWindow()) prompt.Dismiss();
  if (hOwner && IsWindow(hOwner)) EnableWindow(hOwner, !bOwnerWasDisabled);
  // An owner that an outer prompt still holds is not brought forward over that prompt: it is
  // the one to answer now, and the system activates it when this one goes.
  if (bProgramGoesOn && !bOwnerWasDisabled) TreatOwner(hOwner, options.afterPrompt);
  return prompt.GetResult();
}
