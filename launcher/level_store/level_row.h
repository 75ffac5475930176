// One row of the Custom Levels list; valid only until the listing is replaced.
#pragma once

#include "level_package.h"

namespace dvh {

struct LevelRow {
  const LevelPackage *package = nullptr;  // never null in a row
  const LevelScene *scene = nullptr;      // null for the row of a package without a level to list
};

}  // namespace dvh
