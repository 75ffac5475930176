// One loading picture that a package ini file names.
#pragma once

#include <string>

namespace dvh {

struct LoadingImage {
  std::string level;     // the file name of the level it belongs to
  std::string declared;  // the value as written
  std::string file;      // the package path found for it
  std::string state;     // "ready", "missing", "ambiguous", "unsafe" or "unreadable"
};

}  // namespace dvh
