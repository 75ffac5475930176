// The host features' table over this program's window system.
#include "lx_card.h"
#include "lx_features.h"
#include "lx_gamepad.h"
#include "lx_mouse.h"
#include "lx_overlay_requests.h"
#include "lx_text.h"
#include "pad_menu.h"
#include "pad_play.h"
#include "user32.h"

namespace {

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
  return state ? state->buttons : 0;
}

}  // namespace

extern "C" const lx_features_window_t *lx_features_window_system(void) {
  // FIXME: overlay_toggle_minimap joins with the minimap of the in-game tools.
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
      nullptr,
      lx_card_shown,
      lx_card_show,
      lx_card_hide,
      lx_card_hint,
      lx_card_reset,
      lx_text_set_codepage,
  };
  return &table;
}
