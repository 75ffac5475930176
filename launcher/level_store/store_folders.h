// The folder helpers every operation of the package store derives its folders through.
#pragma once

#include <filesystem>
#include <string>

namespace dvh {

// The user-data root joined with "custom_levels": one subfolder per package, named by its id.
std::filesystem::path CustomLevelsDir(const std::filesystem::path &user_data_root);
// The name a folder package is shown and identified by: its last element (its parent's with a
// trailing separator), or the parent's name when that element is "data", "game", "level" or
// "levels" in any case and the parent has a name.
std::string FolderName(const std::filesystem::path &folder);

}  // namespace dvh
