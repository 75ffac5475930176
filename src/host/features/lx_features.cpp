/*
 * Joins the game features to the guest program and to the window system. Starting activates the
 * profile of a game version, configures and installs the features and replaces the game's control
 * read; stopping takes this down again. From then on two paths run: the UI loop steps the menus
 * and features, and the replaced control read lets the features see, change or clear the input.
 * The window system is reached through a table of optional callbacks, which has to be set before
 * the start because parts of it are used there.
 */
#include "lx_features.h"

#include <cstdio>
#include <cstring>

#include "ce_gameplay.h"
#include "compass.h"
#include "dvh_edition.h"
#include "dvh_game_version.h"
#include "dvh_l10n.h"
#include "engine_heaps.h"
#include "d3d_hooks.h"
#include "cheats.h"
#include "debug_menu.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "l10n_overrides.h"
#include "level_actions.h"
#include "lx_frontend.h"
#include "lx_l10n.h"
#include "lx_log.h"
#include "lx_text.h"
#include "minimap.h"
#include "overlay_text.h"
#include "painter.h"
#include "physics_watch.h"
#include "skip_intro.h"
#include "terrain_quality.h"
#include "widescreen.h"
#include "lx_script_engine.h"

namespace {

// Gates the UI loop, the pointer handling, the minimap switch and the stop; set only once a start
// has gone all the way through.
int32_t s_started = 0;
int s_perf_logging = 0;
// The embedded font has been handed to the painter since it was last released.
bool s_font_given = false;
// Own copies, so the caller's strings need not outlive the start; longer paths are cut to 511
// characters.
char s_game_dir[512];
char s_settings_file[512];
// The way back to the game's own control read, filled in when the replacement is installed.
lx_native_fn s_cinput = nullptr;
// Any member may be null, so callers test it first and fall back to 0 or to doing nothing.
lx_features_window_t s_window = {};

constexpr uint32_t kControlWords = 6;
// Kinds of the window system's events.
constexpr int32_t kEventKey = 2, kEventChar = 3;

// The game's own control-input read of an object, for the gamepad layer's read-around: entered
// with the guest stack as the replacement was, so the translated read returns for both.
void game_read(uint32_t object) {
  // The object travels in ecx, which may have changed by the time the gamepad layer calls back, so
  // it is loaded again.
  g_ecx = object;
  s_cinput();
}

void text_codepage(int32_t codepage) {
  if (s_window.text_set_codepage) s_window.text_set_codepage(codepage);
}

// The painter's clickable areas of the last drawn panel, for the menu's pointer handling.
const dmp_hits_t *panel_hits(int32_t, int32_t, int32_t) {
  return dmp_hits();
}

void inject(int32_t kind, uint32_t code, int32_t down) {
  if (s_window.inject_event) s_window.inject_event(kind, code, down);
}

// The physics watch runs once per gameplay frame from here: the game reads its controls once a
// frame, and this is where the frame's control words and the gamepad are both at hand. Move x
// and y are the two floats before the held word, state and hit the held and newly pressed words.
void watch_frame(uint32_t record, bool interface_up) {
  pw_input_t in = {};
  uint32_t x = 0, y = 0;
  guest_read32(record + 0x1C, &x);
  guest_read32(record + 0x20, &y);
  // The words hold the bits of floats; copying the bytes keeps them, where a conversion would turn
  // the integer into a number.
  std::memcpy(&in.move_x, &x, 4);
  std::memcpy(&in.move_y, &y, 4);
  guest_read32(record + 0x24, &in.state);
  guest_read32(record + 0x28, &in.hit);
  in.pad_buttons = s_window.pad_buttons ? s_window.pad_buttons() : 0;
  // The shift binds tighter than the mask, so this is bit 6 alone: a held word of 0x40 gives 1.
  in.move_hand = int32_t(in.state >> 6 & 1);
  // 0x02 is the Windows virtual key of the right mouse button.
  in.mouse_hand = s_window.key_held && s_window.key_held(0x02) ? 1 : 0;
  in.interface_up = interface_up ? 1 : 0;
  physics_watch_read(&in);
}

}  // namespace

extern "C" {

void lx_features_set_window(const lx_features_window_t *window) {
  // A null table clears every callback, which cuts the window system off.
  s_window = window ? *window : lx_features_window_t{};
}

int lx_features_start(const dvh_config_t *settings, const char *game_dir, const char *version,
                      const char *settings_file, const char *cache_dir) {
  // Without a version the edition en-116 is used; an id with no profile is logged and refused
  // below.
  if (!version) version = "en-116";
  std::snprintf(s_game_dir, sizeof s_game_dir, "%.511s", game_dir ? game_dir : "");
  std::snprintf(s_settings_file, sizeof s_settings_file, "%.511s", settings_file ? settings_file : "");
  const dvh_game_version_t *edition = dvh_game_version_by_id(version);
  if (!edition) {
    lx_log("host", "no profile for %s: %s", version, "unknown version");
    return 0;
  }
  char message[256];
  if (!dvh_profile_activate(edition, message, sizeof message)) {
    lx_log("host", "no profile for %s: %s", version, message);
    return 0;
  }
  if (!guest_overrides_enable()) {
    // The profile is already active at this point, so a failure has to take it back before
    // returning.
    dvh_profile_reset();
    return 0;
  }
  // The language selection writes into the settings, and the caller's are const, so the rest of
  // the start works on a copy.
  dvh_config_t copy;
  if (settings)
    copy = *settings;
  else
    dvh_config_defaults(&copy);
  dvh_config_select_language(&copy, edition->id);

  // The three sources are set ahead of l10n_init, so they are already in place while it runs.
  l10n_set_english_source(guest_load_string);
  l10n_set_host_path_source(guest_host_path);
  l10n_set_hint_source(level_actions_hint);
  l10n_init(cache_dir ? cache_dir : "cache", "C:", s_game_dir, copy.language, edition);
  l10n_set_user_folder("D:\\");
  // Asked for after l10n_init, which is given the language; lx_features_stop puts the window back
  // to 1252.
  text_codepage(int32_t(dvh_l10n_display_codepage()));
  guest_features_configure(&copy);
  debug_menu_reset();
  cheats_start(copy.cheat_values);
  minimap_configure(copy.minimap ? 1 : 0);
  cp_configure(copy.compass ? 1 : 0, copy.waypoints ? 1 : 0);
  guest_features_install();
  widescreen_install_camera(copy.aspect_ratio);
  terrain_quality_install();
  engine_heaps_install();
  lx_d3d_guest_install(&copy);
  skip_intro_install();
  l10n_install();
  lx_frontend_install();
  // mouse_update is handed over by value, so a window table set after the start does not change
  // the menu's hook.
  debug_menu_set_hooks(s_window.mouse_update, panel_hits);
  // A refusal is recorded by the registry and judged by guest_overrides_check.
  lx_features_install_cinput();
  guest_set_game_dir(s_game_dir);
  s_started = 1;
  return 1;
}

void lx_features_stop(void) {
  if (!s_started) return;
  // Cleared first, so a second call returns at once and the gated entry points do nothing during
  // the teardown.
  s_started = 0;
  guest_features_stop();
  lx_d3d_guest_remove();
  lx_panel_release();
  lx_frontend_reset();
  if (s_window.card_reset) s_window.card_reset();
  dvh_l10n_set_display_codepage(0);
  text_codepage(1252);
  lx_overrides_reset();
  lx_host_reset();
  dvh_profile_reset();
  guest_set_game_dir(nullptr);
  // cinput_read calls through this pointer without a test, so it is dropped only at the end, after
  // the overrides have been reset.
  s_cinput = nullptr;
}

int lx_features_running(void) {
  return s_started;
}

int lx_features_install_cinput(void) {
  return guest_override_install(dvh_gva[LX_FEATURES_SLOT_CONTROL_READ], cinput_read, &s_cinput);
}

void lx_host_ui_loop(void) {
  // Nothing is stepped before a complete start or after a stop.
  if (!s_started) return;
  lx_frontend_ui_frame();
  if (s_window.pad_ui_loop) s_window.pad_ui_loop();
  if (s_window.overlay_ui_loop) s_window.overlay_ui_loop();
  debug_menu_ui_loop();
  guest_features_step();
}

void cinput_read(void) {
  // An entry through the alias goes straight to the game's read and skips all the features below.
  if (g_alias_entry) return s_cinput();
  // The game's read leaves other values in ecx; the object is needed after it.
  const uint32_t object = g_ecx;
  // The game's read has to come first, since everything after it works on what it stored. With a
  // gamepad layer the read happens inside that layer, through game_read.
  if (s_window.pad_read_around)
    s_window.pad_read_around(object, game_read);
  else
    s_cinput();
  level_actions_input(object + 8);
  // The overlay's answer is taken once and kept, so the watch, the scripts and the clearing agree
  // within the frame.
  const bool blocked = s_window.overlay_blocks_gameplay && s_window.overlay_blocks_gameplay();
  watch_frame(object + 8, blocked);
  if (!blocked) script_engine_input(object + 8);
  // The clearing comes last, so that level actions, watch and scripts meet the real input. When
  // the overlay blocks, the cheats are not asked at all. The six words run from record + 4 to
  // record + 0x1B and end just before the values that watch_frame reads.
  if (blocked || cheats_take_input(object + 8))
    for (uint32_t i = 0; i < kControlWords; ++i) guest_write32(object + 12 + 4 * i, 0);
}

int lx_features_pointer_move(int32_t x, int32_t y) {
  // Gives 1 only when the visible menu takes the move, so other moves can go on to the game.
  return s_started && debug_menu_visible() && debug_menu_pointer(0, x, y) ? 1 : 0;
}

int lx_features_pointer_button(int32_t button, int32_t down, int32_t x, int32_t y) {
  if (!s_started || !debug_menu_visible()) return 0;
  // Only a press of button 1 reaches the menu, but while it is visible every button event is
  // reported as taken, releases included.
  if (button == 1 && down) debug_menu_pointer(1, x, y);
  return 1;
}

void lx_features_toggle_minimap(const char *source) {
  // An empty settings path is passed as null.
  if (s_started && s_window.overlay_toggle_minimap)
    s_window.overlay_toggle_minimap(source, s_settings_file[0] ? s_settings_file : nullptr);
}

int lx_panel_wanted(int frame) {
  return debug_menu_overlay_wanted(frame);
}

float lx_panel_scale(int32_t height) {
  // 480 lines give 1.2 and 1080 give 2.7; the limits apply from 400 lines down and from 1600 up.
  const float scale = float(height) / 480.0f * 1.2f;
  return scale < 1.0f ? 1.0f : scale > 4.0f ? 4.0f : scale;
}

int lx_panel_draw(void *pixels, int32_t width, int32_t height, int32_t pitch, const char *counter_text) {
  dmp_frame_t frame = {};
  frame.width = float(width);
  frame.height = float(height);
  frame.ui_scale = lx_panel_scale(height);
  debug_menu_fill_frame(&frame);
  // Set after the menu has filled the frame, so a caller's text replaces one from there, while an
  // empty text leaves it alone.
  if (counter_text && counter_text[0]) frame.counter_text = counter_text;
  // With nothing to show, the pixels stay untouched and the 0 tells the caller so.
  if (!frame.menu_open && !frame.hud && !frame.counter_text && !frame.script_draw) return 0;
  if (!s_font_given) {
    dmp_set_fallback_font_memory(lx_font_data, lx_font_size);
    s_font_given = true;
  }
  dmp_draw_software(static_cast<uint32_t *>(pixels), width, height, pitch, &frame);
  return 1;
}

const void *lx_panel_hits(void) {
  return dmp_hits();
}

void lx_panel_release(void) {
  dmp_release();
  // Has to fall together with the release, or the next draw would not hand the font over again.
  s_font_given = false;
}

int host_key_held(uint32_t virtual_key) {
  return s_window.key_held ? s_window.key_held(virtual_key) : 0;
}
uint32_t host_pad_buttons(void) {
  return s_window.pad_buttons ? s_window.pad_buttons() : 0;
}
int host_input_focused(void) {
  return s_window.input_focused ? s_window.input_focused() : 0;
}
int host_panel_visible(void) {
  return debug_menu_visible();
}
void host_overlay_changed(void) {
  if (s_window.pad_overlay_changed) s_window.pad_overlay_changed();
}

void host_post_key(uint32_t virtual_key) {
  // A full keystroke: the press must be queued before its release.
  inject(kEventKey, virtual_key, 1);
  inject(kEventKey, virtual_key, 0);
}

void host_post_key_up(uint32_t virtual_key) {
  inject(kEventKey, virtual_key, 0);
}
void host_post_char(uint32_t character) {
  // Only the low byte is sent, so 0x141 arrives as 0x41.
  inject(kEventChar, character & 0xFF, 1);
}

void host_post_mouse(int kind) {
  // The Windows messages for left press, release, double click and mouse move, indexed by kind 0
  // to 3.
  static const uint32_t messages[] = {513, 514, 515, 512};
  if (kind < 0 || kind > 3 || !s_window.post || !s_window.main_window || !s_window.cursor_get) return;
  const uint32_t window = s_window.main_window();
  int32_t x = 0, y = 0;
  if (!window || !s_window.cursor_get(&x, &y)) return;
  // x fills the low half and y the high half: 10, 20 gives 0x0014000A. The mask keeps a negative x
  // from running into y.
  const uint32_t lparam = (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF);
  // The 1 is the flag for a held left button. A release carries 0, and a move carries 1 and so
  // reads as a drag.
  s_window.post(window, messages[kind], kind == 1 ? 0 : 1, lparam);
}

void host_pad_cursor_set(int32_t x, int32_t y) {
  if (s_window.cursor_set) s_window.cursor_set(x, y);
}

int host_game_cursor(int32_t *x, int32_t *y) {
  // Null pointers give 0 without asking the window system.
  return s_window.cursor_get && x && y ? s_window.cursor_get(x, y) : 0;
}

int tutorial_prompts_card_shown(void) {
  return s_window.card_shown ? s_window.card_shown() : 0;
}
void tutorial_prompts_show_card(void) {
  if (s_window.card_show) s_window.card_show();
}
void tutorial_prompts_hide_card(void) {
  if (s_window.card_hide) s_window.card_hide();
}
int tutorial_prompts_hint(void) {
  return s_window.card_hint ? s_window.card_hint() : 0;
}

// Either pointer may be null. shown follows the window's card, while second comes from the game's
// overlay text.
void tutorial_prompts_overlay_state(int *shown, int *second) {
  int game_shown = 0, game_second = 0;
  overlay_text_state(&game_shown, &game_second);
  if (shown) *shown = tutorial_prompts_card_shown();
  if (second) *second = game_second;
}

int host_perf_logging(void) {
  return s_perf_logging;
}
void host_perf_logging_set(int on) {
  // Any nonzero value is kept as 1, and lx_features_stop leaves the setting alone.
  s_perf_logging = on ? 1 : 0;
}

}  // extern "C"
