#pragma once
// The Install command's steps on the real platform: the shell, the window's HTTP client and
// waits that keep the window painting.
#include <windows.h>

#include "config/http_download.h"
#include "download/install_flow.h"

class CShellInstallActions : public IInstallActions {
 public:
  explicit CShellInstallActions(norr::CHttpDownload& transfer) : m_transfer(transfer) {}

  bool Exists(const std::wstring& path) override;
  intptr_t Open(const std::wstring& path) override;
  bool Download(const std::wstring& url, const std::wstring& path) override;
  ElevatedRunResult RunElevatedAndWait(const std::wstring& path) override;
  void Pause(unsigned nMilliseconds) override;
  bool Delete(const std::wstring& path) override;

 private:
  norr::CHttpDownload& m_transfer;  // not owned
};
