// One file placed over the game's folder tree while a level runs.
#pragma once

#include <string>

#include "package_paths.h"

namespace dvh {

struct RuntimeFile {
  std::string target;  // game-relative path, unique among the placements ignoring ASCII case
  std::string source;  // package path that serves it
  Origin origin = kOriginArchiveLayout;
  bool active = false;  // served while the level runs
};

}  // namespace dvh
