// Which scenes of a listed package are its playable levels and its rows, the order of all rows
// of a listing, and each row's status text and buttons. Pure functions of the listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_package.h"
#include "level_row.h"

namespace dvh {

// The order of the list, kept as the setting word of "launcher_level_sort".
enum LevelSort : std::int32_t {
  kSortNewest = 0,
  kSortOldest = 1,
  kSortName = 2,
  kSortNameDown = 3,
};

// The buttons a row offers.
struct RowActions {
  bool play = false;
  bool play_anyway = false;  // start under Play Anyway (limited compatibility)
  bool readme = false;
  bool report = false;
};

// The number of playable levels of a listing.
std::size_t PlayableLevels(const std::vector<LevelPackage> &packages);
// Every row of a listing in the asked order; rows that compare equal keep the listing's order.
std::vector<LevelRow> SortedRows(const std::vector<LevelPackage> &packages, LevelSort sort);
// "newest", "oldest", "name", "name_down"; "newest" for any other value.
const char *LevelSortKey(std::int32_t sort);
// The sort of an exact setting word; "newest" for every other text.
LevelSort LevelSortOf(const std::string &word);
// "Ready", "Limited Compatibility" or "Invalid / Unsafe" (English; the page translates it).
const char *LevelStatusText(const LevelScene &scene);
// The buttons of a row; `scene` null for a package row.
RowActions ActionsOf(const LevelScene *scene, bool has_readme);

}  // namespace dvh
