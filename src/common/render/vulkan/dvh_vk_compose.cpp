// Composition layers, the overlay queue and interface draw lists: the host's own pictures, put
// over or into the game's frame on the presenting thread.
#include "dvh_vk_compose.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vk_compose.h"
#include "vk_renderer_internal.h"

namespace dvh_vk {

namespace {

// Composed in this order; layers 0 and 7 are never composed.
constexpr uint32_t k_layer_order[6] = {1, 3, 4, 6, 2, 5};
constexpr VkDeviceSize k_ui_first_capacity = 256 * 1024;

// Settles a layer's options and switches it on. Null options mean an opaque, smoothly sampled
// picture over the whole area, drawn in the scene pass. The rectangle holds edges, not a size:
// left, top, right, bottom as fractions, so {0.5, 0, 1, 1} is the right half. Callers run this
// only once the picture is in place, because it also sets `active`.
void apply_options(Layer &layer, const dvh_vk_layer_options_t *o) {
  layer.present_pass = o && o->present_pass ? 1 : 0;
  layer.blend = o ? o->blend_mode : DVH_VK_LAYER_OPAQUE;
  layer.gamma = o && o->gamma ? 1 : 0;
  layer.nearest = o && o->nearest ? 1 : 0;
  static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  std::memcpy(layer.rect, o && o->rect ? o->rect : whole, sizeof layer.rect);
  layer.active = 1;
}

// Each layer owns two neighbouring descriptor sets, so layer 3 uses k_set_first_layer + 6 and + 7.
// `made` tells the caller that the image is new and holds no earlier pixels, which rules out a
// partial update.
bool ensure_picture(dvh_vk_renderer *r, uint32_t index, uint32_t width, uint32_t height, uint32_t *made) {
  const RendererView v = view(r);
  return ensure_layer_image(r, compose(r).layers[index].picture, v.quad_sets[k_set_first_layer + 2 * index],
                            v.quad_sets[k_set_first_layer + 2 * index + 1], width, height, made);
}

// The row length and image height stay zero, which Vulkan reads as tightly packed rows. Every
// source handed to an upload must therefore be packed to the region's own width first.
VkBufferImageCopy region(uint32_t x, uint32_t y, uint32_t width, uint32_t height, VkDeviceSize offset) {
  VkBufferImageCopy out{};
  out.bufferOffset = offset;
  out.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  out.imageOffset = {int32_t(x), int32_t(y), 0};
  out.imageExtent = {width, height, 1};
  return out;
}

// The byte count comes from the picture's size, not from an argument, so `pixels` must hold width
// * height * 4 bytes of that size. Callers get this by calling ensure_picture with the caller's
// dimensions first.
bool upload_whole(dvh_vk_renderer *r, LayerImage &picture, const void *pixels) {
  const VkBufferImageCopy whole = region(0, 0, picture.width, picture.height, 0);
  if (!upload_rgba(r, static_cast<const uint8_t *>(pixels), VkDeviceSize{picture.width} * picture.height * 4,
                   &whole, 1, picture.image.image, &picture.layout))
    return false;
  ++r->stats.layer_uploads;
  return true;
}

// Uploads packed rectangles of a layer's picture in one transfer, counted as one rectangle update.
bool upload_rects(dvh_vk_renderer *r, LayerImage &picture, const uint8_t *packed, VkDeviceSize bytes,
                  const VkBufferImageCopy *regions, uint32_t count) {
  // The counters move only after a successful upload, so a caller that falls back to upload_whole
  // is not counted twice.
  if (!upload_rgba(r, packed, bytes, regions, count, picture.image.image, &picture.layout)) return false;
  dvh_vk_renderer_stats &st = r->stats;
  ++st.layer_uploads;
  ++st.layer_rect_updates;
  st.layer_rects += count;
  st.layer_rect_bytes += bytes;
  return true;
}

// The sums are made in 64 bits because x + width can pass the int32 range: x = 2147483647 with
// width 1 would wrap and seem to fit. Empty and negative rectangles count as outside.
bool rect_inside(const dvh_vk_rect_t &rect, uint32_t width, uint32_t height) {
  return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
         int64_t{rect.x} + rect.width <= int64_t{width} && int64_t{rect.y} + rect.height <= int64_t{height};
}

// Copies the rectangle's rows of a packed width-wide RGBA8 picture into `out`.
void pack_rect(const void *pixels, uint32_t width, const dvh_vk_rect_t &rect, uint8_t *out) {
  // `pixels` is the whole picture, and the rectangle is cut out of it. With width 100 and a
  // rectangle at x = 10, y = 2, the first row starts at byte (2 * 100 + 10) * 4 = 840. The
  // rectangle must have passed rect_inside, as nothing is checked here.
  const auto *source = static_cast<const uint8_t *>(pixels);
  const size_t row = size_t(rect.width) * 4;
  for (int32_t y = 0; y < rect.height; ++y)
    std::memcpy(out + y * row, source + ((size_t(rect.y) + y) * width + size_t(rect.x)) * 4, row);
}

// Turns away null pictures and zero sizes before anything is allocated, so the callers below can
// multiply and copy without testing again.
bool layer_call_valid(dvh_vk_renderer *r, uint32_t layer, const void *pixels, uint32_t width,
                      uint32_t height) {
  return r && layer < k_layers && pixels && width && height;
}

// ---- Overlays ----

void free_queue(Compose &c) {
  // The queue owns its pixel copies, so each path that gives up on a batch must come through here.
  // Resetting `queued` alone would leak them.
  for (uint32_t i = 0; i < c.queued; ++i) free(c.queue[i].pixels);
  c.queued = 0;
}

// The comparisons are strict, so rectangles that only share an edge do not overlap: columns 0 to
// 10 and 10 to 20 can go into one batch. The sums stay within int32 because both rectangles were
// checked against a target size before.
bool overlaps(const OverlayEntry &a, const dvh_vk_rect_t &b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool rect_valid(const dvh_vk_rect_t *rect, uint32_t target_width, uint32_t target_height) {
  return rect && target_width && target_height && rect->width > 0 && rect->height > 0 &&
         rect_inside(*rect, target_width, target_height);
}

// Draws the queued pictures as one batch: all are copied into a single image of the target's size,
// then each is drawn as a quad that samples its own part of it. Returns 1 for an empty queue, as
// there was nothing to fail. Outside a frame the queued pictures are dropped and the result is 0.
uint32_t draw_queue(dvh_vk_renderer *r, uint32_t target_width, uint32_t target_height) {
  Compose &c = compose(r);
  RendererView v = view(r);
  if (!v.in_frame) {
    ++r->stats.overlay_flushes;
    free_queue(c);
    return 0;
  }
  if (!c.queued) {
    ++r->stats.overlay_flushes;
    return 1;
  }
  LayerImage &overlay = c.overlay;
  // A new image of another size in a frame that drew from the current pair takes the other pair,
  // so what was drawn keeps reading the old image; when both were drawn with, the draw is refused.
  const bool resized =
      !overlay.image.image || overlay.width != target_width || overlay.height != target_height;
  // A pair's entry equals the current frame number once quads using its descriptor sets were
  // recorded in this frame. Those sets must not be pointed at another image before the commands
  // have run, hence the switch to the other pair.
  if (resized && c.overlay_pair_frame[c.overlay_pair] == v.frame) {
    if (c.overlay_pair_frame[c.overlay_pair ^ 1] == v.frame) {
      free_queue(c);
      return 0;
    }
    c.overlay_pair ^= 1;
  }
  // Each pair is two consecutive sets, so pair 0 starts at k_set_overlay and pair 1 at
  // k_set_overlay + 2.
  const uint32_t pair = k_set_overlay + 2 * c.overlay_pair;
  uint32_t made = 0;
  if (!ensure_layer_image(r, overlay, v.quad_sets[pair], v.quad_sets[pair + 1], target_width, target_height,
                          &made)) {
    free_queue(c);
    return 0;
  }
  VkDeviceSize total = 0;
  for (uint32_t i = 0; i < c.queued; ++i) total += VkDeviceSize(c.queue[i].width) * c.queue[i].height * 4;
  auto *packed = static_cast<uint8_t *>(malloc(total));
  VkBufferImageCopy regions[k_overlay_queue];
  VkDeviceSize offset = 0;
  // The pictures are laid end to end and each region records where its own begins: a 10 x 10
  // picture followed by a 4 x 4 one gives offsets 0 and 400, 464 bytes in all. If the allocation
  // failed the loop does not run and `uploaded` becomes false below.
  for (uint32_t i = 0; packed && i < c.queued; ++i) {
    const OverlayEntry &e = c.queue[i];
    const VkDeviceSize bytes = VkDeviceSize(e.width) * e.height * 4;
    std::memcpy(packed + offset, e.pixels, bytes);
    regions[i] = region(uint32_t(e.x), uint32_t(e.y), uint32_t(e.width), uint32_t(e.height), offset);
    offset += bytes;
  }
  const bool uploaded = packed && upload_rgba(r, packed, total, regions, c.queued, overlay.image.image,
                                              &overlay.layout, PassBreak::overlay);
  free(packed);
  if (!uploaded) {
    free_queue(c);
    return 0;
  }
  // Vulkan does not allow a buffer-to-image copy inside a render pass, so the upload can change
  // the pass state and the earlier view may be out of date. It is read again before the scene pass
  // is resumed and the quads are recorded.
  v = view(r);
  if (!v.in_frame) return 0;
  resume_scene_pass(r, !v.pass_open);
  const float tw = float(target_width), th = float(target_height);
  for (uint32_t i = 0; i < c.queued; ++i) {
    const OverlayEntry &e = c.queue[i];
    // The overlay image is as large as the target, so the same fractions serve as position and
    // texture coordinate. On a target 1920 wide, x = 480 and width = 960 give u0 = 0.25 and u1 =
    // 0.75, which become -0.5 and 0.5 in clip space. The last four constants are all one.
    const float u0 = float(e.x) / tw, v0 = float(e.y) / th;
    const float u1 = float(e.x + e.width) / tw, v1 = float(e.y + e.height) / th;
    const float constants[k_quad_constant_floats] = {
        u0 * 2 - 1, v0 * 2 - 1, u1 * 2 - 1, v1 * 2 - 1, u0, v0, u1, v1, 1.0f, 1.0f, 1.0f, 1.0f};
    draw_quad(r, c.quads[e.opaque ? k_quad_overlay_opaque : k_quad_overlay_alpha],
              e.opaque ? overlay.linear_set : overlay.nearest_set, constants, 0.0f, 0.0f,
              float(v.scene_width), float(v.scene_height));
  }
  // Marks the pair as drawn with in this frame, which is what the size check above relies on. The
  // failure paths return before this line, so a batch that was never drawn does not tie up a pair.
  c.overlay_pair_frame[c.overlay_pair] = v.frame;
  r->stats.overlays_drawn += c.queued;
  ++r->stats.overlay_flushes;
  free_queue(c);
  return 1;
}

// Copies one picture into the queue, so the caller may reuse its pixels as soon as this returns.
// `pitch` counts pixels, not bytes, and must be at least the rectangle's width. A result of 0
// means this picture was not queued.
uint32_t queue_overlay(dvh_vk_renderer *r, const void *pixels, uint32_t pitch, const dvh_vk_rect_t *rect,
                       uint32_t target_width, uint32_t target_height, uint32_t opaque) {
  if (!r || !view(r).in_frame || !pixels || !rect_valid(rect, target_width, target_height) ||
      pitch < uint32_t(rect->width))
    return 0;
  Compose &c = compose(r);
  // Drawn in order: a rectangle over a queued one must not share its upload.
  bool flush = c.queued == k_overlay_queue;
  // A full queue is flushed too, which keeps the write to c.queue below in bounds: every
  // successful draw_queue leaves the queue empty. If the flush fails, the new picture is refused
  // as well.
  for (uint32_t i = 0; !flush && i < c.queued; ++i) flush = overlaps(c.queue[i], *rect);
  if (flush && !draw_queue(r, target_width, target_height)) return 0;
  auto *copy = static_cast<uint8_t *>(malloc(size_t(rect->width) * rect->height * 4));
  if (!copy) return 0;
  const auto *source = static_cast<const uint8_t *>(pixels);
  for (int32_t y = 0; y < rect->height; ++y) {
    const uint8_t *in = source + size_t(y) * pitch * 4;
    uint8_t *out = copy + size_t(y) * rect->width * 4;
    for (int32_t x = 0; x < rect->width; ++x) {
      // Swaps the first and third bytes, because the source is BGRA and the upload takes RGBA.
      // Source bytes 10, 20, 30, 255 are stored as 30, 20, 10, 255. Rows are packed at the same
      // time, so the pitch is no longer needed when drawing.
      out[x * 4 + 0] = in[x * 4 + 2];
      out[x * 4 + 1] = in[x * 4 + 1];
      out[x * 4 + 2] = in[x * 4 + 0];
      out[x * 4 + 3] = in[x * 4 + 3];
    }
  }
  c.queue[c.queued++] = {copy, rect->x, rect->y, rect->width, rect->height, opaque ? 1u : 0u};
  return 1;
}

// ---- Interface lists ----

void destroy_ui_buffer(dvh_vk_renderer *r, UiBuffer &b) {
  // Resetting the whole struct also zeroes the capacity, so a buffer that could not be created is
  // not mistaken for one with room.
  if (b.buffer) dvh_vk_destroy_buffer(&view(r).context->allocator, &b.buffer, &b.memory);
  b = UiBuffer{};
}

// A host-visible buffer of at least `bytes`, grown by doubling from 256 KiB.
bool ensure_ui_buffer(dvh_vk_renderer *r, UiBuffer &b, VkDeviceSize bytes, VkBufferUsageFlags usage) {
  if (b.buffer && b.capacity >= bytes) return true;
  // The new size is worked out before the old buffer goes, since destroying it clears the
  // capacity. A first request for 600 KiB goes from 256 to 512 to 1024 KiB. Old contents are not
  // carried over, and the old buffer is destroyed at once, so no running frame may still read it
  // and the caller must write all its data again.
  VkDeviceSize capacity = b.capacity ? b.capacity : k_ui_first_capacity;
  while (capacity < bytes) capacity *= 2;
  destroy_ui_buffer(r, b);
  if (dvh_vk_create_buffer(&view(r).context->allocator, capacity, usage,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, 1,
                           &b.buffer, &b.memory) != VK_SUCCESS ||
      !b.memory.mapped) {
    // A buffer without a mapping counts as a failure too, because submit_ui copies straight
    // through `mapped`.
    destroy_ui_buffer(r, b);
    return false;
  }
  b.capacity = capacity;
  return true;
}

void destroy_ui_pipelines(dvh_vk_renderer *r) {
  UiState &ui = compose(r).ui;
  destroy_pipeline(r, ui.normal);
  destroy_pipeline(r, ui.additive);
  ui.made_for = VK_NULL_HANDLE;
}

// Makes the objects that do not depend on the render pass, so they outlive a pipeline rebuild. The
// pipeline layout is made last: once it is set, the set layout and the pools exist as well, and
// this returns at once.
bool make_ui_layouts(dvh_vk_renderer *r) {
  UiState &ui = compose(r).ui;
  dvh_vk_context_t &c = *view(r).context;
  if (ui.layout) return true;
  const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  VkDescriptorSetLayoutCreateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set.bindingCount = 1;
  set.pBindings = &binding;
  if (c.vk.vkCreateDescriptorSetLayout(c.device, &set, nullptr, &ui.set_layout) != VK_SUCCESS) {
    ui.set_layout = VK_NULL_HANDLE;
    return false;
  }
  // One pool per frame slot, each with room for one set per texture a list may carry. submit_ui
  // resets a pool as a whole and refuses lists with more than k_ui_textures entries, so single
  // sets never need freeing.
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, k_ui_textures};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = k_ui_textures;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  for (VkDescriptorPool &p : ui.pools) {
    if (c.vk.vkCreateDescriptorPool(c.device, &pool, nullptr, &p) != VK_SUCCESS) {
      p = VK_NULL_HANDLE;
      return false;
    }
    ++c.lifetime.descriptor_pools;
  }
  // Sixteen bytes are four floats, the scale and offset pairs that draw_ui pushes for the vertex
  // stage.
  const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
  VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &ui.set_layout;
  layout.pushConstantRangeCount = 1;
  layout.pPushConstantRanges = &push;
  if (c.vk.vkCreatePipelineLayout(c.device, &layout, nullptr, &ui.layout) != VK_SUCCESS) {
    ui.layout = VK_NULL_HANDLE;
    return false;
  }
  ++c.lifetime.pipeline_layouts;
  return true;
}

bool make_ui_pipelines(dvh_vk_renderer *r) {
  UiState &ui = compose(r).ui;
  const RendererView v = view(r);
  const VkRenderPass pass = v.swapchain->render_pass;
  // A pipeline may only be used with a render pass compatible with the one it was built for, so a
  // changed swapchain pass forces both to be built again.
  if (ui.normal && ui.made_for != pass) destroy_ui_pipelines(r);
  if (ui.normal && ui.additive) return true;
  if (!make_ui_layouts(r)) return false;
  const VkPipelineShaderStageCreateInfo stages[2] = {
      shader_stage(VK_SHADER_STAGE_VERTEX_BIT, v.shaders[k_module_ui_vert]),
      shader_stage(VK_SHADER_STAGE_FRAGMENT_BIT, v.shaders[k_module_ui_frag])};
  const VkVertexInputBindingDescription binding{0, sizeof(dvh_vk_ui_vertex_t), VK_VERTEX_INPUT_RATE_VERTEX};
  // The offsets describe the host's vertex as it lies in memory: two floats at byte 0, two floats
  // at byte 8 and four normalised colour bytes at byte 16. submit_ui copies vertices unchanged, so
  // dvh_vk_ui_vertex_t and this table must change together.
  const VkVertexInputAttributeDescription attributes[3] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                           {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
                                                           {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 16}};
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = 3;
  input.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.blendEnable = VK_TRUE;
  attachment.colorWriteMask = 0xF;
  // Ordinary blending for colours not yet multiplied by alpha. A source of 0.5 with alpha 0.5 over
  // 0.4 gives 0.25 + 0.2 = 0.45.
  attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.colorBlendOp = VK_BLEND_OP_ADD;
  attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  const PipelineParts parts{stages,      &input,         &assembly, &raster,   &multisample, nullptr,
                            &attachment, dynamic_states, 2,         ui.layout, pass};
  if (build_pipeline(r, parts, &ui.normal) != VK_SUCCESS) return false;
  // `parts` points at `attachment`, so editing it here changes what the second build sees, and the
  // first pipeline must be built before this. The additive version keeps the whole destination:
  // the same 0.5 at alpha 0.5 over 0.4 gives 0.25 + 0.4 = 0.65. Destination alpha is left as it
  // was.
  attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  if (build_pipeline(r, parts, &ui.additive) != VK_SUCCESS) return false;
  // Recorded only when both pipelines exist. If the second build failed, the next call finds
  // `normal` set with a pass that does not match, and starts again with neither.
  ui.made_for = pass;
  return true;
}

// Every command must stay inside the caller's indices, and every index it draws inside the
// caller's vertices, so the GPU fetches nothing beyond what was given.
bool commands_inside(const dvh_vk_ui_draw_t &d) {
  // Sums are widened to 64 bits so that a huge first_index cannot wrap back into range. The
  // texture check is also what lets submit_ui use cmd.texture to index its array of sets. The test
  // reads every index a command draws, so its cost grows with the list.
  for (uint32_t i = 0; i < d.command_count; ++i) {
    const dvh_vk_ui_command_t &cmd = d.commands[i];
    if (cmd.texture >= d.texture_count) return false;
    if (uint64_t{cmd.first_index} + cmd.index_count > d.index_count || cmd.vertex_offset < 0) return false;
    for (uint32_t k = 0; k < cmd.index_count; ++k)
      if (uint64_t{d.indices[cmd.first_index + k]} + uint64_t(cmd.vertex_offset) >= d.vertex_count)
        return false;
  }
  return true;
}

// The cached texture for an entry, uploaded when its version changed; none on failure.
VkDescriptorSet ui_texture_set(dvh_vk_renderer *r, const dvh_vk_ui_texture_t &entry) {
  UiState &ui = compose(r).ui;
  const RendererView v = view(r);
  if (!entry.pixels || !entry.width || !entry.height) return VK_NULL_HANDLE;
  if (entry.format != DVH_VK_UI_ALPHA8 && entry.format != DVH_VK_UI_RGBA8) return VK_NULL_HANDLE;
  UiTexture *t = nullptr;
  // An entry keeps its place by id. An unknown id takes the first free place, and when there is
  // none the result is no set, which makes submit_ui refuse the list.
  for (UiTexture &cached : ui.textures)
    if (cached.used && cached.id == entry.id) t = &cached;
  for (uint32_t i = 0; !t && i < k_ui_textures; ++i)
    if (!ui.textures[i].used) t = &ui.textures[i];
  if (!t) return VK_NULL_HANDLE;
  if (t->used && (t->width != entry.width || t->height != entry.height)) {
    // A change of size needs a new image. The old one is retired instead of destroyed on the spot,
    // because commands recorded for an earlier frame may still sample it.
    retire_image(r, t->image);
    *t = UiTexture{};
  }
  if (!t->image.image) {
    if (!create_image(r, entry.width, entry.height, VK_FORMAT_R8G8B8A8_UNORM, 1,
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                      t->image))
      return VK_NULL_HANDLE;
    *t = UiTexture{1, entry.id, entry.width, entry.height, 0, VK_IMAGE_LAYOUT_UNDEFINED, t->image};
  }
  // A new image starts with version 0 and an undefined layout. The layout test forces the first
  // upload even when the host's own version is 0 as well, and it repeats an upload that did not
  // leave the image readable.
  if (t->version != entry.version || t->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
    const size_t texels = size_t{entry.width} * entry.height;
    const uint8_t *rgba = static_cast<const uint8_t *>(entry.pixels);
    if (entry.format == DVH_VK_UI_ALPHA8) {
      // The scratch buffer is kept between calls and only grows. The result of realloc is held
      // apart, so on failure the old buffer stays owned by `ui` and is still freed at teardown.
      if (ui.scratch_size < texels * 4) {
        auto *grown = static_cast<uint8_t *>(realloc(ui.scratch, texels * 4));
        if (!grown) return VK_NULL_HANDLE;
        ui.scratch = grown;
        ui.scratch_size = texels * 4;
      }
      // Single-channel pictures become white with the byte as alpha, so a value of 128 is stored
      // as 255, 255, 255, 128. This lets both formats share one image format and one shader.
      for (size_t i = 0; i < texels; ++i) {
        ui.scratch[i * 4 + 0] = ui.scratch[i * 4 + 1] = ui.scratch[i * 4 + 2] = 255;
        ui.scratch[i * 4 + 3] = rgba[i];
      }
      rgba = ui.scratch;
    }
    const VkBufferImageCopy whole = region(0, 0, entry.width, entry.height, 0);
    if (!upload_rgba(r, rgba, texels * 4, &whole, 1, t->image.image, &t->layout)) return VK_NULL_HANDLE;
    // Stored only after the upload went through, so a failed one is tried again the next time the
    // entry is submitted.
    t->version = entry.version;
    ++r->stats.ui_texture_uploads;
  }
  // A set is allocated on every submission, even for an unchanged texture, because submit_ui has
  // just reset this slot's pool and with it the sets of the slot's earlier list.
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorPool = ui.pools[v.slot];
  info.descriptorSetCount = 1;
  info.pSetLayouts = &ui.set_layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (v.context->vk.vkAllocateDescriptorSets(v.context->device, &info, &set) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  const VkDescriptorImageInfo image{v.linear, t->image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  v.context->vk.vkUpdateDescriptorSets(v.context->device, 1, &write, 0, nullptr);
  ++r->stats.ui_sets_written;
  return set;
}

}  // namespace

// Tells whether the scene pass has a layer picture to consider. Layers meant for the present pass
// do not count, nor do cleared ones, which keep their image.
bool has_scene_layers(dvh_vk_renderer *r) {
  const Compose &c = compose(r);
  for (uint32_t index : k_layer_order)
    if (c.layers[index].active && !c.layers[index].present_pass && c.layers[index].picture.image.image)
      return true;
  return false;
}

// Draws the active layers of one pass in k_layer_order, later ones on top. `g` is read only for
// the present pass, where the quads are fitted to its view rectangle; in the scene pass they cover
// the scene's size.
void draw_layers(dvh_vk_renderer *r, bool present_pass, const dvh_vk_geometry_t *g) {
  const Compose &c = compose(r);
  const RendererView v = view(r);
  for (uint32_t index : k_layer_order) {
    const Layer &layer = c.layers[index];
    // A picture whose upload never finished is not in the readable layout, and sampling it would
    // be invalid, so its layer is passed over.
    if (!layer.active || (layer.present_pass != 0) != present_pass || !layer.picture.image.image ||
        layer.picture.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
      continue;
    uint32_t pipeline;
    const int32_t blend = layer.blend;
    // The gamma option matters only in the present pass; the scene pass does not look at it. A
    // blend value other than alpha or premultiplied falls through to the opaque pipeline.
    if (!present_pass) {
      pipeline = blend == DVH_VK_LAYER_ALPHA           ? k_quad_scene_alpha
                 : blend == DVH_VK_LAYER_PREMULTIPLIED ? k_quad_scene_premultiplied
                                                       : k_quad_scene_opaque;
    } else if (layer.gamma) {
      pipeline = blend == DVH_VK_LAYER_ALPHA           ? k_quad_present_alpha
                 : blend == DVH_VK_LAYER_PREMULTIPLIED ? k_quad_present_premultiplied
                                                       : k_quad_present;
    } else {
      pipeline = blend == DVH_VK_LAYER_ALPHA           ? k_quad_copy_alpha
                 : blend == DVH_VK_LAYER_PREMULTIPLIED ? k_quad_copy_premultiplied
                                                       : k_quad_copy_opaque;
    }
    // Turns the edge fractions into clip space, so {0.5, 0, 1, 1} becomes 0, -1, 1, 1. The texture
    // coordinates always span the whole picture, which is thus stretched to the rectangle.
    const float constants[k_quad_constant_floats] = {layer.rect[0] * 2 - 1,
                                                     layer.rect[1] * 2 - 1,
                                                     layer.rect[2] * 2 - 1,
                                                     layer.rect[3] * 2 - 1,
                                                     0.0f,
                                                     0.0f,
                                                     1.0f,
                                                     1.0f,
                                                     1.0f,
                                                     1.0f,
                                                     1.0f,
                                                     1.0f};
    const VkDescriptorSet set = layer.nearest ? layer.picture.nearest_set : layer.picture.linear_set;
    if (present_pass)
      draw_quad(r, c.quads[pipeline], set, constants, float(g->view_x), float(g->view_y),
                float(g->view_width), float(g->view_height));
    else
      draw_quad(r, c.quads[pipeline], set, constants, 0.0f, 0.0f, float(v.scene_width),
                float(v.scene_height));
  }
}

// Records the last submitted list. The list stays until it is cleared or replaced, so one
// submission can be drawn in several frames. If the swapchain's render pass has changed since,
// nothing is drawn until a new submission rebuilds the pipelines.
void draw_ui(dvh_vk_renderer *r) {
  UiState &ui = compose(r).ui;
  const RendererView v = view(r);
  if (!ui.submitted || !ui.normal || !ui.additive || ui.made_for != v.swapchain->render_pass) return;
  const double start = r->timing ? now_ms() : 0.0;
  // The list's buffers and sets belong to the slot it was submitted in. Drawing it from the other
  // slot is noted here, so that submit_ui waits before it overwrites them.
  if (v.slot != ui.slot) ui.lent = 1;
  const dvh_vk_loader_t &vk = v.context->vk;
  const VkCommandBuffer cb = v.commands;
  const dvh_vk_geometry_t &g = v.geometry;
  vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.normal);
  const VkViewport viewport{
      float(g.view_x), float(g.view_y), float(g.view_width), float(g.view_height), 0, 1};
  vk.vkCmdSetViewport(cb, 0, 1, &viewport);
  const float transform[4] = {ui.scale[0], ui.scale[1], ui.offset[0], ui.offset[1]};
  vk.vkCmdPushConstants(cb, ui.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof transform, transform);
  const VkDeviceSize zero = 0;
  vk.vkCmdBindVertexBuffers(cb, 0, 1, &ui.vertices[ui.slot].buffer, &zero);
  // Indices are 16 bits wide. A list with more than 65536 vertices reaches the later ones through
  // each command's vertex_offset.
  vk.vkCmdBindIndexBuffer(cb, ui.indices[ui.slot].buffer, 0, VK_INDEX_TYPE_UINT16);
  uint32_t additive = 0;
  for (uint32_t i = 0; i < ui.command_count; ++i) {
    const UiCommand &cmd = ui.commands[i];
    dvh_vk_ui_command_t public_command{};
    std::memcpy(public_command.clip, cmd.clip, sizeof cmd.clip);
    VkRect2D scissor{};
    // Commands with nothing visible are skipped before any state is set, so `additive` always
    // matches the pipeline that is really bound.
    if (!cmd.index_count ||
        !dvh_vk_ui_scissor(&public_command, ui.canvas_width, ui.canvas_height, int32_t(g.view_x),
                           int32_t(g.view_y), g.view_width, g.view_height, &scissor))
      continue;
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
    // The pipeline is bound again only when the kind changes, which keeps the host's order of
    // commands: normal, additive, additive, normal costs two switches after the first bind.
    if ((cmd.additive != 0) != (additive != 0)) {
      additive = cmd.additive != 0;
      vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, additive ? ui.additive : ui.normal);
    }
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 0, 1, &cmd.set, 0, nullptr);
    vk.vkCmdDrawIndexed(cb, cmd.index_count, 1, cmd.first_index, cmd.vertex_offset, 0);
  }
  if (r->timing) r->stats.ui_ms += now_ms() - start;
}

void destroy_quad_pipelines(dvh_vk_renderer *r) {
  Compose &c = compose(r);
  // The first quad pipeline is the renderer's own present pipeline.
  for (uint32_t i = 1; i < k_quad_pipeline_count; ++i) destroy_pipeline(r, c.quads[i]);
  // This handle is borrowed, so it is only forgotten here. The loop above starts at 1 to leave it
  // alone, which relies on k_quad_present being entry 0.
  c.quads[k_quad_present] = VK_NULL_HANDLE;
}

// Releases all composition state. Vulkan requires that no pending commands use these objects, and
// this body does not wait for the device, so the caller must see to that first.
void destroy_compose(dvh_vk_renderer *r) {
  Compose &c = compose(r);
  dvh_vk_context_t &context = *view(r).context;
  destroy_quad_pipelines(r);
  free_queue(c);
  destroy_layer_image(r, c.overlay);
  for (Layer &layer : c.layers) {
    destroy_layer_image(r, layer.picture);
    layer = Layer{};
  }
  UiState &ui = c.ui;
  destroy_ui_pipelines(r);
  for (UiTexture &t : ui.textures) {
    destroy_image(r, t.image);
    t = UiTexture{};
  }
  // Destroying a pool frees the sets allocated from it, so the sets held in ui.commands need no
  // separate release.
  for (uint32_t s = 0; s < 2; ++s) {
    destroy_ui_buffer(r, ui.vertices[s]);
    destroy_ui_buffer(r, ui.indices[s]);
    if (ui.pools[s]) {
      context.vk.vkDestroyDescriptorPool(context.device, ui.pools[s], nullptr);
      --context.lifetime.descriptor_pools;
      ui.pools[s] = VK_NULL_HANDLE;
    }
  }
  if (ui.layout) {
    context.vk.vkDestroyPipelineLayout(context.device, ui.layout, nullptr);
    --context.lifetime.pipeline_layouts;
  }
  if (ui.set_layout) context.vk.vkDestroyDescriptorSetLayout(context.device, ui.set_layout, nullptr);
  free(ui.commands);
  free(ui.scratch);
  // Comes after the frees above, since it wipes the pointers they need. The cleared handles also
  // let make_ui_layouts build everything afresh.
  ui = UiState{};
  destroy_image(r, c.gamma_image);
  destroy_effects(r);
}

}  // namespace dvh_vk

using namespace dvh_vk;

extern "C" {

uint32_t dvh_vk_renderer_submit_layer_ex(dvh_vk_renderer *r, uint32_t layer, const void *pixels,
                                         uint32_t width, uint32_t height,
                                         const dvh_vk_layer_options_t *options) {
  // A call without a picture did nothing, so it must not report that it showed one.
  if (!layer_call_valid(r, layer, pixels, width, height)) return 0;
  uint32_t made = 0;
  if (!ensure_picture(r, layer, width, height, &made)) return 0;
  Layer &target = compose(r).layers[layer];
  if (!upload_whole(r, target.picture, pixels)) return 0;
  // Options change only after the upload succeeded. On failure the layer keeps its earlier options
  // and active flag.
  apply_options(target, options);
  return 1;
}

uint32_t dvh_vk_renderer_submit_layer_rgba(dvh_vk_renderer *r, uint32_t layer, const void *pixels,
                                           uint32_t width, uint32_t height, int32_t present_pass,
                                           int32_t alpha) {
  return dvh_vk_renderer_submit_layer_rect_rgba(r, layer, pixels, width, height, present_pass, alpha,
                                                nullptr);
}

uint32_t dvh_vk_renderer_submit_layer_rect_rgba(dvh_vk_renderer *r, uint32_t layer, const void *pixels,
                                                uint32_t width, uint32_t height, int32_t present_pass,
                                                int32_t alpha, const float *rect) {
  const dvh_vk_layer_options_t options{present_pass, alpha ? DVH_VK_LAYER_ALPHA : DVH_VK_LAYER_OPAQUE, 0, 0,
                                       rect};
  return dvh_vk_renderer_submit_layer_ex(r, layer, pixels, width, height, &options);
}

void dvh_vk_renderer_update_layer_rect_ex(dvh_vk_renderer *r, uint32_t layer, const void *pixels,
                                          uint32_t width, uint32_t height, const dvh_vk_rect_t *rect,
                                          const dvh_vk_layer_options_t *options) {
  if (!layer_call_valid(r, layer, pixels, width, height)) return;
  uint32_t made = 0;
  if (!ensure_picture(r, layer, width, height, &made)) return;
  Layer &target = compose(r).layers[layer];
  LayerImage &picture = target.picture;
  // Decides whether the full picture must be sent. A new image, or one not yet readable, has no
  // pixels to keep around the rectangle; a null rectangle or one reaching outside gives no usable
  // part; and a rectangle covering everything gains nothing from packing. The order matters, as
  // `rect` is read only after the null test.
  const bool whole =
      made || !rect || !rect_inside(*rect, width, height) ||
      (rect->x == 0 && rect->y == 0 && uint32_t(rect->width) == width && uint32_t(rect->height) == height) ||
      picture.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  bool uploaded = false;
  if (!whole) {
    const VkDeviceSize bytes = VkDeviceSize(rect->width) * rect->height * 4;
    auto *packed = static_cast<uint8_t *>(malloc(bytes));
    if (packed) {
      pack_rect(pixels, width, *rect, packed);
      const VkBufferImageCopy part =
          region(uint32_t(rect->x), uint32_t(rect->y), uint32_t(rect->width), uint32_t(rect->height), 0);
      uploaded = upload_rects(r, picture, packed, bytes, &part, 1);
      free(packed);
    }
  }
  // Also the fallback when the partial copy could not be allocated or uploaded. `pixels` always
  // holds the full picture, so sending all of it gives the same result at a higher cost.
  if (!uploaded && !upload_whole(r, picture, pixels)) return;
  apply_options(target, options);
}

void dvh_vk_renderer_update_layer_rects(dvh_vk_renderer *r, uint32_t layer, const void *pixels,
                                        uint32_t width, uint32_t height, const dvh_vk_rect_t *rects,
                                        uint32_t count, const dvh_vk_layer_options_t *options) {
  if (!layer_call_valid(r, layer, pixels, width, height)) return;
  uint32_t made = 0;
  if (!ensure_picture(r, layer, width, height, &made)) return;
  Layer &target = compose(r).layers[layer];
  if (made || !count || !rects) {
    // The rectangle is passed as null on purpose. The nested call checks the image again and may
    // no longer see it as new, so only a null rectangle makes sure that the whole picture is sent.
    dvh_vk_renderer_update_layer_rect_ex(r, layer, pixels, width, height, nullptr, options);
    return;
  }
  bool all_inside = true;
  VkDeviceSize total = 0;
  for (uint32_t i = 0; i < count && all_inside; ++i) {
    all_inside = rect_inside(rects[i], width, height);
    if (all_inside) total += VkDeviceSize(rects[i].width) * rects[i].height * 4;
  }
  LayerImage &picture = target.picture;
  // The batch needs every rectangle inside the picture and no more of them than the fixed
  // `regions` array holds. Otherwise the loop at the end sends them one by one, where a rectangle
  // reaching outside turns into a full upload.
  if (view(r).in_frame && count <= k_overlay_queue && all_inside &&
      picture.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
    auto *packed = static_cast<uint8_t *>(malloc(total));
    if (packed) {
      VkBufferImageCopy regions[k_overlay_queue];
      VkDeviceSize offset = 0;
      for (uint32_t i = 0; i < count; ++i) {
        const dvh_vk_rect_t &rect = rects[i];
        pack_rect(pixels, width, rect, packed + offset);
        regions[i] =
            region(uint32_t(rect.x), uint32_t(rect.y), uint32_t(rect.width), uint32_t(rect.height), offset);
        offset += VkDeviceSize(rect.width) * rect.height * 4;
      }
      const bool uploaded = upload_rects(r, picture, packed, total, regions, count);
      free(packed);
      if (uploaded) {
        apply_options(target, options);
        return;
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i)
    dvh_vk_renderer_update_layer_rect_ex(r, layer, pixels, width, height, &rects[i], options);
}

// Shows a picture again that an earlier submission left in the layer, without sending pixels. The
// size must match exactly and the image must be readable. A result of 0 changes nothing and tells
// the host to submit the picture in full.
uint32_t dvh_vk_renderer_reactivate_layer(dvh_vk_renderer *r, uint32_t layer, uint32_t width, uint32_t height,
                                          const dvh_vk_layer_options_t *options) {
  if (!r || layer >= k_layers) return 0;
  Layer &target = compose(r).layers[layer];
  const LayerImage &picture = target.picture;
  if (!picture.image.image || picture.width != width || picture.height != height ||
      picture.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
    return 0;
  apply_options(target, options);
  return 1;
}

void dvh_vk_renderer_clear_layer(dvh_vk_renderer *r, uint32_t layer) {
  // Only the flag is dropped. The image and its pixels stay, which is what makes reactivation
  // possible.
  if (r && layer < k_layers) compose(r).layers[layer].active = 0;
}

uint32_t dvh_vk_renderer_queue_overlay(dvh_vk_renderer *r, const void *pixels, uint32_t pitch,
                                       const dvh_vk_rect_t *rect, uint32_t target_width,
                                       uint32_t target_height, uint32_t opaque) {
  return queue_overlay(r, pixels, pitch, rect, target_width, target_height, opaque);
}

uint32_t dvh_vk_renderer_draw_overlay(dvh_vk_renderer *r, const void *pixels, uint32_t pitch,
                                      const dvh_vk_rect_t *rect, uint32_t target_width,
                                      uint32_t target_height, uint32_t opaque) {
  // The new picture joins whatever is already queued, and the whole queue is then drawn, so
  // earlier pictures keep their place beneath it.
  if (!queue_overlay(r, pixels, pitch, rect, target_width, target_height, opaque)) return 0;
  return draw_queue(r, target_width, target_height);
}

uint32_t dvh_vk_renderer_flush_overlays(dvh_vk_renderer *r, uint32_t target_width, uint32_t target_height) {
  if (!r) return 0;
  // Without a target size the pictures cannot be placed, so they are dropped instead of being kept
  // for a later call.
  if (!target_width || !target_height) {
    free_queue(compose(r));
    return 0;
  }
  return draw_queue(r, target_width, target_height);
}

uint32_t dvh_vk_renderer_submit_ui(dvh_vk_renderer *r, const dvh_vk_ui_draw_t *d) {
  if (!r) return 0;
  UiState &ui = compose(r).ui;
  // Cleared first, so any early return leaves no list to draw. This matters because the steps
  // below reset the sets and overwrite the buffers that the old list may be using.
  ui.submitted = 0;
  const RendererView v = view(r);
  const double start = r->timing ? now_ms() : 0.0;
  // Zero display sizes are refused because dvh_vk_ui_projection divides by them. commands_inside
  // comes last, since it follows pointers that the earlier tests have checked.
  if (!v.in_frame || !d || !d->vertices || !d->indices || !d->commands || !d->vertex_count ||
      !d->index_count || !d->command_count || d->texture_count > k_ui_textures ||
      (d->texture_count && !d->textures) || d->display_width == 0.0f || d->display_height == 0.0f ||
      !commands_inside(*d))
    return 0;
  if (!make_ui_pipelines(r)) return 0;
  // Lists kept over several frames are read by both slots' frames: this slot's sets and
  // buffers may be in use by the other slot's frame until it ends.
  if (ui.lent && ui.slot == v.slot) v.context->vk.vkDeviceWaitIdle(v.context->device);
  ui.lent = 0;
  // Must follow make_ui_pipelines, which creates the pools, and the wait above, because a pool may
  // not be reset while pending commands use its sets.
  v.context->vk.vkResetDescriptorPool(v.context->device, ui.pools[v.slot], 0);
  VkDescriptorSet sets[k_ui_textures];
  for (uint32_t i = 0; i < d->texture_count; ++i) {
    sets[i] = ui_texture_set(r, d->textures[i]);
    // One texture that cannot be provided refuses the whole list, even if no command uses it.
    if (!sets[i]) return 0;
  }
  const VkDeviceSize vertex_bytes = VkDeviceSize{d->vertex_count} * sizeof(dvh_vk_ui_vertex_t);
  const VkDeviceSize index_bytes = VkDeviceSize{d->index_count} * 2;
  if (!ensure_ui_buffer(r, ui.vertices[v.slot], vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
      !ensure_ui_buffer(r, ui.indices[v.slot], index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT))
    return 0;
  if (ui.command_capacity < d->command_count) {
    uint32_t capacity = ui.command_capacity ? ui.command_capacity : 64;
    while (capacity < d->command_count) capacity *= 2;
    auto *grown = static_cast<UiCommand *>(realloc(ui.commands, size_t{capacity} * sizeof(UiCommand)));
    if (!grown) return 0;
    ui.commands = grown;
    ui.command_capacity = capacity;
  }
  // The memory is host-coherent, so these writes need no flush. Both slots have buffers of their
  // own, so the other slot's list is not touched.
  std::memcpy(ui.vertices[v.slot].memory.mapped, d->vertices, vertex_bytes);
  std::memcpy(ui.indices[v.slot].memory.mapped, d->indices, index_bytes);
  for (uint32_t i = 0; i < d->command_count; ++i) {
    const dvh_vk_ui_command_t &in = d->commands[i];
    UiCommand &out = ui.commands[i];
    std::memcpy(out.clip, in.clip, sizeof out.clip);
    out.first_index = in.first_index;
    out.index_count = in.index_count;
    out.vertex_offset = in.vertex_offset;
    out.additive = in.additive;
    // The texture number is replaced by its descriptor set, so draw_ui does not need the host's
    // arrays, which may be gone by then.
    out.set = sets[in.texture];
  }
  ui.command_count = d->command_count;
  ui.slot = v.slot;
  ui.canvas_width = d->canvas_width;
  ui.canvas_height = d->canvas_height;
  const float position[2] = {d->display_x, d->display_y}, size[2] = {d->display_width, d->display_height};
  dvh_vk_ui_projection(position, size, ui.scale, ui.offset);
  // Set last, when buffers, commands, slot and projection all belong to the same list.
  ui.submitted = 1;
  dvh_vk_renderer_stats &st = r->stats;
  st.ui_vertices += d->vertex_count;
  st.ui_indices += d->index_count;
  st.ui_commands += d->command_count;
  ++st.ui_submits;
  if (r->timing) st.ui_ms += now_ms() - start;
  return 1;
}

void dvh_vk_renderer_clear_ui(dvh_vk_renderer *r) {
  if (r) compose(r).ui.submitted = 0;
}

// Works out scale and offset so that position maps to -1 and position + size to 1 on each axis.
// With position 100 and size 200 the scale is 0.01 and the offset -2, so 100 becomes -1 and 300
// becomes 1. The size must not be zero.
void dvh_vk_ui_projection(const float position[2], const float size[2], float scale[2], float offset[2]) {
  for (int i = 0; i < 2; ++i) {
    scale[i] = 2.0f / size[i];
    offset[i] = -1.0f - position[i] * scale[i];
  }
}

// Turns a command's clip edges, given in canvas units as left, top, right, bottom, into a scissor
// within the view rectangle. Returns 0 and leaves `out` untouched when nothing would be visible,
// which draw_ui takes as a reason to skip the command.
uint32_t dvh_vk_ui_scissor(const dvh_vk_ui_command_t *command, uint32_t canvas_width, uint32_t canvas_height,
                           int32_t x, int32_t y, uint32_t width, uint32_t height, VkRect2D *out) {
  if (!command || !out || !canvas_width || !canvas_height || !width || !height) return 0;
  const float sx = float(width) / float(canvas_width), sy = float(height) / float(canvas_height);
  const float left = std::max(float(x), command->clip[0] * sx + float(x));
  const float right = std::min(float(x) + float(width), command->clip[2] * sx + float(x));
  if (left >= right) return 0;
  const float top = std::max(float(y), command->clip[1] * sy + float(y));
  const float bottom = std::min(float(y) + float(height), command->clip[3] * sy + float(y));
  if (bottom <= top) return 0;
  // The near edges are cut down and the far edges rounded up, so partly covered pixels stay in.
  // With a canvas 1280 wide shown 1920 wide at x = 0, clip edges 101 and 201 scale to 151.5 and
  // 301.5, giving x0 = 151 and w = 302 - 151 = 151.
  const int32_t x0 = int32_t(left), y0 = int32_t(top);
  const int32_t w = int32_t(std::ceil(right)) - x0, h = int32_t(std::ceil(bottom)) - y0;
  if (w <= 0 || h <= 0) return 0;
  *out = {{x0, y0}, {uint32_t(w), uint32_t(h)}};
  return 1;
}

}  // extern "C"
