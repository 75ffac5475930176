/*
 * Follows the game's hint number and turns it into the goal the HUD draws and the rows of the
 * Objectives panel. Each call of objectives_frame picks the level's table, maps the hint to an
 * entry, and then either builds a new goal with set_goal or refreshes the marker through aim. Both
 * find game objects by name through locate, which calls into the running game. The state lives in
 * one static record that objectives_reset returns to its start values.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dvh_edition.h"
#include "dvh_time.h"
#include "dvh_tr.h"
#include "guest_access.h"
#include "level_guide_play.h"
#include "level_select.h"
#include "lx_contract.h"
#include "lx_l10n.h"
#include "lx_log.h"
#include "lx_thread.h"
#include "objectives_step.h"
#include "tools_slots.h"

namespace {

enum { kLogMost = 64, kAimEvery = 1000, kHintBase = 18000, kNameMost = 64 };
constexpr double kNearMetres = 2.5;

// Members without an initializer start as zero, both in the static record and after
// objectives_reset assigns ObState{}. The -1 values mean none, since 0 is a valid index.
struct ObState {
  char level[16];
  const ob_level_t *table;
  int32_t current = -1;
  int32_t last_hint = -1;
  int32_t first = 1;
  int32_t log_count;
  uint32_t last_aim;
  ob_goal_t goal;
  int32_t hint_cache_id = -1;
  char hint_cache[160];
};
ObState s;

// The objectives' lines share one budget: 63 lines, then "log limit reached".
__attribute__((format(printf, 1, 2))) void note(const char *format, ...) {
  // The counter stops at 64 and returns to 0 only through objectives_reset, so a change of level
  // does not renew the budget.
  if (s.log_count >= kLogMost) return;
  if (++s.log_count == kLogMost) {
    lx_log("objectives", "log limit reached");
    return;
  }
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lx_log("objectives", "%s", line);
}

void clear_goal() {
  s.goal = ob_goal_t{};
}

const ob_entry_t *entry() {
  return s.table && s.current >= 0 && s.current < s.table->count ? &s.table->entries[s.current] : nullptr;
}

// The goal of the current objective, with its marker and, when the target was found, its trail.
void set_goal(const dm_world_t *world, uint32_t scratch) {
  const ob_entry_t *e = entry();
  clear_goal();
  if (!e) return;
  // The goal counts as held even when its target is not found: the text still shows, and
  // objectives_frame goes on looking for the target through aim.
  s.goal.has_goal = 1;
  std::snprintf(s.goal.goal_text, sizeof s.goal.goal_text, "%s", dvh_tr(e->text));
  aim(world, scratch);
  if (!s.goal.target_found) return;
  for (int32_t i = 0; i < OB_ROUTE && e->route[i]; ++i) {
    if (!locate(e->route[i], scratch, s.goal.route_points[i])) {
      note("%s: route anchor not found, no trail", e->route[i]);
      // One missing anchor drops the whole trail, so the HUD does not get a path that stops
      // partway.
      s.goal.route_count = 0;
      return;
    }
    s.goal.route_count = i + 1;
  }
}

// The game's own hint text of a hint number, from the translation or the game's string table.
const char *hint_text(int32_t hint) {
  if (hint < 0) return "";
  // Hint 101 is string 18101. The translation is asked on each call; the game's own string is
  // loaded once and kept until another hint needs the cache.
  const char *text = l10n_text_utf8(uint32_t(kHintBase + hint));
  if (text) return text;
  if (s.hint_cache_id != hint) {
    s.hint_cache_id = hint;
    guest_load_string(uint32_t(kHintBase + hint), s.hint_cache, sizeof s.hint_cache);
  }
  return s.hint_cache;
}

void fill_panel(dm_world_t *world) {
  world->objectives_known = s.table ? 1 : 0;
  world->objective_count = 0;
  for (int32_t i = 0; s.table && i < s.table->count && i < DM_OBJECTIVES; ++i) {
    const ob_entry_t &e = s.table->entries[i];
    dm_objective_t &o = world->objectives[i];
    o.state = ob_status(i, s.current);
    std::snprintf(o.text, sizeof o.text, "%s", dvh_tr(e.text));
    // The hint text goes with the current row only while the game's hint is that row's id. When
    // ob_current has kept an older entry for an unlisted hint, the field stays empty.
    std::snprintf(o.hint, sizeof o.hint, "%s",
                  i == s.current && s.last_hint == e.id ? hint_text(s.last_hint) : "");
    world->objective_count = i + 1;
  }
}

}  // namespace

extern "C" {

int32_t locate(const char *name, uint32_t scratch, float out[3]) {
  if (!name || std::strlen(name) >= kNameMost || !out) return 0;
  uint32_t world = 0, handle = 0, object = 0;
  if (!guest_read32(dvh_gva[TOOLS_SLOT_WORLD], &world) || !world) return 0;
  if (!guest_writable(scratch, uint32_t(std::strlen(name)) + 1)) return 0;
  // The name is copied into guest memory because the game's lookup takes a guest address. With at
  // most 63 characters and the terminator it ends within 64 bytes, so the placement work area at
  // scratch + 64 does not overlap it.
  std::memcpy(g_mem_base + scratch, name, std::strlen(name) + 1);
  const uint32_t find[3] = {scratch, 0, 1};
  if (!guest_call(dvh_gva[TOOLS_SLOT_FIND_BY_NAME], 0, find, 3, 1, &handle)) return 0;
  if (!guest_call(dvh_gva[TOOLS_SLOT_OBJECT_OF_HANDLE], world, &handle, 1, 0, &object)) return 0;
  float placement[7];
  if (!debug_menu_placement(object, scratch + kNameMost, placement) || !dm_teleport_valid(placement))
    return 0;
  // The caller's array is written only on success, and takes just the first three of the seven
  // placement values.
  std::memcpy(out, placement, 3 * sizeof(float));
  return 1;
}

void aim(const dm_world_t *world, uint32_t scratch) {
  const ob_entry_t *e = entry();
  if (!e || !world) return;
  float positions[OB_TARGETS][3] = {};
  int32_t found[OB_TARGETS] = {};
  for (int32_t i = 0; i < OB_TARGETS; ++i)
    found[i] = e->targets[i] && locate(e->targets[i], scratch, positions[i]);
  const float origin[3] = {};
  const int32_t best =
      ob_nearest(positions, found, OB_TARGETS, world->player_known ? world->player_pos : origin);
  // The time is stored for a failed search too, so a missing target is looked for once per 1000 ms
  // and not on each frame.
  s.last_aim = dvh_time_ms();
  s.goal.target_found = best >= 0 ? 1 : 0;
  if (best < 0) {
    if (e->targets[0]) note("%s: target not found, no marker", e->targets[0]);
    return;
  }
  std::memcpy(s.goal.target, positions[best], sizeof s.goal.target);
  float near[3];
  // The distance is measured to the target itself, which was copied afresh just above. A marker
  // already moved to the near object therefore returns once the player is more than 2.5 m from the
  // target.
  if (e->near && world->player_known && cp_distance_m(world->player_pos, s.goal.target) <= kNearMetres &&
      locate(e->near, scratch, near))
    std::memcpy(s.goal.target, near, sizeof near);
}

void objectives_reset(void) {
  s = ObState{};
}

const ob_goal_t *objectives_goal(void) {
  return s.goal.has_goal ? &s.goal : nullptr;
}

const char *objectives_frame(dm_world_t *world, int32_t panel_open, uint32_t scratch) {
  if (!world) return nullptr;
  if (world->scene != 2) {
    clear_goal();
    s.first = 1;
    // Emptying the level name makes the next scene 2 frame load the table again and forget the
    // current entry. Other scenes keep both, and only the goal is rebuilt.
    if (world->scene == 1) s.level[0] = '\0';
    return nullptr;
  }
  if (std::strcmp(world->level, s.level) != 0) {
    std::snprintf(s.level, sizeof s.level, "%s", world->level);
    const ob_level_t *guide = nullptr;
    // A non-zero answer from the level guide wins over the built-in table, even when the guide it
    // hands back is null.
    s.table = level_guide_objectives(s.level, &guide) ? guide : ob_level(s.level);
    clear_goal();
    s.first = 1;
    s.current = s.last_hint = -1;
    note("level %s: %d objectives (-1: none known)", s.level, s.table ? int(s.table->count) : -1);
  }
  if (!s.table) {
    if (panel_open) world->objectives_known = world->objective_count = 0;
    return nullptr;
  }
  uint32_t hint_word = 0;
  // A failed read leaves the first flag set, so the update notice stays held back until a hint has
  // really been read.
  if (!guest_read32(dvh_gva[TOOLS_SLOT_HINT], &hint_word)) return nullptr;
  const int32_t hint = int32_t(hint_word);
  const int32_t now_index = ob_current(s.table, hint, s.current);
  const char *result = nullptr;
  if (now_index != s.current) {
    if (!s.first) result = dvh_tr("Objective updated");
    s.current = now_index;
    if (const ob_entry_t *e = entry()) note("current: %s (hint %d)", e->text, int(hint));
    set_goal(world, scratch);
  } else if (s.goal.has_goal) {
    const ob_entry_t *e = entry();
    if (e && e->targets[0] && dvh_time_ms() - s.last_aim >= kAimEvery) aim(world, scratch);
  } else {
    set_goal(world, scratch);
  }
  s.first = 0;
  // This must come before fill_panel, which compares last_hint with the current entry's id.
  s.last_hint = hint;
  if (panel_open) fill_panel(world);
  return result;
}

}  // extern "C"
