/*
 * Runs a job on a detached thread, which nothing can join later, and turns a failed start into
 * false.
 */
#include "report_workers.h"

#include <system_error>
#include <thread>

namespace dvh {

bool StartDetachedWorker(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

}  // namespace dvh
