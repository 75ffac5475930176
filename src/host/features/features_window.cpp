// The host features' table over this program's window system.
#include "lx_features.h"

#include "lx_gamepad.h"
#include "lx_mouse.h"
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
  // FIXME: the host overlay's requests (overlay_ui_loop, overlay_blocks_gameplay,
  // overlay_toggle_minimap) and the controls card (lx_card_*) join once they are built.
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
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      lx_text_set_codepage,
  };
  return &table;
}
