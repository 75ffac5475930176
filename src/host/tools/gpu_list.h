// The overlay frame as plain arrays for a GPU renderer: vertices, 16-bit indices, draw commands
// with clip rectangles and the textures they use, each with a version that tells the renderer
// when to upload it again. Built from the same draw data the software draw rasterises.
#pragma once

#include <stdint.h>

#include "overlay_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DMP_GPU_SLOTS = 32, DMP_GPU_WHITE_ID = 100 };

typedef struct dmp_gpu_cmd_t {
  float clip_x0, clip_y0, clip_x1, clip_y1;  // frame-buffer pixels
  uint32_t first_index, index_count;
  int32_t vertex_offset;
  int32_t texture;    // index into the frame's textures
  uint32_t additive;  // 1: add the colour to the target instead of blending over it
} dmp_gpu_cmd_t;

typedef struct dmp_gpu_texture_t {
  uint32_t id;  // slot + 1; DMP_GPU_WHITE_ID for the built-in white texel
  int32_t width, height, bytes_per_pixel;
  const void *pixels;  // read in place
  uint32_t version;
} dmp_gpu_texture_t;

// The arrays belong to the painter and stay valid until the next call.
typedef struct dmp_gpu_frame_t {
  float display_x, display_y, display_w, display_h;
  int32_t target_w, target_h;
  const void *vertices;  // Dear ImGui vertices: x, y, u, v, colour (red in the lowest byte)
  int32_t vertex_count;
  const uint16_t *indices;  // relative to their command's vertex offset
  int32_t index_count;
  const dmp_gpu_cmd_t *commands;
  int32_t command_count;
  const dmp_gpu_texture_t *textures;
  int32_t texture_count;
} dmp_gpu_frame_t;

// 1 when out holds a frame to draw; 0 when there is nothing to draw or the build failed (all 32
// texture slots taken).
int32_t dmp_build_gpu(dmp_gpu_frame_t *out, int width, int height, const dmp_frame_t *frame);

#ifdef __cplusplus
}
#endif
