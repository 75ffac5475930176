// One problem of a level, and the five classes of how badly a problem stands in its way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvh {

// A higher value is worse; READY is a note that never rejects a level.
enum LevelClass : std::int32_t {
  kReady = 0,
  kRejectedOther = 1,
  kRejectedMissing = 2,
  kRejectedUnsupported = 3,
  kRejectedMalformed = 4,
};

struct LevelIssue {
  std::string code;     // upper-case identifier, e.g. "MISSING_TEXTURES"
  std::string subject;  // what it concerns
  std::string detail;   // one sentence for the player; may be empty
  LevelClass level_class = kReady;
};

// "READY" ... "REJECTED_MALFORMED"; any value outside 0 to 4 is "REJECTED_MALFORMED".
const char *LevelClassName(std::int32_t level_class);
// The largest class among the issues, never below READY and capped at REJECTED_MALFORMED.
LevelClass ClassOf(const std::vector<LevelIssue> &issues);
// The worst compatibility (0 ready, 1 limited, 2 invalid) the issues imply through their
// kinds; an issue of class READY counts as a note.
std::int32_t CompatibilityOf(const std::vector<LevelIssue> &issues);

}  // namespace dvh
