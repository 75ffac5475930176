// The host overlay: the frame counter and the notices drawn over every presented frame, onto
// the CPU frame itself or into an RGBA layer the renderer blends over a GPU scene.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Frees both buffers and clears the state.
void lx_overlay_reset(void);
// The show_frame_counter setting.
void lx_overlay_configure(int32_t frame_counter_on);
void lx_overlay_toggle_frame_counter(void);
int32_t lx_overlay_frame_counter_on(void);
// Once per presented frame (now in ms of dvh_time_ms).
void lx_overlay_frame_presented(uint64_t now);
// 1 after writing "FPS: %.1f"; 0 while off, no rate known yet or size 0.
int32_t lx_overlay_frame_counter_text(char *buffer, size_t size);
// One line at the bottom centre for 2.5 s; null or empty is ignored.
void lx_overlay_notice(const char *text, uint64_t now);
// Where the game's picture lies in the frame being composed (empty: the whole frame).
void lx_overlay_set_picture(int32_t x, int32_t y, int32_t width, int32_t height);
// 1 when it drew: out then describes the composed XRGB frame (valid until the next call).
int32_t lx_overlay_compose(const lx_frame_t *in, lx_frame_t *out, uint64_t now);
// The RGBA premultiplied layer of width x height, or null when nothing shows.
const void *lx_overlay_compose_layer(int32_t width, int32_t height, uint64_t now);

#ifdef __cplusplus
}
#endif
