#pragma once
// Runs a prompt modally over its owner: the owner is disabled while a nested message loop runs
// on the user-interface thread until the prompt ends; the prompt's result is returned.
//
// - A prompt that cannot be created gives 0 and no loop is entered.
// - The loop ends with the prompt, whichever way it ends (a button, Alt+F4 or WM_CLOSE: result
//   4, or its window being destroyed by anyone); a prompt run inside another one's loop ends
//   only its own loop.
// - A quit message of the program arriving meanwhile takes the prompt away (result 4) and is
//   passed on, so the loops below end as well.
#include <windows.h>

#include <string>

#include "dialogs/prompt_window.h"

// What happens to the owner after the prompt.
enum class OwnerAfterPrompt {
  kActivate,          // made the foreground window
  kSendBringToFront,  // sent WM_COMMAND 2025 (restore and bring to the front)
  kLeave,             // left as it is
};

struct ModalPromptOptions {
  HWND hOwner = nullptr;  // the prompt is centred on it; may be null
  std::wstring strTitle;
  // Placed at the bottom of the z-order and shown without activation (a full-screen program
  // is in the foreground).
  bool bAtBottom = false;
  // Shown without activation (created hidden, then placed in the z-order).
  bool bShowInactive = false;
  OwnerAfterPrompt afterPrompt = OwnerAfterPrompt::kActivate;
};

int RunModalPrompt(CPromptWindow& prompt, const ModalPromptOptions& options);
