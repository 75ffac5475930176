// The listing of the installed and linked packages for the Custom Levels page. Each package
// takes one of three roads: its stored listing record while the record's key still holds; the
// last stored record when it is a linked folder that cannot be reached; else it is read again
// as an import reads it, its records are repaired and its level guides written, and a fresh
// listing record is stored. The listing never copies or deletes a package file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "level_package.h"
#include "package_file.h"

namespace dvh {

// What to list: the user-data folder and the selected edition's "data" folder (may be empty).
struct ListingRequest {
  std::filesystem::path root;
  std::filesystem::path game_data;
};
// The same when both paths compare equal component by component.
inline bool operator==(const ListingRequest &a, const ListingRequest &b) {
  return a.root == b.root && a.game_data == b.game_data;
}

// Counts and times of one listing run, milliseconds on the monotonic clock.
struct ListingStats {
  std::uint64_t from_record = 0;  // packages taken from their listing record
  std::uint64_t analysed = 0;     // packages read again
  double game_ms = 0;             // spent on the game key
  double from_record_ms = 0;
  double analysed_ms = 0;
  bool cancelled = false;  // stopped early on the cancel flag
};

// The result of one listing job.
struct Listing {
  std::vector<LevelPackage> packages;
  ListingStats stats;
  double total_ms = 0;
};

// The packages of "custom_levels" under `user_data_root` in InstalledIds order. `stats` and
// `cancel` may be null; the cancel flag is read before each package, and a read that has begun
// runs to its end. Counts and times are added to `stats`; its `game_ms` is overwritten.
std::vector<LevelPackage> ListLevelPackages(const std::filesystem::path &user_data_root,
                                            const std::filesystem::path &game_data, ListingStats *stats,
                                            const std::atomic<bool> *cancel);

// One package by one of the three roads; `game_key` is GameListingKey(game_data).
LevelPackage ReadPackage(const std::filesystem::path &user_data_root, const std::filesystem::path &game_data,
                         const std::string &id, const std::string &game_key);

// The earliest modification time among `files` below `folder`, in seconds since 1970 rounded to
// the nearest (halves to even); 0 when none can be read.
std::int64_t OldestFile(const std::filesystem::path &folder, const std::vector<PackageFile> &files);

// Writes the guide of every ready or limited scene whose world can be read into `folder`'s
// ".runtime/guide", beneath the existing folder through no link; one note per level handled.
// With `only_missing` a guide already there is left alone without a note. Levels whose file
// names give one guide name get no guide at all, each a note: they would overwrite each other.
// What stood at a guide's temporary name gives a line in `lines` (WriteRecordBeneath).
std::vector<std::string> WriteGuides(const std::filesystem::path &root, const std::filesystem::path &folder,
                                     const std::filesystem::path &game_data, const std::vector<LevelScene> &scenes,
                                     bool only_missing, std::vector<std::string> *lines = nullptr);

// The listing job's body: lists the request's packages and times the whole run.
Listing ScanLevels(const ListingRequest &request, const std::atomic<bool> &cancel);

}  // namespace dvh
