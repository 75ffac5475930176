/*
 * Holds the built-in objective tables and the pure lookups over them. A level code leads to a
 * table through ob_level, a hint number leads to an index through ob_current, and ob_status and
 * ob_nearest work on plain indices and positions. Nothing here changes after start-up, and the
 * returned pointers refer to static data that callers must not free.
 */
#include <cstring>

#include "compass.h"
#include "objectives.h"

namespace {

// The order of the entries is the order of progress, because ob_status takes each lower index as
// done. Slots left out of targets and route become null, which is how readers find the end of a
// route.
const ob_entry_t kBE[] = {
    {100, "Find out where you are", {"TrigHint101-00"}, nullptr, {}},
    {101, "Search the construction site for clues", {"TrigHint102-00"}, nullptr, {}},
    {102, "Head inland", {"Trig_Level_Bch-00", "Trig_Level_Bch-01"}, nullptr,
     {"Teleport01", "Teleport02", "Teleport_start"}},
};
const ob_entry_t kJR[] = {
    {200, "Follow the monorail tracks", {"TrigHint201-00"}, nullptr,
     {"Teleport_Area01", "Teleport_Area02", "Teleport_Area03", "TeleportA", "Teleport_Superjumpll"}},
    {201, "Explore, then return to the monorail", {"TrigHint202-00"}, nullptr,
     {"Teleport_Area05", "Teleport_Area06", "Teleport_Monorailt"}},
    {202, "Cross the ridge on the monorail tracks", {"Trig_Level_JR-00"}, nullptr, {}},
};
const ob_entry_t kIJ[] = {
    {300, "Push on through the jungle", {"TrigHint301-00"}, nullptr,
     {"Teleport_Pond", "Teleport_TRexEntrance", "Teleport_CanyonEntrance", "Teleport_TopOfRidgeClimb"}},
    {301, "Find a way down", {"TrigHint302-00"}, nullptr, {}},
    {302, "Follow the power lines", {"Trig_LevelIJ-00"}, nullptr, {"Teleport_NearEnd", "Teleport_End"}},
};
const ob_entry_t kIT[] = {
    {400, "Find a building with a line out", {"TrigHint401-00"}, nullptr, {}},
    {401, "Search the Operations Center", {"TrigHint402-00"}, nullptr, {}},
    {402, "Use the control console", {"TrigGateOpen-00"}, nullptr, {}},
    {403, "Go to Marwick's place", {"TrigHint404-00"}, nullptr, {}},
    {404, "Leave by the northeastern gate", {"Trig_Level_IT-00"}, nullptr,
     {"TeleportPlainsMidPoint-00", "TeleportDam-00"}},
};
// Hint 602 has no entry, so ob_current keeps the entry the level was on: coming from 601 it stays
// at index 1, and hint 603 then moves it to index 2. Both keycard entries share two targets and a
// near object that takes over the marker close to the chosen card.
const ob_entry_t kLAB[] = {
    {600, "Find a way through to the computer lab", {"TrigHint601-00"}, nullptr, {}},
    {601, "Find a green keycard", {"PCardSctyGRN00-01", "PCardSctyGRN00-02"}, "FCrdRderGRN00-00", {}},
    {603, "Search the offices for a keycard", {"PCardSctyGRN00-01", "PCardSctyGRN00-02"}, "FCrdRderGRN00-00", {}},
    {604, "Get to the computer lab", {"TrigHint605-00"}, nullptr, {"Teleport_RoadMidPoint", "Teleport_Lab"}},
    {605, "Start up the computer", {"TrigHint606-00"}, nullptr, {}},
    {606, "Head for the mountaintop", {"Trig_Level_IL-00"}, nullptr, {"Teleport_Exit"}},
};
const ob_entry_t kAS[] = {
    {700, "Circle around to find a way up", {"TrigHint701-00"}, nullptr, {}},
    {701, "Climb up through the ruins", {"TrigLevelChange-00"}, nullptr,
     {"Teleport_Stairs", "Teleport_City", "Teleport_End"}},
};
const ob_entry_t kAS2[] = {
    {800, "Find a place to climb", {"TrigHint801-00"}, nullptr, {}},
    {801, "Climb the cliffs", {"Trig_Level_AS2-00"}, nullptr, {"Teleport0-00", "Teleport3-00", "Teleport1-00"}},
};
const ob_entry_t kSUM[] = {
    {900, "Explore the summit facility", {"PEmrgncyBoxBttn01-00"}, nullptr, {}},
    {901, "Race to meet the helicopter", {"TrigEndGame-00"}, nullptr, {"TeleportDestRamp-00"}},
};

// The entry count is deduced from the array, so adding a row to a table needs no second edit.
template <size_t N>
constexpr ob_level_t level(const char *code, const ob_entry_t (&entries)[N]) {
  return ob_level_t{code, entries, int32_t(N)};
}

// The order here is the order ob_level_at hands out. A new table must be listed here before any
// lookup can find it.
const ob_level_t kLevels[] = {level("BE", kBE),   level("JR", kJR), level("IJ", kIJ),   level("IT", kIT),
                              level("LAB", kLAB), level("AS", kAS), level("AS2", kAS2), level("SUM", kSUM)};
constexpr int32_t kLevelCount = int32_t(sizeof kLevels / sizeof kLevels[0]);

}  // namespace

extern "C" {

const ob_level_t *ob_level(const char *code) {
  if (!code) return nullptr;
  for (const ob_level_t &l : kLevels)
    if (std::strcmp(l.code, code) == 0) return &l;
  return nullptr;
}

int32_t ob_level_count(void) {
  return kLevelCount;
}

const ob_level_t *ob_level_at(int32_t i) {
  return i >= 0 && i < kLevelCount ? &kLevels[i] : nullptr;
}

int32_t ob_index_of(const ob_level_t *t, int32_t id) {
  for (int32_t i = 0; t && i < t->count; ++i)
    if (t->entries[i].id == id) return i;
  return -1;
}

// In the BE table hint 102 gives index 2. An unlisted hint 555 then keeps index 2, while with
// current at -1 it gives 0, so a table with entries yields a valid index.
int32_t ob_current(const ob_level_t *t, int32_t hint, int32_t current) {
  if (!t || t->count <= 0) return -1;
  const int32_t i = ob_index_of(t, hint);
  if (i >= 0) return i;
  return current >= 0 && current < t->count ? current : 0;
}

int32_t ob_status(int32_t i, int32_t current) {
  // With current at -1 every valid index counts as later.
  return i < current ? 0 : i == current ? 1 : 2;
}

int32_t ob_nearest(const float (*positions)[3], const int32_t *found, int32_t n, const float player[3]) {
  int32_t best = -1;
  double best_d = 0;
  for (int32_t i = 0; positions && found && player && i < n; ++i) {
    if (!found[i]) continue;
    const double d = cp_distance_m(player, positions[i]);
    // The strict comparison keeps the earlier position on a tie: distances 5 and 3 choose index 1,
    // while 4 and 4 choose index 0. The test of best lets the first found position in whatever its
    // distance.
    if (best < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

}  // extern "C"
