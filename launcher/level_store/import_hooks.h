// The callbacks an import or link reports through; either may be empty.
#pragma once

#include <cstdint>
#include <functional>

namespace dvh {

struct ImportHooks {
  std::function<void(const char *)> phase;  // at each phase change
  // (bytes done, bytes total); false asks the import to stop.
  std::function<bool(std::uint64_t, std::uint64_t)> progress;
};

}  // namespace dvh
