/*
 * Checks scene file names and derives from them the level id, rank, number and display texts, and
 * keeps a sorted list of scenes. Nearly everything goes through one lookup, which turns a name
 * into its upper-case id and finds that id in a fixed table. The teleport check and the heading
 * calculation stand apart from the names.
 */
#include "level_names.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvh_tr.h"

namespace {

// An entry's place in the table is its rank, and for retail levels the place plus one is the
// number shown, so the retail levels must come first and in order.
struct Level {
  const char *code, *name;
  int32_t retail;
};

// The display names of the town and the laboratory are descriptive: they name what the levels
// show, not the story's company.
const Level kLevels[DM_OTHER_RANK] = {
    {"BE", "Beach", 1},          {"JR", "Jungle Road", 1},       {"IJ", "Industrial Jungle", 1},
    {"IT", "Island Town", 1},    {"LAB", "Research Laboratory", 1}, {"AS", "Ascent, Part 1", 1},
    {"AS2", "Ascent, Part 2", 1}, {"SUM", "Summit", 1},           {"TESTSCENE", "Test Scene", 0},
    {"TESTSCNNGHT", "Test Scene Night", 0},
};

const Level *level_of(const char *name) {
  // Holds the longest id: 19 characters less ".scn" is 15, plus the terminator.
  char id[16];
  if (!dm_level_id(name, id, sizeof id)) return nullptr;
  for (const Level &l : kLevels)
    if (std::strcmp(l.code, id) == 0) return &l;
  return nullptr;
}

bool fits(int n, size_t size) {
  return n >= 0 && size_t(n) < size;
}

}  // namespace

extern "C" {

int32_t dm_scene_valid(const char *name) {
  if (!name) return 0;
  const size_t n = std::strlen(name);
  if (n < 5 || n > 19 || strcasecmp(name + n - 4, ".scn") != 0) return 0;
  for (size_t i = 0; i + 4 < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Bytes above 127 are refused before isalnum, whose answer for them depends on the locale.
    if (c > 127 || !(std::isalnum(c) || c == '-' || c == '_')) return 0;
  }
  return 1;
}

int32_t dm_level_id(const char *name, char *out, size_t size) {
  if (out && size) out[0] = '\0';
  if (!out || !dm_scene_valid(name)) return 0;
  const size_t n = std::strlen(name) - 4;
  if (size <= n) return 0;
  for (size_t i = 0; i < n; ++i) out[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
  out[n] = '\0';
  return 1;
}

int32_t retail_rank(const char *name) {
  const Level *l = level_of(name);
  return l ? int32_t(l - kLevels) : DM_OTHER_RANK;
}

const char *dm_level_name(const char *name) {
  const Level *l = level_of(name);
  return l ? dvh_tr(l->name) : nullptr;
}

int32_t dm_level_number(const char *name) {
  const Level *l = level_of(name);
  // "lab.scn" gives the id LAB at place 4, so its number is 5.
  return l && l->retail ? int32_t(l - kLevels) + 1 : 0;
}

int32_t dm_level_row_text(const char *name, char *out, size_t size) {
  if (!out || !size) return 0;
  char id[16];
  const Level *l = level_of(name);
  int n;
  if (l && l->retail)
    n = std::snprintf(out, size, "%d - %s", int(dm_level_number(name)), dvh_tr(l->name));
  else if (l)
    n = std::snprintf(out, size, "%s", dvh_tr(l->name));
  else if (dm_level_id(name, id, sizeof id))
    n = std::snprintf(out, size, "%s", id);
  else
    n = std::snprintf(out, size, "%s", name ? name : "");
  // When the text doesn't fit, out still holds its cut and terminated beginning, though the result
  // is 0.
  return fits(n, size) ? 1 : 0;
}

int32_t dm_level_title(const char *name, char *out, size_t size) {
  if (out && size) out[0] = '\0';
  char id[16];
  if (!out || !size || !dm_level_id(name, id, sizeof id)) return 0;
  const Level *l = level_of(name);
  const int n = l ? std::snprintf(out, size, "%s - %s", id, dvh_tr(l->name)) : std::snprintf(out, size, "%s", id);
  return fits(n, size) ? 1 : 0;
}

int32_t dm_levels_add(dm_levels_t *list, const char *name) {
  if (!list || !dm_scene_valid(name) || list->count >= DM_LEVELS_MOST || list->count < 0) return 0;
  const int32_t rank = retail_rank(name);
  int32_t at = list->count;
  for (int32_t i = 0; i < list->count; ++i) {
    const int32_t r = retail_rank(list->names[i]);
    const int c = strcasecmp(list->names[i], name);
    // The loop goes on after the place is found only to look for a duplicate; the place itself is
    // set once, at the first entry that sorts after the name.
    if (r == rank && c == 0) return 0;
    // After the last entry that sorts before the name.
    if (at == list->count && (r > rank || (r == rank && c > 0))) at = i;
  }
  // Moves from the end down, so no name is overwritten before it has been copied.
  for (int32_t i = list->count; i > at; --i) std::memcpy(list->names[i], list->names[i - 1], DM_SCENE_NAME);
  std::snprintf(list->names[at], DM_SCENE_NAME, "%s", name);
  ++list->count;
  return 1;
}

int32_t dm_teleport_valid(const float xyz[3]) {
  if (!xyz) return 0;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(xyz[i]) || std::fabs(xyz[i]) > 100000.0f) return 0;
  return 1;
}

float dm_yaw(const float q[4]) {
  if (!q) return 0;
  // The half turn values (0.7071, 0, 0, 0.7071) give y = 1 and x = 0, a heading of about 1.571, a
  // quarter turn.
  const float y = -2 * (q[2] * q[1] - q[0] * q[3]), x = 1 - 2 * (q[1] * q[1] + q[3] * q[3]);
  // With both parts zero there is no direction, so the heading is set to 0 explicitly.
  return y == 0 && x == 0 ? 0.0f : std::atan2(y, x);
}

}  // extern "C"
