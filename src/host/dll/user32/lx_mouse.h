// The mouse layer: once per message poll it decides from what the game shows, the window's
// focus and the shutdown state whether the pointer is captured (relative, hidden) or absolute,
// and it scales relative motion by the sensitivity setting.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_mouse_snapshot_t {
  int32_t state, focus, relative, hidden, game_hides_pointer;
  uint32_t capture;
  int32_t clipped, screen, class_kind;
} lx_mouse_snapshot_t;

// Zeroes the state; focus 1, sensitivity 1.0.
void lx_mouse_reset(void);
// Recomputes the input state and applies it to the backend.
void lx_mouse_update(void);
void lx_mouse_set_focus(int32_t focus);
// The game's ShowCursor counter.
void lx_mouse_set_cursor_count(int32_t count);
void lx_mouse_set_sensitivity(float value);
// Applies one relative motion to the cursor in x, y; 1 when it moved (captured gameplay only).
int32_t lx_mouse_motion(int32_t dx, int32_t dy, int32_t *x, int32_t *y);
// Whether the current state keeps the pointer virtual.
int32_t lx_mouse_cursor_virtual(void);
// Counts an event: 0 SDL motion, 1 absolute, 2 relative, 3 button, 4 wheel.
void lx_mouse_note(int32_t kind);
// The six counters in order: SDL motions, absolute, relative, buttons, wheel, context switches.
void lx_mouse_stats(uint32_t out[6]);
// Logs the counters when DVH_INPUT_STATS is set (not empty, not beginning with "0").
void lx_mouse_log_summary(void);
void lx_mouse_snapshot(lx_mouse_snapshot_t *out);

#ifdef __cplusplus
}
#endif
