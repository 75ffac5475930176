/*
 * Runs the game side of Level Select and Teleport by calling the game's own functions. Arguments
 * go into one scratch area of guest memory whose address is passed along, so each step overwrites
 * what the previous one left there. The two request functions check their input first and return
 * null on success or a short failure text.
 */
#include "level_select.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "guest_access.h"
#include "lx_contract.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "lx_paths.h"
#include "lx_thread.h"
#include "tools_slots.h"

namespace {

// Copies the name into the scratch memory for the game's calls.
bool put_name(uint32_t scratch, const char *name) {
  const size_t n = std::strlen(name);
  // The terminator needs a byte too, so a 255-character name fills exactly 256 bytes.
  if (n > 255 || !guest_writable(scratch, uint32_t(n) + 1)) return false;
  std::memcpy(g_mem_base + scratch, name, n + 1);
  return true;
}

void add_level(const char *name, int is_dir, void *user) {
  const size_t n = std::strlen(name);
  // A bare ".scn" is four characters long and is skipped; "a.SCN" passes, as case is ignored.
  if (is_dir || n <= 4 || strcasecmp(name + n - 4, ".scn") != 0) return;
  dm_levels_add(static_cast<dm_levels_t *>(user), name);
}

// True needs both a completed call and a nonzero result.
bool call_true(uint32_t function, uint32_t self, const uint32_t *args, uint32_t count, int cdecl) {
  uint32_t result = 0;
  return guest_call(function, self, args, count, cdecl, &result) && result != 0;
}

}  // namespace

extern "C" {

int32_t debug_menu_placement(uint32_t object, uint32_t scratch, float out[7]) {
  uint32_t at = 0;
  // The scratch address is the call's one argument; the result is a guest address, checked before
  // it is copied from. On failure out stays untouched.
  if (!object || !out || !guest_call_virtual(object, TOOLS_METHOD_PLACEMENT, &scratch, 1, &at) ||
      !guest_readable(at, TOOLS_PLACEMENT_BYTES))
    return 0;
  std::memcpy(out, g_mem_base + at, TOOLS_PLACEMENT_BYTES);
  return 1;
}

void read_levels(dm_state_t *state) {
  dm_levels_t list = {};
  for (int i = 0; i < dvh_custom_level_scene_count(); ++i) dm_levels_add(&list, dvh_custom_level_scene_at(i));
  char data[1024];
  if (guest_data_dir(data, sizeof data)) dvh_fs_list(data, add_level, &list);
  // The list is built aside and swapped in whole. A cursor on the old back row or beyond the new
  // end returns to the top.
  state->levels = list;
  if (state->level_cursor >= list.count) state->level_cursor = 0;
}

int32_t load_level(const char *name, int32_t scene, const lx_guest_ui_t *probe, uint32_t scratch) {
  if (!dm_scene_valid(name) || !put_name(scratch, name)) return 0;
  if (scene == 2) {
    uint32_t world = 0;
    if (!guest_read32(dvh_gva[TOOLS_SLOT_WORLD], &world) || !world) return 0;
    return call_true(dvh_gva[TOOLS_SLOT_DEFERRED_LOAD], world, &scratch, 1, 0) ? 1 : 0;
  }
  if (scene != 1 || !probe || probe->class_kind != 4) return 0;
  const uint32_t screen = dvh_gva[TOOLS_SLOT_MAIN_SCREEN];
  if (!screen || !call_true(dvh_gva[TOOLS_SLOT_DIRECT_LOAD_MAY], screen, nullptr, 0, 0)) return 0;
  uint32_t code = 0;
  if (!guest_call(dvh_gva[TOOLS_SLOT_DIRECT_LOAD], screen, &scratch, 1, 0, &code)) return 0;
  // The code is read as signed: 0xFFFFFFFF is -1, a failure. After a good load the menu's window
  // must also end, or the result is 0.
  if (int32_t(code) >= 0) return guest_ui_end_window(probe, 2, 0) == 1 ? 1 : 0;
  lx_log("debug-menu", "the game could not load %s (%d)", name, int(int32_t(code)));
  guest_call(dvh_gva[TOOLS_SLOT_LOAD_ERROR], 0, &code, 1, 1, nullptr);
  return 0;
}

const char *level_select_run(const dm_levels_t *levels, const char *scene_name, int32_t scene,
                             const lx_guest_ui_t *probe, uint32_t scratch) {
  bool listed = false;
  // A null list or name skips the loop, leaves listed false and so never reaches load_level.
  for (int32_t i = 0; levels && scene_name && i < levels->count; ++i)
    listed = listed || strcasecmp(levels->names[i], scene_name) == 0;
  if (!listed || !load_level(scene_name, scene, probe, scratch)) return "Level Select failed";
  lx_log("debug-menu", "Level Select: %s (%s)", scene_name,
         scene == 2 ? "CWorld::DeferredLoad" : "the main menu's Direct Load");
  return nullptr;
}

const char *teleport_run(uint32_t mover, const float target[3], uint32_t scratch) {
  float placement[7];
  if (!target || !dm_teleport_valid(target) || !debug_menu_placement(mover, scratch, placement) ||
      !guest_writable(scratch, TOOLS_PLACEMENT_BYTES))
    return "Teleport failed";
  // Replaces the first three floats; the four rotation floats just read stay as they were.
  std::memcpy(placement, target, 3 * sizeof(float));
  std::memcpy(g_mem_base + scratch, placement, TOOLS_PLACEMENT_BYTES);
  const uint32_t move[2] = {scratch, 0}, after = 2;
  if (!call_true(dvh_gva[TOOLS_SLOT_BEFORE_TELEPORT], 0, nullptr, 0, 1)) return "Teleport failed";
  // The move counts as done when the call goes through, while the calls around it must also return
  // nonzero.
  if (!guest_call_virtual(mover, TOOLS_METHOD_MOVE, move, 2, nullptr)) return "Teleport failed";
  if (!call_true(dvh_gva[TOOLS_SLOT_AFTER_TELEPORT], 0, &after, 1, 1)) return "Teleport failed";
  lx_log("debug-menu", "teleported to %.3f %.3f %.3f", double(target[0]), double(target[1]),
         double(target[2]));
  return nullptr;
}

}  // extern "C"
