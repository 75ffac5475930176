// One sound pack that a package ini file declares.
#pragma once

#include <string>

#include "package_paths.h"

namespace dvh {

struct AudioPack {
  AudioKind kind = kAudioStream;
  std::string level;      // the level section it belongs to; empty for the whole mission
  bool additive = false;  // "+=": added to the game's pack rather than replacing it
  std::string declared;   // the value as written
  std::string file;       // the package path; empty when unresolved or unusable
  std::string state;      // "ready", else "missing", "ambiguous", "unsafe" or "not_a_kva"
};

}  // namespace dvh
