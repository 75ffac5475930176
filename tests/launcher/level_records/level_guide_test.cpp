// The level guide built from generated worlds opened by the real reader: the map rectangle and
// its reasons, water and land, landmarks, vehicles, objectives, the record's limits, the record
// text and summary, and one whole guide against a golden file reviewed by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string_view>

#include "dvh_hash.h"
#include "level_guide_internal.h"  // and the builder's own level_guide.h beside it
#include "leveldata_fixtures.h"
#include "png_file.h"
// The game's reader of the record, whose header shares the builder's header's name.
#include "../../../src/host/tools/level_guide.h"

namespace {

using namespace dvh::guide;

// Members are destroyed in reverse order, so the world is closed while the bytes it was opened on
// still exist. Swapping the two would free the buffer first.
struct OpenWorld {
  Bytes bytes;
  std::unique_ptr<dvh_groff, void (*)(dvh_groff *)> world{nullptr, dvh_groff_close};
};

// The result is never null, but its world is null when the reader refuses the file. The failure is
// already recorded then, and callers test w->world before they use it.
std::unique_ptr<OpenWorld> Open(const std::string &file) {
  auto w = std::make_unique<OpenWorld>();
  w->bytes = read_file(fixture_path(file));
  char error[128] = "";
  w->world.reset(dvh_groff_open(file.c_str(), w->bytes.data(), w->bytes.size(), error, sizeof error));
  // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(w->world) << file << ": " << error;
  return w;
}

// The world is closed when this returns, so callers look at the guide after its source is gone. A
// world that did not open gives an empty guide, and the caller's checks fail on its values instead
// of on a null pointer.
dvh::LevelGuide GuideOf(const std::string &file) {
  auto w = Open(file);
  return w->world ? dvh::BuildLevelGuide(w->world.get()) : dvh::LevelGuide();
}

// Kinds that cover a cell: bit 1 land, bit 2 water.
int CellKinds(const dvh::LevelGuide &g, int col, int row) {
  // Runs of the two kinds can lie over the same cell, so the kinds are or'ed together: land 1 and
  // water 2 give 3. A run ends before column + length: column 3 with length 2 covers cells 3 and
  // 4, not 5.
  int kinds = 0;
  for (const dvh::GuideRun &r : g.runs)
    if (r.row == row && col >= r.column && col < r.column + r.length) kinds |= r.kind;
  return kinds;
}

// Columns count from the left edge and rows from the top edge down. With a map from -120 to 380 in
// 500 columns and from 192 down to -64 in 256 rows, the point (-117.5, 190.5) falls in column 2,
// row 1. It needs a guide with columns and a point inside the rectangle: the right edge itself
// would give one column too many.
std::pair<int, int> CellOf(const dvh::LevelGuide &g, double x, double y) {
  return {int((x - g.left) / ((g.right - g.left) / g.columns)), int((g.top - y) / ((g.top - g.bottom) / 256))};
}

std::string Slurp(const std::string &path) {
  // Binary keeps the line ends as they are in the file. A file that cannot be opened gives an
  // empty string, which then differs from the text it is compared with.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LevelGuide, MapRectangleColumnsAndReasons) {
  // The column count follows the rectangle's shape at 256 rows: 110 wide by 1100 high gives 25.6,
  // rounded to 26, and 1100 by 110 would give 2560 but stops at 640.
  const struct {
    const char *file;
    double left, bottom, right, top;
    int columns;
    const char *why;
  } cases[] = {
      {"guide_empty.grf", 0, 0, 0, 0, 0, "the world has no playable object"},
      {"guide_triggers_only.grf", 0, 0, 0, 0, 0, "the world has no playable object"},
      {"guide_whole_point.grf", 7, 3, 7, 3, 0, "the playable objects stand in one line"},
      {"guide_point.grf", 10, 20, 11, 21, 256, ""},
      {"guide_wide.grf", -50, -50, 1050, 60, 640, ""},
      // 26 columns of 4.2 m: every land disc is a group of fewer than 150 cells.
      {"guide_tall.grf", -50, -50, 60, 1050, 26, "no land or water could be told from the world"},
      {"guide_scattered.grf", -5000, -5000, 105000, 105000, 256, "no land or water could be told from the world"},
  };
  for (const auto &c : cases) {
    // Names the world in each failure below, as the checks themselves print only numbers.
    SCOPED_TRACE(c.file);
    const dvh::LevelGuide g = GuideOf(c.file);
    EXPECT_EQ(g.left, c.left);
    EXPECT_EQ(g.bottom, c.bottom);
    EXPECT_EQ(g.right, c.right);
    EXPECT_EQ(g.top, c.top);
    EXPECT_EQ(g.columns, c.columns);
    // The rows follow the columns, not has_map: the tall and the scattered world have a grid of
    // 256 rows and still end without a map.
    EXPECT_EQ(g.rows, c.columns ? 256 : 0);
    EXPECT_EQ(g.why_no_map, c.why);
    // The reason's first character is its terminator just when the reason is empty, so a map and a
    // reason exclude each other.
    EXPECT_EQ(g.has_map, *c.why == 0);
    if (*c.why) {
      EXPECT_TRUE(g.runs.empty() && g.landmarks.empty() && g.vehicles.empty());
      // The record carries the reason alone between the world line and the objectives.
      const std::string text = dvh::LevelGuideText(g, "W.GRF", false);
      const std::string head = "level-guide 1\nworld package W.GRF\nnomap " + std::string(c.why) + "\n";
      EXPECT_EQ(text.substr(0, head.size()), head);
      // The search starts behind the head because "nomap " itself contains "map ".
      EXPECT_EQ(text.find("map ", head.size()), std::string::npos);
    }
  }
  const dvh::LevelGuide only = GuideOf("guide_triggers_only.grf");
  ASSERT_EQ(only.objectives.size(), 1u) << "objectives come without a map too";
  EXPECT_EQ(only.objectives[0].hint, -1);
  // The count is 2 although the same world has no playable object, so it must not be read as a
  // count of playable objects.
  EXPECT_EQ(only.object_count, 2);
  EXPECT_EQ(dvh::LevelGuideSummary(GuideOf("guide_empty.grf")),
            "no minimap (the world has no playable object), no objectives (no hint and no exit trigger)");
}

TEST(LevelGuide, LandJustBelowLargeWaterStandsDeeperDoesNot) {
  const dvh::LevelGuide g = GuideOf("guide_water.grf");
  ASSERT_TRUE(g.has_map);
  EXPECT_EQ(g.land_object_count, 2) << "the one under water still counts";
  // One point for each of the two land objects; the cells are worked out from the guide's own
  // rectangle, so the expectations hold whatever margin the map has.
  const auto deep = CellOf(g, 0, 0), shallow = CellOf(g, 100, 50);
  EXPECT_EQ(CellKinds(g, deep.first, deep.second), 2) << "0.6 below the surface: water, no land disc";
  EXPECT_EQ(CellKinds(g, shallow.first, shallow.second), 1) << "0.4 below: land with a dry hole in the water";
  // 20 m from it, between the dry disc (14) and the land disc (26): land and water at once.
  const auto ring = CellOf(g, 80, 50);
  EXPECT_EQ(CellKinds(g, ring.first, ring.second), 3);
}

TEST(LevelGuide, Objectives) {
  using Targets = std::vector<std::string>;
  // Hint -1 stands for the exit objective, which shows up only in worlds that give no hint
  // objective. A hint with no targets is still an objective, as in single_hint_0, while a hint
  // that is itself -1 gives none.
  const struct {
    const char *world;
    std::vector<std::pair<int, Targets>> objectives;
  } cases[] = {
      {"hints_2_and_5", {{2, {"a", "b"}}, {5, {"z"}}}},
      {"exit_only", {{-1, {"w", "x"}}}},
      {"hint_minus_one", {}},
      {"hint_without_id", {}},
      {"single_hint_0", {{0, {}}}},
      {"exit_and_hint_in_groups", {{2, {"g"}}}},
      {"groups_not_actions", {{-1, {"g"}}}},
      {"type_not_whole", {}},
  };
  for (const auto &c : cases) {
    const dvh::LevelGuide g = GuideOf(std::string("guide_obj_") + c.world + ".grf");
    // The objectives are flattened to pairs so that one comparison covers their number, their
    // order, their hints and their targets.
    std::vector<std::pair<int, Targets>> seen;
    for (const dvh::GuideObjective &o : g.objectives) seen.emplace_back(o.hint, o.targets);
    EXPECT_EQ(seen, c.objectives) << c.world;
  }
}

TEST(LevelGuide, VehiclesThreeApart) {
  // The limit belongs to the vehicles that stay apart: at 2.9 the second truck is dropped as a
  // double of the first, at 3.0 both are kept.
  const struct {
    const char *file;
    std::size_t trucks;
  } cases[] = {{"guide_vehicles_2.9.grf", 1}, {"guide_vehicles_3.0.grf", 2}};
  for (const auto &c : cases) {
    const dvh::LevelGuide g = GuideOf(c.file);
    // One more than the trucks, for the jeep that both worlds hold. It must stop the test here,
    // since the lines below index the list.
    ASSERT_EQ(g.vehicles.size(), c.trucks + 1) << c.file;
    EXPECT_EQ(g.vehicles[0].x, 20) << "the first in sort order stays";
    const dvh::GuideVehicle &jeep = g.vehicles.back();
    EXPECT_EQ(jeep.kind, 0);
    EXPECT_EQ(jeep.x, 60);
    EXPECT_EQ(jeep.dir_x, 0.878) << "cos 0.5: no shape, so the third angle heads it";
    // The sine of 0.5 is 0.4794. The guide holds directions already rounded to three decimals, so
    // comparing with the literal is exact.
    EXPECT_EQ(jeep.dir_y, 0.479);
  }
}

TEST(LevelGuide, VehicleNames) {
  // A name counts only as a whole: a known body in its exact case, optional digits, a dash and at
  // least one digit. So "PHunterJeepSuvy02-1" is a vehicle, while "PHunterJeep-" and
  // "xPtruckBody-3" give -1.
  const struct {
    const char *name;
    int kind;
  } cases[] = {{"PtruckBody-3", 2},       {"PMercedesUnimoBody12-4", 2}, {"PHJeepCrshed-1", 1},
               {"PHunterJeepSuvy02-1", 1}, {"PHunterJeep2-10", 0},       {"PHjeepOpenBodyHack-2", 0},
               {"PtruckBody", -1},        {"xPtruckBody-3", -1},         {"ptruckbody-3", -1},
               {"PHunterJeep-", -1},      {"PHUNTERJEEPSUVY02-1", -1}};
  for (const auto &c : cases) EXPECT_EQ(VehicleKindOf(c.name), c.kind) << c.name;
}

TEST(LevelGuide, LandmarkCandidates) {
  // The kind is a first proposal from name and class, with -1 for no landmark. The same word can
  // count differently by class: "Secgate" is a gate (3) as a CInstance, but "secgate" as a
  // CTerrainObj is 0.
  const struct {
    const char *name, *class_name;
    int kind;
  } cases[] = {{"HelperBox", "CInstance", -1}, {"NoEntry", "CInstance", -1}, {"FNoWay", "", -1},
               {"Fnoway", "", 0},              {"Cliffside_03", "CInstance", -1}, {"Tower", "CInstance", -1},
               {"Shed1", "CInstance", 0},      {"ShedA", "", 0},               {"HutA", "", -1},
               {"MainRoad_02", "CTerrainObj", 2}, {"RoadSound", "CTerrainObj", -1}, {"Slab5", "CTerrainObj", 0},
               {"GrassPatch", "CTerrainObj", -1}, {"Gate_01", "CInstance", 3}, {"GateWall", "CInstance", 0},
               {"secgate", "CTerrainObj", 0},  {"Secgate", "CInstance", 3},   {"Shed", "CObject", -1},
               {"", "CInstance", -1}};
  for (const auto &c : cases) {
    // Only the name and the class are set, so the answer cannot rest on a size or position read
    // from a world.
    Object o;
    o.name = c.name;
    o.class_name = c.class_name;
    EXPECT_EQ(ProposedKind(o), c.kind) << c.name << " of class " << c.class_name;
  }
  Object land;
  land.name = "Trigger01";
  EXPECT_FALSE(IsLand(land)) << "the prefix Trig";
  land.name = "Rock";
  EXPECT_TRUE(IsLand(land)) << "no class at all";
  // The name is still "Rock" from the step above, so the class alone turns the answer round.
  land.class_name = "CAnimal";
  EXPECT_FALSE(IsLand(land));
  EXPECT_TRUE(Found(NamePattern::RoadTerrain, "OldROADs")) << "a search, case ignored";
  // Two rules with different treatment of case: "No" needs a capital right after it, so "Nogo"
  // passes as an ordinary name, while "box" is found in any case.
  EXPECT_TRUE(IsHelperName("NoGo") && !IsHelperName("Nogo") && IsHelperName("bigBOX"));
}

// A shape's world points are its object's points turned as the library's sine and cosine give,
// bit for bit and sign of zero too, whether the angles are zeros of either sign or not.
TEST(LevelGuide, ShapeTurnsByTheLibrarysSineAndCosine) {
  auto w = Open("guide_yard.grf");
  ASSERT_TRUE(w->world);
  // Angles in radians. Zeros of both signs are listed because sin(-0.0) is -0.0, and that sign can
  // reach the products; a shortcut for unturned objects has to give the same bits as the full sum.
  const double turns[][3] = {{0, 0, 0}, {-0.0, -0.0, -0.0}, {0.25, -0.0, 0}, {0, 0.5, -1.25}, {1e-300, 0, -0.0}};
  int objects_checked = 0;
  for (const Object &read : ReadObjects(w->world.get())) {
    float *raw = nullptr;
    std::uint32_t count = 0;
    // Objects without points of their own are passed over; the counter at the end makes sure that
    // this did not skip them all.
    if (!dvh_groff_object_points(w->world.get(), std::uint32_t(read.index), &raw, &count)) continue;
    // Takes the buffer over at once, so that the ASSERT below can leave the test without leaking
    // it.
    const std::unique_ptr<float, void (*)(void *)> hold(raw, std::free);
    for (const auto &turn : turns) {
      // A fresh copy for each turn: only the angles change, and position and scale stay as read.
      Object o = read;
      o.angles = {turn[0], turn[1], turn[2]};
      const Shape shape = ShapeOf(w->world.get(), o, false);
      // The loop below indexes shape.points up to count, so a shorter shape has to end the test
      // here.
      ASSERT_EQ(shape.points.size(), count) << read.name;
      const double ca = std::cos(turn[0]), sa = std::sin(turn[0]), cb = std::cos(turn[1]), sb = std::sin(turn[1]);
      const double cc = std::cos(turn[2]), sc = std::sin(turn[2]);
      // The three turns multiplied out, to be applied to a column of x, y, z. With only the third
      // angle set, to a quarter turn, cc is 0 and sc is 1, and the point (1, 0, 0) goes to (0, -1,
      // 0).
      const double m[3][3] = {{cb * cc, cb * sc, -sb},
                              {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
                              {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb}};
      const double origin[3] = {o.position.x, o.position.y, o.position.z};
      for (std::uint32_t i = 0; i < count; ++i) {
        // Each float is widened to double before it is scaled. Scaling in float, or after the
        // turn, could round the last bit differently and fail the bitwise check.
        const double p[3] = {o.scale * double(raw[3 * i]), o.scale * double(raw[3 * i + 1]),
                             o.scale * double(raw[3 * i + 2])};
        const double got[3] = {shape.points[i].x, shape.points[i].y, shape.points[i].z};
        for (int k = 0; k < 3; ++k) {
          // The order of the additions is part of what is compared: the three products from left
          // to right, then the origin. Doubles do not add associatively, so another grouping may
          // differ in the last bit.
          const double want = origin[k] + (m[k][0] * p[0] + m[k][1] * p[1] + m[k][2] * p[2]);
          // Compares the bytes, as == would take -0.0 and 0.0 for the same number.
          EXPECT_EQ(std::memcmp(&got[k], &want, sizeof want), 0)
              << read.name << " point " << i << " axis " << k << ": " << got[k] << " for " << want;
        }
      }
    }
    ++objects_checked;
  }
  // Without this the test would pass having compared nothing if no object in the world had points.
  EXPECT_GT(objects_checked, 0);
}

// Every name prefix and helper class that keeps an object off the map, and near misses that do
// not: the same first letter, the same length, a prefix not at the start, a class one byte off.
TEST(LevelGuide, LandTellsEveryPrefixAndHelper) {
  // "Hut" is a land name, so in those rows the class alone decides. Classes are compared whole and
  // in their exact case: "CGun" keeps an object off the map and "CGu" does not. The long repeated
  // class begins with a helper's name but is longer than any of them, and an object without a name
  // is never land.
  const struct {
    const char *name, *class_name;
    bool land;
  } cases[] = {
      {"BackDrop1", "CInstance", false}, {"Ocean", "", false},          {"TrnObj_Ocean2", "", false},
      {"TOceanA", "", false},            {"AIBox", "", false},          {"AIShore3", "", false},
      {"AIConcPier", "", false},         {"Trig_a", "", false},         {"Trigger", "", false},
      {"Teleport9", "", false},          {"Occlusion", "", false},      {"Back", "", true},
      {"Ocea", "", true},                {"TrnObj", "", true},          {"AIB", "", true},
      {"Tele", "", true},                {"XTrig", "", true},           {"occlusion", "", true},
      {"Hut", "CBackdrop", false},       {"Hut", "CSky", false},        {"Hut", "CEntityWater", false},
      {"Hut", "CParticles", false},      {"Hut", "CWaterDisturbance", false}, {"Hut", "CMagnet", false},
      {"Hut", "CMuzzleFlash", false},    {"Hut", "CAnimal", false},     {"Hut", "CGun", false},
      {"Hut", "CLightDirectional", false}, {"Hut", "CStartTrigger", false}, {"Hut", "CLocationTrigger", false},
      {"Hut", "CObjectTrigger", false},  {"Hut", "CCreatureTrigger", false}, {"Hut", "CCollisionTrigger", false},
      {"Hut", "CSequenceTrigger", false}, {"Hut", "CVariableTrigger", false}, {"Hut", "CTimerTrigger", false},
      {"Hut", "CBooleanTrigger", false}, {"Hut", "TerrainPlacement", false}, {"Hut", "Player", false},
      {"Hut", "Player Settings", false}, {"Hut", "AI Command", false},  {"Hut", "CInstance", true},
      {"Hut", "CBackdroP", true},        {"Hut", "CSkies", true},       {"Hut", "Players", true},
      {"Hut", "CGu", true},              {"Hut", "CTerrainObj", true},  {"Hut", "AI Commands", true},
      {"Hut", "CSequenceTriggerCSequenceTriggerCSequenceTriggerCSequenceTrigger", true},
      {"", "CInstance", false}};
  for (const auto &c : cases) {
    Object o;
    o.name = c.name;
    o.class_name = c.class_name;
    EXPECT_EQ(IsLand(o), c.land) << c.name << " of class " << c.class_name;
  }
}

// The name tests against the regular expressions they were first written as, read by std::regex in
// the classic locale, over names put together from the patterns' words in every case, the vehicle
// bodies' parts, digits, dashes and other bytes.
TEST(LevelGuide, NameTestsReadAsTheirRegularExpressions) {
  const auto regex = [](const char *text, std::regex::flag_type flags) {
    std::regex pattern;
    // The locale has to be set before the pattern is assigned, since imbue discards what a regex
    // held. The classic locale keeps case folding the same whatever the program's global locale
    // is.
    pattern.imbue(std::locale::classic());
    pattern.assign(text, flags);
    return pattern;
  };
  const std::regex::flag_type icase = std::regex::ECMAScript | std::regex::icase;
  const std::pair<NamePattern, std::regex> words[] = {
      {NamePattern::Natural,
       regex("rock|boulder|cliff|canyon|island|ridge|mound|hill|mntn|mtn|swamp", icase)},
      {NamePattern::RoadTerrain, regex("road|street|path", icase)},
      {NamePattern::BuiltTerrain,
       regex("smmtcon|walkway|prkng|plza|porch|slab|pndwall|wallbase|compflr|hackflr|"
             "loshack|biolb|secgate|bnkr|flr",
             icase)},
      {NamePattern::Gate, regex("gate", icase)},
      {NamePattern::Linear, regex("wall|fence|barrier|wwy|walkway|bridge|pier|dock|ramp", icase)},
      {NamePattern::Helper, regex("invis|physics|bbox|box", icase)},
  };
  // Unlike the words above this one minds case: "NoX" and "FNoX" match, "Nox" and "FFNoX" do not.
  const std::regex no_entry = regex("^F?No[A-Z]", std::regex::ECMAScript);
  // The vehicle's whole name; the two patterns after it only sort names that have passed this one
  // into sizes.
  const std::regex body = regex(
      "^P(HJeepCrsh(ed|Suvy)|HunterJeep(Crashed|Suvy)?|HjeepOpenBody(Hack)?|"
      "HjeepSLDseatBody|truckBody|MercedesUnimoBody)\\d*-\\d+$",
      std::regex::ECMAScript);
  const std::regex large = regex("truckBody|MercedesUnimoBody", std::regex::ECMAScript);
  const std::regex medium = regex("CrshSuvy|JeepSuvy|JeepCrshed", std::regex::ECMAScript);
  // Many entries are halves of words, so that a word also arises across a join, as "ro" and "ad"
  // give "road". The signs @, [, ` and { stand right beside the letters in ASCII, and \xC9 and
  // \xE9 differ by the same bit as upper and lower case do: folding that is too wide shows on
  // them.
  const char *const parts[] = {"rock",
                               "BOULDER",
                               "Cliff",
                               "canYon",
                               "island",
                               "ridge",
                               "mound",
                               "hill",
                               "mntn",
                               "MTN",
                               "swamp",
                               "road",
                               "Street",
                               "path",
                               "smmtcon",
                               "walk",
                               "way",
                               "prkng",
                               "plza",
                               "porch",
                               "slab",
                               "pndwall",
                               "wall",
                               "base",
                               "compflr",
                               "hack",
                               "flr",
                               "loshack",
                               "biolb",
                               "sec",
                               "gate",
                               "GATE",
                               "bnkr",
                               "fence",
                               "barrier",
                               "wwy",
                               "bridge",
                               "pier",
                               "dock",
                               "ramp",
                               "invis",
                               "physics",
                               "bbox",
                               "box",
                               "B",
                               "o",
                               "x",
                               "ro",
                               "ad",
                               "F",
                               "No",
                               "N",
                               "P",
                               "HJeepCrsh",
                               "ed",
                               "Suvy",
                               "HunterJeep",
                               "Crashed",
                               "HjeepOpenBody",
                               "Hack",
                               "HjeepSLDseatBody",
                               "truckBody",
                               "Mercedes",
                               "UnimoBody",
                               "Jeep",
                               "Crsh",
                               "0",
                               "12",
                               "-",
                               "-7",
                               "_",
                               " ",
                               "\xC9",
                               "\xE9tat",
                               "\n",
                               "a",
                               "Z",
                               "[",
                               "`",
                               "{",
                               "@",
                               "ocean",
                               "OCEAN",
                               "oce",
                               "an",
                               "Sound",
                               "water"};
  // A fixed seed, and a generator whose sequence the standard fixes, so a name that fails comes
  // back on the next run.
  std::mt19937 random(11);
  std::vector<std::string> names = {"",   "NoX", "FNoX", "FFNoX",       "Nox",
                                    "No", "FNo", "P",    "PtruckBody-", "PtruckBody-1"};
  // Crosses 13 bodies with 9 endings. Of the endings only "-1", "12-4" and "0-00" complete a name,
  // and "HJeepCrsh", "hunterJeep" and "TruckBody" are near misses that no ending makes valid.
  for (const char *kind : {"HJeepCrshed", "HJeepCrshSuvy", "HJeepCrsh", "HunterJeep", "HunterJeepCrashed",
                           "HunterJeepSuvy", "HjeepOpenBody", "HjeepOpenBodyHack", "HjeepSLDseatBody",
                           "truckBody", "MercedesUnimoBody", "hunterJeep", "TruckBody"})
    for (const char *number : {"-1", "12-4", "-", "1-", "-1x", "0-00", "--1", "1", ""})
      names.push_back(std::string("P") + kind + number);
  for (int i = 0; i < 6000; ++i) {
    std::string name;
    // Joins one to four parts; the number is drawn once, when the loop starts.
    for (int n = 1 + int(random() % 4); n > 0; --n) name += parts[random() % std::size(parts)];
    names.push_back(name);
  }
  for (const std::string &name : names) {
    // One bit for each pattern, at the place of its enum value, so a name such as "rockgate" has
    // to report both Natural and Gate. Comparing the whole mask also catches a pattern that is
    // reported by mistake.
    std::uint32_t want = 0;
    for (const auto &[pattern, expression] : words)
      if (std::regex_search(name, expression)) want |= 1u << int(pattern);
    ASSERT_EQ(PatternsIn(name), want) << "\"" << name << "\"";
    // A helper has either the Helper word anywhere or the "No" start, which has no bit in the mask
    // and is tested by itself.
    const bool helper = (want & 1u << int(NamePattern::Helper)) || std::regex_search(name, no_entry);
    ASSERT_EQ(IsHelperName(name), helper) << "\"" << name << "\"";
    // The order decides the kind: the full name first, then large, then medium, and 0 for what is
    // left. "PHJeepCrshSuvy-1" contains "CrshSuvy" and is 1, but "PHunterJeepCrashed-1" is 0,
    // because "JeepCrashed" is not the medium pattern's "JeepCrshed".
    const int kind = !std::regex_match(name, body)     ? -1
                     : std::regex_search(name, large)  ? 2
                     : std::regex_search(name, medium) ? 1
                                                       : 0;
    ASSERT_EQ(VehicleKindOf(name), kind) << "\"" << name << "\"";
    // The word tests against a search with the text's A to Z folded, empty words included.
    const auto folded = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; };
    // The words must be in lower case already, as only the name's letters are folded. Bytes above
    // ASCII are left alone, so \xC9 in a name does not count as \xe9.
    for (std::string_view word : {"ocean", "sound", "water", "o", "", "\xe9"}) {
      // An empty word is found at the start of any name that has characters. In the empty name the
      // search returns begin, which is also end, so there even the empty word counts as not found.
      const bool found = std::search(name.begin(), name.end(), word.begin(), word.end(), folded) != name.end();
      ASSERT_EQ(Has(name, word), found) << "\"" << name << "\" and \"" << word << "\"";
    }
  }
}

TEST(LevelGuide, WaterTests) {
  auto w = Open("guide_water_tests.grf");
  ASSERT_TRUE(w->world);
  const Reader reader{w->world.get()};
  // The two tests are separate questions and no row here answers yes to both. "RiverSound" shows
  // that a water word in the name is not enough when it also names a sound.
  const struct {
    const char *name;
    bool surface, terrain;
  } cases[] = {{"SeaTile", true, false},   {"Painted", false, false},  {"Shallows", false, true},
               {"RiverSound", false, false}, {"Numbered", false, false}, {"Bare", false, false}};
  const std::vector<Object> objects = ReadObjects(w->world.get());
  for (const auto &c : cases) {
    // Looked up by name, so the test does not depend on the order in which the reader lists the
    // objects. The ASSERT after it guards the dereferences.
    auto it = std::find_if(objects.begin(), objects.end(), [&](const Object &o) { return o.name == c.name; });
    ASSERT_NE(it, objects.end()) << c.name;
    EXPECT_EQ(IsWaterSurface(reader, *it), c.surface) << c.name;
    EXPECT_EQ(IsWaterTerrain(reader, *it), c.terrain) << c.name;
  }
}

TEST(LevelGuide, BoxesWithoutMesh) {
  auto w = Open("guide_boxes.grf");
  ASSERT_TRUE(w->world);
  const std::vector<Object> objects = ReadObjects(w->world.get());
  // The proposal can change once the size is known. "SlabLong" at 30 by 4 becomes kind 1, while
  // "SlabWide" at 30 by 10 stays 0. The name matters too: "Fence" and "Shed" are both 10 by 5, yet
  // only the fence turns into 1. "SmallRoad" is proposed as 2 and then yields no piece at all.
  const struct {
    const char *name;
    int proposed;
    std::vector<int> kinds;
    double longer, shorter;
  } cases[] = {{"SlabLong", 0, {1}, 30, 4}, {"SlabWide", 0, {0}, 30, 10}, {"Fence", 0, {1}, 10, 5},
               {"Shed", 0, {0}, 10, 5},     {"Pier_3", 0, {1}, 3, 2},      {"Gate_01", 3, {3}, 20, 3},
               {"GateWall", 0, {1}, 20, 3}, {"SmallRoad", 2, {}, 0, 0}};
  for (const auto &c : cases) {
    auto it = std::find_if(objects.begin(), objects.end(), [&](const Object &o) { return o.name == c.name; });
    ASSERT_NE(it, objects.end()) << c.name;
    EXPECT_EQ(ProposedKind(*it), c.proposed) << c.name;
    const std::vector<LandmarkPiece> pieces = LandmarkPieces(w->world.get(), *it, c.proposed);
    std::vector<int> kinds;
    for (const LandmarkPiece &p : pieces) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
    // "SmallRoad" has no piece to measure, so its 0 by 0 is never compared.
    if (pieces.size() != 1) continue;
    const auto [l1, l2] = RectSides(pieces[0].corners);
    // Compared by length, since which of the two sides comes first depends on the order of the
    // corners.
    EXPECT_NEAR(std::max(l1, l2), c.longer, 1e-5) << c.name;
    EXPECT_NEAR(std::min(l1, l2), c.shorter, 1e-5) << c.name;
  }
  // Two sheds with the same rectangle after rounding are one landmark.
  std::size_t sheds = 0;
  // Adds the comparison's true as 1. The corner can be compared exactly because landmark
  // coordinates are already rounded, and 47.5 has an exact double.
  for (const dvh::GuideLandmark &l : BuildLandmarks(w->world.get(), objects))
    sheds += l.x[0] == 145 && l.y[0] == 47.5;
  EXPECT_EQ(sheds, 1u);
}

TEST(LevelGuide, RecordNameTextAndSummary) {
  // The name is what follows the last slash of either kind, with A to Z in lower case and ".txt"
  // added. A path that ends in a slash leaves the bare ".txt", and the byte \xC4 is not lowered.
  const struct {
    const char *scene, *name;
  } names[] = {{"LVL/Beach.SCN", "beach.scn.txt"},
               {"Levels\\Jungle Road.scn", "jungle road.scn.txt"},
               {"a.SCN", "a.scn.txt"},
               {"dir/", ".txt"},
               {"\xC4Z.SCN", "\xC4z.scn.txt"}};
  for (const auto &n : names) EXPECT_EQ(dvh::LevelGuideName(n.scene), n.name) << n.scene;

  // Filled by hand, so that the text and the summary are tested apart from the builder, with
  // values a built guide need not contain.
  dvh::LevelGuide g;
  g.has_map = true;
  g.left = -120;
  g.bottom = -64;
  g.right = 380;
  g.top = 192;
  g.columns = 500;
  g.rows = 256;
  // A run is column, length, row, kind: the first covers the whole top row with land, the second
  // covers columns 3 and 4 of the bottom row with water.
  g.runs = {{0, 500, 0, 1}, {3, 2, 255, 2}};
  // The four x come first, then the four y, but the record writes them corner by corner. 2.25 is
  // an exact half and goes to the even 2.2; the double nearest to -0.05 lies just beyond the half
  // and becomes -0.1.
  g.landmarks = {{1, {-0.05, 1, 1, -0.05}, {0, 0, 2.25, 2.25}}};
  g.vehicles = {{-3.25, 4, 0.7071, -0.7071, 2}};
  g.objectives = {{5, {}}, {6, {"TrigA", "TrigB"}}};
  EXPECT_EQ(dvh::LevelGuideText(g, "BE.GRF", true),
            "level-guide 1\n"
            "world game BE.GRF\n"
            "map -120 -64 380 192 500 256\n"
            "run 0 500 0 1\n"
            "run 3 2 255 2\n"
            "landmark 1 -0.1 0.0 1.0 0.0 1.0 2.2 -0.1 2.2\n"
            "vehicle -3.2 4.0 0.707 -0.707 2\n"
            "objective 5\n"
            "objective 6 TrigA TrigB\n");
  EXPECT_EQ(dvh::LevelGuideSummary(g), "minimap 500x256, 1 landmark(s), 1 vehicle(s), 2 objective(s) from its hints");
  // Only the flag and the reason change; the runs, the landmark and the vehicle stay in the lists
  // to show that the writer goes by the flag.
  g.has_map = false;
  g.why_no_map = "the playable objects stand in one line";
  // Hint -1 also changes the summary's wording, from "its hints" to "its exit".
  g.objectives = {{-1, {"Out"}}};
  EXPECT_EQ(dvh::LevelGuideText(g, "LEVEL1.GRF", false),
            "level-guide 1\nworld package LEVEL1.GRF\nnomap the playable objects stand in one line\nobjective -1 Out\n")
      << "no map: no map, run, landmark or vehicle line whatever the lists hold";
  EXPECT_EQ(dvh::LevelGuideSummary(g),
            "no minimap (the playable objects stand in one line), 1 objective(s) from its exit");
}

TEST(LevelGuide, KeepsWithinTheReadersLimits) {
  auto w = Open("guide_limit.grf");
  ASSERT_TRUE(w->world);
  const dvh::LevelGuide g = dvh::BuildLevelGuide(w->world.get());
  ASSERT_TRUE(g.has_map);
  EXPECT_EQ(g.landmarks.size(), dvh::kGuideMostItems);
  // The world proposes 257 times 257 landmarks, which is 66049; with 65535 kept, 514 are left out,
  // the number the summary reports.
  EXPECT_EQ(g.landmarks_left_out, 257u * 257u - dvh::kGuideMostItems);
  EXPECT_EQ(g.runs_left_out, 0u);
  const std::string summary = dvh::LevelGuideSummary(g);
  EXPECT_NE(summary.find(", 65535 landmark(s), 0 vehicle(s) (514 landmark(s) left out: a guide holds at most "
                         "65535 of each), no objectives"),
            std::string::npos)
      << summary;
  // The game's reader takes the record as written, and refuses it with one landmark more.
  std::string text = dvh::LevelGuideText(g, "LIMIT.GRF", false);
  level_guide_t read{};
  ASSERT_EQ(level_guide_parse(text.c_str(), &read), 1);
  EXPECT_EQ(read.map.landmark_count, dvh::kGuideMostItems);
  EXPECT_EQ(read.map_usable, 1);
  level_guide_free(&read);
  // The guide has no vehicles and no objectives, so this line directly follows the last landmark
  // and only the count is wrong. The reader then refuses the whole record instead of dropping the
  // surplus.
  text += "landmark 0 0.0 0.0 1.0 0.0 1.0 1.0 0.0 1.0\n";
  EXPECT_EQ(level_guide_parse(text.c_str(), &read), 0);
  level_guide_free(&read);
}

// A comma as the decimal point in the program's locale changes nothing.
struct CommaPoint : std::numpunct<char> {
  // Streams ask the locale's numpunct facet for the decimal point, so a number streamed under this
  // one would read "1,5". The locale that is given the facet owns it and deletes it.
  char do_decimal_point() const override { return ','; }
};

// The minimap as a picture: land green, water blue, both teal; landmarks outlined by kind,
// vehicles as dots sized by class.
void WriteMinimap(const dvh::LevelGuide &g, const std::string &path) {
  // Each cell becomes a square of 2 by 2 pixels. The guide must have a map, or the picture has no
  // size.
  const int scale = 2, w = g.columns * scale, h = g.rows * scale;
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 0);
  // Points off the picture are dropped, so landmarks, dots and heading lines may run over the edge
  // without being clipped first.
  auto put = [&](int x, int y, std::uint32_t rgb) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    // Four bytes a pixel, row by row; the index is widened to size_t before it is multiplied.
    std::uint8_t *p = &rgba[(std::size_t(y) * w + x) * 4];
    p[0] = std::uint8_t(rgb >> 16), p[1] = std::uint8_t(rgb >> 8), p[2] = std::uint8_t(rgb), p[3] = 255;
  };
  // Paints the whole picture once so that every pixel is opaque; the buffer starts out fully
  // transparent.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(x, y, 0x202020);
  // The kinds are gathered per cell before anything is painted, so a cell under both a land run
  // and a water run gets the colour for 3, whatever the order of the runs.
  std::vector<int> kinds(std::size_t(g.columns) * g.rows, 0);
  for (const dvh::GuideRun &r : g.runs)
    for (int c = r.column; c < r.column + r.length; ++c) kinds[std::size_t(r.row) * g.columns + c] |= r.kind;
  const std::uint32_t fill[] = {0x202020, 0x3c8c3c, 0x2850b4, 0x3c9c9c};
  // k counts a cell's four pixels: 0 and 1 are the upper pair, 2 and 3 the lower.
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.columns; ++col)
      for (int k = 0; k < scale * scale; ++k)
        put(col * scale + k % scale, row * scale + k / scale, fill[kinds[std::size_t(row) * g.columns + col]]);
  // Pixels for one unit of the world, taken separately for each axis because a cell need not be
  // square.
  const double px = w / (g.right - g.left), py = h / (g.top - g.bottom);
  auto to_x = [&](double x) { return (x - g.left) * px; };
  // The world's y grows upwards and the picture's rows grow downwards, hence the distance from the
  // top.
  auto to_y = [&](double y) { return (g.top - y) * py; };
  const std::uint32_t outline[] = {0xd0d0d0, 0x000000, 0xc8a040, 0xff8000};
  for (const dvh::GuideLandmark &l : g.landmarks)
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      // At least two steps per pixel along the longer axis, so the outline has no gaps: an edge
      // 10.7 pixels wide and 3 high takes 2 + 2 * 10 = 22 steps. The added 2 keeps the division
      // below from dividing by zero when an edge has no length.
      const int steps = 2 + 2 * int(std::max(std::fabs(to_x(l.x[j]) - to_x(l.x[i])), std::fabs(to_y(l.y[j]) - to_y(l.y[i]))));
      for (int s = 0; s <= steps; ++s) {
        const double t = double(s) / steps;
        put(int(to_x(l.x[i] + (l.x[j] - l.x[i]) * t)), int(to_y(l.y[i] + (l.y[j] - l.y[i]) * t)), outline[l.kind]);
      }
    }
  for (const dvh::GuideVehicle &v : g.vehicles) {
    // Kinds 0, 1 and 2 give dots with a radius of 3, 5 and 7 pixels.
    const int r = 3 + 2 * v.kind, cx = int(to_x(v.x)), cy = int(to_y(v.y));
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (dx * dx + dy * dy <= r * r) put(cx + dx, cy + dy, 0xe02020);
    // A line in the vehicle's heading, four radii long from the centre and so well clear of the
    // dot. The y part is subtracted because the picture's rows grow downwards.
    for (int s = 0; s < 4 * r; ++s) put(cx + int(v.dir_x * s), cy - int(v.dir_y * s), 0xffff00);
  }
  // Being fatal it leaves only this function; the calling test goes on and still compares the
  // text.
  ASSERT_TRUE(zel::WritePng(path, rgba.data(), w, h)) << path;
}

TEST(LevelGuide, YardWorldMatchesItsGolden) {
  const dvh::LevelGuide g = GuideOf("guide_yard.grf");
  const std::string text = dvh::LevelGuideText(g, "YARD.GRF", false);
  const std::string golden_path = std::string(DVH_TEST_SOURCE_DIR) + "/launcher/level_records/guide_yard.golden";
  const std::string seen_path = std::string(DVH_TEST_BINARY_DIR) + "/launcher/level_records/guide_yard.txt";
  // Written before the comparison, so a mismatch leaves the new text to be compared with the
  // golden file. The temporary stream closes at the end of the statement, and the golden file is
  // never written by the test.
  std::ofstream(seen_path, std::ios::binary) << text;
  WriteMinimap(g, std::string(DVH_TEST_BINARY_DIR) + "/launcher/level_records/guide_yard_minimap.png");
  EXPECT_EQ(text, Slurp(golden_path)) << "the guide as built is in " << seen_path;
  EXPECT_EQ(dvh::LevelGuideSummary(g), "minimap 534x256, 8 landmark(s), 2 vehicle(s), 2 objective(s) from its hints");

  // The same guide with another global locale in the program.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  // The world is opened again under the comma locale, so both the reading and the writing of
  // numbers run with it.
  auto w = Open("guide_yard.grf");
  // A world that does not open gives an empty string, which fails the comparison below.
  const std::string again = w->world ? dvh::LevelGuideText(dvh::BuildLevelGuide(w->world.get()), "YARD.GRF", false) : "";
  // Put back before the comparison, so that neither the failure message nor a later test runs
  // under the comma locale.
  std::locale::global(before);
  EXPECT_EQ(again, text);
}

// Every generated world's guide as text, kept as its length and SHA-256 in guides.golden (the
// limit world's text alone is megabytes): a change to how names or shapes are told apart that
// moves one byte of one guide shows here. A world the reader refuses is kept as "refused".
TEST(LevelGuide, EveryWorldKeepsItsGuide) {
  std::vector<std::string> worlds;
  for (const auto &entry : std::filesystem::directory_iterator(DVH_LEVELDATA_FIXTURES))
    if (entry.path().extension() == ".grf") worlds.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, and the result is compared as one text, so the names
  // have to be sorted.
  std::sort(worlds.begin(), worlds.end());
  // An empty folder should stop with a clear failure here and not as a difference from the golden
  // list.
  ASSERT_FALSE(worlds.empty());
  std::string seen;
  for (const std::string &file : worlds) {
    // Opened directly and not through Open, which would record a failure for a refused world; here
    // a refusal is one of the expected results.
    const Bytes bytes = read_file(fixture_path(file));
    char error[128] = "";
    std::unique_ptr<dvh_groff, void (*)(dvh_groff *)> world(
        dvh_groff_open(file.c_str(), bytes.data(), bytes.size(), error, sizeof error), dvh_groff_close);
    seen += file;
    if (!world) {
      seen += " refused\n";
      continue;
    }
    // The file's name goes into the record's world line, so renaming a world changes its length or
    // its hash even if its guide stays the same.
    const std::string text = dvh::LevelGuideText(dvh::BuildLevelGuide(world.get()), file, false);
    char hex[DVH_SHA256_HEX_SIZE];
    dvh_sha256_buffer_hex(text.data(), text.size(), hex);
    // One line for each world: name, length of the text, hash. A world added to the folder adds a
    // line, so the golden list needs that line as well.
    seen += " " + std::to_string(text.size()) + " " + hex + "\n";
  }
  const std::string golden_path = std::string(DVH_TEST_SOURCE_DIR) + "/launcher/level_records/guides.golden";
  const std::string seen_path = std::string(DVH_TEST_BINARY_DIR) + "/launcher/level_records/guides.txt";
  std::ofstream(seen_path, std::ios::binary) << seen;
  EXPECT_EQ(seen, Slurp(golden_path)) << "the guides as built are listed in " << seen_path;
}

}  // namespace
