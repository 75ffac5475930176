// The host side of the HD front end: the record the HD layer and pointer are handed over in,
// and the composition of that layer over a presented game frame into an output-sized frame.
// Everything here runs on the presenting guest thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lx_window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Figures of the last composition.
typedef struct lx_frontend_stats_t {
  uint32_t frames;           // frames composed
  uint32_t frames_composed;  // the same count, kept apart for readers of either
  int32_t layer_w, layer_h;
  int32_t view_x, view_y, view_w, view_h;
  int32_t pointer_drawn;  // 1 when a pointer pixel was laid over the output
} lx_frontend_stats_t;

// One entry of the composition's sampling table.
typedef struct lx_frontend_sample_t {
  uint32_t source_x;  // game frame column of a view column
  uint32_t layer_x;   // layer column in the low 24 bits, its 8-bit fraction above
} lx_frontend_sample_t;

typedef struct lx_frontend_state_t {
  int32_t enabled;
  int32_t frame_shown;
  // The HD layer: premultiplied 0xAARRGGBB, rows of layer_w pixels; null when none.
  const uint32_t *layer;
  int32_t layer_w, layer_h;
  // The pointer: a square of pointer_size pixels a side, its top-left at layer pixel
  // (pointer_x, pointer_y); null when none.
  const uint32_t *pointer;
  int32_t pointer_size, pointer_x, pointer_y;
  int32_t output_w, output_h;
  // Composition scratch: both only grow and are freed by lx_frontend_reset.
  uint32_t *output;
  size_t output_capacity;  // pixels
  lx_frontend_sample_t *samples;
  size_t sample_capacity;  // entries
  uint32_t *row;           // per thread: the frame's row at the view's width, a widened frame row and
                           // two blended layer rows (up to twice the view's width, in split lanes)
  size_t row_capacity;     // pixels
  uint8_t *plan;           // what the widest path works out once per frame for its column groups
  size_t plan_capacity;    // bytes
  // The output size and view the output's black bars were last filled for (bars_filled 0: none
  // since the output buffer was made); while they stay the same the bars are left as they are.
  int32_t bars_filled, bars_w, bars_h;
  lx_view_rect_t bars_view;
  lx_frontend_stats_t stats;
  uint32_t game_centre_window;
  // Threads the composition may use (the painter's count once it has started); 0 or 1: the
  // presenting thread alone.
  int32_t threads;
} lx_frontend_state_t;

extern lx_frontend_state_t lx_frontend_state;

// Installs the override of the game's window centring (features start).
void lx_frontend_install(void);
// Releases the HD menus, frees the composition's buffers, clears the state and keeps `enabled`
// (features stop).
void lx_frontend_reset(void);
// The host UI step, once per game frame.
void lx_frontend_ui_frame(void);
// The presentation's per-frame hooks: 1 when an HD layer is up for this frame; the frame's
// layer and pointer end with lx_frontend_frame_done. A Direct3D scene calls only these two.
int32_t lx_frontend_frame(int32_t frame_w, int32_t frame_h, int32_t output_w, int32_t output_h);
void lx_frontend_frame_done(void);
// The save hooks of the emulated C runtime and DeleteFileA: a file opened with create and
// truncate, that file closed (put_in_place 0 when the save was refused and the previous one
// kept) and a file deleted. Guest paths.
void lx_frontend_file_created(const char *path);
void lx_frontend_file_finished(const char *path, int32_t put_in_place);
void lx_frontend_file_deleted(const char *path);
// Frees the composition's scratch buffers.
void lx_frontend_release_buffers(void);
// `enabled` set from on (nonzero: 1) and returned.
int32_t lx_frontend_enable(int32_t on);
int32_t lx_frontend_enabled(void);
void lx_frontend_stats(lx_frontend_stats_t *out);

// 1 with out describing the composed output_w x output_h XRGB frame, 0 (out untouched) when
// the frame is to be shown as it is.
int32_t lx_frontend_compose(const lx_frame_t *frame, lx_frame_t *out, int32_t output_w, int32_t output_h,
                            int32_t stretch);

// Layer and pointer hand-over.
void fe_host_layer(const uint32_t *pixels, int32_t w, int32_t h, const void *changed);
void fe_host_pointer(const uint32_t *pixels, int32_t size, uint32_t generation, int32_t x, int32_t y);
void fe_host_layer_release(void);
int32_t fe_host_layer_failed(void);
int32_t fe_host_layer_available(void);

// Pixel steps of the composition, shared with its tests.
// RGB565 widened by bit replication, opaque.
uint32_t lx_frontend_widen565(uint16_t c);
// Premultiplied s laid over d; the result is opaque.
uint32_t lx_frontend_over(uint32_t s, uint32_t d);
// lx_frontend_over on four pixels at once through the composition's path in use.
void lx_frontend_over4(const uint32_t s[4], uint32_t d[4]);

// The composition's row steps come in paths that give the same pixels: "scalar" (the reference),
// "sse2" and "avx2" (four and eight pixels at a time), the widest this processor runs chosen at
// the first composition. The name of the path in use; what the processor lacks to run the named
// path (null when it runs it); the path to use (null: the widest again), 0 when refused.
const char *lx_frontend_compose_path(void);
const char *lx_frontend_compose_path_lacks(const char *name);
int32_t lx_frontend_compose_use_path(const char *name);
// The threads the composition may use (see lx_frontend_state_t.threads).
void lx_frontend_compose_threads(int32_t threads);

#ifdef __cplusplus
}
#endif
