// Private to the Vulkan modules: what the composition side of the renderer keeps (quad
// pipelines, the post-processing targets, the gamma ramp, the composition layers, the overlay
// queue, the interface lists, the effect parameters) and the few renderer services it draws on.
// The renderer record embeds one `Compose` and is made by calloc, so all zero is the empty state.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vulkan/vulkan_core.h>

#include <functional>

#include "dvh_vk_alloc.h"
#include "dvh_vk_context.h"
#include "dvh_vk_policy.h"
#include "dvh_vk_swapchain.h"

struct dvh_vk_renderer;

namespace dvh_vk {

// The stencil both faces use to mark pixels (always passes; `pass` on a passing pixel), so
// ambient occlusion can tell the CPU's pixels from drawn ones.
VkStencilOpState marking_stencil(VkStencilOp pass);

// Shader modules of the bundle by index (its order is fixed by the build).
enum : uint32_t {
  k_module_quad_vert = 4,
  k_module_copy_frag = 6,
  k_module_copy_cpu_frag = 7,
  k_module_present_frag = 9,
  k_module_ao_prepare_frag = 10,
  k_module_ao_prepare_msaa_frag = 11,
  k_module_ao_generate_frag = 12,
  k_module_ao_blur_frag = 13,
  k_module_ao_apply_frag = 14,
  k_module_ao_apply_masked_frag = 20,
  k_module_ao_apply_masked_msaa_frag = 21,
  k_module_ui_vert = 27,
  k_module_ui_frag = 28,
};

// The quad pipelines by their number in the table of the renderer's design, less one.
enum : uint32_t {
  k_quad_present = 0,
  k_quad_present_alpha,
  k_quad_present_premultiplied,
  k_quad_scene_alpha,
  k_quad_scene_premultiplied,
  k_quad_scene_opaque,
  k_quad_copy_alpha,
  k_quad_copy_premultiplied,
  k_quad_copy_opaque,
  k_quad_ao_prepare,
  k_quad_ao_generate,
  k_quad_ao_blur,
  k_quad_ao_apply,
  k_quad_overlay_alpha,
  k_quad_overlay_opaque,
  k_quad_pipeline_count,
};

// The fixed quad sets; layer i owns sets 6 + 2i (linear) and 7 + 2i (nearest); the overlay's
// image takes the pair 22, 23 or the pair 24, 25 (linear first).
enum : uint32_t {
  k_set_scene = 0,
  k_set_prepare,
  k_set_generate,
  k_set_first_blur,
  k_set_second_blur,
  k_set_apply,
  k_set_first_layer,
  k_set_overlay = 22,
  k_set_count = 26,
};

enum : uint32_t {
  k_layers = 8,
  k_overlay_queue = 64,
  k_ui_textures = 33,
  k_quad_constant_floats = 28,
};

// A device image with one view; a texture pool's view covers all its layers.
struct Image {
  VkImage image = VK_NULL_HANDLE;
  dvh_vk_allocation_t memory{};
  VkImageView view = VK_NULL_HANDLE;
};

// What the full-screen passes draw into besides the scene images; rebuilt with them.
struct FrameTargets {
  VkImageView depth_view, stencil_view;  // sampling views of the scene depth
  Image scene_copy;                      // what water refracts; shader-read between copies
  Image ao_depth, ao_result, first_blur, second_blur;
  Image last_frame;  // the finished frame kept for readback
  uint32_t last_frame_layout, last_frame_valid;
  VkFramebuffer composition, prepare, generate, first_blur_fb, second_blur_fb;
};

// A picture kept in an image of its own between frames, with a linear and a nearest quad set.
struct LayerImage {
  uint32_t width, height;
  Image image;
  VkDescriptorSet linear_set, nearest_set;
  uint32_t layout;  // VkImageLayout
};

struct Layer {
  uint32_t active, present_pass, gamma, nearest;
  int32_t blend;
  float rect[4];
  LayerImage picture;
};

struct OverlayEntry {
  uint8_t *pixels;  // RGBA8, packed rows, owned by the queue
  int32_t x, y, width, height;
  uint32_t opaque;
};

struct UiTexture {
  uint32_t used, id, width, height, version, layout;
  Image image;
};

struct UiCommand {
  float clip[4];
  uint32_t first_index, index_count;
  int32_t vertex_offset;
  uint32_t additive;
  VkDescriptorSet set;
};

struct UiBuffer {
  VkBuffer buffer;
  dvh_vk_allocation_t memory;
  VkDeviceSize capacity;
};

struct UiState {
  VkPipeline normal, additive;
  VkRenderPass made_for;
  VkDescriptorSetLayout set_layout;
  VkPipelineLayout layout;
  VkDescriptorPool pools[2];
  UiTexture textures[k_ui_textures];
  UiBuffer vertices[2], indices[2];
  UiCommand *commands;
  uint32_t command_capacity, command_count;
  uint8_t *scratch;
  size_t scratch_size;
  float scale[2], offset[2];
  uint32_t canvas_width, canvas_height, slot, submitted;
  uint32_t lent;  // the lists were drawn by a frame of the other slot, which may still run
};

struct WaveImage {
  Image image;
  uint32_t width, height, layout;
};

struct Compose {
  VkPipeline quads[k_quad_pipeline_count];  // the first is the renderer's own present pipeline
  FrameTargets targets;
  Image gamma_image;
  uint8_t gamma_table[256 * 4];
  uint32_t gamma_changed, gamma_identity, gamma_layout;
  Layer layers[k_layers];
  LayerImage overlay;
  // The overlay's set pair, and the frame (its stamp) each pair was last drawn with: a pair the
  // open frame's commands name is not written again while they may run.
  uint32_t overlay_pair;
  uint64_t overlay_pair_frame[2];
  OverlayEntry queue[k_overlay_queue];
  uint32_t queued;
  UiState ui;
  // Effect parameters, read by the end of the frame and the draws.
  int32_t ao_level;
  uint32_t ao_scene;
  float ao_tangent;
  float water_strength, water_scale, water_bounds[4];
  float sky[5];
  WaveImage waves[4];
  uint32_t wave_index;
  uint32_t scene_copy_taken;  // in this frame
  float quad_constants[k_quad_constant_floats];
};

// ---- What the renderer lends the composition code (defined in dvh_vk_renderer.cpp) ----

// The renderer's handles as they are now; valid until the next size change.
struct RendererView {
  dvh_vk_context_t *context;
  dvh_vk_swapchain_t *swapchain;
  const VkShaderModule *shaders;
  VkPipelineLayout quad_layout;
  const VkDescriptorSet *quad_sets;
  VkSampler linear, nearest;
  VkRenderPass scene_load_pass, composition_pass, ao_depth_pass, ao_pass;
  uint32_t samples, scene_width, scene_height;
  VkImage scene_image;  // the single-sample scene colour
  VkImageView scene_view;
  VkImage depth_image;
  VkImage colour_image;      // the scene pass's attachment, multisampled with several samples
  VkCommandBuffer commands;  // of the open frame
  uint32_t in_frame, pass_open, slot, depth_written;
  uint64_t frame;  // the open frame's stamp, from 1
  dvh_vk_geometry_t geometry;
};

RendererView view(dvh_vk_renderer *r);
Compose &compose(dvh_vk_renderer *r);
const Compose &compose(const dvh_vk_renderer *r);
// Records the open batch.
void flush_draws(dvh_vk_renderer *r);
// Why the scene render pass is closed inside a frame; each has its statistic.
enum class PassBreak : uint32_t { upload, copy, overlay };
// Ends the scene render pass (flushing the batch) when it is open; true when it was.
bool suspend_scene_pass(dvh_vk_renderer *r, PassBreak why);
// Reopens the scene render pass in its loading variant, when `was_open`.
void resume_scene_pass(dvh_vk_renderer *r, bool was_open);
// As make_image, but a failure leaves nothing behind.
bool create_image(dvh_vk_renderer *r, uint32_t width, uint32_t height, VkFormat format, uint32_t samples,
                  VkImageUsageFlags usage, VkImageAspectFlags aspect, Image &out);
void destroy_image(dvh_vk_renderer *r, Image &image);
// Destroyed once no frame in flight can read it.
void retire_image(dvh_vk_renderer *r, Image &image);
// The same for an image with a framebuffer on its view; both go together.
void retire_image(dvh_vk_renderer *r, Image &image, VkFramebuffer &framebuffer);
// Waits for the device and destroys every retired image at once, but those the open frame
// retired.
void drop_retired_images(dvh_vk_renderer *r);
// Runs a one-off command buffer to completion; false when it could not be submitted. Its wait
// counts as an upload's or, without `upload`, as an image preparation's.
bool run_once(dvh_vk_renderer *r, const std::function<void(VkCommandBuffer)> &record, bool upload = false);
// Room in the open frame's staging ring, or none.
uint8_t *stage_bytes(dvh_vk_renderer *r, VkDeviceSize bytes, VkBuffer *buffer, VkDeviceSize *offset);

// What differs between the renderer's pipelines; the rest (one dynamic viewport and scissor,
// one colour attachment, subpass 0) is common.
struct PipelineParts {
  const VkPipelineShaderStageCreateInfo *stages;
  const VkPipelineVertexInputStateCreateInfo *input;
  const VkPipelineInputAssemblyStateCreateInfo *assembly;
  const VkPipelineRasterizationStateCreateInfo *raster;
  const VkPipelineMultisampleStateCreateInfo *multisample;
  const VkPipelineDepthStencilStateCreateInfo *depth;  // none for no depth state
  const VkPipelineColorBlendAttachmentState *attachment;
  const VkDynamicState *dynamic_states;
  uint32_t dynamic_count;
  VkPipelineLayout layout;
  VkRenderPass pass;
};
VkResult build_pipeline(dvh_vk_renderer *r, const PipelineParts &parts, VkPipeline *out);
// A shader stage with the entry point "main".
VkPipelineShaderStageCreateInfo shader_stage(VkShaderStageFlagBits which, VkShaderModule module);

// ---- Quads, targets and layer images (dvh_vk_quads.cpp) ----

// Quad pipelines 2 to 15 after the present pipeline; false at the first failure.
bool make_quad_pipelines(dvh_vk_renderer *r, VkPipeline present);
// One quad pipeline; any blend mode other than 1, 2 and 3 draws without blending.
bool create_quad_pipeline_ex(dvh_vk_renderer *r, VkRenderPass pass, uint32_t fragment_module, uint32_t blend,
                             uint32_t samples, bool depth_state, VkPipeline *out);
// The 256 x 1 gamma ramp, identity; a failure leaves the present pass without a ramp.
void make_gamma_ramp(dvh_vk_renderer *r);
// The post-processing targets of a scene of that size around its depth image and colour view.
bool make_frame_targets(dvh_vk_renderer *r, uint32_t width, uint32_t height, VkImage depth,
                        VkImageView colour, FrameTargets &out);
void destroy_frame_targets(dvh_vk_renderer *r, FrameTargets &targets);
// Writes the six quad sets for the current scene targets.
void write_quad_sets(dvh_vk_renderer *r);
// True when the record holds a width x height image afterwards; `made` tells a new one.
bool ensure_layer_image(dvh_vk_renderer *r, LayerImage &layer, VkDescriptorSet linear_set,
                        VkDescriptorSet nearest_set, uint32_t width, uint32_t height, uint32_t *made);
void destroy_layer_image(dvh_vk_renderer *r, LayerImage &layer);
// A one-layer framebuffer on one colour view, or none; counted in the live objects.
VkFramebuffer make_framebuffer(dvh_vk_renderer *r, VkRenderPass pass, VkImageView attachment, uint32_t width,
                               uint32_t height);
void destroy_framebuffer(dvh_vk_renderer *r, VkFramebuffer &framebuffer);
// Destroys a pipeline, when there is one, and takes it off the live objects.
void destroy_pipeline(dvh_vk_renderer *r, VkPipeline &pipeline);
// One quad into the open render pass; the constants are 112 bytes.
void draw_quad(dvh_vk_renderer *r, VkPipeline pipeline, VkDescriptorSet set, const float *constants, float x,
               float y, float width, float height);
// A layout transition of a colour image's `range`, with the stages and accesses of the plan.
void image_barrier(dvh_vk_renderer *r, VkCommandBuffer commands, VkImage image, VkImageLayout from,
                   VkImageLayout to, VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
// The same over the first level and layer of `aspects` (a depth image's, or colour).
void image_barrier(dvh_vk_renderer *r, VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspects,
                   VkImageLayout from, VkImageLayout to);
// Records the copy of packed RGBA8 regions from a staging buffer into an image, moving it from
// its tracked layout to shader-read.
void record_rgba_upload(dvh_vk_renderer *r, VkCommandBuffer commands, VkBuffer buffer,
                        const VkBufferImageCopy *regions, uint32_t count, VkImage image, uint32_t *layout);
// Uploads packed RGBA8 regions into an image: recorded into the open frame, else one-off.
bool upload_rgba(dvh_vk_renderer *r, const uint8_t *bytes, VkDeviceSize size,
                 const VkBufferImageCopy *regions, uint32_t count, VkImage image, uint32_t *layout,
                 PassBreak why = PassBreak::upload);

// ---- Composition (dvh_vk_compose.cpp) ----

// The active scene-pass layers, in the composition order; 0 when none.
bool has_scene_layers(dvh_vk_renderer *r);
// Draws the active layers of one pass in the composition order into the open render pass.
void draw_layers(dvh_vk_renderer *r, bool present_pass, const dvh_vk_geometry_t *viewport);
// Draws the submitted interface lists into the open present pass.
void draw_ui(dvh_vk_renderer *r);
void destroy_compose(dvh_vk_renderer *r);
// Destroys quad pipelines 2 to 15 (the present pipeline is the renderer's own).
void destroy_quad_pipelines(dvh_vk_renderer *r);

// ---- End of frame (dvh_vk_frame_end.cpp) ----

// After the scene pass and the resolve: ambient occlusion, scene-pass layers, the gamma ramp;
// leaves the single-sample scene shader-read.
void finish_scene(dvh_vk_renderer *r);
// Inside the present pass, after the scene quad: present-pass layers and interface lists.
void finish_present(dvh_vk_renderer *r);
// Defaults of the effect parameters, once at creation.
void set_effect_defaults(dvh_vk_renderer *r, int32_t ao_level);

// ---- Water and sky (dvh_vk_effects.cpp) ----

// Wave image 0, 2 x 2 and still; a failure leaves water without waves.
void make_wave_image(dvh_vk_renderer *r);
// Bindings 2 and 3 of a world set: the selected wave image and the scene copy.
void effect_images(dvh_vk_renderer *r, VkDescriptorImageInfo out[2]);
// Bytes 48 to 111 of the draw constants: water strength, sky values, water scale and bounds.
void fill_effect_constants(const dvh_vk_renderer *r, float constants[28]);
// The scene as it is now, for the frame's first water draw to refract.
void take_scene_copy(dvh_vk_renderer *r);
void destroy_effects(dvh_vk_renderer *r);

}  // namespace dvh_vk
