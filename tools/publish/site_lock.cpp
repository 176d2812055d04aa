/*
 * Takes an exclusive flock on the folder and keeps its descriptor in m_fd until Release or the
 * destructor closes it. Take loops over making, opening and locking the folder until the locked
 * descriptor and the path name the same one.
 */
#include "tools/publish/site_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norr::publish {

namespace {

bool SameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  // Device and inode together identify a folder, so one removed and made again under the same name
  // differs.
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

SiteLock::~SiteLock() { Release(); }

void SiteLock::Release() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

SiteLock::Outcome SiteLock::Take(const std::string& dir, bool wait,
                                 const std::function<void()>& onWait, bool* created,
                                 std::string* error) {
  Release();
  *created = false;
  bool told = false;
  for (;;) {
    // A failure here is ignored: an existing folder is normal, and any other cause surfaces when
    // open fails.
    if (::mkdir(dir.c_str(), 0755) == 0) *created = true;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *error = "cannot open \"" + dir + "\": " + std::strerror(errno);
      return Outcome::kFailed;
    }
    int taken = ::flock(fd, LOCK_EX | LOCK_NB);
    if (taken != 0 && errno == EWOULDBLOCK) {
      if (!wait) {
        ::close(fd);
        return Outcome::kBusy;
      }
      if (!told && onWait) onWait();
      told = true;
      // A signal can interrupt the blocking wait, which then simply starts again.
      while ((taken = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
    }
    if (taken != 0) {
      *error = "cannot lock \"" + dir + "\": " + std::strerror(errno);
      ::close(fd);
      return Outcome::kFailed;
    }
    // The run before may have removed the folder it had created: lock the one now named.
    if (SameFile(fd, dir)) {
      m_fd = fd;
      return Outcome::kTaken;
    }
    ::close(fd);
    *created = false;
  }
}

}  // namespace norr::publish
