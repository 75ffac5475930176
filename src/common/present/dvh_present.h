// Presentation geometry: where the guest picture sits in the window (letterbox or stretch) and
// how window points map back to guest pixels, the 3D render size of a preset and aspect, the
// game's display mode for an aspect, the 640x480 interface canvas inside a larger output, window
// sizes that fit a monitor, and the settings words of aspects and presets. Every function is
// reentrant: it reads its arguments and the two constant tables and writes only the record
// passed to it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A width and a height (width in the low half when passed as one 64-bit value).
typedef struct dvh_size_t {
  int32_t width, height;
} dvh_size_t;

// Right and bottom exclusive.
typedef struct dvh_rect_t {
  int32_t left, top, right, bottom;
} dvh_rect_t;

typedef struct dvh_render_preset_t {
  const char *key, *label;
  int32_t width, height, width_21_9;
} dvh_render_preset_t;

typedef struct dvh_aspect_t {
  const char *key, *label;
  int32_t ratio_width, ratio_height;
  int32_t display_width, display_height;  // the game's display mode for the aspect
} dvh_aspect_t;

// One window-size choice: the settings word and its client size (0 x 0 for "auto").
typedef struct dvh_window_size_t {
  const char *key;
  int32_t width, height;
} dvh_window_size_t;

enum { DVH_RENDER_PRESETS = 6, DVH_ASPECTS = 5, DVH_WINDOW_SIZES = 8 };
// original, 720p, 1080p, 1440p, 4k, native.
extern const dvh_render_preset_t dvh_render_presets[DVH_RENDER_PRESETS];
// 4:3, 16:9, 16:10, 21:9, 32:9.
extern const dvh_aspect_t dvh_aspects[DVH_ASPECTS];
// auto, 1280x720, 1600x900, 1920x1080, 2560x1440, 3440x1440, 3840x2160, 5120x1440.
extern const dvh_window_size_t dvh_window_sizes[DVH_WINDOW_SIZES];

// The presentation state the window system keeps for its one window.
typedef struct dvh_presentation_t {
  int32_t host_width, host_height;    // the window's client size
  int32_t guest_width, guest_height;  // the game's screen mode
  int32_t committed_generation;       // mode generation of the last size that took effect
  int32_t stretch;                    // 0 letterbox, 1 stretch over the whole window
  int32_t view_left, view_top, view_right, view_bottom;
  int32_t pending;  // a guest size waits for its first frame
  int32_t pending_width, pending_height, pending_generation;
} dvh_presentation_t;

typedef struct dvh_commit_t {
  int32_t committed, resized, client_width, client_height;
} dvh_commit_t;

typedef struct dvh_ui_canvas_t {
  int32_t left, top, right, bottom;  // the canvas in the output
  double scale;                      // output pixels per canvas pixel
} dvh_ui_canvas_t;

typedef struct dvh_surface_state_t {
  uint32_t window_created, target_created, frame_presented;
} dvh_surface_state_t;

// ---- Settings words ----

// 0 "4:3", 1 "16:9", 2 "16:10", 3 "21:9", 4 "32:9" (exact); 0 for anything else.
int32_t dvh_aspect_index(const char *text);
// 0..5 for the preset keys compared without case; -1 for anything else.
int32_t dvh_render_preset_index(const char *text);
// "%dx%d" and nothing after, width 320..16384, height 240..16384: 1 and both written, else 0.
int32_t dvh_parse_size(const char *text, int32_t *width, int32_t *height);
// setting - 1 when 1 <= setting <= count, else 0.
int32_t dvh_monitor_index(int32_t setting, int32_t count);

// ---- Letterbox ----

// The picture's rectangle in the output; the whole output with stretch or any size <= 0.
dvh_rect_t dvh_present_rect(int32_t output_width, int32_t output_height, int32_t picture_width,
                            int32_t picture_height, int32_t stretch);

// ---- Presentation state ----

void dvh_presentation_init(dvh_presentation_t *state, int32_t stretch);
// 1 when the view changed; 0 (nothing changed) for a size below 1.
int32_t dvh_presentation_set_host(dvh_presentation_t *state, int32_t width, int32_t height);
int32_t dvh_presentation_set_guest(dvh_presentation_t *state, int32_t width, int32_t height);
// A new screen mode of that generation: taken at once when no guest size is set (1), made
// current when equal to it, else kept pending until a frame of that generation is committed.
int32_t dvh_presentation_request_guest(dvh_presentation_t *state, int32_t width, int32_t height,
                                       int32_t generation);
// A frame made under that generation is presented: 1 when it committed a pending size.
int32_t dvh_presentation_commit(dvh_presentation_t *state, int32_t generation);
// The commit, resizing the window to the new shape within the usable area when asked.
dvh_commit_t dvh_presentation_commit_frame(dvh_presentation_t *state, int32_t generation, int32_t auto_resize,
                                           int32_t usable_left, int32_t usable_top, int32_t usable_right,
                                           int32_t usable_bottom);
// The view the state would have after committing its pending size (the current one without).
dvh_rect_t dvh_presentation_next_view(const dvh_presentation_t *state);
// Window point to guest pixel: 1 when it lies on the guest screen; nothing written without a
// view or a guest size.
int32_t dvh_presentation_to_guest(const dvh_presentation_t *state, int32_t x, int32_t y, int32_t *guest_x,
                                  int32_t *guest_y);
// A client size of the guest's shape, shrunk into the area when it does not fit.
dvh_size_t dvh_auto_client(dvh_size_t client, dvh_size_t guest, int32_t usable_left, int32_t usable_top,
                           int32_t usable_right, int32_t usable_bottom);

// ---- Render sizes ----

// The 3D render size of a preset and aspect; (0, 0) for "original" and invalid presets.
dvh_size_t dvh_render_box(int32_t preset, int32_t aspect, int32_t window_width, int32_t window_height);
// The render size fitted to the shape width : height.
dvh_size_t dvh_render_target(dvh_size_t render, int32_t width, int32_t height);
// The display mode the game is given.
dvh_size_t dvh_gameplay_mode(dvh_size_t host, int32_t aspect, int32_t enabled);
dvh_size_t dvh_title_size(dvh_size_t size, dvh_size_t fallback, int32_t enabled);
uint64_t dvh_gameplay_host_bytes(dvh_size_t size);
// The largest sample count k, 2 <= k <= min(requested, 16), whose bit is set in mask; else 1.
int32_t dvh_msaa_pick(int32_t requested, uint32_t mask);
// (width / height) / (4 / 3); 1.0 when either is <= 0.
double dvh_hor_plus_scale(int32_t width, int32_t height);

// ---- Window sizes ----

dvh_size_t dvh_fit_window(dvh_size_t size, int32_t area_left, int32_t area_top, int32_t area_right,
                          int32_t area_bottom);

// ---- Interface canvas ----

void dvh_ui_canvas(dvh_ui_canvas_t *canvas, int32_t output_width, int32_t output_height);
// Output point to the nearest canvas pixel (clamped); 1 when the point lies on the canvas.
int32_t dvh_ui_to_canvas(const dvh_ui_canvas_t *canvas, int32_t x, int32_t y, int32_t *cx, int32_t *cy);
// The output pixel under the centre of canvas pixel (cx, cy).
void dvh_ui_to_frame(const dvh_ui_canvas_t *canvas, int32_t cx, int32_t cy, int32_t *x, int32_t *y);
// A canvas rectangle in output pixels, far edges rounded outwards.
dvh_rect_t dvh_ui_rect_to_frame(const dvh_ui_canvas_t *canvas, dvh_rect_t rect);
// left, top, right, bottom in normalised device coordinates.
void dvh_ui_canvas_ndc(const dvh_ui_canvas_t *canvas, int32_t output_width, int32_t output_height,
                       float out[4]);
int32_t dvh_ui_text_height(int32_t height, int32_t output_height);

// ---- Surface state of the game window ----

void dvh_surface_init(dvh_surface_state_t *state);
void dvh_surface_window_created(dvh_surface_state_t *state);
void dvh_surface_target_created(dvh_surface_state_t *state);
void dvh_surface_target_lost(dvh_surface_state_t *state);
void dvh_surface_frame_presented(dvh_surface_state_t *state);
int32_t dvh_surface_paints_black(const dvh_surface_state_t *state);
// 4 "target shown", 3 "a frame shown", 2 "black".
int32_t dvh_surface_shown(const dvh_surface_state_t *state, int32_t a, int32_t b);
int32_t dvh_surface_source_allowed(int32_t value);

#ifdef __cplusplus
}
#endif
