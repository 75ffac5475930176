// One file of a source that the store does not copy.
#pragma once

#include <string>

namespace dvh {

struct RefusedFile {
  std::string name;        // the normalised package path
  std::string reason;      // one of the plan's refusal texts
  bool dangerous = false;  // a program, library, script or shortcut
};

}  // namespace dvh
