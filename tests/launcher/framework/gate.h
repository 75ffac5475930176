// Lets a test hold a job on another thread until it says so, without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zel_test {

class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }
  // Waits until the gate opens, or `limit` passes so that a test that failed never hangs; true
  // when it opened.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(m_);
    return open_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace zel_test
