// The listing record: a package's row as the Custom Levels list last computed it, kept as
// ".runtime/listing.txt" in the package folder with the key it is valid for, so an unchanged
// package is listed without reading it again; and the keys themselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "level_package.h"
#include "package_link.h"

namespace dvh {

// The record's text for a key: a head, the key, the package, its notes and every scene.
std::string ListingRecordText(const std::string &key, const LevelPackage &package);
// Writes the record through a ".new" file renamed over it; refuses an empty key and a linked
// ".runtime" folder or record. The package folder itself must exist. Lines as WriteRecordBeneath
// gives them.
bool WriteListingRecord(const std::filesystem::path &folder, const std::string &key, const LevelPackage &package,
                        std::vector<std::string> *lines = nullptr);
// Replaces `package` wholly by a complete, well-formed record of that key; else leaves it.
bool ParseListingRecord(std::string_view text, const std::string &key, LevelPackage &package);
// Reads and parses the record of a package folder against the key (16 MiB at most).
bool ReadListingRecord(const std::filesystem::path &folder, const std::string &key, LevelPackage &package);
// Reads the record whatever key it carries, also in the previous format version.
bool ReadLastListingRecord(const std::filesystem::path &folder, LevelPackage &package);
// The key a package's record is valid under: a digest of the formats, the game key, the host's
// feature table and script interface, the package folder's files and, for a linked package, the
// link record and the linked files. Empty when the folder is not a folder.
std::string PackageListingKey(const std::filesystem::path &folder, const std::string &game_key,
                              const PackageLink *link);
// "no game" for an empty path; else a digest of the path and the installation folder's files.
std::string GameListingKey(const std::filesystem::path &game_data);

}  // namespace dvh
