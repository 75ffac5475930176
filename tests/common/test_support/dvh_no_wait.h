// Whether a call returns without waiting on a named pipe. A call that does wait is released by
// opening the pipe's other end once, so that it ends and the test goes on to report it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

inline bool returns_without_waiting(const std::string &pipe, const std::function<void()> &call) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  done.wait();
  return false;
}
