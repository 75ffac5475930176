/*
 * Keeps one static record with the menu, the latest guest UI probe and the HUD, and rebuilds its
 * world sample and HUD every frame. The step probes the scene, samples it, lets the menu react,
 * carries out at most one queued request, then runs cheats and objectives before it fills the HUD
 * from their results. Input entry points change the menu between steps, judging it against the
 * last sample, and report openings and closings through one shared routine. The painter gets
 * pointers into the same record, so what it draws is the state the last step left plus a fresh
 * check of what is in front.
 */
#include "debug_menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cheats.h"
#include "compass.h"
#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_level_scripts.h"
#include "dvh_play_session.h"
#include "dvh_time.h"
#include "dvh_tr.h"
#include "frame_timers.h"
#include "guest_access.h"
#include "level_actions.h"
#include "level_names.h"
#include "level_select.h"
#include "lx_card.h"
#include "lx_contract.h"
#include "lx_features.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "lx_thread.h"
#include "menu_state.h"
#include "minimap.h"
#include "objectives_step.h"
#include "tools_slots.h"
#include "active_ai.h"
#include "widescreen.h"

namespace {

// The frame sections the step times.
enum { kSectionObjectives = 1, kSectionMinimap = 2, kSectionCheats = 3 };
// Bytes of guest stack the step borrows for guest calls that need memory to work in.
constexpr uint32_t kScratch = 256;
// Metres from the player beyond which route points are no longer drawn.
constexpr float kRouteMost = 150.0f;
constexpr int kAnimalsMost = 24;

struct Menu {
  dm_state_t state;
  lx_guest_ui_t probe;
  char minimap_level[16];  // the level the minimap's bounds were last looked up for
};

// -1 means the AI state has not been read; zero would claim that it is running.
Menu s = [] {
  Menu m = {};
  m.state.world.ai_frozen = -1;
  return m;
}();

// The signed difference survives the wrap of the millisecond counter: until = 5 and now =
// 0xFFFFFFFB give 10, still ahead. Equal times are not ahead.
bool ahead(uint32_t until, uint32_t now) {
  return int32_t(until - now) > 0;
}

// Exactly one entry must be present, so anything stacked on top of the level makes this false.
bool in_play(const lx_guest_ui_t &p) {
  return p.count == 1 && p.class_kind == 1 && p.screen == 3;
}
bool at_main_menu(const lx_guest_ui_t &p) {
  return p.count == 1 && p.class_kind == 4;
}
// A failed probe is returned as all zeros, whatever it had filled in, so neither scene test
// matches.
lx_guest_ui_t probe_now() {
  lx_guest_ui_t p = {};
  if (!guest_ui_probe(&p)) p = lx_guest_ui_t{};
  return p;
}

// The menu's English title for the log.
const char *title(int32_t menu) {
  return menu == 1 ? "Objectives" : "Cheats";
}

// The change report.
void note_changes() {
  // Reports the difference from the last call, so calling it again without a change logs nothing.
  // Switching straight from one menu to the other logs only the opening of the new one.
  dm_state_t &m = s.state;
  if (m.open && (!m.last_open || m.menu != m.last_menu))
    host_log("debug-menu", "%s %s", title(m.menu), "opened");
  else if (!m.open && m.last_open)
    host_log("debug-menu", "%s %s", title(m.last_menu), "closed");
  // Forgets the pointer with the menu, so a reopened panel shows none until the mouse moves again.
  if (!m.open) m.pointer_in = 0;
  if (m.open != m.last_open && m.pointer_hook) m.pointer_hook();
  m.last_open = m.open;
  m.last_menu = m.menu;
}

// The caller must take was_open and menu before it hands the input on, because handling it may
// change both.
void closed_by(int32_t was_open, int32_t menu, const char *what) {
  if (was_open && !s.state.open)
    host_log("debug-menu", "%s closed by %s, held back from the game until released", title(menu), what);
}

bool finite_all(const float *v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The object the camera follows: the object it names, the one the free camera detached it from,
// else the camera itself.
uint32_t mover_of(uint32_t camera) {
  // A failed read leaves followed at 0 and falls through to the next choice; a camera of 0 gives
  // 0.
  if (!camera) return 0;
  uint32_t followed = 0;
  guest_read32(camera + TOOLS_CAMERA_FOLLOWS, &followed);
  if (followed) return followed;
  const uint32_t detached = cheats_detached_from(camera);
  return detached ? detached : camera;
}
uint32_t camera_object() {
  uint32_t world = 0, camera = 0;
  if (!dvh_gva[TOOLS_SLOT_WORLD] || !guest_read32(dvh_gva[TOOLS_SLOT_WORLD], &world) || !world ||
      !guest_read32(world + TOOLS_WORLD_CAMERA, &camera))
    return 0;
  return camera;
}

// The scene sample of a level in play.
void sample_scene(dm_world_t *w, uint32_t scratch) {
  // Fills in only what could be read. The step clears the record beforehand, so after a failed
  // read the fields keep their empty defaults.
  if (guest_read_string(dvh_gva[TOOLS_SLOT_SCENE_FILE], w->scene_file, sizeof w->scene_file))
    dm_level_id(w->scene_file, w->level, sizeof w->level);
  uint32_t ai = 0, word = 0;
  // The flag is the third byte of the word: 0x00010000 reads as frozen.
  if (cheats_read_ai(&ai, &word)) w->ai_frozen = (word >> 16 & 0xFF) ? 1 : 0;
  const uint32_t camera = camera_object();
  float placement[7];
  // busy starts at 1, so the player counts as known only after the call has reported 0.
  uint32_t player = 0, busy = 1;
  // The second call in a frame, after a teleport, works on a record already filled, so the earlier
  // answer must be dropped first.
  w->player_known = 0;
  if (debug_menu_placement(mover_of(camera), scratch, placement) && dvh_gva[TOOLS_SLOT_PLAYER] &&
      guest_read32(dvh_gva[TOOLS_SLOT_PLAYER], &player) && player &&
      guest_call_virtual(player, TOOLS_METHOD_SAMPLE, nullptr, 0, &busy) && busy == 0) {
    w->player_known = 1;
    std::memcpy(w->player_pos, placement, sizeof w->player_pos);
    std::memcpy(w->player_rot, placement + 3, sizeof w->player_rot);
  }
  // The copy below reads guest memory directly, so the whole range is checked first.
  if (camera && guest_readable(camera + TOOLS_CAMERA_VIEW, TOOLS_PLACEMENT_BYTES)) {
    std::memcpy(placement, g_mem_base + camera + TOOLS_CAMERA_VIEW, TOOLS_PLACEMENT_BYTES);
    // One NaN or infinity here would spread into the heading and every projected marker, so the
    // whole placement is refused.
    if (finite_all(placement, 7)) {
      w->camera_known = 1;
      std::memcpy(w->camera_pos, placement, sizeof w->camera_pos);
      std::memcpy(w->camera_rot, placement + 3, sizeof w->camera_rot);
    }
  }
  w->camera_focal = widescreen_tan_half_height();
}

// The menu follows the scene.
void world_seen(dm_state_t &m) {
  if (!m.open) return;
  // Any menu closes when neither a level nor the main menu is in front; Objectives also closes at
  // the main menu.
  if (m.world.scene == 0 || (m.menu == 1 && m.world.scene != 2)) {
    dm_close(&m);
    return;
  }
  bool refilled = false;
  if (m.teleport_follows && m.world.player_known) {
    dm_fill_fields(&m, m.world.player_pos);
    refilled = true;
  }
  // An edit in progress keeps its cursor, unless the fields under it were just refilled with the
  // player's position. Page 1 is left alone.
  if (m.page != 1 && (refilled || !m.editing)) dm_settle_cursor(&m, &m.world);
}

void feedback(const char *text, uint32_t now) {
  host_log("debug-menu", "%s", text);
  dm_feedback(&s.state, dvh_tr(text), now);
}

// Takes at most one request per step. It was queued against an earlier sample, so it is checked
// again against this frame's world before anything runs.
void take_request(uint32_t now, uint32_t scratch) {
  dm_state_t &m = s.state;
  dm_request_t r;
  if (!dm_take(&m, &r)) return;
  dm_world_t &w = m.world;
  // Type 10 has its own test: it needs a known player, and for value 1 an attached camera as well.
  // The other types follow the enabled state of their menu item.
  if (r.type == 10) {
    if (!w.player_known || (r.value == 1 && !w.camera_attached)) return feedback("Not available here", now);
  } else if (!dm_item_enabled(&m, &w, dm_request_item(r.type))) {
    return feedback("Not available here", now);
  }
  if (r.type == 1) {
    cheats_suspend();
    // The run functions return null on success and otherwise the text to show.
    if (const char *failed = level_select_run(&m.levels, r.scene, w.scene, &s.probe, scratch))
      feedback(failed, now);
  } else if (r.type == 2) {
    cheats_suspend();
    if (const char *failed = teleport_run(mover_of(camera_object()), r.target, scratch)) {
      feedback(failed, now);
    } else {
      // Samples again so that the fields show where the player really ended up, not the place held
      // before the teleport.
      sample_scene(&w, scratch);
      if (w.player_known) dm_fill_fields(&m, w.player_pos);
    }
  } else if (r.type == 3) {
    char line[64];
    if (!cheats_freeze_ai(r.flag))
      feedback("Freeze AI failed", now);
    else if (ch_format_change(line, sizeof line, 3, r.flag ? 1 : 0, 0))
      host_log("cheats", "%s", line);
  } else if (const char *text = cheats_run(&r, w.level, scratch)) {
    host_log("debug-menu", "%s", text);
    dm_feedback(&m, text, now);
  }
}

// The HUD record.
void navigate(const cp_context_t &ctx, uint32_t now) {
  dm_state_t &m = s.state;
  const dm_world_t &w = m.world;
  cp_hud_t &hud = m.hud;
  // Everything starts off, so each early return below simply leaves the later parts of the HUD
  // hidden.
  std::memset(&hud, 0, sizeof hud);
  if (!cp_hud_allowed(&ctx) && !cp_world_marker_allowed(&ctx)) return;
  const ob_goal_t *goal = objectives_goal();
  const bool target = goal && goal->has_goal && goal->target_found && cp_waypoints_enabled();
  const float heading = w.camera_known ? cp_heading(dm_yaw(w.camera_rot)) : 0.0f;
  // The minimap needs the player but not the camera, so it is filled before the camera test;
  // without a camera its heading stays 0, which is north.
  if (cp_minimap_allowed(&ctx) && minimap_enabled() && w.player_known) {
    hud.minimap_on = 1;
    std::snprintf(hud.level, sizeof hud.level, "%s", w.level);
    std::memcpy(hud.player, w.player_pos, sizeof hud.player);
    if (w.camera_known) hud.heading = heading;
    if (target) {
      hud.map_waypoint_on = 1;
      std::memcpy(hud.map_waypoint, goal->target, sizeof hud.map_waypoint);
    }
  }
  hud.alpha = 1.0f;
  if (cp_hud_allowed(&ctx) && ahead(m.notice_until, now))
    std::snprintf(hud.notice, sizeof hud.notice, "%.47s", m.notice);
  // Without a camera there is no heading or projection, so only the minimap and the notice remain.
  if (!w.camera_known) return;
  hud.compass_on = cp_hud_allowed(&ctx) && cp_compass_enabled();
  hud.heading = heading;
  // A focal value of 0 turns off the markers in the world, while the strip, which needs only the
  // heading, still shows.
  hud.camera_valid = w.camera_focal > 0.0f;
  std::memcpy(hud.camera.pos, w.camera_pos, sizeof hud.camera.pos);
  std::memcpy(hud.camera.rot, w.camera_rot, sizeof hud.camera.rot);
  hud.camera.focal = w.camera_focal;
  if (!target) return;
  hud.waypoint_on = 1;
  std::memcpy(hud.waypoint, goal->target, sizeof hud.waypoint);
  // The bearing is taken from the camera, to match the heading of the strip; the distance further
  // down is measured from the player.
  hud.waypoint_bearing = cp_relative(cp_bearing(w.camera_pos, goal->target), heading);
  // With the player unknown the target marker stays, but has no distance text and no route.
  if (!w.player_known) return;
  cp_format_distance(hud.distance_text, sizeof hud.distance_text, float(cp_distance_m(w.player_pos, goal->target)));
  for (int32_t i = cp_route_next(goal->route_points, goal->route_count, w.player_pos);
       i >= 0 && i < goal->route_count && hud.route_count < CP_MAX_ROUTE; ++i) {
    // Stops at the first point that is too far rather than skipping it, so the chevrons form an
    // unbroken run even if the route later turns back towards the player.
    if (cp_distance_m(w.player_pos, goal->route_points[i]) > kRouteMost) break;
    std::memcpy(hud.route[hud.route_count++], goal->route_points[i], sizeof hud.route[0]);
  }
}

// While the one-line controls hint shows, the HUD's texts keep clear of its darkened band (the
// hint's last layout, with the band's margin below the text).
void hint_clearance(cp_hud_t &hud) {
  if (!lx_card_hint_shown() || lx_card_shown()) return;
  lx_card_stats_t card = {};
  lx_card_stats(&card);
  // For a hint ending at y1 = 100 with em = 20 the HUD texts must start below 100 + 2 + 5 = 107.
  if (card.rows == 0 && card.em > 0 && card.y1 > card.y0) hud.hint_bottom = float(card.y1 + 2 + card.em / 4);
}

// Reads the level and player that navigate has put in the HUD record, so it must run after it.
void minimap_step(uint32_t scratch) {
  cp_hud_t &hud = s.state.hud;
  if (!hud.minimap_on) return;
  if (dvh_custom_level_active() && !minimap_bounds(hud.level))
    std::snprintf(hud.map_message, sizeof hud.map_message, "%.47s", dvh_tr("No map information"));
  active_ai_animal_t listed[kAnimalsMost];
  minimap_animal_t animals[kAnimalsMost];
  const int32_t n = active_ai_animals(scratch, listed, kAnimalsMost);
  for (int32_t i = 0; i < n; ++i)
    animals[i] = minimap_animal_t{listed[i].x, listed[i].y, listed[i].extra, int32_t(listed[i].engaged)};
  // Up to 24 animals are gathered, then narrowed to those the HUD record has room for, judged from
  // the player's position and the creature range.
  hud.creature_count = minimap_creatures_select(animals, n, hud.creatures, CP_MAX_CREATURES, hud.player[0],
                                                hud.player[1], minimap_creature_range(2));
}

// Also handed over as the callback for the end of the custom level, hence a function without
// arguments.
void forget_start() {
  std::memset(&s.state.start, 0, sizeof s.state.start);
}

// A game that loads a level of its own before the main menu shows leaves nothing to start: the
// queued start is dropped rather than holding that level's frames back.
void drop_start_when_loading() {
  if (!s.state.start.scene[0] || dvh_session_levels() == 0) return;
  host_log("custom-level", "the game loads a level of its own: the queued start of %s is dropped",
           s.state.start.scene);
  forget_start();
}

// Scene facts for F10 and F3: the scene in front and the level list read again.
void probe_for_toggle() {
  // Probes afresh instead of trusting the last step, because the key may arrive after the scene
  // has changed.
  dm_state_t &m = s.state;
  s.probe = probe_now();
  if (in_play(s.probe)) {
    m.world.scene = 2;
    read_levels(&m);
  } else if (at_main_menu(s.probe)) {
    m.world.scene = 1;
    // A player sampled in an earlier level must not count as known here.
    m.world.player_known = 0;
    read_levels(&m);
  } else {
    m.world.scene = 0;
    m.world.player_known = 0;
  }
}

void press(int32_t menu, const char *key) {
  dm_state_t &m = s.state;
  probe_for_toggle();
  const int32_t was_open = m.open;
  dm_toggle(&m, &m.world, menu);
  // Closed both before and after means the toggle was refused, so the log names what was in front
  // instead.
  if (!m.open && !was_open)
    host_log("debug-menu", "%s: no level and no main menu in front (%s)", key,
             guest_ui_class_name(s.probe.vtable));
  note_changes();
}

}  // namespace

extern "C" {

// The type is the index and entry 0 only fills the place of the unused type 0: type 7 gives
// DM_AMMO, while 0 and 13 give -1.
int32_t dm_request_item(int32_t type) {
  static const int32_t items[] = {-1, DM_LEVEL_SELECT, DM_TELEPORT_GO, DM_FREEZE, DM_SPEED, DM_JUMP,
                                  DM_INVULNERABLE, DM_AMMO, DM_HEAL, DM_SUPER_HEALTH, DM_CAMERA, DM_NOCLIP,
                                  DM_STEALTH};
  return type >= 1 && type <= 12 ? items[type] : -1;
}

dm_state_t *debug_menu_state(void) {
  return &s.state;
}

// Clears the hooks along with the rest, so debug_menu_set_hooks has to be called after a reset,
// not before.
void debug_menu_reset(void) {
  s = Menu{};
  s.state.world.ai_frozen = -1;
  objectives_reset();
}

void debug_menu_ui_loop(void) {
  dm_state_t &m = s.state;
  const uint32_t now = dvh_time_ms();
  s.probe = probe_now();
  // Only the world sample is cleared; the menu, the queued start, the reminder and the map view
  // carry over between frames.
  std::memset(&m.world, 0, sizeof m.world);
  // The block lies just below the guest stack pointer, and lowering the pointer keeps guest calls
  // made during the step from overwriting it: 0x1000 gives scratch 0xF00. The end of the step adds
  // the same amount back, so no path may return in between.
  const uint32_t scratch = g_esp - kScratch;
  g_esp -= kScratch;

  dm_world_t &w = m.world;
  w.ai_frozen = -1;
  w.scene = in_play(s.probe) ? 2 : at_main_menu(s.probe) ? 1 : 0;
  cheats_world(&w);
  if (w.scene == 2) sample_scene(&w, scratch);
  world_seen(m);

  drop_start_when_loading();
  char scene[DM_SCENE_NAME];
  if (dm_start_due(&m.start, w.scene, scene)) {
    cheats_suspend();
    host_log("custom-level", "loading %s of %s", scene, dvh_custom_level_package());
    if (!load_level(scene, 1, &s.probe, scratch)) host_log("custom-level", "%s could not be loaded", scene);
  }
  take_request(now, scratch);

  uint64_t t = perf_section_begin();
  cheats_frame(&w, scratch);
  perf_section_end(kSectionCheats, t);

  cp_context_t ctx = {};
  ctx.in_level = w.scene == 2;
  ctx.menu_open = m.open;
  if (w.scene == 2) {
    int shown = 0, hint = 0;
    tutorial_prompts_overlay_state(&shown, &hint);
    ctx.card_shown = shown, ctx.hint_state = hint;
    uint32_t world = 0, busy = 0;
    // Only the low byte of the word is the flag, so the other three are masked off.
    if (guest_read32(dvh_gva[TOOLS_SLOT_WORLD], &world) && world && guest_read32(world + TOOLS_WORLD_BUSY, &busy))
      ctx.world_busy = (busy & 0xFF) ? 1 : 0;
  }
  ctx.player_known = w.player_known;

  t = perf_section_begin();
  // Must come before navigate, which reads the current goal for the target and the route.
  const char *update = objectives_frame(&w, m.open && m.menu == 1, scratch);
  perf_section_end(kSectionObjectives, t);
  if (!cp_waypoints_enabled()) dm_guidance_sync(&m);
  if (update && cp_waypoints_enabled()) dm_guidance_notice(&m, update, now);

  // The bounds are looked up only when the level name changes, so a level without map data is
  // logged once and not every frame.
  if (w.level[0] && std::strcmp(w.level, s.minimap_level) != 0) {
    std::snprintf(s.minimap_level, sizeof s.minimap_level, "%s", w.level);
    if (!minimap_bounds(w.level))
      host_log("minimap", "no map data for level %s: %s", w.level,
               dvh_custom_level_active() ? "\"No map information\" is shown" : "the minimap is hidden");
  }
  // Clears the whole HUD record, so the hint clearance, the minimap, the reminder and the map view
  // must add their parts after it.
  navigate(ctx, now);
  hint_clearance(m.hud);

  t = perf_section_begin();
  minimap_step(scratch);
  perf_section_end(kSectionMinimap, t);

  const ob_goal_t *goal = objectives_goal();
  cp_hud_reminder(&m.hud, goal, cp_reminder_step(&m.reminder, now, goal));
  if (m.map_view.on) {
    const level_actions_map_t *map = level_actions_map();
    const float fade = cp_map_view_step(&m.map_view, now, map ? 1 : 0);
    // navigate sets alpha only when the HUD or the world markers are allowed, so a value above 0
    // stands for that permission here.
    if (map && fade > 0.0f && m.hud.alpha > 0.0f && w.player_known &&
        cp_map_cursor(map, m.hud.map_cursor, &m.hud.map_cursor_clamped, w.player_pos[0], w.player_pos[1])) {
      m.hud.map_view = map;
      m.hud.map_view_alpha = fade;
    }
  }
  if (dvh_custom_level_active() && in_play(s.probe)) dvh_level_scripts_paint();
  g_esp += kScratch;
  note_changes();
}

void debug_menu_f10(void) {
  press(0, "F10");
}
void debug_menu_f3(void) {
  press(1, "F3");
}

void debug_menu_notice(const char *text) {
  dm_notice(&s.state, text, dvh_time_ms());
}

// Inside the state 0 is Cheats and 1 is Objectives; the result is shifted by one to leave 0 for no
// menu.
int32_t debug_menu_open_menu(void) {
  return !s.state.open ? 0 : s.state.menu == 1 ? 2 : 1;
}
int32_t debug_menu_visible(void) {
  return s.state.open;
}
int32_t debug_menu_blocks_gameplay(void) {
  return s.state.open && s.state.world.scene == 2 ? 1 : 0;
}

void debug_menu_close(void) {
  dm_close(&s.state);
  note_changes();
}

// The result of dm_key is returned even when the key closed the menu, so the game does not see the
// key that did it.
int32_t debug_menu_key_event(uint32_t vk, int32_t down, int32_t repeat, int32_t shift, int32_t control) {
  dm_state_t &m = s.state;
  const int32_t was_open = m.open, menu = m.menu;
  const int32_t withheld = dm_key(&m, &m.world, vk, down, repeat, shift, control);
  closed_by(was_open, menu, vk == 27 ? "Esc" : vk == 13 ? "Enter" : "a key");
  note_changes();
  return withheld;
}

int32_t debug_menu_char(uint32_t ch) {
  // Characters outside ASCII are not offered to the menu and go on to the game.
  return ch < 128 ? dm_char(&s.state, &s.state.world, ch) : 0;
}

int32_t debug_menu_pointer(int32_t button, int32_t x, int32_t y) {
  dm_state_t &m = s.state;
  const dmp_hits_t *hits = m.hits_hook ? m.hits_hook(button, x, y) : nullptr;
  if (!m.open) return 0;
  m.pointer_in = 1;
  m.pointer[0] = float(x), m.pointer[1] = float(y);
  if (button) {
    const int32_t menu = m.menu;
    dm_mouse_click(&m, &m.world, hits, dvh_time_ms(), float(x), float(y));
    // was_open is passed as 1 because a closed menu has already returned above.
    closed_by(1, menu, "the mouse");
    note_changes();
  } else {
    dm_mouse_move(&m, &m.world, hits, float(x), float(y));
  }
  return 1;
}

void debug_menu_pad(uint32_t held, uint32_t pressed) {
  dm_state_t &m = s.state;
  const uint32_t now = dvh_time_ms();
  // From here on pressed also holds the repeats of held buttons, so a long press can act, and be
  // named below, like a new one.
  pressed = dm_pad_repeat(&m.pad_repeat, held, pressed, now);
  const int32_t was_open = m.open, menu = m.menu;
  dm_pad(&m, &m.world, pressed, now);
  // When several buttons arrive together, the log names the first match in this order.
  closed_by(was_open, menu,
            (pressed & 0x0001)   ? "A"
            : (pressed & 0x0002) ? "B"
            : (pressed & 0x0040) ? "Menu"
            : (pressed & 0x4000) ? "D-pad Right"
                                 : "the gamepad");
  note_changes();
}

int32_t debug_menu_overlay_wanted(int32_t extra) {
  const dm_state_t &m = s.state;
  const cp_hud_t &h = m.hud;
  if (h.reminder_text[0] || h.notice[0] || m.open || h.compass_on || h.waypoint_on || h.minimap_on || extra)
    return 1;
  // Scripts can need the overlay with the HUD empty. The scene is probed last, only when a custom
  // level is active and a script frame exists.
  return dvh_custom_level_active() && dvh_level_scripts_frame() && in_play(probe_now()) ? 1 : 0;
}

int32_t debug_menu_hud_on_screen(void) {
  const cp_hud_t &h = s.state.hud;
  const bool something = h.reminder_text[0] || h.notice[0] || h.compass_on || h.waypoint_on || h.minimap_on;
  // The HUD flags date from the last step, so the scene is probed again to hide the HUD as soon as
  // something else is in front.
  return something && in_play(probe_now()) ? 1 : 0;
}

// The record receives pointers into the menu state, not copies, so it must be used before the next
// step rewrites the HUD.
void debug_menu_fill_frame(dmp_frame_t *frame) {
  if (!frame) return;
  dm_state_t &m = s.state;
  frame->menu_open = m.open;
  frame->objectives_open = m.open && m.menu == 1;
  frame->hud = debug_menu_hud_on_screen() ? &m.hud : nullptr;
  frame->script_draw = dvh_custom_level_active() && in_play(probe_now()) ? dvh_level_scripts_frame() : nullptr;
  // With no menu open the panel fields below keep what the caller had in them, so the reader must
  // test menu_open first.
  if (!m.open) return;
  frame->rows = m.rows;
  frame->row_count = dm_rows(&m, &m.world, m.rows, DMP_MAX_ROWS);
  frame->feedback = dm_feedback_text(&m, dvh_time_ms());
  frame->page = m.menu;
  frame->mode = m.page;
  frame->pointer_valid = m.pointer_in;
  frame->pointer_x = m.pointer[0];
  frame->pointer_y = m.pointer[1];
  frame->help = dm_help_text(&m, &m.world);
  frame->footer_lines = 2;
  frame->close_hint = m.menu == 1 ? dvh_tr("Esc/B or F3 close") : nullptr;
  frame->title = dm_menu_title(m.menu);
}

void debug_menu_set_hooks(void (*pointer_hook)(void),
                          const dmp_hits_t *(*hits_hook)(int32_t button, int32_t x, int32_t y)) {
  s.state.pointer_hook = pointer_hook;
  s.state.hits_hook = hits_hook;
}

void debug_menu_start_custom_level(void) {
  forget_start();
  if (!dvh_custom_level_active()) return;
  // Registered so that a start still queued when the custom level ends is dropped with it.
  dvh_custom_level_on_end(forget_start);
  const char *scene = dvh_custom_level_scene();
  if (!dm_start_request(&s.state.start, scene))
    host_log("custom-level", "the game cannot load a scene named %s", scene ? scene : "");
}

int32_t debug_menu_start_holds_present(void) {
  // Runs first so that a start which can no longer happen does not hold back the frames of the
  // level being loaded.
  drop_start_when_loading();
  return dm_start_holds_present(&s.state.start, dvh_time_ms());
}

}  // extern "C"
