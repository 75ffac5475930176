// How strongly a package asks for a dependency (the community edition or the KRV patch).
#pragma once

#include <cstdint>

namespace dvh {

enum Need : std::int32_t {
  kNeedNone = 0,
  kNeedMentioned = 1,
  kNeedOptional = 2,
  kNeedRecommended = 3,
  kNeedRequired = 4,
};

// "none", "mentioned", "optional", "recommended", "required"; "none" for any other value.
const char *NeedName(std::int32_t need);

}  // namespace dvh
