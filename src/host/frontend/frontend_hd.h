// The HD menus' side of the front end: the frame cycle that reads the game's menu windows into
// a scene, repaints what changed and hands layer and pointer over; the reader of the game's
// window objects with the edits written back when the game centres a window; the labels and
// HD pictures over the game's own; the save hooks; the host services the menus reach the rest
// of the host through. Everything runs on the presenting guest thread under the big guest lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fe_painter.h"
#include "fe_scene.h"
#include "fp_repair.h"
#include "sp_preview.h"

enum {
  FRONTEND_POINTER_MAX = 128,
  FRONTEND_IDLE_RELEASE = 120,
  FRONTEND_REPORT_LINES = 8,
  FRONTEND_LAYER_MAX_PIXELS = 17825792,  // 17 x 2^20
  FRONTEND_WINDOW_SLOTS = 16,
  FRONTEND_MAX_CONTROLS = 160,
  FRONTEND_LABEL_ENTRIES = 48,
};

struct frontend_hd_state {
  fe_painter *painter;
  int32_t start_failed;
  int32_t threads;
  fe_scene scenes[2];
  int32_t current;
  int32_t previous_valid;
  uint32_t *layer;
  int32_t layer_w, layer_h;
  uint32_t pointer_pixels[FRONTEND_POINTER_MAX * FRONTEND_POINTER_MAX];
  uint32_t pointer_image;
  int32_t pointer_size;
  int32_t hot_x, hot_y;
  double pointer_scale;
  uint32_t pointer_generation;
  int32_t idle_frames;
  int32_t shown;
  int32_t report_lines;
  int32_t painted_reports;
  char last_reason[96];
  int32_t full_paints;  // full paints logged so far
};

extern frontend_hd_state frontend_hd;

// One window stack entry's class: its address-table slot and its scene kind.
struct fe_window_class {
  uint32_t slot;
  uint8_t kind;
};

// What the reader keeps while it reads one scene.
struct fe_reader {
  fe_scene *scene;
  fe_window_class window_class;
  uint32_t window;
  uint32_t arrows[8];
  int32_t arrow_count;
  int32_t selected;
  char selected_text[64];
};

// A game picture object read with its checks.
struct fe_game_picture {
  const uint16_t *pixels;
  int32_t width, height, pitch;
};

// ---- Frame cycle (lx_frontend.cpp) ----
int frontend_hd_frame(int32_t frame_w, int32_t frame_h);
void frontend_hd_frame_done(void);
void frontend_hd_idle(void);
void frontend_hd_release(void);
fe_painter *frontend_hd_painter(int32_t *out_threads);
int frontend_hd_read_scene_for(fe_scene *scene, int32_t frame_w, int32_t frame_h, int32_t layer_w,
                               int32_t layer_h);
int frontend_hd_read_scene(fe_scene *scene, int32_t w, int32_t h);
void frontend_hd_layer_size(int32_t frame_w, int32_t frame_h, int32_t display_w, int32_t display_h,
                            int32_t *out_w, int32_t *out_h);
void frontend_hd_prompts(fe_scene *scene);
void frontend_hd_save_opened(const char *path, const char *save_folder);
void frontend_hd_save_finished(const char *path, const char *save_folder, int32_t put_in_place);
void frontend_hd_save_deleted(const char *path, const char *save_folder);
void frontend_hd_window_centred(uint32_t window);
// The fallback report: a reason the game's own menu is shown.
void frontend_hd_report(const char *reason);
// A counted "frontend" line outside the fallback rule (the 8th is followed by the limit line).
void frontend_hd_count_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The kind of a window class among the 16 the reader knows; 0 with out untouched when unknown.
int fe_window_class_of(uint32_t method_table, fe_window_class *out);

// ---- Reader (fe_read.cpp) ----
// The four words left, top, right, bottom at address; 0 when one is unreadable.
int fe_read_rect(uint32_t address, fe_rect *out);
int read_window(fe_reader *context, uint32_t window, int front);
int read_image(uint32_t picture, fe_game_picture *out);
// A 16-bit game picture object of sides 1 to largest whose pixels are readable; 1 or 0.
int read_picture_object(uint32_t picture, uint32_t largest, fe_game_picture *out);
int set_picture(fe_widget *widget, uint32_t picture, int keyed);
int read_controls(uint32_t window, uint32_t *out, int32_t *count);
uint32_t find_control(uint32_t window, int32_t id, uint32_t method_table);
uint32_t row_label(uint32_t window, int32_t x, int32_t y);
int hide(uint32_t control);
void move_by(uint32_t control, int32_t dy);
void edit_direct_load(uint32_t window, fe_rect rect);
void edit_controls(uint32_t window, fe_rect rect);
// The game's colour 0x00BBGGRR as 0x00RRGGBB.
uint32_t fe_game_colour(uint32_t bgr);
// The sampled hash of a game picture as set_picture takes it.
uint32_t fe_picture_hash(const uint16_t *pixels, int32_t w, int32_t h, int32_t pitch);

// ---- Labels and HD pictures (fe_labels.cpp) ----
void fe_labels_footer(fe_scene *scene);
void fe_labels_button(fe_reader *context, fe_widget *widget, uint32_t control, int32_t picture_index);
void fe_labels_title(fe_reader *context, fe_widget *widget);
int fe_labels_save_picture(fe_reader *context, uint32_t control, fe_rect rect);
void fe_labels_level_picture(fe_reader *context, fe_widget *widget);
// Frees the reader's cached previews of that save (matched ignoring case).
void fe_labels_forget_save(const char *path);
void release_all(void);
// Entries of the label cache holding a repaired picture, for tests.
int32_t fe_labels_repaired(void);

// ---- Host services (fe_host.cpp) ----
int32_t fe_host_frame_size(int32_t frame_w, int32_t frame_h, int32_t *out_w, int32_t *out_h);
int32_t fe_host_loading_size(int32_t frame_w, int32_t frame_h, int32_t *out_w, int32_t *out_h);
int32_t fe_host_pointer_position(int32_t *out_x, int32_t *out_y);
int32_t fe_host_pad_focus(void);
int32_t fe_host_frozen_picture(const uint16_t **out_pixels, int32_t *out_w, int32_t *out_h,
                               int64_t *out_pitch);
double fe_host_ms(void);
int64_t fe_host_tick(void);
int32_t fe_host_cpu_count(void);
int32_t fe_host_file_stamp(const char *guest_path, int64_t *out_mtime, int64_t *out_size);
int32_t fe_host_file_exists(const char *host_path);
int32_t fe_host_level_file(const char *guest_path, char *out, size_t size);
const char *fe_host_user_folder(void);
int32_t fe_host_exe_dir(char *out, size_t size);
void fe_host_level_load_begin(void);
void fe_host_level_loaded(void);
void fe_host_level_load_done(void);
int32_t fe_host_display_built(void);
void fe_host_notice(const char *text);
// The processor count the machine reports, as fe_host_cpu_count bounds it (for tests).
int32_t fe_host_cpu_bound(long online);
