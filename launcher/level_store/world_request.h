// One world to check, as the scene pass finds it.
#pragma once

#include <string>

namespace dvh {

struct WorldRequest {
  std::string world;        // the world file's name as the scene gives it
  std::string place;        // a package path, or "the installed game"
  std::string texture_set;  // where its ".pid" lies when it and its set were found; else empty
};

}  // namespace dvh
