/*
 * Reduces a level's issues to two verdicts, the worst class and the worst compatibility, each by
 * folding over the list from its ready value, so a level without issues is ready in both.
 */
#include "level_issue.h"

#include <algorithm>

#include "dvh_level_vocab.h"
#include "world_facts.h"

namespace dvh {

const char *LevelClassName(std::int32_t level_class) {
  static const char *const kNames[] = {"READY", "REJECTED_OTHER", "REJECTED_MISSING",
                                       "REJECTED_UNSUPPORTED", "REJECTED_MALFORMED"};
  return level_class >= 0 && level_class < 5 ? kNames[level_class] : "REJECTED_MALFORMED";
}

LevelClass ClassOf(const std::vector<LevelIssue> &issues) {
  std::int32_t worst = kReady;
  for (const LevelIssue &issue : issues) worst = std::max<std::int32_t>(worst, issue.level_class);
  // The enum has a fixed underlying type, so an issue can carry a number above 4; the cap keeps
  // the result a named class.
  return static_cast<LevelClass>(std::min<std::int32_t>(worst, kRejectedMalformed));
}

std::int32_t CompatibilityOf(const std::vector<LevelIssue> &issues) {
  std::uint32_t compat = DVH_COMPAT_READY;
  for (const LevelIssue &issue : issues) {
    const dvh_issue_kind_t kind =
        dvh_level_issue_kind(issue.code.c_str(), issue.subject.c_str(), issue.level_class == kReady);
    compat = dvh_compat_worst(compat, dvh_issue_compat(static_cast<std::uint32_t>(kind)));
  }
  return static_cast<std::int32_t>(compat);
}

std::uint64_t WorldFacts::count(std::string_view name) const {
  // A name that was not counted reads as 0 and is not added to the map.
  const auto found = counts.find(std::string(name));
  return found == counts.end() ? 0 : found->second;
}

}  // namespace dvh
