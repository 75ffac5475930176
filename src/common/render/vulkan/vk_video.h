// Private to the renderer: what the video filter and the polygon path keep in the renderer
// record, and the calls the rest of the renderer makes into them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#include "vk_compose.h"

struct dvh_vk_renderer;

namespace dvh_vk {

enum : uint32_t {
  k_video_convert = 0,
  k_video_smooth,
  k_video_deblock_x,
  k_video_deblock_y,
  k_video_glow,
  k_video_final,
  k_video_pipelines,
};

// A half-float filter target with its framebuffer on the video render pass.
struct VideoTarget {
  Image image;
  VkFramebuffer framebuffer;
  uint32_t width, height;
};

struct Video {
  uint32_t ready, attempted;
  VkRenderPass pass;
  VkDescriptorSetLayout set_layout;
  VkPipelineLayout layout;
  VkDescriptorPool pool;
  VkDescriptorSet sets[2][2];  // per frame slot: reading target A, reading target B
  uint32_t stale_sets;         // bit per frame slot: its sets name images that changed
  uint64_t recorded_frame[2];  // per slot: frame counter + 1 of the last frame that recorded video
  VkPipeline pipelines[k_video_pipelines];
  VideoTarget a, b, glow;
  Image source;
  uint32_t source_width, source_rows, source_layout;
  Image table;
  uint32_t table_uploaded, table_layout;
  uint16_t ramp[3 * 256];
  uint32_t ramp_kept;
  uint8_t constants[112];
  uint32_t result;   // 0 target A, 1 target B
  uint32_t pending;  // a frame waits for the next presentation
  uint8_t *scratch;  // the packed picture, or a table of zeros
  size_t scratch_size;
};

struct Polygons {
  uint32_t ready, failed;
  VkDescriptorSetLayout set_layout;
  VkPipelineLayout layout;
  VkBuffer storage[4];
  dvh_vk_allocation_t storage_memory[4];
  VkBuffer uniforms[2];
  dvh_vk_allocation_t uniform_memory[2];
  VkDeviceSize offset[2];  // per frame slot: the uniform write offset
  VkDeviceSize stride;
  VkDescriptorPool pool;
  VkDescriptorSet sets[2];
  VkPipeline texture, bump;
};

// A pipeline without vertex input: a triangle list, filled and not culled, one colour attachment
// written whole without blending, dynamic viewport and scissor; `depth` none for no depth state.
VkResult build_plain_pipeline(dvh_vk_renderer *r, VkShaderModule vertex, VkShaderModule fragment,
                              uint32_t samples, const VkPipelineDepthStencilStateCreateInfo *depth,
                              VkPipelineLayout layout, VkRenderPass pass, VkPipeline *out);

// 1 when the filter's objects exist; 0 when they cannot be made, now or at an earlier attempt.
bool create_video_resources(dvh_vk_renderer *r);
// Waits for the device; the attempt is kept, so a failed or destroyed filter stays off.
void destroy_video_resources(dvh_vk_renderer *r);
// True when the target has that size afterwards, its image in shader-read layout.
bool ensure_video_target(dvh_vk_renderer *r, VideoTarget &target, uint32_t width, uint32_t height);
// One filter pass into the frame's commands, outside any render pass; `set` 0 binds the set
// reading target A, 1 the one reading target B.
void video_pass(dvh_vk_renderer *r, uint32_t pipeline, VkFramebuffer framebuffer, uint32_t width,
                uint32_t height, uint32_t set);
// Inside the present pass after the scene quad: the pending video frame over the whole image.
void draw_pending_video(dvh_vk_renderer *r);
// After the present render pass was made again (a new surface format): the final pass's pipeline
// made again over it, with the device idle. A filter that cannot follow is turned off.
void remake_video_final(dvh_vk_renderer *r);

// At a frame begin: the slot's polygon records start again at 0.
void poly_frame_begin(dvh_vk_renderer *r);
void poly_destroy(dvh_vk_renderer *r);

}  // namespace dvh_vk
