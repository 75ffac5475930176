// Host keys: the keys that belong to the host (function keys, the quick keys, Alt+F4). Every
// key event passes here before it becomes a window message; a key taken here never reaches
// the game. Which key means what is the key policy's decision.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_hostkeys_counts_t {
  uint32_t fullscreen_toggles, frame_counter_toggles, quick_saves, quick_loads, close_requests, not_running;
} lx_hostkeys_counts_t;

// 1 when the host took the key (it has acted on it), 0 when the event goes on to the game.
int32_t lx_hostkeys_filter(uint32_t message, int32_t key, int32_t repeat, int32_t shift, int32_t ctrl,
                           int32_t alt);
// Clears the counters and the log count; no quick keys.
void lx_hostkeys_reset(void);
void lx_hostkeys_set_quick_keys(int32_t save_key, int32_t load_key);
const lx_hostkeys_counts_t *lx_hostkeys_counts(void);

#ifdef __cplusplus
}
#endif
