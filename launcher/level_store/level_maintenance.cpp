#include "level_maintenance.h"

#include "dvh_custom_level.h"
#include "entry_names.h"
#include "level_staging.h"
#include "package_link.h"
#include "package_paths.h"
#include "path_safety.h"
#include "record_file.h"
#include "store_folders.h"
#include "text_decoding.h"

namespace dvh {
namespace {

bool IsRealFolder(const std::filesystem::path &path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// Moves the package aside to ".removing-<id>", held against a second launcher's clean-up, and
// deletes it there, so an interrupted removal never leaves half a package under its id.
bool RemovePackageFolder(const std::filesystem::path &levels, const std::string &id, std::string &reason) {
  const std::filesystem::path moved = levels / (".removing-" + id);
  const int lock = HoldLock(moved, false);
  std::error_code ec;
  if (lock < 0 || (std::filesystem::remove_all(moved, ec), !Rename(levels / id, moved))) {
    if (lock >= 0) ReleaseLock(moved, lock);
    reason = "a file of the package is in use";
    return false;
  }
  std::filesystem::remove_all(moved, ec);
  ReleaseLock(moved, lock);
  return true;
}

// Only the store's records (and ".new" leftovers of them) below `folder`, no link, nothing else.
bool HoldsOnlyRecords(const std::filesystem::path &folder) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec || IsReparsePoint(it->path(), status)) return false;
    std::string name = ForwardSlashes(zel::update::Utf8Path(it->path().lexically_relative(folder)));
    if (status.type() == std::filesystem::file_type::regular) {
      if (PathType(name) == ".new") name.resize(name.size() - 4);
    } else if (status.type() != std::filesystem::file_type::directory) {
      return false;
    }
    if (!IsGeneratedPath(name)) return false;
  }
  return !ec;
}

}  // namespace

bool DeleteLevelPackage(const std::filesystem::path &user_data, const std::string &id, std::string &reason) {
  const std::filesystem::path levels = CustomLevelsDir(user_data);
  PackageLink link;
  if (!dvh_custom_level_id_valid(id.c_str()) || !IsRealFolder(levels / id) ||
      !zel::update::PathIsWithin(levels / id, levels) || ReadPackageLink(levels / id, link)) {
    reason = "not an installed package";
    return false;
  }
  return RemovePackageFolder(levels, id, reason);
}

bool UnlinkLevelPackage(const std::filesystem::path &user_data, const std::string &id, std::string &reason) {
  const std::filesystem::path levels = CustomLevelsDir(user_data);
  PackageLink link;
  if (!dvh_custom_level_id_valid(id.c_str()) || !zel::update::PathIsWithin(levels / id, levels) ||
      !IsRealFolder(levels / id) || !ReadPackageLink(levels / id, link)) {
    reason = "not a linked package";
    return false;
  }
  if (!HoldsOnlyRecords(levels / id)) {
    reason = "its records folder holds other files: " + zel::update::Utf8Path(levels / id);
    return false;
  }
  return RemovePackageFolder(levels, id, reason);
}

bool RescanLevelPackage(const std::filesystem::path &user_data, const std::string &id) {
  if (!dvh_custom_level_id_valid(id.c_str())) return false;
  const std::filesystem::path runtime = CustomLevelsDir(user_data) / id / ".runtime";
  if (!IsRealFolder(runtime)) return false;
  std::error_code ec;
  std::filesystem::remove(runtime / "listing.txt", ec);
  std::filesystem::remove(runtime / "worlds.txt", ec);
  return true;
}

bool ResolveReadme(const std::filesystem::path &user_data, const LevelPackage &package,
                   std::filesystem::path &out_path) {
  const bool valid = dvh_custom_level_id_valid(package.id.c_str()) != 0;
  std::filesystem::path base = CustomLevelsDir(user_data) / package.id;
  PackageLink link;
  if (valid && ReadPackageLink(base, link)) base = link.path;
  if (package.readme.empty() || LevelReadmeScore(package.readme) == 0 || !valid) return false;
  // A trailing separator names the same folder.
  if ((base / "").lexically_normal() != (package.root / "").lexically_normal()) return false;
  const std::filesystem::path readme = package.root / zel::update::PathFromUtf8(package.readme);
  if (!zel::update::PathIsWithin(readme, base) || zel::update::HasReparseAncestor(readme, base) ||
      !zel::update::IsRegularFile(readme))
    return false;
  out_path = readme;
  return true;
}

}  // namespace dvh
