// The callbacks an import or link reports through; any may be empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "free_space.h"
#include "import_result.h"

namespace dvh {

struct ImportHooks {
  std::function<void(const char *)> phase;  // at each phase change
  // (bytes done, bytes total); false asks the import to stop.
  std::function<bool(std::uint64_t, std::uint64_t)> progress;
  // True asks the import to stop; asked by every read of the package, the listing of an
  // archive's directory included.
  std::function<bool()> cancelled;
  // Bytes available to the user on the file system of a folder, nothing when unknown; the file
  // system's own answer when empty (tests put a figure of their own here).
  dvh::file::FreeSpaceQuery free_space;
  // The outcome, once, as soon as it is known: before the staging folder and the archive's
  // spool are removed, which on a busy disk can take seconds. The import returns the same
  // outcome once they are gone.
  std::function<void(const ImportResult &)> verdict;
  // The running task's closing flag (zel::Task::closing), or null: set when the import's
  // staging folder and the archive's spool end, only their locks go and the folders are left
  // to the next start's sweep (CleanImportLeftovers).
  const std::atomic<bool> *closing = nullptr;
};

}  // namespace dvh
