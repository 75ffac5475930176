/*
 * Works out where packages are kept and what a folder package is called, from the paths alone
 * without touching the disk.
 */
#include "store_folders.h"

#include "path_safety.h"
#include "text_helpers.h"

namespace dvh {

std::filesystem::path CustomLevelsDir(const std::filesystem::path &user_data_root) {
  return user_data_root / "custom_levels";
}

std::string FolderName(const std::filesystem::path &folder) {
  std::filesystem::path path = folder;
  // With a trailing separator filename() is empty: "/a/b/" becomes "/a/b", whose last element is
  // "b".
  if (path.filename().empty()) path = path.parent_path();
  const std::string name = dvh::file::Utf8Path(path.filename());
  const std::string lower = LowerAscii(name);
  if (lower == "data" || lower == "game" || lower == "level" || lower == "levels") {
    const std::string parent = dvh::file::Utf8Path(path.parent_path().filename());
    if (!parent.empty()) return parent;
  }
  return name;
}

}  // namespace dvh
