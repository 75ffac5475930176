// The Vulkan renderer: the one object through which the host draws with the GPU. It owns the
// context, the swapchain (or the offscreen image of a headless context), the scene targets,
// the long-lived samplers, layouts and render passes, the per-slot vertex and index rings and
// the draw pipelines made on demand from the render-state key. A frame runs from
// `dvh_vk_renderer_begin_frame` to `dvh_vk_renderer_end_and_present`; everything runs on the
// thread that presents.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#include "dvh_vk_context.h"
#include "dvh_vk_draw.h"
#include "dvh_vk_policy.h"
#include "dvh_vk_stats.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_vk_renderer dvh_vk_renderer;

typedef struct dvh_vk_renderer_options_t {
  void *window;         // SDL_Window, none for headless
  void *native_window;  // always none on this platform
  const char *gpu_request;
  const char *pipeline_cache_path;
  uint32_t validation;
  uint32_t guest_width, guest_height;        // 0: 640 x 480
  uint32_t internal_width, internal_height;  // 0: the guest size
  uint32_t window_width, window_height;      // 0: the internal size
  int32_t aspect_ratio;
  uint32_t stretch, vsync, msaa, texture_filter;
  uint32_t reserved;
  int32_t ambient_occlusion;
  uint32_t water_refraction, enhanced_sky, max_object_detail;
  float fov;
  dvh_vk_log_fn log;
  void *log_user;
  uint32_t timing;
} dvh_vk_renderer_options_t;

// Draw statuses.
enum {
  DVH_VK_DRAW_SUBMITTED = 0,
  DVH_VK_DRAW_NO_FRAME = 1,
  DVH_VK_DRAW_INVALID = 2,
  DVH_VK_DRAW_NO_PIPELINE = 3,
  DVH_VK_DRAW_VERTEX_FULL = 4,
  DVH_VK_DRAW_INDEX_FULL = 5,
  DVH_VK_DRAW_NO_INDICES = 6,
};

dvh_vk_renderer *dvh_vk_renderer_create(const dvh_vk_renderer_options_t *options, char *error,
                                        size_t error_size);
void dvh_vk_renderer_destroy(dvh_vk_renderer *renderer);

dvh_vk_context_t *dvh_vk_renderer_context(dvh_vk_renderer *renderer);
const dvh_vk_lifetime_t *dvh_vk_renderer_lifetime(dvh_vk_renderer *renderer);
uint64_t dvh_vk_renderer_validation_errors(dvh_vk_renderer *renderer);
uint64_t dvh_vk_renderer_validation_warnings(dvh_vk_renderer *renderer);
uint32_t dvh_vk_renderer_validation_enabled(dvh_vk_renderer *renderer);
void dvh_vk_renderer_get_geometry(dvh_vk_renderer *renderer, dvh_vk_geometry_t *out);
uint32_t dvh_vk_renderer_is_device_lost(dvh_vk_renderer *renderer);
uint32_t dvh_vk_renderer_active_msaa(dvh_vk_renderer *renderer);
float dvh_vk_renderer_active_anisotropy(dvh_vk_renderer *renderer);
uint32_t dvh_vk_renderer_swapchain_format(dvh_vk_renderer *renderer);
uint32_t dvh_vk_renderer_present_mode(dvh_vk_renderer *renderer);
// Copies the statistics record into `out` when both are given.
void dvh_vk_renderer_get_stats(dvh_vk_renderer *renderer, dvh_vk_renderer_stats *out);
void dvh_vk_renderer_set_debug_output(dvh_vk_renderer *renderer, uint32_t value);
const char *dvh_vk_skip_reason_name(uint32_t status);

// ---- Sizes and presentation; each recomputes the view geometry ----
void dvh_vk_renderer_on_resize(dvh_vk_renderer *renderer, uint32_t width, uint32_t height);
void dvh_vk_renderer_set_present_options(dvh_vk_renderer *renderer, uint32_t vsync, uint32_t fullscreen,
                                         uint32_t stretch);
void dvh_vk_renderer_set_guest_size(dvh_vk_renderer *renderer, uint32_t width, uint32_t height);
// 1 when the scene has that size afterwards. Only between frames; a rebuild that fails keeps
// the old scene targets whole.
uint32_t dvh_vk_renderer_set_internal_size(dvh_vk_renderer *renderer, uint32_t width, uint32_t height);

// ---- Textures ----
enum {
  DVH_VK_TEX_RGB565 = 0,
  DVH_VK_TEX_ARGB1555 = 1,
  DVH_VK_TEX_XRGB1555 = 2,
  DVH_VK_TEX_ARGB4444 = 3,
  DVH_VK_TEX_RGB888 = 4,
  DVH_VK_TEX_XRGB8888 = 5,
  DVH_VK_TEX_ARGB8888 = 6,
  DVH_VK_TEX_PAL8 = 7,
  DVH_VK_TEX_L8 = 8,
  DVH_VK_TEX_XRGB4444 = 9,
  DVH_VK_TEX_ARGB8888_PICTURE = 10,
};

typedef struct dvh_vk_texture_desc_t {
  uint32_t width, height;
  uint32_t pitch;  // 0: packed rows
  uint32_t format;
  uint32_t color_key;
  uint32_t own_image;
  uint32_t key_low, key_high;  // inclusive, unsigned
  const uint32_t *palette;     // 256 entries, red in bits 0-7, for DVH_VK_TEX_PAL8
  uint32_t reserved;
  uint32_t has_alpha;  // DVH_VK_TEX_ARGB8888_PICTURE only
  uint32_t mip_levels;
} dvh_vk_texture_desc_t;

// Level 0 of `desc` as R, G, B, A bytes into `out` (width x height x 4), the colour key applied.
void dvh_vk_convert_texels(const dvh_vk_texture_desc_t *desc, const void *pixels, uint8_t *out);
// The rectangle (x, y, width, height) of level 0 into `out`, rows of width x 4 bytes.
void dvh_vk_convert_region_to_rgba8(const dvh_vk_texture_desc_t *desc, const void *pixels, uint32_t x,
                                    uint32_t y, uint32_t width, uint32_t height, uint8_t *out);
// Every level of a 4-byte chain (levels packed one after another) into `out`, level after level.
void dvh_vk_convert_chain_to_rgba8(const dvh_vk_texture_desc_t *desc, const void *pixels, uint8_t *out);
// Slot in the low 32 bits, generation in the high ones; 0 on failure (see the error code).
uint64_t dvh_vk_renderer_create_texture(dvh_vk_renderer *renderer, const dvh_vk_texture_desc_t *desc,
                                        const void *pixels);
// A new picture for a live texture of the same size: the rectangle (x, y, width, height) of
// level 0 when `rect` is given and fits, else the whole of level 0, or the whole chain when the
// description has levels. 1 on success (see the error code).
uint32_t dvh_vk_renderer_update_texture(dvh_vk_renderer *renderer, uint64_t id,
                                        const dvh_vk_texture_desc_t *desc, const void *pixels,
                                        const int32_t *rect);
// An own image waits for the frames that may read it; a pool layer is free at once.
void dvh_vk_renderer_destroy_texture(dvh_vk_renderer *renderer, uint64_t id);
uint32_t dvh_vk_renderer_texture_alive(dvh_vk_renderer *renderer, uint64_t id);
uint32_t dvh_vk_renderer_texture_error(dvh_vk_renderer *renderer);
const char *dvh_vk_texture_error_name(uint32_t code);

// ---- Frame ----
uint32_t dvh_vk_renderer_begin_frame(dvh_vk_renderer *renderer);
// `colour` is 0xAARRGGBB.
void dvh_vk_renderer_clear(dvh_vk_renderer *renderer, uint32_t clear_colour, uint32_t colour,
                           uint32_t clear_depth, uint32_t clear_stencil, uint32_t stencil, float depth);
void dvh_vk_renderer_set_viewport(dvh_vk_renderer *renderer, uint32_t x, uint32_t y, uint32_t width,
                                  uint32_t height);
void dvh_vk_renderer_set_scissor(dvh_vk_renderer *renderer, uint32_t enable, uint32_t x, uint32_t y,
                                 uint32_t width, uint32_t height);
// A status; `primitive` is the Direct3D primitive type 1..6, index_count 0 means vertex_count.
uint32_t dvh_vk_renderer_draw(dvh_vk_renderer *renderer, const dvh_vk_draw_state_t *state, uint32_t primitive,
                              const dvh_vk_vertex_t *vertices, uint32_t vertex_count,
                              const uint16_t *indices16, const uint32_t *indices32, uint32_t index_count);
// 1 when the frame was submitted (and presented, with a window).
uint32_t dvh_vk_renderer_end_and_present(dvh_vk_renderer *renderer);
// Runs what the open frame recorded so far and waits for it; the frame goes on. 1 on success.
uint32_t dvh_vk_renderer_sync_frame(dvh_vk_renderer *renderer);
// The presented picture of a headless renderer as R, G, B, A bytes, rows top to bottom.
int32_t dvh_vk_renderer_readback(dvh_vk_renderer *renderer, void *destination, size_t size);

#ifdef __cplusplus
}
#endif
