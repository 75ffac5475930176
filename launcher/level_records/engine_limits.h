// The three engine limits a level may pass only with the port's raised limits, and the host
// features and issues that world facts give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_issue.h"
#include "world_facts.h"

#include "dvh_groff.h"

namespace dvh {

struct EngineLimit {
  const char *code;  // issue code when the limit is passed
  const char *fact;  // the named count measured
  std::uint64_t limit_1998;
  std::uint64_t port_limit;
  bool issue_from_facts;  // AddWorldIssues raises it; else the world checks raise it as a fault
  const char *feature;    // the host feature a world needs past limit_1998
};

// The table, built once, in its fixed order.
const std::vector<EngineLimit> &EngineLimits();
// The codes of the rows whose count passes the 1998 limit (true) or the port's (false).
std::vector<std::string> LimitsExceeded(const WorldFacts &facts, bool against_1998);
// The host features the world needs: action features, texture and sound features, limits.
std::vector<std::string> RequiredByWorld(const WorldFacts &facts);
// Appends the issues one world's facts give; `world` is its name as the level gives it.
void AddWorldIssues(const std::string &world, const WorldFacts &facts, std::vector<LevelIssue> &issues);
// One fault of a world file or texture set as an issue about `what`, for the world checker.
LevelIssue FaultIssue(const dvh_groff_fault_t &fault, const std::string &what);

}  // namespace dvh
