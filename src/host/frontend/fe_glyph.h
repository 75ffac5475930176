// Small vector drawings made at any size from distances: the HD pointer and the control glyphs
// (pad controls, key caps and mouse buttons) of prompts and legends.
#pragma once

#include <stdint.h>

struct dvh_prompt_token_t;

struct pad_glyph {
  uint8_t shape;
  uint8_t symbol;
  uint8_t index;
  uint8_t level;
  float width;
  float centre_x, centre_y;
  float caption_size;
  uint32_t colours[4];
  uint32_t caption_colour;
  char caption[16];
};

int32_t fe_cursor_size(double scale);
void fe_paint_cursor(uint32_t *pixels, int32_t size, int32_t *hot_x, int32_t *hot_y, double scale);
// Distance from (x, y) to the arrow's outline in units of `u`, and whether the point is inside.
double arrow_distance(double x, double y, double u, int *inside);

int pad_glyph_control(int32_t family, int32_t control, int32_t direction, int32_t level, pad_glyph *out);
int pad_glyph_key(int32_t virtual_key, const char *text, pad_glyph *out);
int pad_glyph_token(const dvh_prompt_token_t *token, int32_t family, pad_glyph *out);
float pad_glyph_coverage(const pad_glyph *glyph, int32_t layer, float x, float y, float pixel);
