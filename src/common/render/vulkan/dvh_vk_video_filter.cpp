// The video path: the filter's render pass, set layout, pools and six pipelines (made at the
// first video frame, never retried after a failure), its half-float targets, the passes that
// turn a frame of 16-bit values into a filtered picture, and the final pass that draws it over
// the presented image.
#include <stdlib.h>

#include <cstring>

#include "dvh_vk_compose.h"
#include "dvh_vk_video.h"
#include "vk_renderer_internal.h"

namespace dvh_vk {

namespace {

// Both the filter's render pass and its targets are made with this format; a framebuffer fits the
// pass only while the two agree.
constexpr VkFormat k_target_format = VK_FORMAT_R16G16B16A16_SFLOAT;
// The glow target's size does not depend on the picture's, so a change of picture size leaves it
// in place.
constexpr uint32_t k_glow_width = 64, k_glow_height = 96;
constexpr uint32_t k_table_side = 256;
// 256 x 256 x 4 = 262,144 bytes, which is also the least scratch memory a video frame asks for.
constexpr VkDeviceSize k_table_bytes = k_table_side * k_table_side * 4;
constexpr size_t k_ramp_bytes = 3 * 256 * sizeof(uint16_t);

// Shader modules of the bundle, in the order of the video pipelines.
constexpr uint32_t k_module_video_vert = 22;
// Indexed by pipeline number, so its order has to follow the k_video_ numbers; all six share the
// one vertex module.
constexpr uint32_t k_fragment_modules[k_video_pipelines] = {15, 16, 23, 24, 25, 26};

// A handle whose creation fails is set back to null and the live-object counts rise only after a
// success, so destroy_video_resources can release a half-made state and keep the counts even.
bool make_video_layouts(dvh_vk_renderer *r) {
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkDevice device = r->context.device;
  Video &v = r->video;
  VkDescriptorSetLayoutBinding bindings[5]{};
  // All six pipelines share these five fragment-stage images, so one descriptor set fits whichever
  // pass binds it.
  for (uint32_t i = 0; i < 5; ++i)
    bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  VkDescriptorSetLayoutCreateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set.bindingCount = 5;
  set.pBindings = bindings;
  if (vk.vkCreateDescriptorSetLayout(device, &set, nullptr, &v.set_layout) != VK_SUCCESS) {
    v.set_layout = VK_NULL_HANDLE;
    return false;
  }
  // Covers the whole constant block, because video_pass and draw_pending_video push all of it in
  // one call.
  const VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof v.constants};
  VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &v.set_layout;
  layout.pushConstantRangeCount = 1;
  layout.pPushConstantRanges = &push;
  if (vk.vkCreatePipelineLayout(device, &layout, nullptr, &v.layout) != VK_SUCCESS) {
    v.layout = VK_NULL_HANDLE;
    return false;
  }
  ++life(r).pipeline_layouts;
  // Two frame slots with two sets each make 4 sets, and 4 x 5 images make the 20 descriptors.
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 20};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = 4;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  if (vk.vkCreateDescriptorPool(device, &pool, nullptr, &v.pool) != VK_SUCCESS) {
    v.pool = VK_NULL_HANDLE;
    return false;
  }
  ++life(r).descriptor_pools;
  return true;
}

bool make_video_pipeline(dvh_vk_renderer *r, uint32_t index) {
  Video &v = r->video;
  // The final pass draws inside the presentation's render pass, the other five inside the filter's
  // own. That ties the final pipeline to the swapchain, and it is the one remake_video_final
  // rebuilds.
  const VkRenderPass pass = index == k_video_final ? r->swapchain.render_pass : v.pass;
  return build_plain_pipeline(r, r->shaders[k_module_video_vert], r->shaders[k_fragment_modules[index]], 1,
                              nullptr, v.layout, pass, &v.pipelines[index]) == VK_SUCCESS;
}

bool make_video_objects(dvh_vk_renderer *r) {
  Video &v = r->video;
  // Its dependencies order each pass after the transfers, passes and reads before it, and the
  // reads after it.
  v.pass =
      make_pass(r, k_target_format, VK_FORMAT_UNDEFINED, 1, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, true);
  // A failure returns with whatever was made so far still held in the record;
  // create_video_resources does the clean-up.
  if (!v.pass || !make_video_layouts(r)) return false;
  for (uint32_t i = 0; i < k_video_pipelines; ++i)
    if (!make_video_pipeline(r, i)) return false;
  return true;
}

// Destroys at once, without retiring, so no commands still to run may name the target. The zeroed
// size makes ensure_video_target build it anew.
void destroy_target(dvh_vk_renderer *r, VideoTarget &t) {
  destroy_framebuffer(r, t.framebuffer);
  destroy_image(r, t.image);
  t.width = t.height = 0;
}

// Room for `bytes` in the filter's scratch memory, or none.
uint8_t *scratch(Video &v, size_t bytes) {
  // The block only grows, and growth may move it, so a pointer from an earlier call must not be
  // kept. When realloc fails the old block is still valid and stays owned by the record.
  if (v.scratch_size < bytes) {
    void *grown = realloc(v.scratch, bytes);
    if (!grown) return nullptr;
    v.scratch = static_cast<uint8_t *>(grown);
    v.scratch_size = bytes;
  }
  return v.scratch;
}

// The region's buffer row length stays 0, which Vulkan reads as tightly packed rows; a source with
// padding between rows has to be packed first. `layout` is the image's tracked layout and has to
// stay with that image.
bool upload_whole(dvh_vk_renderer *r, const uint8_t *bytes, VkDeviceSize size, uint32_t width,
                  uint32_t height, Image &image, uint32_t *layout) {
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width, height, 1};
  return upload_rgba(r, bytes, size, &region, 1, image.image, layout);
}

// Both sets of the frame slot; binding 2 is the previous result, target A or B.
bool write_video_sets(dvh_vk_renderer *r) {
  Video &v = r->video;
  dvh_vk_context_t &c = r->context;
  VkDescriptorSet *sets = v.sets[r->slot];
  // Each slot's pair is allocated at its first use and afterwards only rewritten. Nulling both
  // handles after a failure lets a later frame try again.
  if (!sets[0]) {
    const VkDescriptorSetLayout layouts[2] = {v.set_layout, v.set_layout};
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = v.pool;
    info.descriptorSetCount = 2;
    info.pSetLayouts = layouts;
    if (c.vk.vkAllocateDescriptorSets(c.device, &info, sets) != VK_SUCCESS) {
      sets[0] = sets[1] = VK_NULL_HANDLE;
      return false;
    }
  }
  const VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  // Binding 4 needs a valid view even when there is no gamma image, so the colour table stands in
  // for it.
  const VkImageView gamma = compose(r).gamma_image.view ? compose(r).gamma_image.view : v.table.view;
  // Set 0 reads target A and set 1 reads target B; the two differ in nothing else. A pass that
  // writes A therefore binds set 1, and the reverse.
  for (uint32_t i = 0; i < 2; ++i) {
    const VkDescriptorImageInfo images[5] = {
        {r->nearest_clamp, v.source.view, read},
        {r->nearest_clamp, v.table.view, read},
        {r->nearest_clamp, (i ? v.b : v.a).image.view, read},
        {r->linear_clamp, v.glow.image.view, read},
        {r->nearest_clamp, gamma, read},
    };
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = sets[i];
    // One write starting at binding 0 runs on into bindings 1 to 4. Vulkan allows this because all
    // five have the same type, stage and count.
    write.descriptorCount = 5;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = images;
    c.vk.vkUpdateDescriptorSets(c.device, 1, &write, 0, nullptr);
  }
  // Only this slot's bit is cleared: with both stale (3), slot 0 leaves 2, and slot 1's sets are
  // rewritten when a video frame is drawn in that slot.
  v.stale_sets &= ~(1u << r->slot);
  return true;
}

// The byte offsets are a contract with the fragment shaders' push-constant block. `put` copies as
// many bytes as its argument's type has, so each value must already have the type the shader
// reads; bytes not written stay zero.
void fill_constants(dvh_vk_renderer *r, const dvh_vk_video_frame_t &f) {
  uint8_t *k = r->video.constants;
  std::memset(k, 0, sizeof r->video.constants);
  auto put = [&](uint32_t offset, auto value) { std::memcpy(k + offset, &value, sizeof value); };
  put(0, f.width);
  put(4, f.source_rows);
  put(8, f.height);
  put(12, f.border);
  put(16, f.strength[0]);
  put(20, f.strength[1]);
  put(24, f.fade);
  // Reads the gamma state as it is now, so a new ramp has to be set before the constants are
  // filled.
  put(28, int32_t(compose(r).gamma_identity ? 0 : 1));
  for (uint32_t i = 0; i < 4; ++i) put(32 + 4 * i, float(f.rect[i]));
  put(48, float(f.screen[0]));
  put(52, float(f.screen[1]));
  put(56, float(f.block));
  put(60, f.glow ? 1.0f : 0.0f);
  const float fixed[8] = {16.0f / 255, 0.5f,        0.12f,      28.0f / 255,
                          12.0f / 255, 32.0f / 255, 4.0f / 255, 10.0f / 255};
  std::memcpy(k + 64, fixed, sizeof fixed);
  // Both flags are needed for bilinear scaling: {1, 1} gives 1, {1, 0} and {0, 1} give 0.
  put(96, int32_t(f.flags[0] && f.flags[1] ? 1 : 0));
}

// The lower bounds make the later casts to unsigned harmless, and the upper ones cap a picture at
// 4096 x 4096 x 2 = 33,554,432 bytes. The rectangle's x and y may be negative; only its size must
// be positive.
bool valid_frame(const dvh_vk_video_frame_t &f) {
  auto in_range = [](int32_t value) { return value >= 1 && value <= 4096; };
  return f.pixels && in_range(f.width) && in_range(f.height) && in_range(f.source_rows) && f.rect[2] > 0 &&
         f.rect[3] > 0 && f.screen[0] > 0 && f.screen[1] > 0;
}

}  // namespace

// Builds a pipeline without vertex buffers, culling or blending, so the vertex shader has to
// produce the positions by itself. `pass` must be compatible with the render pass it is later used
// in, and a null `depth` means no depth state.
VkResult build_plain_pipeline(dvh_vk_renderer *r, VkShaderModule vertex, VkShaderModule fragment,
                              uint32_t samples, const VkPipelineDepthStencilStateCreateInfo *depth,
                              VkPipelineLayout layout, VkRenderPass pass, VkPipeline *out) {
  const VkPipelineShaderStageCreateInfo stages[2] = {shader_stage(VK_SHADER_STAGE_VERTEX_BIT, vertex),
                                                     shader_stage(VK_SHADER_STAGE_FRAGMENT_BIT, fragment)};
  const VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  // Vulkan's sample-count bits have the value of the count itself (4 samples is bit value 4), so
  // the number can be cast directly.
  multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(samples);
  VkPipelineColorBlendAttachmentState attachment{};
  // Blending stays off from the zeroed struct, so a fragment replaces what the attachment held,
  // alpha included.
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                              VK_COLOR_COMPONENT_A_BIT;
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  return build_pipeline(
      r,
      {stages, &input, &assembly, &raster, &multisample, depth, &attachment, dynamic_states, 2, layout, pass},
      out);
}

bool create_video_resources(dvh_vk_renderer *r) {
  Video &v = r->video;
  if (v.ready) return true;
  if (v.attempted) return false;
  // Set before the attempt and left alone by destroy_video_resources, so a failure here or in
  // remake_video_final turns later calls away.
  v.attempted = 1;
  if (make_video_objects(r)) {
    v.ready = 1;
    return true;
  }
  dvh_vk_log(&r->context, "video pass resources could not be created");
  destroy_video_resources(r);
  return false;
}

// For use after the swapchain's render pass has changed. This function waits for nothing itself,
// so submitted commands must be done with the old pipeline before it is called.
void remake_video_final(dvh_vk_renderer *r) {
  Video &v = r->video;
  if (!v.ready) return;
  destroy_pipeline(r, v.pipelines[k_video_final]);
  if (make_video_pipeline(r, k_video_final)) return;
  dvh_vk_log(&r->context, "video pass resources could not be created");
  destroy_video_resources(r);
}

// Copes with a partly made state, since each handle is checked or cleared on its own. The idle
// wait comes first because everything after it is destroyed without retiring.
void destroy_video_resources(dvh_vk_renderer *r) {
  dvh_vk_context_t &c = r->context;
  if (!c.device) return;
  Video &v = r->video;
  c.vk.vkDeviceWaitIdle(c.device);
  for (VkPipeline &p : v.pipelines) destroy_pipeline(r, p);
  for (VideoTarget *t : {&v.a, &v.b, &v.glow}) destroy_target(r, *t);
  destroy_image(r, v.source);
  destroy_image(r, v.table);
  if (v.pool) {
    c.vk.vkDestroyDescriptorPool(c.device, v.pool, nullptr);
    --life(r).descriptor_pools;
    v.pool = VK_NULL_HANDLE;
  }
  // Destroying the pool has freed the sets, so their handles must go too, or write_video_sets
  // would take them for allocated.
  std::memset(v.sets, 0, sizeof v.sets);
  if (v.layout) {
    c.vk.vkDestroyPipelineLayout(c.device, v.layout, nullptr);
    --life(r).pipeline_layouts;
    v.layout = VK_NULL_HANDLE;
  }
  if (v.set_layout) c.vk.vkDestroyDescriptorSetLayout(c.device, v.set_layout, nullptr);
  v.set_layout = VK_NULL_HANDLE;
  if (v.pass) {
    c.vk.vkDestroyRenderPass(c.device, v.pass, nullptr);
    --life(r).render_passes;
    v.pass = VK_NULL_HANDLE;
  }
  free(v.scratch);
  v.scratch = nullptr;
  v.scratch_size = 0;
  v.ready = v.pending = v.table_uploaded = 0;
  v.source_width = v.source_rows = 0;
  v.stale_sets = 0;
}

bool ensure_video_target(dvh_vk_renderer *r, VideoTarget &t, uint32_t width, uint32_t height) {
  if (t.image.image && t.width == width && t.height == height) return true;
  // A frame in flight, or this frame's commands, may still read the old picture through its
  // view or write it through its framebuffer: all three wait for those frames.
  retire_image(r, t.image, t.framebuffer);
  // The size stays zero until the target is complete, so after a failure at any step below the
  // next call starts again.
  t.width = t.height = 0;
  // One bit per frame slot: the sets of both slots may name the view just retired.
  r->video.stale_sets = 3;
  if (!create_image(r, width, height, k_target_format, 1,
                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, t.image))
    return false;
  t.framebuffer = make_framebuffer(r, r->video.pass, t.image.view, width, height);
  // The render pass takes the target in shader-read layout: one that cannot be brought there is
  // not used at all.
  if (!t.framebuffer || !run_once(r, [&](VkCommandBuffer commands) {
        image_barrier(r, commands, t.image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      })) {
    destroy_target(r, t);
    return false;
  }
  t.width = width;
  t.height = height;
  return true;
}

// Must be recorded outside any render pass, after the slot's sets and the constants are written.
// The pass does not load the target's old content, so the draw has to cover all of it. `set` picks
// the target read as the previous result: 0 for A, 1 for B.
void video_pass(dvh_vk_renderer *r, uint32_t pipeline, VkFramebuffer framebuffer, uint32_t width,
                uint32_t height, uint32_t set) {
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkCommandBuffer cb = r->commands;
  Video &v = r->video;
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = v.pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, {width, height}};
  vk.vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, v.pipelines[pipeline]);
  // The pipeline, viewport and set bound here displace those of the scene's draws, so the
  // renderer's note of what is bound no longer holds.
  r->bound.valid = 0;
  const VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
  vk.vkCmdSetViewport(cb, 0, 1, &viewport);
  vk.vkCmdSetScissor(cb, 0, 1, &begin.renderArea);
  vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, v.layout, 0, 1, &v.sets[r->slot][set & 1],
                             0, nullptr);
  vk.vkCmdPushConstants(cb, v.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof v.constants, v.constants);
  vk.vkCmdDraw(cb, 3, 1, 0, 0);
  vk.vkCmdEndRenderPass(cb);
}

// Needs the present render pass open, in the same frame slot that prepared the picture, because it
// binds that slot's sets. The flag is cleared first, so one prepared frame is drawn once.
void draw_pending_video(dvh_vk_renderer *r) {
  Video &v = r->video;
  if (!v.pending) return;
  v.pending = 0;
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkCommandBuffer cb = r->commands;
  // The viewport spans the whole image and not the picture's rectangle; the rectangle, the screen
  // size it is given in and the border colour reach the shader as constants.
  const VkRect2D whole{{0, 0}, {r->swapchain.width, r->swapchain.height}};
  const VkViewport viewport{0.0f, 0.0f, float(whole.extent.width), float(whole.extent.height), 0.0f, 1.0f};
  vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, v.pipelines[k_video_final]);
  vk.vkCmdSetViewport(cb, 0, 1, &viewport);
  vk.vkCmdSetScissor(cb, 0, 1, &whole);
  vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, v.layout, 0, 1, &v.sets[r->slot][v.result],
                             0, nullptr);
  vk.vkCmdPushConstants(cb, v.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof v.constants, v.constants);
  vk.vkCmdDraw(cb, 3, 1, 0, 0);
}

}  // namespace dvh_vk

using namespace dvh_vk;

extern "C" uint32_t dvh_vk_renderer_video_draw(dvh_vk_renderer *r, const dvh_vk_video_frame_t *frame) {
  // Creation is tested last, so a call refused for its arguments does not use up the single
  // attempt.
  if (!r || !frame || !r->in_frame || !valid_frame(*frame) || !create_video_resources(r)) return 0;
  const dvh_vk_video_frame_t &f = *frame;
  Video &v = r->video;
  const uint32_t width = uint32_t(f.width), height = uint32_t(f.height), rows = uint32_t(f.source_rows);
  const bool deblock = f.deblock && f.flags[0];
  // The passes run outside the scene pass, which stays closed until the next draw.
  suspend_scene_pass(r, PassBreak::upload);

  const bool source_changes = !v.source.image || v.source_width != width || v.source_rows != rows;
  const bool images_change = source_changes || !v.table.image || v.a.width != width || v.a.height != height ||
                             v.b.width != width || v.b.height != height || !v.glow.image.image;
  // Stamps start at 1, which leaves 0 in recorded_frame free to mean that nothing is recorded.
  const uint64_t this_frame = r->frame_counter + 1;
  // Sets this frame's commands have bound, and images they name, may not change under them: what
  // the frame recorded so far runs first.
  if ((images_change || (v.stale_sets >> r->slot & 1)) && v.recorded_frame[r->slot] == this_frame) {
    if (!dvh_vk_renderer_sync_frame(r)) return 0;
    v.recorded_frame[r->slot] = 0;
  }
  if (!ensure_video_target(r, v.a, width, height) || !ensure_video_target(r, v.b, width, height) ||
      !ensure_video_target(r, v.glow, k_glow_width, k_glow_height))
    return 0;
  if (!v.table.image) {
    if (!create_image(r, k_table_side, k_table_side, VK_FORMAT_B8G8R8A8_UNORM, 1,
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                      v.table))
      return 0;
    v.table_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // A new image has no content, so the table is uploaded below even when the caller reports no
    // change.
    v.table_uploaded = 0;
    v.stale_sets = 3;
  }
  if (source_changes) {
    // The other frame slot's commands may read the old picture.
    r->context.vk.vkDeviceWaitIdle(r->context.device);
    destroy_image(r, v.source);
    // Cleared before the new image is made, so a failed creation counts as a change at the next
    // frame and is tried again.
    v.source_width = v.source_rows = 0;
    v.stale_sets = 3;
    if (!create_image(r, width, rows, VK_FORMAT_R16_UINT, 1,
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                      v.source))
      return 0;
    v.source_width = width;
    v.source_rows = rows;
    v.source_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  }
  // Sets that still name replaced images cannot be drawn with.
  if ((v.stale_sets >> r->slot & 1) && !write_video_sets(r)) return 0;

  const size_t row_bytes = size_t{width} * 2, bytes = row_bytes * rows;
  // Sized for the larger of picture and table, since a table of zeros may be built in the same
  // memory: 320 x 200 needs 128,000 bytes but gets 262,144.
  uint8_t *packed = scratch(v, bytes > k_table_bytes ? bytes : size_t{k_table_bytes});
  if (!packed) return 0;
  const auto *source = static_cast<const uint8_t *>(f.pixels);
  // Packs the rows together, dropping any padding. The offset is computed in 64 bits and signed,
  // so a negative stride walks upwards from the first row.
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(packed + y * row_bytes, source + int64_t(y) * f.stride, row_bytes);
  // Noted before the first upload, because that already records commands naming the images; a
  // second video frame in this frame then knows to sync before replacing any.
  v.recorded_frame[r->slot] = this_frame;
  if (!upload_whole(r, packed, bytes, width, rows, v.source, &v.source_layout)) return 0;
  if (!v.table_uploaded || (f.colour_table && f.colour_table_changed)) {
    const uint8_t *table = static_cast<const uint8_t *>(f.colour_table);
    if (!table) {
      // Reuses the memory the picture was packed in, which relies on the upload above having taken
      // its bytes already.
      std::memset(packed, 0, k_table_bytes);
      table = packed;
    }
    if (!upload_whole(r, table, k_table_bytes, k_table_side, k_table_side, v.table, &v.table_layout))
      return 0;
    v.table_uploaded = 1;
  }
  // Comparing with the kept copy avoids setting the same ramp at each frame. A frame without a
  // ramp leaves the current one in force.
  if (f.gamma_ramp && (!v.ramp_kept || std::memcmp(v.ramp, f.gamma_ramp, k_ramp_bytes) != 0)) {
    std::memcpy(v.ramp, f.gamma_ramp, k_ramp_bytes);
    v.ramp_kept = 1;
    dvh_vk_renderer_set_gamma_ramp(r, v.ramp, v.ramp + 256, v.ramp + 512);
  }
  fill_constants(r, f);

  // Each pass binds the set whose previous result is its input, never its own target.
  video_pass(r, k_video_convert, v.a.framebuffer, width, height, 1);
  // 0 means the finished picture is in A, 1 in B, which is also the number of the set that reads
  // it. With deblocking and smoothing the path is A, B, A, B and the result 1; with deblocking
  // alone it ends in A.
  uint32_t result = 0;
  // Two passes bring the picture back to A, so smoothing reads A whether or not deblocking ran.
  if (deblock) {
    video_pass(r, k_video_deblock_x, v.b.framebuffer, width, height, 0);
    video_pass(r, k_video_deblock_y, v.a.framebuffer, width, height, 1);
  }
  if (f.smooth) {
    video_pass(r, k_video_smooth, v.b.framebuffer, width, height, 0);
    result = 1;
  }
  // Runs last, so it reads the finished picture. It writes a target of its own that the final pass
  // sees at binding 3, and `result` therefore stays as it is.
  if (f.glow) video_pass(r, k_video_glow, v.glow.framebuffer, k_glow_width, k_glow_height, result);
  v.result = result;
  v.pending = 1;
  return 1;
}
