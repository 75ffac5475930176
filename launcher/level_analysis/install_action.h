// One step an installation takes with the package's files, with its reason for the user.
#pragma once

#include <string>

#include "package_paths.h"

namespace dvh {

struct InstallAction {
  std::string action;  // "root", "move", "keep", "ignore", "layer" or "settings"
  std::string source;  // package path
  std::string target;  // game-relative path or empty
  Origin origin = kOriginArchiveLayout;
  std::string reason;
};

}  // namespace dvh
