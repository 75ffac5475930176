// The verdict of one valid level, as the runtime map and the manifest carry it.
#pragma once

#include <string>
#include <vector>

namespace dvh {

struct LevelVerdict {
  std::string scn;     // the scene's package path
  std::string status;  // the class name of its issues
  bool playable = false;
  bool scripted = false;
  std::vector<std::string> script_files;
  std::vector<std::string> script_required;
  std::vector<std::string> blockers;  // "code subject" of each issue that makes it invalid
  std::string compatibility;          // "ready", "limited" or "invalid"
  std::vector<std::string> limitations;  // "code subject" of each issue that limits it
};

}  // namespace dvh
