#pragma once
// The Install command's steps on the real platform: the shell, the window's HTTP client and
// waits that keep the window painting.
#include <windows.h>

#include <memory>
#include <utility>

#include "download/install_flow.h"
#include "trust/start_check.h"

class CShellInstallActions : public IInstallActions {
 public:
  // `held`: a file checked earlier and held since; its check stands for the file's first start.
  explicit CShellInstallActions(std::unique_ptr<CStartCheck> held = nullptr)
      : m_held(std::move(held)) {}
  // On a thread of its own while this one keeps dispatching messages: the signature check
  // reads the whole file.
  TrustRefusal CheckBeforeStart(const std::wstring& path, const StartRule& rule) override;
  bool Exists(const std::wstring& path) override;
  intptr_t Open(const std::wstring& path) override;
  // On a thread of its own with the window's time-outs (5000, 1000, 5000 ms), while this
  // thread keeps dispatching messages. Nothing is left at the path unless the whole body came.
  bool Download(const std::wstring& url, const std::wstring& path) override;
  ElevatedRunResult RunElevatedAndWait(const std::wstring& path) override;
  void Pause(unsigned nMilliseconds) override;
  bool Delete(const std::wstring& path) override;

 private:
  std::unique_ptr<CStartCheck> m_held;  // the last file checked, until it was started
};
