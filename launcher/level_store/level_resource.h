// One resource a level uses, and where it was found.
#pragma once

#include <string>

namespace dvh {

// The place text of a file the installed game supplies rather than the package.
inline constexpr const char *kInstalledGame = "the installed game";

struct LevelResource {
  std::string type;   // upper-case file kind, "GRF" for a world
  std::string name;   // the name the level uses for it
  std::string place;  // a package path, kInstalledGame, or empty when not found
  std::string why;    // why the level needs it
};

}  // namespace dvh
