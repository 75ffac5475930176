// Repair of the game's menu pictures: finds the lettering painted into a 16-bit picture, fills
// its place with the picture's own surrounding texture and reports where it was, the box a new
// label fits in and the lettering's colour, so that labels can be set in another language.
#pragma once

#include <stdint.h>

#include "fe_scene.h"

// An RGB565 picture; when keyed, pixels equal to key are transparent and count for nothing.
struct fp_picture {
  const uint16_t *pixels;
  int32_t width, height;
  int32_t pitch;  // pixels per row
  int32_t keyed;
  uint16_t key;
};

// A repair's result, owned by its holder and freed with fp_free.
struct fp_result {
  int32_t width, height;
  uint16_t *pixels;   // rows of width pixels; transparent pixels keep the input's value
  fe_rect lettering;  // right and bottom exclusive
  fe_rect label;
  uint32_t colour;  // 0x00RRGGBB
  int32_t lines;
};

// The caption of a picture button from its normal picture and its pressed picture, which shows
// the same caption in red.
int fp_button(const fp_picture *normal, const fp_picture *pressed, fp_result *result);
// Each repair clears its result first and leaves it cleared when it returns 0.
int fp_engraved(const fp_picture *picture, fe_rect title, fe_rect label, fp_result *result);
int fp_light(const fp_picture *picture, fe_rect rect, fp_result *result);
// The clean picture of another button state: the repaired picture given that state's colours.
// output holds width x height pixels.
int fp_tone(const fp_result *result, const fp_picture *state, uint16_t *output);
void fp_free(fp_result *result);
