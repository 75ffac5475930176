// The overlay frame record: what one presented frame asks the overlay painter to draw over the
// game picture (the menu panel and its rows, the HUD, the scripts' pictures, the frame counter),
// the clickable areas the painter leaves behind, and the pure layout of the menu panel, the frame
// counter box and the objectives window. The layout functions keep no state and take and return
// frame pixels.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct dvh_script_frame_t;
struct level_actions_map_t;

#ifdef __cplusplus
extern "C" {
#endif

enum { DMP_MAX_ROWS = 48, CP_MAX_ROUTE = 8, CP_MAX_CREATURES = 6 };

// Row kinds: 0 empty, 1 info, 2 section, 3 item, 4 objective, 5 note.
enum { DMP_ROW_EMPTY, DMP_ROW_INFO, DMP_ROW_SECTION, DMP_ROW_ITEM, DMP_ROW_OBJECTIVE, DMP_ROW_NOTE };

typedef struct dmp_row_t {
  uint32_t kind;
  int32_t item;  // item id of an item row, the state of an objective row (0 done, 1 current, 2 hidden)
  int32_t enabled, selected, active;
  char label[160];
  char value[64];
} dmp_row_t;

typedef struct dmp_hit_t {
  float x, y, w, h;
  int32_t item;
} dmp_hit_t;

// The clickable areas of the menu panel as last drawn; valid only after a frame that drew it.
typedef struct dmp_hits_t {
  int32_t valid;
  int32_t page, mode;
  int32_t count;
  int32_t has_close;
  float panel[4], close[4], footer[4];
  dmp_hit_t entries[DMP_MAX_ROWS];
} dmp_hits_t;

typedef struct cp_camera_t {
  float pos[3];
  float rot[4];  // unit quaternion w, x, y, z
  float focal;   // half the view height at depth 1; 0: no camera
} cp_camera_t;

typedef struct minimap_creature_t {
  float x, y;
  int32_t engaged;
  int32_t size_class;
} minimap_creature_t;

typedef struct cp_hud_t {
  int32_t compass_on;
  float heading;  // degrees, [0, 360)
  float alpha;
  int32_t waypoint_on;
  float waypoint_bearing;  // relative to heading, (-180, 180]
  float waypoint[3];
  char distance_text[48];
  char reminder_text[160];
  float reminder_alpha;
  int32_t camera_valid;
  cp_camera_t camera;
  int32_t route_count;
  float route[CP_MAX_ROUTE][3];
  char notice[48];
  int32_t minimap_on;
  char level[16];
  char map_message[48];
  const struct level_actions_map_t *map_view;
  float map_view_alpha;
  float map_cursor[2];
  int32_t map_cursor_clamped;
  float player[3];
  int32_t map_waypoint_on;
  float map_waypoint[3];
  int32_t creature_count;
  minimap_creature_t creatures[CP_MAX_CREATURES];
  // The lowest line of the host's controls hint while it shows under the strip (pixels below the
  // view's top, 0 without it): the reminder and the notice go below it.
  float hint_bottom;
} cp_hud_t;

// A picture laid over the frame. packed: pixels holds only the shown part as RGBA rows; else
// pixels is a texture record of the UI library and the part is cut out by coordinates.
typedef struct dmp_text_layer_t {
  const void *pixels;
  int32_t pic_w, pic_h;
  int32_t x0, y0, x1, y1;
  uint32_t packed;
} dmp_text_layer_t;

// Built on the stack, zeroed, then filled by the host's panel step and the overlay UI step.
typedef struct dmp_frame_t {
  float width, height;
  float view_x, view_y, view_w, view_h;
  float ui_scale;
  int32_t menu_open;
  int32_t objectives_open;
  const char *title;
  const dmp_row_t *rows;
  int32_t row_count;
  const char *feedback;
  const char *close_hint;
  const char *help;
  int32_t footer_lines;
  int32_t page;  // 0 the Cheats menu, 1 the Objectives panel
  int32_t mode;  // 0 main list, 1 Level Select, 2 Teleport
  int32_t pointer_valid;
  float pointer_x, pointer_y;
  cp_hud_t *hud;
  dmp_text_layer_t *text_layer;
  const char *counter_text;
  const struct dvh_script_frame_t *script_draw;
} dmp_frame_t;

typedef struct dml_metrics_t {
  float frame_w, frame_h;
  float font;
  float pad;
  int32_t top_right;
  float inset;
  float panel_w;
  float list_h;
  float footer_h;
} dml_metrics_t;

typedef struct dml_panel_t {
  float panel[4], title[4], title_text[4], close[4], list[4], footer[4];
  int32_t clipped;
} dml_panel_t;

typedef struct dml_counter_t {
  float x, y, w, h;
  float pad_x, pad_y;
  float rounding;
} dml_counter_t;

// max(0.5 x font, 0.02 x the frame's smaller side): the margin of every layout below.
float dml_margin(float frame_w, float frame_h, float font);
// The panel width: the widest of min_w, the content with its padding and the title with the
// close box, but never wider than the frame less both margins.
float dml_panel_width(float frame_w, float frame_h, float font, float pad, float min_w, float content_w,
                      float title_w);
float dml_footer_width(float panel_w, float pad);
// Places the panel, title bar, close box, list and footer; the list alone shrinks to fit.
void dml_layout(const dml_metrics_t *metrics, dml_panel_t *out);
// The frame counter box at the top right, one font size from the edges.
void dml_counter_layout(dml_counter_t *out, float frame_w, float font, float text_w, float text_h);
// How far the panel moves down to clear the counter box; 0 without one.
float dml_counter_inset(const dml_counter_t *box, float frame_w, float frame_h, float font);
float dml_objectives_width(float frame_w, float frame_h, float font);
// Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not.
int32_t dml_contains(const float rect[4], float x, float y);
// a within b, with 0.01 of tolerance on each side.
int32_t dml_inside(const float a[4], const float b[4]);
// The first entry containing the point, or -1.
int32_t dml_hit_find(const dmp_hits_t *hits, float x, float y);
// Places n (1..4) columns in avail; 1 when they fit with at least min_gap between them.
int32_t dml_columns(const float widths[4], int32_t n, float out_x[4], float avail, float gap, float min_gap);

#ifdef __cplusplus
}
#endif
