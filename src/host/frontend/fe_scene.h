// The menu scene: what the game's 640x480 menu windows show, as a flat record in canvas units
// (the game's 640x480 space), with the view that maps canvas units onto an HD layer, the scene
// comparison and the small layout rules the menus share.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct fe_rect {
  int32_t x0, y0, x1, y1;
};

// The painter multiplies text sizes and shadow offsets by scale_y and the side insets of labels by
// scale_x, so both factors must be filled in even when they are equal.
struct fe_view {
  int32_t layer_w, layer_h;
  int32_t frame_w, frame_h;
  double origin_x, origin_y;
  double scale_x, scale_y;
};

// The source decides which of the other fields count: with 1 the painter reads family, control,
// stick and direction, with 2 it reads key alone. Another value of source draws nothing.
struct fe_glyph_ref {
  uint8_t source;  // 0 none, 1 pad control, 2 key
  uint8_t family;
  uint8_t control, stick, direction;
  int32_t key;
};

struct fe_window {
  uint8_t kind;
  fe_rect rect;
  fe_rect plate;
  int32_t first_widget;
  int32_t widget_total;
};

struct fe_widget {
  uint8_t kind;
  uint8_t variant;
  uint16_t flags;
  int32_t id;
  fe_rect rect;
  // Offset into the scene's own text pool, turned back into a string by fe_scene_str. Being an
  // offset and not a pointer, it still holds when the whole scene is copied.
  int32_t text;
  // In canvas units; the painter multiplies it by the view's scale_y, so 16 at a scale of 2.25
  // becomes 36 pixels.
  float text_size;
  // Bits read when the text is laid out: 0x01 centres and 0x02 right-aligns, 0x04 centres
  // vertically and 0x08 sets to the bottom, 0x10 wraps at spaces, 0x100 insets the text and lets a
  // single line shrink. 0x01 wins over 0x02, and 0x04 over 0x08.
  uint16_t text_flags;
  // Used as it is from 100 to 900; the text painter replaces other values, zero included, with
  // 500. From 600 up the letters come out bold.
  uint16_t weight;
  uint32_t colour;
  int32_t thumb_x;
  int32_t positions;
  int32_t first_item;
  int32_t item_total;
  int32_t top;
  int32_t selected;
  int32_t row_pitch;
  int32_t rows;
  fe_rect scroll_rect;
  int32_t chars_shown;
  int32_t bar_width;
  const uint16_t *picture;
  const uint32_t *alt_picture;
  int32_t picture_w, picture_h, picture_pitch;
  uint16_t key_colour;
  uint8_t keyed;
  uint32_t picture_hash;
  const uint16_t *released_picture;
  uint8_t lettering;
  fe_rect lettering_rect;
  fe_rect label_box;
  int32_t released_pitch;
  // Factor on the 2.5 unit side inset of texts with flag 0x100; zero or less counts as 1.
  float inset_scale;
  uint32_t shadow_colour;
  // In canvas units, down and to the right. Zero means no shadow, and the text painter then
  // ignores shadow_colour.
  uint8_t shadow_offset;
  uint8_t framed;
  // Nonzero puts a rectangle of fill_colour behind a label's text.
  uint8_t filled;
  uint32_t fill_colour;
  uint32_t highlight_colour;
  fe_glyph_ref glyph;
};

enum {
  FE_MAX_WINDOWS = 8,
  FE_MAX_WIDGETS = 160,
  FE_MAX_ITEMS = 256,
  FE_MAX_LEGENDS = 4,
  FE_TEXT_POOL = 16384,
};

// Windows, widgets, items and strings sit in fixed arrays inside the record, so a plain copy takes
// them along, while the picture and backdrop pointers of the copy still refer to the same pixels.
struct fe_scene {
  int32_t layer_w, layer_h;
  int32_t frame_w, frame_h;
  int32_t window_count, widget_count, item_count;
  int32_t text_used;
  fe_window windows[FE_MAX_WINDOWS];
  fe_widget widgets[FE_MAX_WIDGETS];
  int32_t items[FE_MAX_ITEMS];
  char text[FE_TEXT_POOL];
  const uint16_t *backdrop;
  int32_t footer_text;
  fe_rect footer_rect;
  int32_t backdrop_pitch;
  uint32_t backdrop_hash;
  int32_t legend_count;
  fe_glyph_ref legend_glyphs[FE_MAX_LEGENDS];
  int32_t legend_texts[FE_MAX_LEGENDS];
};

// Rectangles.
fe_rect fe_rect_make(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int fe_rect_empty(fe_rect r);
fe_rect fe_rect_union(fe_rect a, fe_rect b);
fe_rect fe_rect_intersect(fe_rect a, fe_rect b);
fe_rect fe_rect_inflate(fe_rect r, int32_t dx, int32_t dy);
fe_rect fe_rect_offset(fe_rect r, int32_t dx, int32_t dy);
int fe_rect_contains(fe_rect r, int32_t x, int32_t y);
int fe_rect_equal(fe_rect a, fe_rect b);

// Views.
fe_view *fe_view_make_for(fe_view *view, int32_t frame_w, int32_t frame_h, int32_t layer_w, int32_t layer_h);
fe_view *fe_view_make(fe_view *view, int32_t w, int32_t h);
// Gives a fractional position, where fe_view_rect gives whole pixels: a label is filled with the
// integer rectangle while its text is laid out between the fractional edges.
double fe_view_x(const fe_view *view, double x);
double fe_view_y(const fe_view *view, double y);
fe_rect fe_view_rect(const fe_view *view, fe_rect r);
int fe_view_to_canvas(const fe_view *view, int32_t x, int32_t y, int32_t *out_x, int32_t *out_y);

// Scene building.
void fe_scene_reset(fe_scene *scene, int32_t w, int32_t h);
void fe_scene_reset_for(fe_scene *scene, int32_t frame_w, int32_t frame_h, int32_t layer_w, int32_t layer_h);
int32_t fe_scene_text(fe_scene *scene, const char *s);
const char *fe_scene_str(const fe_scene *scene, int32_t offset);
fe_window *fe_scene_window(fe_scene *scene, uint8_t kind, fe_rect rect);
fe_widget *fe_scene_widget(fe_scene *scene, uint8_t kind, int32_t id, fe_rect rect);
int fe_scene_item(fe_scene *scene, const char *s);
int fe_scene_legend(fe_scene *scene, fe_glyph_ref glyph, const char *s);
void fe_scene_finish_window(fe_scene *scene, fe_window *window);
int32_t fe_list_shown(const fe_widget *widget);

// Hashes: 32-bit FNV-1a, and a sampled one over 16-bit pixels.
uint32_t fe_hash(uint32_t seed, const void *bytes, size_t n);
uint32_t fe_hash_pixels(const uint16_t *pixels, int32_t w, int32_t h, int32_t pitch, int32_t step);

// 2 repaint all, 1 repaint `dirty`, 0 nothing changed.
int fe_scene_diff(const fe_scene *previous, const fe_scene *scene, fe_rect *dirty);

// Layout rules.
void fe_layout_options(const int32_t *ids, const int32_t *widths, const int32_t *heights, int32_t count,
                       int32_t window_w, int32_t window_h, fe_rect *out);
void fe_layout_rows(int32_t count, int32_t top, int32_t bottom, int32_t row_h, int32_t *out);
int32_t fe_slider_thumb_x(int32_t x0, int32_t x1, int32_t thumb_w, int32_t value, int32_t count);
int32_t fe_slider_drag_x(int32_t x0, int32_t x1, int32_t thumb_w, int32_t px);
fe_rect fe_list_thumb(fe_rect rect, int32_t arrow_h, int32_t top, int32_t shown, int32_t total);
void fe_photo_fit(double src_w, double src_h, double crop[4], double dest[4], double box_w, double box_h);
const char *fe_level_picture(const char *level);
int32_t fe_layout_direct_dx(int32_t x0, int32_t x1);
fe_rect fe_layout_direct_photo(fe_rect window_rect, int32_t x);
fe_rect fe_controls_window(fe_rect rect, int32_t limit_w, int32_t limit_h);
fe_rect fe_controls_rect(fe_rect rect, int direct);
void fe_controls_polish(fe_scene *scene, fe_window *window, float k);
fe_rect zoom_about(fe_rect rect, double cx, double cy, double k);
const char *fe_release_label_fix(const char *edition, int32_t window_kind, int32_t id);
const char *fe_button_text(int release_first, const char *translated, const char *release);
