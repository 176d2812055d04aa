/*
 * Opens the failure and outdated prompts and holds them, with the retry panel, in one static
 * record. Message and action are set before the window is created. When a retry fails, its panel
 * replaces the old failure prompt but stays alive itself until the next retry, so no reset deletes
 * the panel whose handler is still running.
 */
#include "app/init_prompts.h"

#include <memory>

#include "app/main_dlg.h"
#include "config/downloader_config.h"
#include "dialogs/initial_failed_dlg.h"
#include "dialogs/older_version_dlg.h"
#include "dialogs/prompt_texts.h"

namespace {

constexpr RECT kRetryPanelRect = {0, 0, 400, 200};

// Each one replaces (and deletes) the one before it; none is deleted otherwise.
struct InitPrompts {
  std::unique_ptr<COlderVersionDlg> outdated;
  std::unique_ptr<CInitialFailedDlg> failure;
  std::unique_ptr<CMainDlg> retryPanel;
};

InitPrompts& Prompts() {
  static InitPrompts s_prompts;
  return s_prompts;
}

// A top-level prompt that cannot be shown leaves nothing to end the program: it ends now.
void ShowOrQuit(CPromptWindow& prompt, const std::wstring& title) {
  if (!prompt.CreatePrompt(nullptr, title.c_str(), true)) PostQuitMessage(0);
}

void StartRetryPanel() {
  std::unique_ptr<CMainDlg>& panel = Prompts().retryPanel;
  // The earlier panel's window was destroyed before the failure prompt opened, so only its object
  // is left to delete here.
  panel.reset(new CMainDlg());
  if (!panel->Create(nullptr, kRetryPanelRect, L"", WS_POPUP | WS_VISIBLE)) PostQuitMessage(0);
}

}  // namespace

void ShowOutdatedPrompt(const std::wstring& title) {
  std::unique_ptr<COlderVersionDlg>& prompt = Prompts().outdated;
  prompt.reset(new COlderVersionDlg());
  prompt->SetMessage(kOlderVersionMessage);
  // Read only now, after the request has filled the configuration.
  prompt->SetUrl(GetDownloaderConfig().GetNewVersionLink());
  ShowOrQuit(*prompt, title);
}

void ShowInitFailedPrompt(const std::wstring& title) {
  std::unique_ptr<CInitialFailedDlg>& prompt = Prompts().failure;
  prompt.reset(new CInitialFailedDlg());
  prompt->SetMessage(kInitialFailedMessage);
  prompt->SetRetryAction(&StartRetryPanel);
  ShowOrQuit(*prompt, title);
}

CInitialFailedDlg* GetInitFailedPrompt() { return Prompts().failure.get(); }
CMainDlg* GetRetryPanel() { return Prompts().retryPanel.get(); }
