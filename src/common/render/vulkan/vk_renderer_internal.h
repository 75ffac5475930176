// Private to the renderer's source files: the renderer record and the helpers its parts share.
// Everything runs on the thread that presents.
#pragma once

#include <stdint.h>

#include <functional>

#include "dvh_vk_probe.h"
#include "dvh_vk_renderer.h"
#include "dvh_vk_swapchain.h"
#include "vk_compose.h"
#include "vk_video.h"

namespace dvh_vk {

enum {
  k_pipeline_table = 256,
  k_world_samplers = 20,
  k_quad_sets = 26,
  k_push_bytes = 112,
  k_scene_vertex = 36,
  k_lit_vertex = 80,
  k_texture_pools = 128,
  k_pool_words = 32,  // 2048 occupancy bits
  k_overflow_buffers = 8,
  k_batch_textures = 16,
  k_set_cache = 48,
  k_timestamps = 54,
  k_timed_syncs = 24,
  // Batch pipelines of one key: the untextured one, then 1, 2, 4, 8 or 16 slots, each with one
  // of the 20 world samplers or with the texture word's own.
  k_slot_classes = 5,
  k_sampler_choices = k_world_samplers + 1,
  k_batch_pipelines = 1 + k_slot_classes * k_sampler_choices,
};

constexpr VkDeviceSize k_staging_bytes = 0x2000000;
constexpr VkDeviceSize k_overflow_min_bytes = 0x4000000;
constexpr VkDeviceSize k_vertex_bytes = 0x2000000;
constexpr VkDeviceSize k_index_bytes = 0x1000000;

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  dvh_vk_allocation_t memory{};
  VkDeviceSize position = 0;  // the fill mark or write position
};

struct Slot {
  Buffer staging, vertices, indices;
  // Staging overflow of this frame; all but the first go at the slot's next frame.
  Buffer overflow[k_overflow_buffers];
  VkDeviceSize overflow_capacity[k_overflow_buffers];
  uint32_t overflow_count;
  // World descriptor pools, reset at the slot's frame begin; more are made when one runs out.
  VkDescriptorPool *world_pools;
  uint32_t world_pool_count, world_pool_capacity, world_pool_index;
};

// One entry of the texture table.
struct Texture {
  uint32_t alive, own_image, generation, pool, layer, width, height, levels, blend, keyed;
  Image image;      // own images only; a pool texture is a layer of its pool's image
  uint32_t layout;  // own images only
};

// Textures of one size and level count as layers of one array image; pool 0 is the white 1 x 1.
struct TexturePool {
  uint32_t in_use, width, height, levels, capacity, used;
  uint64_t bits[k_pool_words];
  Image image;
  uint32_t layout;
};

struct Retired {
  Image image;
  VkFramebuffer framebuffer;  // on the image's view, or none
  uint64_t stamp;
};

struct PipelineEntry;

// Consecutive compatible draws, issued as one indexed draw; up to 16 textures.
struct Batch {
  uint32_t open;
  PipelineEntry *entry;  // its render-state key's pipeline table entry
  VkImageView views[k_batch_textures];
  uint32_t view_count;
  uint32_t samplers;  // bit n: a texture word names world sampler n
  float constants[28];
  VkRect2D scissor;
  float depth_bias;
  uint32_t stride;
  VkDeviceSize vertex_offset, index_offset;
  uint32_t vertex_count, index_count;
};

// The views a world descriptor set names, and the set.
struct WorldSet {
  VkImageView views[k_batch_textures], wave, scene_copy;
  VkDescriptorSet set;
};

// What the last batch of the open scene pass recorded.
struct BoundState {
  uint32_t valid;
  VkPipeline pipeline;
  VkRect2D scissor;
  float depth_bias;
  VkDescriptorSet set;
  float constants[28];
};

struct PipelineEntry {
  uint32_t in_use;
  dvh_vk_pipeline_key_t key;
  uint64_t hash;
  VkPipeline pipeline;
  // With batch pipelines: k_batch_pipelines handles, made as batches need them.
  VkPipeline *batch_pipelines;
};

struct Timing {
  VkQueryPool pools[2];
  uint32_t pending[2], pairs[2];  // per frame slot: results to read, synchronisations written
  uint32_t frame_pairs, abandoned;
  double ms_per_tick;
  double frame_start_ms;
};

// What scene reads keep between calls.
struct Readback {
  Image staging;
  uint32_t staging_width, staging_height;
  VkBuffer buffer;
  dvh_vk_allocation_t memory;
  VkDeviceSize capacity;
  uint32_t scene_readable;  // the scene image holds a finished frame in shader-read layout
};

}  // namespace dvh_vk

struct dvh_vk_renderer {
  dvh_vk_context_t context;  // first, so the renderer handle is also the context handle
  dvh_vk_swapchain_t swapchain;
  uint32_t guest_width, guest_height, internal_width, internal_height, window_width, window_height;
  int32_t aspect_ratio;
  uint32_t stretch, vsync, msaa, texture_filter, reserved;
  int32_t ambient_occlusion;
  uint32_t water_refraction, enhanced_sky, max_object_detail;
  float fov;
  dvh_vk_geometry_t geometry;
  uint32_t samples;
  float anisotropy;
  uint32_t fullscreen;
  VkShaderModule shaders[DVH_VK_SHADER_COUNT];
  VkDescriptorSetLayout world_set_layout, quad_set_layout;
  VkPipelineLayout world_layout, quad_layout;
  VkDescriptorPool quad_pool;
  VkDescriptorSet quad_sets[dvh_vk::k_quad_sets];
  uint32_t timing;
  dvh_vk::Timing timer;
  VkSampler world_samplers[dvh_vk::k_world_samplers];
  VkSampler linear_clamp, nearest_clamp;
  VkRenderPass scene_load_pass, scene_clear_pass, composition_pass, ao_depth_pass, ao_pass;
  uint32_t scene_width, scene_height;
  dvh_vk::Image scene_colour, scene_depth, scene_resolved;  // resolved only with several samples
  VkFramebuffer scene_framebuffer;
  dvh_vk::TexturePool pools[dvh_vk::k_texture_pools];
  dvh_vk::Texture *textures;
  uint32_t texture_count, next_generation, texture_error;
  dvh_vk::Retired *retired;
  uint32_t retired_count, retired_capacity;
  dvh_vk::PipelineEntry pipelines[dvh_vk::k_pipeline_table];
  // A rasteriser on the CPU runs every branch of the world shaders' texture selection, so each
  // batch draws with a pipeline compiled for just the slots and sampler it uses.
  uint32_t batch_pipelines;
  VkPipeline present_pipeline;
  dvh_vk::Slot slots[2];
  uint64_t frame_counter;
  // Frame state.
  uint32_t in_frame, pass_open, depth_written;
  dvh_vk::Batch batch;
  dvh_vk::BoundState bound;
  dvh_vk::WorldSet last_set;
  dvh_vk::WorldSet set_cache[dvh_vk::k_set_cache];
  uint32_t set_cache_count;
  VkCommandBuffer commands;
  uint32_t slot;
  uint32_t viewport[4];
  uint32_t scissor_enable, scissor[4];
  uint32_t debug_output;
  dvh_vk_renderer_stats stats;
  uint32_t summary_logged;
  dvh_vk::Compose compose;  // layers, overlays, interface lists, post-processing
  dvh_vk::Readback readback;
  dvh_vk::Video video;
  dvh_vk::Polygons poly;
};

namespace dvh_vk {

inline dvh_vk_lifetime_t &life(dvh_vk_renderer *r) {
  return r->context.lifetime;
}

// ---- Scene pass and batches (frame drawing) ----
// Records the open batch as one indexed draw.
void flush_batch(dvh_vk_renderer *r);
void begin_scene_pass(dvh_vk_renderer *r, bool clearing, const float colour[4], float depth,
                      uint32_t stencil);
// Flushes and ends an open scene pass for commands that may not lie inside it; true when it
// was open. `counter` is the statistic of why.
bool break_scene_pass(dvh_vk_renderer *r, uint64_t &counter);
// Begins the scene pass again, keeping its contents, after `break_scene_pass` answered true.
void reopen_scene_pass(dvh_vk_renderer *r, bool was_open);
// Every recorded state must be bound again and no cached descriptor set may be reused.
void invalidate_bound_state(dvh_vk_renderer *r);
VkRect2D full_scene(const dvh_vk_renderer *r);
// The scissor a draw or clear gets from the stored viewport and scissor, never empty.
VkRect2D effective_scissor(const dvh_vk_renderer *r);
// Appends one more world descriptor pool to a frame slot's list.
bool add_world_pool(dvh_vk_renderer *r, Slot &slot);
// The pipeline of one render-state key, or none (logged); with `batch_slots_and_sampler` (two
// words) compiled for a batch of that many slots and that one world sampler (20: any).
VkPipeline create_keyed_pipeline(dvh_vk_renderer *r, const dvh_vk_pipeline_key_t &key,
                                 const uint32_t *batch_slots_and_sampler = nullptr);

// A single-subpass pass; `depth_format` undefined for a colour-only one. With `dependencies` it
// orders it against transfers, attachment writes and shader reads on both sides.
VkRenderPass make_pass(dvh_vk_renderer *r, VkFormat colour_format, VkFormat depth_format, uint32_t samples,
                       VkAttachmentLoadOp load, VkImageLayout initial, VkImageLayout final_layout,
                       bool dependencies);

// ---- Images ----
// A device-local image with a view of all its levels and layers; on failure the caller destroys
// what was made.
bool make_image(dvh_vk_renderer *r, uint32_t width, uint32_t height, VkFormat format, uint32_t samples,
                VkImageUsageFlags usage, VkImageAspectFlags aspect, Image &out,
                VkImageViewType view_type = VK_IMAGE_VIEW_TYPE_2D, uint32_t levels = 1, uint32_t layers = 1);
// (Barriers, destruction and retirement: vk_compose.h.)
// At a frame begin, after the slot's fence: what the completed frames could read goes.
void release_retired(dvh_vk_renderer *r);

// ---- Textures, staging and uploads ----
// Pool 0 with the opaque white texel every empty texture slot names; a failure is ignored.
void make_white_texture(dvh_vk_renderer *r);
void textures_destroy(dvh_vk_renderer *r);
// At a frame begin after the retirement pass: the slot's staging back to its start, empty
// pools released.
void textures_frame_begin(dvh_vk_renderer *r);
// The live entry an id names, or none.
Texture *live_texture(dvh_vk_renderer *r, uint64_t id);
// The view a draw binds for a texture: its own, or its pool's.
VkImageView texture_view(const dvh_vk_renderer *r, const Texture &t);
// The view every empty texture slot names: the white texture.
VkImageView default_view(const dvh_vk_renderer *r);
// The 32-bit texture word of a draw for a texture in batch slot `slot`.
uint32_t encode_layer_word(const dvh_vk_renderer *r, const dvh_vk_draw_state_t &state, const Texture *t,
                           uint32_t slot);

// ---- Statistics and timing ----
// The SDL performance counter in milliseconds.
double now_ms();
void timing_create(dvh_vk_renderer *r);
void timing_destroy(dvh_vk_renderer *r);
// At a frame begin: reads the slot's previous frame, resets its queries and writes stamp 0.
void timing_frame_begin(dvh_vk_renderer *r);
// Stamps 1 to 5 of the frame's end; 5 also marks the slot's results for reading.
void timing_stamp(dvh_vk_renderer *r, uint32_t stamp);
// Adds one blocking wait to its statistics and the totals of every blocking wait.
void count_blocking_wait(dvh_vk_renderer *r, double ms, uint64_t *waits, double *total);
// Runs what the open frame recorded so far and waits for it, between the stamps of one more
// synchronisation while the frame is timed; `ms` receives the wait. The flush's result.
int32_t flush_frame_timed(dvh_vk_renderer *r, double *ms);
// A command buffer recorded, submitted and waited for on its own; the wait goes into `waits`
// and `wait_ms`. False when any step fails.
bool submit_and_wait(dvh_vk_renderer *r, uint64_t &waits, double &wait_ms,
                     const std::function<void(VkCommandBuffer)> &record);

// ---- Readback ----
// At the end of a frame, while the single-sample scene is a colour attachment: the copy kept
// for reading the last frame.
void record_last_frame_copy(dvh_vk_renderer *r);
void readback_destroy(dvh_vk_renderer *r);

}  // namespace dvh_vk
