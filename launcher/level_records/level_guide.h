// The level guide of a custom level: a minimap of land and water, landmark rectangles, vehicles
// and objectives, derived from the level's opened world and kept as a small text record that the
// game's tools read in play. Every function here is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvh_groff.h"

namespace dvh {

// One horizontal stretch of cells of one kind in one grid row.
struct GuideRun {
  std::int32_t column = 0;  // first cell, 0 at the west edge
  std::int32_t length = 0;  // at least 1
  std::int32_t row = 0;     // 0 at the north edge, up to 255
  std::int32_t kind = 0;    // 1 land, 2 water
};

// One landmark rectangle; corners c0 to c3 in order around it, each rounded to one decimal.
struct GuideLandmark {
  std::int32_t kind = 0;  // 0 block, 1 wall, 2 road, 3 gate
  double x[4] = {};
  double y[4] = {};
};

// One vehicle: its position (one decimal) and unit heading (three decimals).
struct GuideVehicle {
  double x = 0, y = 0;
  double dir_x = 0, dir_y = 0;
  std::int32_t kind = 0;  // 0 small, 1 medium, 2 large
};

// One objective: the hint it follows (-1 for exit triggers without hints) and at most two
// trigger names, in byte order, that lead on from it.
struct GuideObjective {
  std::int32_t hint = 0;
  std::vector<std::string> targets;
};

// The most runs, landmarks or vehicles a guide record may hold: its reader refuses one more.
inline constexpr std::size_t kGuideMostItems = 65535;

struct LevelGuide {
  bool has_map = false;
  std::string why_no_map;  // empty with a map, else one of the three reasons
  double left = 0, bottom = 0, right = 0, top = 0;  // whole numbers; y grows to the north
  std::int32_t columns = 0;                         // 1 to 640 once the grid was made
  std::int32_t rows = 0;                            // 256 once the grid was made
  std::vector<GuideRun> runs;                       // by row, then kind, then column
  std::vector<GuideLandmark> landmarks;
  std::vector<GuideVehicle> vehicles;
  std::vector<GuideObjective> objectives;  // ascending hint
  std::int32_t object_count = 0;
  std::int32_t land_object_count = 0;
  // What the builder dropped from the end of each list to stay within kGuideMostItems.
  std::uint64_t runs_left_out = 0;
  std::uint64_t landmarks_left_out = 0;
  std::uint64_t vehicles_left_out = 0;
};

// The guide of an opened world; never fails for a world the reader opened (without a map,
// why_no_map says why). Reads the world only. Out of memory ends it with std::bad_alloc.
LevelGuide BuildLevelGuide(const dvh_groff *world);

// The record's file name for a scene file: the part after the last slash or backslash, A to Z
// lowered, then ".txt" ("LVL/Beach.SCN" gives "beach.scn.txt").
std::string LevelGuideName(const std::string &scene_file);
// The version-1 record of a guide; world names the level's world file, world_of_game tells
// whether it is one of the installed game's own. The package store writes it.
std::string LevelGuideText(const LevelGuide &guide, const std::string &world, bool world_of_game);
// One line for the package store's report: the map, anything left out, the objectives.
std::string LevelGuideSummary(const LevelGuide &guide);

}  // namespace dvh
