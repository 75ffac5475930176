// The mouse layer over the input rules.
#include "lx_mouse.h"

#include <cstdlib>
#include <cstring>

#include "dvh_edition.h"
#include "input_rules.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "lx_overlay_requests.h"
#include "lx_shutdown.h"
#include "user32.h"

namespace {

// Everything the layer remembers between calls. The applied field stays 0 until an update has
// reached an open window; while it is 0 the backend is told both settings, whatever relative and
// hidden say.
struct Mouse {
  int32_t focus = 1;
  int32_t cursor_count = 0;
  int32_t state = INPUT_MENU;
  int32_t relative = 0, hidden = 0, applied = 0;
  lx_guest_ui_t probe = {};
  float sensitivity = 1.0f;
  motion_residue_t residue = {0, 0};
  uint32_t counters[6] = {};
};

Mouse m;

bool stats_on() {
  const char *v = std::getenv("DVH_INPUT_STATS");
  return v && v[0] && v[0] != '0';
}

void summary_line() {
  lx_log("Linux input",
         "mouse: %u SDL motions (%u absolute, %u relative reached the guest), %u button events, %u wheel "
         "events, "
         "%u context switches",
         m.counters[0], m.counters[1], m.counters[2], m.counters[3], m.counters[4], m.counters[5]);
}

}  // namespace

extern "C" {

void lx_mouse_reset(void) {
  // The sensitivity falls back to 1.0 here too, so a configured value has to be set after the
  // reset. With applied at 0 the next update sends the backend its settings again.
  m = Mouse{};
}

// Gathers the facts, lets input_state_from choose the state, then sends the backend only what
// differs from the last call. Focus and cursor count changes run it too, so it must stay cheap to
// repeat.
void lx_mouse_update(void) {
  const int32_t previous = m.state;
  lx_guest_ui_probe(&m.probe);
  input_facts_t facts = {};
  facts.shutdown = lx_shutdown_state() != 0;
  facts.focused = m.focus;
  // Gameplay counts as a menu while an in-game tools menu is shown: the pointer is free for it.
  const lx_overlay_calls_t *calls = lx_overlay_calls();
  const bool menu = calls->menu_visible && calls->menu_visible();
  // Only screen 3 is replaced. m.probe keeps what was really found, so the snapshot and the log
  // still name the game's own window.
  facts.probe = menu && m.probe.screen == 3 ? 1 : int32_t(m.probe.screen);
  const int32_t state = input_state_from(&facts);
  const int32_t relative = input_captured(state);
  // In a menu or dialog the game's own counter decides: 0 shows the pointer, one hide more gives
  // -1 and hides it.
  const int32_t hide = state == INPUT_GAMEPLAY_CAPTURED                 ? 1
                       : (state == INPUT_MENU || state == INPUT_DIALOG) ? (m.cursor_count < 0)
                                                                        : 0;
  const lx_screen_mode_t mode = lx_screen_mode();
  // Without a window the state still moves on, but applied, relative and hidden keep describing
  // what the backend was last told.
  if (!lx_screen_window_is_open()) {
    m.state = state;
    return;
  }
  const lx_window_backend_t *b = lx_window_backend();
  bool changed = false;
  if (relative != m.relative || !m.applied) {
    b->set_relative_mouse(b, relative);
    m.relative = relative;
    changed = true;
  }
  if (hide != m.hidden || !m.applied) {
    b->set_cursor_visible(b, !hide);
    m.hidden = hide;
    changed = true;
  }
  m.state = state;
  // The first application is a start, not a switch, so it is not counted.
  if (state != previous && m.applied) {
    ++m.counters[5];
    if (stats_on()) summary_line();
  }
  int32_t cx, cy;
  // The logical cursor is moved only on a real change of state. When a virtual pointer becomes
  // free again, it takes the desktop pointer's place, so that the game does not go on from a stale
  // position.
  if (pointer_recapture(previous, state, &cx, &cy, mode.width, mode.height) && state != previous) {
    lx_user32_cursor_set(cx, cy);
  } else if (m.applied && input_cursor_virtual(previous) && !input_cursor_virtual(state) &&
             b->pointer_position) {
    int32_t px, py, gx, gy;
    if (b->pointer_position(b, &px, &py) && lx_screen_client_to_guest(px, py, &gx, &gy))
      lx_user32_cursor_set(gx, gy);
  }
  if (changed && m.applied)
    lx_log("Linux mouse",
           "relative %s, pointer %s (%s, the game's %s in front); the guest's ClipCursor and capture stay "
           "logical",
           relative ? "on" : "off", hide ? "hidden" : "shown", input_state_name(state),
           guest_ui_model_class_name(dvh_gva_table(), m.probe.vtable));
  m.applied = 1;
}

void lx_mouse_set_focus(int32_t focus) {
  m.focus = focus != 0;
  lx_mouse_update();
}

void lx_mouse_set_cursor_count(int32_t count) {
  m.cursor_count = count;
  lx_mouse_update();
}

void lx_mouse_set_sensitivity(float value) {
  m.sensitivity = value;
  // What was carried over under the old factor must not leak into motion scaled by the new one.
  m.residue = {0, 0};
}

int32_t lx_mouse_motion(int32_t dx, int32_t dy, int32_t *x, int32_t *y) {
  int32_t sx = dx, sy = dy;
  // Outside captured gameplay the counts go on unscaled and the residue is left alone.
  if (m.state == INPUT_GAMEPLAY_CAPTURED) mouse_scale_counts(&m.residue, dx, dy, &sx, &sy, m.sensitivity);
  int64_t px = *x, py = *y;
  if (!pointer_add_relative(m.state, &px, &py, sx, sy)) return 0;
  *x = int32_t(px);
  *y = int32_t(py);
  return 1;
}

int32_t lx_mouse_cursor_virtual(void) {
  return input_cursor_virtual(m.state);
}

void lx_mouse_note(int32_t kind) {
  // Kind 5 is refused because lx_mouse_update alone counts context switches.
  if (kind >= 0 && kind <= 4) ++m.counters[kind];
}

void lx_mouse_stats(uint32_t out[6]) {
  std::memcpy(out, m.counters, sizeof m.counters);
}

void lx_mouse_log_summary(void) {
  if (stats_on()) summary_line();
}

void lx_mouse_snapshot(lx_mouse_snapshot_t *out) {
  out->state = m.state;
  out->focus = m.focus;
  out->relative = m.relative;
  out->hidden = m.hidden;
  out->game_hides_pointer = m.cursor_count < 0;
  out->capture = lx_user32_capture();
  out->clipped = lx_user32_clipped();
  out->screen = int32_t(m.probe.screen);
  out->class_kind = int32_t(m.probe.class_kind);
}

}  // extern "C"
