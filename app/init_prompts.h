#pragma once
// The two prompts the start panel ends in. Both are top-level windows without an owner; every
// way of closing them ends the program, except the failure prompt's 重试, which opens a new
// start panel that runs the request again.
#include <string>

class CInitialFailedDlg;
class CMainDlg;

// "下载器版本过旧，请重新下载！" with its 下载 button opening the configuration's newer-downloader
// link (web addresses only).
void ShowOutdatedPrompt(const std::wstring& title);
// "下载器初始化失败..." with 重试. The prompt and the start panel of an earlier attempt are
// deleted when they are replaced.
void ShowInitFailedPrompt(const std::wstring& title);

// The current failure prompt and retry panel (null when there is none).
CInitialFailedDlg* GetInitFailedPrompt();
CMainDlg* GetRetryPanel();
