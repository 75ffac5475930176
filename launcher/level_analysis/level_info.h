// One scene file of a package as the analysis reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvh {

struct LevelInfo {
  std::string scn;                  // package path of the scene file
  std::string name;                 // its file name, extension included
  std::string display_name;         // the stem of name
  std::vector<std::string> worlds;  // world files the scene lists, as spelt, at most 5
  std::int32_t scene_version = 0;   // 0 when it could not be found
  std::string problem;              // why the game cannot read it; empty when it can
  std::vector<std::string> notes;   // what adapting the scene leaves out, at most 12
  bool valid = false;               // the file is a scene
  bool start_level = false;         // the package's start level
  bool in_active_mod = false;       // below the mod root of a package whose root was chosen
  bool auxiliary = false;           // auxiliary_reason is not empty
  std::string auxiliary_reason;     // "outside the mod's data folder" or "another state of " + name
};

}  // namespace dvh
