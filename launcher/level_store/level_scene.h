// One scene file of a package with everything found about it: its state, issues, resources,
// transitions, worlds and scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_issue.h"
#include "level_resource.h"
#include "world_facts.h"

namespace dvh {

// The state of a scene, settled by the scene pass and the finishing pass.
enum LevelState : std::int32_t {
  kLevelReady = 0,
  kLevelIncomplete = 1,
  kLevelAuxiliary = 2,
  kLevelUnchecked = 3,  // the first state; kept by scenes that are not valid
  kLevelBadFormat = 4,
  kLevelDamaged = 5,
  kLevelUnsupported = 6,
  kLevelUnknownVersion = 7,
  kLevelLimited = 8,
};

// One world file of a level and what was read from it.
struct LevelWorld {
  std::string file;  // the world file's name
  WorldFacts facts;
};

struct LevelScene {
  std::string name;       // the scene's package path
  std::string file_name;  // the last part of name, as the package spells it
  bool valid = false;
  bool start_level = false;
  bool auxiliary = false;
  std::int32_t scene_version = 0;
  std::vector<std::string> missing;
  LevelState status = kLevelUnchecked;
  std::vector<std::string> uses;  // one line per resource and planned script file
  std::string note;               // the reason shown with the scene
  std::vector<std::string> left_out;
  std::vector<LevelResource> resources;
  std::vector<LevelIssue> issues;
  std::vector<std::string> leads_to;  // file names of the package's levels that load this one
  std::vector<LevelWorld> worlds;
  bool scripted = false;
  std::vector<std::string> script_files;
  std::vector<std::string> script_required;

  // 0 ready, 1 limited, 2 invalid: the issues' compatibility when valid and ready, auxiliary
  // or limited; else invalid.
  std::int32_t compatibility() const;
};

}  // namespace dvh
