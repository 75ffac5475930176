/*
 * Acts on one installed package at a time, trusting what is on disk now over what a caller
 * remembers. The operations that take an id validate it before it becomes part of a path, then
 * read the package's link record to tell a copied package from a linked one. Deleting and
 * unlinking accept opposite answers to that question and end in the same move-aside removal.
 * Relocating rewrites only the link record, then drops the caches through the rescan so that the
 * next listing analyses the package again.
 */
#include "level_maintenance.h"

#include "dvh_custom_level.h"
#include "entry_names.h"
#include "level_link.h"
#include "level_staging.h"
#include "link_candidates.h"
#include "package_link.h"
#include "package_paths.h"
#include "path_safety.h"
#include "record_file.h"
#include "store_folders.h"
#include "text_decoding.h"

namespace dvh {
namespace {

// The status is taken without following a link, so a symlink to a folder gives false, as does a
// path that is missing or cannot be read.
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
  // The order matters: without the lock nothing is touched, and what an earlier removal left under
  // the aside name is cleared before the rename needs that name. The clearing's own error is
  // ignored because the rename decides the outcome.
  if (lock < 0 || (std::filesystem::remove_all(moved, ec), !Rename(levels / id, moved))) {
    if (lock >= 0) ReleaseLock(moved, lock);
    reason = "a file of the package is in use";
    return false;
  }
  // The package has already left its id here, so an incomplete deletion still counts as removed
  // and leaves only the aside folder.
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
    std::string name = ForwardSlashes(dvh::file::Utf8Path(it->path().lexically_relative(folder)));
    if (status.type() == std::filesystem::file_type::regular) {
      // A leftover is judged by the record it was meant to become: "manifest.json.new" is tested
      // as "manifest.json".
      if (PathType(name) == ".new") name.resize(name.size() - 4);
    } else if (status.type() != std::filesystem::file_type::directory) {
      return false;
    }
    // Folders are tested too, so even an empty folder that is not the store's makes the answer
    // false.
    if (!IsGeneratedPath(name)) return false;
  }
  // A failed step ends the walk early with `ec` set, and a tree that was not seen whole must not
  // pass.
  return !ec;
}

}  // namespace

bool DeleteLevelPackage(const std::filesystem::path &user_data, const std::string &id, std::string &reason) {
  const std::filesystem::path levels = CustomLevelsDir(user_data);
  PackageLink link;
  if (!dvh_custom_level_id_valid(id.c_str()) || !IsRealFolder(levels / id) ||
      !dvh::file::PathIsWithin(levels / id, levels) || ReadPackageLink(levels / id, link)) {
    reason = "not an installed package";
    return false;
  }
  return RemovePackageFolder(levels, id, reason);
}

bool UnlinkLevelPackage(const std::filesystem::path &user_data, const std::string &id, std::string &reason) {
  const std::filesystem::path levels = CustomLevelsDir(user_data);
  PackageLink link;
  if (!dvh_custom_level_id_valid(id.c_str()) || !dvh::file::PathIsWithin(levels / id, levels) ||
      !IsRealFolder(levels / id) || !ReadPackageLink(levels / id, link)) {
    reason = "not a linked package";
    return false;
  }
  // This has to come before the removal, which deletes whatever the folder holds.
  if (!HoldsOnlyRecords(levels / id)) {
    reason = "its records folder holds other files: " + dvh::file::Utf8Path(levels / id);
    return false;
  }
  return RemovePackageFolder(levels, id, reason);
}

bool RelocateLevelPackage(const std::filesystem::path &user_data, const std::string &id,
                          const std::filesystem::path &new_folder, std::string &reason,
                          const std::filesystem::path &game) {
  const std::filesystem::path levels = CustomLevelsDir(user_data);
  const auto refuse = [&](std::string why) {
    reason = std::move(why);
    return false;
  };
  PackageLink link;
  if (!dvh_custom_level_id_valid(id.c_str()) || !ReadPackageLink(levels / id, link))
    return refuse("not a linked package");
  PackageLink moved = link;
  std::error_code ec;
  // The path is made absolute and resolved first, so that the checks below and the stored link all
  // use the same form.
  moved.path = std::filesystem::absolute(new_folder, ec);
  if (!ec) moved.path = std::filesystem::weakly_canonical(moved.path, ec);
  if (ec || !LinkAvailable(moved)) return refuse("not a folder that can be read");
  if (!GameCanOpen(moved.path)) return refuse("the game cannot open files by this folder's path");
  // The same folders a link may not name.
  const std::filesystem::path editions = game.empty() ? std::filesystem::path() : game.parent_path().parent_path();
  // Both directions are refused. With `game` as "/g/one/data", `editions` is "/g", so "/g/two" and
  // "/" are both turned down.
  for (const std::filesystem::path &port : {user_data, editions})
    if (!port.empty() &&
        (dvh::file::PathIsWithin(moved.path, port) || dvh::file::PathIsWithin(port, moved.path)))
      return refuse("a folder of the port");
  const std::vector<PackageFile> files = LinkedFiles(moved);
  // An unreachable folder also lists as empty. A link with no identity yet accepts any folder with
  // level files.
  if (files.empty() || (!link.identity.empty() && LinkIdentity(files) != link.identity))
    return refuse("the folder does not hold this package's levels");
  // The package's own entry is skipped, so choosing its present folder again is no conflict.
  for (const KnownLink &other : KnownLinks(levels))
    if (other.id != id && SameLink(other.link, moved)) return refuse("the folder is already linked as " + other.id);
  std::vector<std::string> lines;
  if (!WritePackageLink(levels / id, moved, &lines))
    return refuse(lines.empty() ? std::string("the link could not be written") : lines.front());
  // The result is not needed: the link is already stored, and without a ".runtime" folder there
  // are no caches to drop.
  RescanLevelPackage(user_data, id);
  return true;
}

bool RescanLevelPackage(const std::filesystem::path &user_data, const std::string &id) {
  if (!dvh_custom_level_id_valid(id.c_str())) return false;
  const std::filesystem::path runtime = CustomLevelsDir(user_data) / id / ".runtime";
  if (!IsRealFolder(runtime)) return false;
  std::error_code ec;
  // Errors are ignored, so true means that the records folder exists, not that a cache was there.
  std::filesystem::remove(runtime / "listing.txt", ec);
  std::filesystem::remove(runtime / "worlds.txt", ec);
  return true;
}

bool ResolveReadme(const std::filesystem::path &user_data, const LevelPackage &package,
                   std::filesystem::path &out_path) {
  const bool valid = dvh_custom_level_id_valid(package.id.c_str()) != 0;
  std::filesystem::path base = CustomLevelsDir(user_data) / package.id;
  PackageLink link;
  // The base comes from the link as stored now, so a `package` listed before a relocation fails
  // the comparison with its root below.
  if (valid && ReadPackageLink(base, link)) base = link.path;
  if (package.readme.empty() || LevelReadmeScore(package.readme) == 0 || !valid) return false;
  // A trailing separator names the same folder.
  if ((base / "").lexically_normal() != (package.root / "").lexically_normal()) return false;
  const std::filesystem::path readme = package.root / dvh::file::PathFromUtf8(package.readme);
  if (!dvh::file::PathIsWithin(readme, base) || dvh::file::HasReparseAncestor(readme, base) ||
      !dvh::file::IsRegularFile(readme))
    return false;
  out_path = readme;
  return true;
}

bool ReadLevelText(const std::filesystem::path &path, std::string &text) {
  constexpr std::uint64_t kTextLimit = 8388608ull;
  std::string bytes;
  // `text` is assigned only after a whole read, so a failure leaves the caller's string as it was.
  if (!dvh::file::IsRegularFile(path) || !ReadRecordFile(path, kTextLimit, bytes)) return false;
  text = DecodeText(bytes);
  return true;
}

}  // namespace dvh
