/*
 * Runs posted jobs one at a time, in posting order, on one thread. Post and the destructor change
 * the queue or the quit flag under m_mutex and then signal m_wake, on which Run waits.
 */
#include "background_worker.h"

namespace norr::p2sp {

// Run starts at once and uses the other members, so m_thread must stay the last one declared.
BackgroundWorker::BackgroundWorker() : m_thread([this] { Run(); }) {}

BackgroundWorker::~BackgroundWorker() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void BackgroundWorker::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void BackgroundWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
      // Quitting alone does not end the loop: jobs still queued are run first.
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // Run without the lock, so a long job does not block Post and may itself post another.
    job();
  }
}

}  // namespace norr::p2sp
