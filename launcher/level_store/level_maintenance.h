// The operations on installed packages: delete a copied one, unlink a linked one and drop a
// package's caches so the next listing reads it again, and find the readme a row may open. On false each writes a short reason.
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
// Drops the package's listing and world caches; false when the package or its records are missing.
bool RescanLevelPackage(const std::filesystem::path &user_data, const std::string &id);

// The readme the package's row may open: the one its analysis chose, a regular file reached from
// the package's folder (the linked folder for a linked package) through no link.
bool ResolveReadme(const std::filesystem::path &user_data, const LevelPackage &package,
                   std::filesystem::path &out_path);

}  // namespace dvh
