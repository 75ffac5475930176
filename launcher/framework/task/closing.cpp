#include "closing.h"

#include <atomic>

namespace zel {
namespace {

// What this module holds, in one place: written by the UI thread, read by the jobs' threads.
struct ClosingState {
  std::atomic<bool> closing{false};
};

ClosingState s;

}  // namespace

void BeginClosing() {
  s.closing.store(true);
}

bool Closing() {
  return s.closing.load();
}

void ResetClosing() {
  s.closing.store(false);
}

}  // namespace zel
