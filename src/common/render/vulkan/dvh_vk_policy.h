// The renderer's pure decisions: names of results and device kinds, the driver version text,
// anisotropy, sample count, world samplers, polygon mode, the pipeline key of a draw, image
// barrier masks, the view geometry inside the window and the live-object counts. No state, no
// Vulkan object; safe at any time.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#include "dvh_vk_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

// 16 bytes compared and hashed raw: pass, primitive class, cull, polygon mode, blend on, source
// and destination factor, depth test, depth write, depth compare, variant, samples,
// multisampled, three zero bytes.
typedef struct dvh_vk_pipeline_key_t {
  uint8_t bytes[16];
} dvh_vk_pipeline_key_t;

typedef struct dvh_vk_barrier_plan_t {
  uint32_t src_stage, dst_stage, src_access, dst_access, aspect;
} dvh_vk_barrier_plan_t;

typedef struct dvh_vk_geometry_t {
  uint32_t guest_width, guest_height, internal_width, internal_height, window_width, window_height;
  uint32_t view_x, view_y, view_width, view_height;
} dvh_vk_geometry_t;

typedef struct dvh_vk_world_sampler_t {
  uint32_t mag_filter, min_filter, mipmap_mode;  // 0 nearest, 1 linear
  float max_lod, max_anisotropy;
} dvh_vk_world_sampler_t;

// Live Vulkan objects of one context.
typedef struct dvh_vk_lifetime_t {
  uint32_t images, image_views, buffers, allocations, pipelines, pipeline_layouts, descriptor_pools,
      framebuffers, render_passes, samplers, swapchain_images, command_pools, fences, semaphores;
  uint64_t bytes;
} dvh_vk_lifetime_t;

const char *dvh_vk_result_str(VkResult result);
// "integrated", "discrete", "virtual", "cpu", else "other".
const char *dvh_vk_device_type_str(uint32_t type);
// Four fields for vendor 0x10DE, three for every other vendor.
void dvh_vk_format_driver_version(uint32_t vendor, uint32_t version, char *text, size_t size);
// Texture filter settings: 0 original, 1 nearest, 2 bilinear, 3/4/5 anisotropic 4x/8x/16x.
float dvh_vk_clamp_anisotropy(uint32_t filter, int32_t supported, float device_max);
// 1, 2, 4 or 8 from the request and the colour AND depth sample-count masks.
uint32_t dvh_vk_clamp_msaa(uint32_t requested, uint32_t colour_counts, uint32_t depth_counts);
uint32_t dvh_vk_world_sampler_class(uint32_t filter, int32_t mag_linear, int32_t min_linear);
void dvh_vk_world_sampler(dvh_vk_world_sampler_t *out, uint32_t filter, uint32_t sampler_class,
                          float anisotropy);
// 0 fill, 1 line, 2 point from the Direct3D fill mode.
uint32_t dvh_vk_resolve_fill_mode(uint32_t d3d_fill_mode, int32_t non_solid_supported);
void dvh_vk_pipeline_key_from_state(const dvh_vk_draw_state_t *state, uint32_t primitive_type,
                                    uint32_t samples, uint32_t multisampled, int32_t non_solid_supported,
                                    dvh_vk_pipeline_key_t *key);
int32_t dvh_vk_pipeline_key_equal(const dvh_vk_pipeline_key_t *a, const dvh_vk_pipeline_key_t *b);
// 64-bit FNV-1a over the 16 bytes.
uint64_t dvh_vk_pipeline_key_hash(const dvh_vk_pipeline_key_t *key);
int32_t dvh_vk_plan_image_barrier(VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect,
                                  dvh_vk_barrier_plan_t *plan);
void dvh_vk_compute_geometry(uint32_t guest_w, uint32_t guest_h, uint32_t internal_w, uint32_t internal_h,
                             uint32_t window_w, uint32_t window_h, int32_t stretch, dvh_vk_geometry_t *out);
uint32_t dvh_vk_lifetime_total_objects(const dvh_vk_lifetime_t *counts);
int32_t dvh_vk_lifetime_is_clean(const dvh_vk_lifetime_t *counts);

#ifdef __cplusplus
}
#endif
