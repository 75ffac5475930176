// The purpose of a file-chooser request of the Custom Levels page.
#pragma once

#include <cstdint>

namespace dvh {

enum LevelPick : std::int32_t {
  kPickArchive = 0,   // a level archive to import
  kPickFolder = 1,    // a level folder to import
  kPickLink = 2,      // a folder to link
  kPickRelocate = 3,  // the new place of a linked folder
};

}  // namespace dvh
