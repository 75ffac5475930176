// One reason why a level is not ready.
#pragma once

#include <cstdint>
#include <string>

namespace dvh {

struct LevelReason {
  std::int32_t compatibility = 1;  // 1 limited or 2 invalid
  std::int32_t kind = 0;           // the issue kind
  std::string code;
  std::string subject;
  std::string detail;
};

}  // namespace dvh
