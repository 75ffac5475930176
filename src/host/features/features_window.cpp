// The host features' table over this program's window system.
#include "debug_menu.h"
#include "dvh_settings.h"
#include "dvh_tr.h"
#include "guest_access.h"
#include "lx_card.h"
#include "lx_features.h"
#include "lx_gamepad.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "lx_mouse.h"
#include "lx_overlay_requests.h"
#include "lx_text.h"
#include "minimap.h"
#include "pad_menu.h"
#include "pad_play.h"
#include "user32.h"

namespace {

// Gathers the window system's input, cursor, card and overlay functions into one static table of
// function pointers, which the last function hands to the host features. The small functions ahead
// of it adapt calls that do not fit a slot directly: they build a synthetic event, or reduce a
// state record to a single number. The minimap switch also checks the screen in front, saves the
// choice and shows a notice.
void inject(int32_t kind, uint32_t code, int32_t down) {
  lx_window_event_t e{};
  e.kind = kind;
  e.code = int32_t(code);
  e.down = down;
  e.synthetic = 1;
  lx_user32_inject_event(&e);
}

int32_t focused() {
  lx_mouse_snapshot_t snapshot{};
  lx_mouse_snapshot(&snapshot);
  return snapshot.focus;
}

uint32_t pad_buttons() {
  const lx_gamepad_state_t *state = lx_gamepad_state();
  // A null pad state reads as no buttons held.
  return state ? state->buttons : 0;
}

// The minimap key: switches the minimap over gameplay with no menu or controls card in front,
// keeps the choice in the settings file when one is given, and says so on the HUD.
void overlay_toggle_minimap(const char *source, const char *settings_file) {
  lx_guest_ui_t probe = {};
  // Gameplay needs both a successful probe and screen 3; a failed probe counts as no gameplay.
  const int32_t gameplay = guest_ui_probe(&probe) && probe.screen == 3 ? 1 : 0;
  if (!minimap_toggle_allowed(gameplay, debug_menu_open_menu(), lx_card_shown())) return;
  const int32_t on = minimap_toggle();
  const char *value = on ? "1" : "0";
  // A null or empty path skips the save, and a failed save is only logged: the minimap stays
  // switched either way.
  if (settings_file && settings_file[0]) {
    const char *const keys[] = {"minimap"}, *const values[] = {value};
    if (dvh_ini_set(settings_file, keys, values, 1))
      host_log("window", "minimap = %s saved to %s", value, settings_file);
    else
      host_log("window", "could not save minimap to %s", settings_file);
  }
  debug_menu_notice(dvh_tr(on ? "Minimap On" : "Minimap Off"));
  host_log("minimap", "%s: %s", source ? source : "?", on ? "on" : "off");
}

}  // namespace

extern "C" const lx_features_window_t *lx_features_window_system(void) {
  // The entries are positional, so they must keep the order of the fields in lx_features_window_t.
  static const lx_features_window_t table = {
      lx_user32_key_held,
      inject,
      lx_user32_post,
      lx_user32_main_window,
      lx_user32_cursor_get,
      lx_user32_cursor_set,
      focused,
      lx_mouse_update,
      pad_buttons,
      lx_gamepad_overlay_changed,
      lx_gamepad_ui_loop,
      lx_gamepad_read_around,
      overlay_ui_loop,
      overlay_blocks_gameplay,
      overlay_toggle_minimap,
      lx_card_shown,
      lx_card_show,
      lx_card_hide,
      lx_card_hint,
      lx_card_reset,
      lx_text_set_codepage,
  };
  return &table;
}
