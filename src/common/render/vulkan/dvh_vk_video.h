// Video frames on the GPU: a decoded picture of 16-bit values is looked up in a 65,536-entry
// colour table, optionally deblocked, smoothed and given a glow through full-screen filter passes
// into half-float targets, and drawn over the whole presented image at the next presentation.
// The filter's Vulkan objects are made at the first video frame; when they cannot be made the
// video path stays off for the renderer's life.
#pragma once

#include <stdint.h>

#include "dvh_vk_renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_vk_video_frame_t {
  const void *pixels;  // source_rows rows of width 16-bit values
  int64_t stride;      // bytes from one source row to the next
  // 256 x 256 ARGB words (B, G, R, A in memory): the value v shows entry v. None: the table kept,
  // zeros at the first frame.
  const void *colour_table;
  int32_t colour_table_changed;
  const uint16_t *gamma_ramp;  // red, green, blue: 3 x 256 values, or none
  int32_t smooth;
  int32_t deblock;
  int32_t width;        // 1..4096
  int32_t source_rows;  // 1..4096 rows of the picture, stretched over `height`
  int32_t height;       // 1..4096, the height of the filtered picture
  uint32_t border;      // ARGB of the screen outside the picture's rectangle
  float strength[2];    // glow and smoothing strength, 0..1
  float fade;           // 0 the picture, 1 black
  int32_t rect[4];      // the picture's rectangle x, y, width, height on a screen of `screen`
  int32_t screen[2];    // the screen size `rect` is given in
  int32_t block;        // the deblocking block size in pixels, 8 when below 2
  int32_t glow;
  // Filters allowed (deblocking needs it) and filtered scaling; with both the final pass scales
  // bilinearly, else nearest.
  int32_t flags[2];
} dvh_vk_video_frame_t;

// 1 when the frame is ready to be drawn over the next presentation (a later one before it replaces
// it); 0 without a frame, pixels or open frame, for a width, height or number of source rows
// outside 1..4096, a rectangle or screen size that is not positive, or when the filter cannot be
// made. A refusal leaves an earlier pending frame in place.
uint32_t dvh_vk_renderer_video_draw(dvh_vk_renderer *renderer, const dvh_vk_video_frame_t *frame);

#ifdef __cplusplus
}
#endif
