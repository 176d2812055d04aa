#pragma once
// Fetches a torrent file over HTTP on a thread of its own, so that a slow seed server never
// holds up the engine or the download, which runs from the mirrors meanwhile.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace norr::p2sp {

class SeedFetch {
 public:
  // done runs on the fetching thread with the body, or with an empty body and why.
  using Done = std::function<void(std::vector<char> body, std::string error)>;

  // proxy and caFile: as the engine's options (see SetProxy, SetTrustedCertificates).
  SeedFetch(std::string url, std::string proxy, std::string caFile, Done done);
  ~SeedFetch();  // gives up a fetch still running and waits for its thread
  SeedFetch(const SeedFetch&) = delete;
  SeedFetch& operator=(const SeedFetch&) = delete;

  static constexpr size_t kMaxBytes = 16 * 1024 * 1024;  // the largest torrent taken

 private:
  void Run(const std::string& url, const std::string& proxy, const std::string& caFile,
           const Done& done);

  std::atomic<bool> m_cancel{false};
  std::thread m_thread;
};

}  // namespace norr::p2sp
