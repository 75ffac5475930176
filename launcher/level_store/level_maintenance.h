// The operations on installed packages: delete a copied one, unlink or relocate a linked one,
// drop a package's caches so the next listing reads it again, and find the readme a row may
// open. On false each writes a short reason.
#pragma once

#include <filesystem>
#include <string>

#include "level_package.h"

namespace dvh {

// Removes a copied package (not a link, not a linked package's records folder).
bool DeleteLevelPackage(const std::filesystem::path &user_data, const std::string &id, std::string &reason);
// Removes a linked package's records folder when it holds nothing but the store's records; the
// linked folder itself is never touched.
bool UnlinkLevelPackage(const std::filesystem::path &user_data, const std::string &id, std::string &reason);
// Points a linked package at `new_folder`, which must hold the same levels, be readable by the
// game, lie neither inside nor around the user data or the installed editions (the folder two
// levels above `game`, the selected edition's "data" folder, when given) and be linked by no
// other package. The link keeps its scope, fan mission, name and identity; the caches go.
bool RelocateLevelPackage(const std::filesystem::path &user_data, const std::string &id,
                          const std::filesystem::path &new_folder, std::string &reason,
                          const std::filesystem::path &game = {});
// Drops the package's listing and world caches; false when the package or its records are missing.
bool RescanLevelPackage(const std::filesystem::path &user_data, const std::string &id);

// The readme the package's row may open: the one its analysis chose, a regular file reached from
// the package's folder (the linked folder for a linked package) through no link.
bool ResolveReadme(const std::filesystem::path &user_data, const LevelPackage &package,
                   std::filesystem::path &out_path);

// Reads a level's text file (a regular file itself, at most 8 MiB) whole and decodes it.
bool ReadLevelText(const std::filesystem::path &path, std::string &text);

}  // namespace dvh
