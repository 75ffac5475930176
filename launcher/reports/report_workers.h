// How the report pages start their background work: one detached thread per job.
#pragma once

#include <functional>

namespace dvh {

// Starts `body` on a thread of its own and lets it go; false (and `body` never runs) when no
// thread could be started.
using WorkerStart = std::function<bool(std::function<void()> body)>;
bool StartDetachedWorker(std::function<void()> body);

}  // namespace dvh
