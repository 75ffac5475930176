// The host-key actions over the key policy.
#include "lx_hostkeys.h"

#include "input_rules.h"
#include "lx_log.h"
#include "lx_overlay.h"
#include "lx_overlay_requests.h"
#include "lx_quick.h"
#include "lx_shutdown.h"
#include "lx_window.h"

namespace {

lx_hostkeys_counts_t s_counts;
// Kept apart from the not_running count, which goes on rising after the log has gone quiet at four
// lines.
int s_not_running_logs = 0;

void not_running(const char *label) {
  ++s_counts.not_running;
  if (s_not_running_logs >= 4) return;
  ++s_not_running_logs;
  lx_log("hotkeys", "%s has no Linux renderer yet: the key is the port's and the game does not see it",
         label);
}

}  // namespace

extern "C" {

// Returns 1 when the key is consumed and 0 when the game should see it; past the menu, only
// KEY_PASS gives 0. The policy classifies the key first, because its code decides whether an open
// menu may take the key before the host acts on it.
int32_t lx_hostkeys_filter(uint32_t message, int32_t key, int32_t repeat, int32_t shift, int32_t ctrl,
                           int32_t alt) {
  const int32_t code = key_policy(message, key, repeat, ctrl, alt);
  const lx_overlay_calls_t *calls = lx_overlay_calls();
  // A missing features_running hook counts as not running, so the overlay is offered no keys.
  const bool running = calls->features_running && calls->features_running();
  const int32_t down = message == 0x100 || message == 0x104;
  // The game's keys, F9 and the quick keys go to an open in-game menu first; the menu keys, F2,
  // F4, F5, fullscreen and Alt+F4 stay the host's.
  const int32_t menu_first = code == KEY_PASS || code == KEY_SWALLOW || code == KEY_PHYSICS_WATCH ||
                             code == KEY_QUICK_SAVE || code == KEY_QUICK_LOAD;
  // A key the overlay takes ends here: its host action doesn't run and its counter doesn't rise.
  if (running && overlay_key_event(key, down, repeat, shift, ctrl, menu_first)) return 1;
  switch (code) {
    case KEY_PASS:
      return 0;
    case KEY_TOGGLE_FULLSCREEN: {
      ++s_counts.fullscreen_toggles;
      const lx_window_backend_t *b = lx_window_backend();
      // The backend may offer no toggle; the press is still counted and kept from the game.
      if (b->toggle_fullscreen) b->toggle_fullscreen(b);
      return 1;
    }
    case KEY_TOGGLE_MINIMAP:
      // A missing hook is reported like a renderer that isn't running.
      if (running && calls->toggle_minimap)
        calls->toggle_minimap("F5");
      else
        not_running("F5 minimap");
      return 1;
    case KEY_PHYSICS_WATCH:
      if (running && calls->physics_watch_request)
        calls->physics_watch_request();
      else
        not_running("F9 physics watch");
      return 1;
    case KEY_CHEATS_MENU:
      if (running)
        overlay_request(OV_CHEATS, "F10");
      else
        not_running("F10 Cheats");
      return 1;
    case KEY_CLOSE_REQUEST:
      ++s_counts.close_requests;
      lx_shutdown_request(LX_SHUTDOWN_ALT_F4);
      return 1;
    case KEY_CONTROLS_CARD:
      if (running)
        overlay_request(OV_CONTROLS, "F2");
      else
        not_running("F2 controls card");
      return 1;
    case KEY_OBJECTIVES:
      if (running)
        overlay_request(OV_OBJECTIVES, "F3");
      else
        not_running("F3 Objectives");
      return 1;
    case KEY_SHOW_OBJECTIVE:
      // Unlike the minimap, a missing hook stays silent while the renderer runs; only a stopped
      // one is reported.
      if (running && calls->show_objective)
        calls->show_objective();
      else if (!running)
        not_running("F4 Show Objective");
      return 1;
    case KEY_QUICK_SAVE:
      // Carried out after the next presented frame.
      ++s_counts.quick_saves;
      // 1 asks for a save and 0, in the case below, for a load.
      lx_quick_request(1);
      return 1;
    case KEY_QUICK_LOAD:
      ++s_counts.quick_loads;
      lx_quick_request(0);
      return 1;
    case KEY_FRAME_COUNTER:
      ++s_counts.frame_counter_toggles;
      lx_overlay_toggle_frame_counter();
      // Read after the toggle, so the line shows the new state.
      lx_log("fps", "F6: frame counter %s", lx_overlay_frame_counter_on() ? "on" : "off");
      return 1;
    // KEY_SWALLOW ends up here, as does any code without a case: no action, and the game doesn't
    // see the key.
    default:
      return 1;
  }
}

// Besides the counts, this reopens the four-line log allowance and sets both quick keys in the
// policy to 0, so they have to be set again afterwards.
void lx_hostkeys_reset(void) {
  s_counts = lx_hostkeys_counts_t{};
  s_not_running_logs = 0;
  key_policy_set_quick_keys(0, 0);
}

void lx_hostkeys_set_quick_keys(int32_t save_key, int32_t load_key) {
  key_policy_set_quick_keys(save_key, load_key);
}

// Points at the live counters, so the values change with later keys and go to zero on a reset;
// copy them to keep a snapshot.
const lx_hostkeys_counts_t *lx_hostkeys_counts(void) {
  return &s_counts;
}

}  // extern "C"
