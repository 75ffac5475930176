// The HD loading screen's scene and its painting: what the game's loading window shows (its
// picture or the HD art, up to four progress bars with labels, two free lines) or one message
// on a plaque, laid out on the game's 640x480 canvas and painted at the screen's size.
#pragma once

#include <stdint.h>

#include "fe_painter.h"
#include "fe_scene.h"

enum {
  LD_KIND_LOADING = 1,
  LD_KIND_PLAQUE = 2,
  LD_MAX_BARS = 4,
  LD_MAX_LINES = 2,
  LD_TEXT = 96,
};

struct ld_bar {
  float fraction;  // 0 to 1
  uint32_t colour;
  uint32_t label_colour;
  char label[LD_TEXT];
};

struct ld_scene {
  int32_t kind;  // LD_KIND_LOADING or LD_KIND_PLAQUE
  int32_t width, height;
  const uint16_t *picture;  // the game's 640x480 RGB565 picture in guest memory, or null
  const uint32_t *art;      // decoded HD art (0xRRGGBB), or null
  int32_t picture_width, picture_height;
  int32_t stride;  // pixels per row of the game's picture
  uint32_t hash;   // identity of the picture's content
  ld_bar bars[LD_MAX_BARS];
  int32_t bar_count;
  char lines[LD_MAX_LINES][LD_TEXT];
  uint32_t line_colours[LD_MAX_LINES];
  int32_t line_count;
  char title[LD_TEXT];  // the plaque's text
};

struct ld_layout {
  fe_view view;
  fe_rect frame;
  fe_rect picture;
  fe_rect panel;  // empty without lines and bars
  fe_rect plaque;
  fe_rect lines[LD_MAX_LINES];
  fe_rect labels[LD_MAX_BARS];
  fe_rect gauges[LD_MAX_BARS];
  int32_t bar_count;
  int32_t line_count;
};

// The layout of a width x height screen with that many bars (clamped to 0..4) and lines (0..2).
void ld_layout_make(ld_layout *layout, int32_t width, int32_t height, int32_t bars, int32_t lines);
// ld_layout_make for the scene's size; its bars and lines count only for a loading scene.
void ld_layout_scene(ld_layout *layout, const ld_scene *scene);
// The screen x at which gauge i's fill ends; 0 for a gauge the layout does not have.
int32_t ld_fill_right(const ld_layout *layout, int32_t i, float fraction);
// Gauge i in screen pixels grown by 3 on each side and clipped to the screen; empty outside.
fe_rect ld_gauge_pixels(const ld_layout *layout, int32_t i);
// 2 repaint everything, 1 repaint *dirty, 0 nothing changed (previous may be null).
int ld_scene_diff(const ld_scene *previous, const ld_scene *scene, const ld_layout *layout, fe_rect *dirty);
// Paints the scene into pixels (stride in pixels) within the dirty rectangle; 1 painted (or
// nothing to paint), 0 failed. The picture's preparation is kept in the painter per hash.
int fe_paint_loading(fe_painter *painter, const ld_scene *scene, uint32_t *pixels, int32_t stride,
                     fe_rect dirty, int32_t threads);
