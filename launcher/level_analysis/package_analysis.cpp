/*
 * Answers short questions about a finished analysis and turns enumeration numbers into words;
 * lookups that find nothing fall back to a default.
 */
#include "package_analysis.h"

#include <algorithm>
#include <cstring>

#include "readme_rule.h"

namespace dvh {

bool PackageAnalysis::playable() const {
  return std::any_of(levels.begin(), levels.end(), [](const LevelInfo &level) { return level.valid; });
}

Need PackageAnalysis::need(const char *name) const {
  for (const Dependency &dependency : dependencies) {
    // The first entry of that name decides, even if a later one is stronger.
    if (dependency.name == name) return dependency.need;
  }
  return kNeedNone;
}

bool PackageAnalysis::config_warnings() const {
  return std::any_of(warnings.begin(), warnings.end(),
                     [](const Warning &warning) { return warning.code.rfind("config_", 0) == 0; });
}

const char *NeedName(std::int32_t need) {
  // Indexed by the Need values, so the order and the bound of 5 must follow that enumeration.
  static const char *const kNames[] = {"none", "mentioned", "optional", "recommended", "required"};
  return need >= 0 && need < 5 ? kNames[need] : "none";
}

const char *ReadmeTargetFolder(std::int32_t target) {
  static const char *const kFolders[] = {"data", "data/anim", "data/menu", "data/texhw", "maps"};
  return target >= 0 && target < 5 ? kFolders[target] : "";
}

}  // namespace dvh
