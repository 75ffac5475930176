/*
 * Serves one-shot requests from the shared menu state: one starts the map view and the objective
 * reminder, the other copies out the sampled positions.
 */
#include "menu_queries.h"

#include <cstring>

#include "compass.h"
#include "debug_menu.h"
#include "dvh_custom_level.h"
#include "dvh_time.h"
#include "dvh_tr.h"
#include "level_actions.h"
#include "lx_log.h"
#include "menu_state.h"
#include "objectives_step.h"

namespace {

constexpr uint32_t kShowObjectiveMs = 2000;

}  // namespace

extern "C" {

void debug_menu_show_objective(void) {
  dm_state_t &m = *debug_menu_state();
  const uint32_t now = dvh_time_ms();
  // The map press comes first and does not depend on the reminder, so both can show at once; the
  // notice is left for when neither does.
  const int32_t map = cp_map_view_press(&m.map_view, now, level_actions_map() ? 1 : 0);
  if (cp_reminder_press(&m.reminder, now, objectives_goal())) {
    host_log("debug-menu", "Show Objective: %s%s", m.reminder.text, map ? ", with the level's map" : "");
  } else if (map) {
    host_log("debug-menu", "Show Objective: the level's map");
  } else {
    dm_notice_for(&m, dvh_tr(dvh_custom_level_active() ? "No objective information" : "No objective"), now,
                  kShowObjectiveMs);
  }
}

// Either pointer may be null. The coordinates are copied even when known is 0, so check known
// before using them.
void debug_menu_positions(dm_position_t *player, dm_position_t *camera) {
  const dm_world_t &w = debug_menu_state()->world;
  if (player) {
    player->known = w.player_known;
    std::memcpy(player->xyz, w.player_pos, sizeof player->xyz);
  }
  if (camera) {
    camera->known = w.camera_known;
    std::memcpy(camera->xyz, w.camera_pos, sizeof camera->xyz);
  }
}

}  // extern "C"
