#pragma once
// A value one thread publishes and others read. Every change and every read holds the lock,
// so a reader never sees a 64-bit count half written (a 32-bit machine stores it in two
// halves) or fields of two different moments.
#include <mutex>

namespace norr::p2sp {

template <typename T>
class Published {
 public:
  template <typename Change>
  void Update(Change change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_value);
  }
  T Read() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
  }

 private:
  mutable std::mutex m_mutex;
  T m_value;
};

}  // namespace norr::p2sp
