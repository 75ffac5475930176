// The table of GPU operations the Direct3D layer draws through. Its one instance works on the
// renderer the Vulkan bridge holds; without the table installed the game runs in software.
#pragma once

#include <stdint.h>

#include "dvh_vk_compose.h"
#include "dvh_vk_renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lx_gpu_ops_t {
  const char *name;
  bool (*available)(void);
  // Opens the frame (a no-op when one is open) after choosing the 3D render size.
  bool (*begin)(uint32_t guest_width, uint32_t guest_height);
  void (*target_size)(uint32_t *width, uint32_t *height);
  bool (*uses_mips)(void);
  uint64_t (*texture_create)(const dvh_vk_texture_desc_t *desc, const void *pixels);
  // `rect` is x, y, width, height, or none for the whole picture.
  bool (*texture_update)(uint64_t id, const dvh_vk_texture_desc_t *desc, const void *pixels,
                         const int32_t *rect);
  bool (*texture_alive)(uint64_t id);
  void (*texture_destroy)(uint64_t id);
  void (*scissor)(uint32_t enable, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  bool (*draw)(const dvh_vk_draw_state_t *state, uint32_t primitive, const dvh_vk_vertex_t *vertices,
               uint32_t vertex_count, const uint16_t *indices, uint32_t index_count);
  void (*clear)(bool clear_colour, uint32_t colour, bool clear_depth, float depth);
  void (*select_waves)(uint32_t index);
  void (*water_params)(float b0, float b1, float b2, float b3, const float *field, uint32_t field_width,
                       uint32_t field_height, float strength, float water_scale);
  void (*sky_params)(const float *five);
  void (*ao_params)(int32_t level, int32_t scene, float view_tangent);
  bool (*read_scene)(const dvh_vk_rect_t *rect, uint32_t width, uint32_t height, uint16_t *destination,
                     uint32_t pitch);
  bool (*read_last)(uint16_t *destination, uint32_t width, uint32_t height, uint32_t pitch);
  bool (*overlay)(const void *bgra, uint32_t pitch, const dvh_vk_rect_t *rect, uint32_t surface_width,
                  uint32_t surface_height, uint32_t opaque);
  // Rises whenever every GPU texture made before has gone.
  uint32_t (*generation)(void);
} lx_gpu_ops_t;

extern const lx_gpu_ops_t k_gpu_ops;

#ifdef __cplusplus
}
#endif
