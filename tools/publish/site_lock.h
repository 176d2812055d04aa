#pragma once
// One norr-publish at a time writes a site folder: an exclusive flock on the folder itself,
// which leaves no file behind and goes with the process however it ends.
#include <functional>
#include <string>

namespace norr::publish {

class SiteLock {
 public:
  enum class Outcome { kTaken, kBusy, kFailed };

  SiteLock() = default;
  ~SiteLock();
  SiteLock(const SiteLock&) = delete;
  SiteLock& operator=(const SiteLock&) = delete;

  // Makes the folder when it is missing (its parent must exist; `created` says so). When
  // another holds it: kBusy at once unless `wait`, else `onWait` is told and the call returns
  // once the other has let go.
  Outcome Take(const std::string& dir, bool wait, const std::function<void()>& onWait,
               bool* created, std::string* error);
  void Release();

 private:
  int m_fd = -1;
};

}  // namespace norr::publish
