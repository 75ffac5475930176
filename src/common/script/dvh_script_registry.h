// What the script API of this system offers and what the community edition's (CE) scripting API
// names as a whole: constant tables that the level planner and the launcher's package analysis
// compare a level's scripts against. Nothing is bound from them; they describe the binding. The
// launcher hashes the catalogue into its listing keys, so a change here makes every listing stale.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dvh_script_scanner.h"

namespace dvh::script {

// One row of the catalogue.
struct ApiEntry {
  std::string_view owner;  // class, object or enumeration; empty for a global
  std::string_view name;
  int32_t kind;   // 0 class, 1 object, 2 enumeration, 3 method, 4 member, 5 function, 6 constant, 7 handler
  int32_t kinds;  // handlers only: bits 1 game, 2 level, 4 instance
};

// The catalogue's 128 entries in their fixed order, built once on first use from any thread.
const std::vector<ApiEntry> &Api();

// The CE API's 898 names, sorted byte-wise.
extern const char *const kCeNames[898];

// True when a non-handler catalogue entry has this name, whatever its owner.
bool IsImplemented(std::string_view name);
// True for one of the CE names (exact, case-sensitive).
bool IsCeName(std::string_view name);
// "game", "level", "action", "instance", or "unknown" for any other value.
const char *KindName(int32_t kind);
// True when the CE API knows the handler for that kind of script class.
bool KnownHandler(int32_t kind, std::string_view name);
// True when the session calls the handler for that kind (never for action scripts).
bool IsDrivenHandler(int32_t kind, std::string_view name);

}  // namespace dvh::script
