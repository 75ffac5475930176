// What was read from one level world file, reduced to a value that is judged, stored and read
// back instead of the world itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "level_issue.h"

namespace dvh {

// One ActionType value the world's actions use, and how many actions use it.
struct WorldAction {
  std::int32_t type = 0;
  std::uint32_t triggers = 0;
};

// One script the world names.
struct WorldScript {
  std::string name;
  std::string object;      // the first object that names it
  bool by_action = false;  // named by an action of ActionType 99 rather than the object itself
  std::uint32_t uses = 0;  // how often the pair name and by_action occurs
};

struct WorldFacts {
  std::string problem;  // empty when the world was read; else why not
  std::string terrain;  // the terrain file the world names; empty when none
  bool header_flag = false;
  bool has_texture_set = false;
  bool texture_set_in_game = false;
  std::map<std::string, std::uint64_t> counts;  // named counts, byte order of names
  std::vector<WorldAction> actions;             // ascending by type, at most 64
  std::vector<std::string> levels;              // level names its triggers load, at most 32
  std::vector<std::string> maps;                // map picture names, at most 32
  std::vector<std::string> missing;             // missing textures, at most 16
  std::vector<WorldScript> scripts;             // at most 32
  std::string largest;                          // the object of the largest mesh
  std::vector<LevelIssue> faults;               // faults of the world and its texture set

  // The named count; 0 when absent.
  std::uint64_t count(std::string_view name) const;
};

}  // namespace dvh
