// The full-screen (or rectangle) quads every post-processing, composition and presentation step
// draws: their pipelines, the targets of the ambient-occlusion chain, the fixed quad sets, the
// gamma ramp, layer images and the uploads into them.
#include <string.h>

#include <cstring>

#include "vk_compose.h"

namespace dvh_vk {

namespace {

// Rounds down to a supported count: 0 gives 1, 3 gives 2, 5 gives 4 and 16 gives 8.
VkSampleCountFlagBits sample_bits(uint32_t samples) {
  return samples > 7   ? VK_SAMPLE_COUNT_8_BIT
         : samples > 3 ? VK_SAMPLE_COUNT_4_BIT
         : samples > 1 ? VK_SAMPLE_COUNT_2_BIT
                       : VK_SAMPLE_COUNT_1_BIT;
}

// Covers one mip level and one layer. Counted on success only, so the count matches the calls of
// destroy_view, which skips null handles.
VkImageView make_view(dvh_vk_renderer *r, VkImage image, VkFormat format, VkImageAspectFlags aspect) {
  dvh_vk_context_t &c = *view(r).context;
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {aspect, 0, 1, 0, 1};
  VkImageView out = VK_NULL_HANDLE;
  if (c.vk.vkCreateImageView(c.device, &info, nullptr, &out) != VK_SUCCESS) return VK_NULL_HANDLE;
  ++c.lifetime.image_views;
  return out;
}

void destroy_view(dvh_vk_renderer *r, VkImageView &v) {
  if (!v) return;
  dvh_vk_context_t &c = *view(r).context;
  c.vk.vkDestroyImageView(c.device, v, nullptr);
  --c.lifetime.image_views;
  v = VK_NULL_HANDLE;
}

// Binding 0 and, when given, binding 1 of a quad set; the bindings a set's shaders do not read
// repeat binding 0, so no binding of a bound set is ever left unwritten.
void write_set(dvh_vk_renderer *r, VkDescriptorSet set, VkImageView view_a, VkSampler sampler_a,
               VkImageView view_b, VkSampler sampler_b) {
  dvh_vk_context_t &c = *view(r).context;
  const VkDescriptorImageInfo first{sampler_a, view_a, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  const VkDescriptorImageInfo images[3] = {
      first,
      view_b ? VkDescriptorImageInfo{sampler_b, view_b, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL} : first,
      first};
  // dstBinding stays 0, and the three descriptors run on through bindings 0, 1 and 2. Vulkan
  // forbids rewriting a set like this while pending commands still use it.
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.descriptorCount = 3;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = images;
  c.vk.vkUpdateDescriptorSets(c.device, 1, &write, 0, nullptr);
}

// The ramp's view, or a stand-in so binding 1 is never left unwritten.
VkImageView gamma_view(dvh_vk_renderer *r, VkImageView fallback) {
  const VkImageView v = compose(r).gamma_image.view;
  return v ? v : fallback;
}

}  // namespace

// Takes a single attachment, so the render pass must have exactly one. The view has to outlive the
// framebuffer.
VkFramebuffer make_framebuffer(dvh_vk_renderer *r, VkRenderPass pass, VkImageView attachment, uint32_t width,
                               uint32_t height) {
  dvh_vk_context_t &c = *view(r).context;
  VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  info.renderPass = pass;
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.width = width;
  info.height = height;
  info.layers = 1;
  VkFramebuffer out = VK_NULL_HANDLE;
  if (c.vk.vkCreateFramebuffer(c.device, &info, nullptr, &out) != VK_SUCCESS) return VK_NULL_HANDLE;
  ++c.lifetime.framebuffers;
  return out;
}

// Ignores null and clears the caller's handle, so partly built targets can be handed in and a
// repeated call does nothing.
void destroy_framebuffer(dvh_vk_renderer *r, VkFramebuffer &fb) {
  if (!fb) return;
  dvh_vk_context_t &c = *view(r).context;
  c.vk.vkDestroyFramebuffer(c.device, fb, nullptr);
  --c.lifetime.framebuffers;
  fb = VK_NULL_HANDLE;
}

void destroy_pipeline(dvh_vk_renderer *r, VkPipeline &pipeline) {
  if (!pipeline) return;
  dvh_vk_context_t &c = *view(r).context;
  c.vk.vkDestroyPipeline(c.device, pipeline, nullptr);
  --c.lifetime.pipelines;
  pipeline = VK_NULL_HANDLE;
}

VkPipelineShaderStageCreateInfo shader_stage(VkShaderStageFlagBits which, VkShaderModule module) {
  VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage = which;
  info.module = module;
  info.pName = "main";
  return info;
}

// Blend 0 overwrites, 1 is ordinary alpha, 2 multiplies and 3 takes premultiplied colour. For a
// source of 0.8 with alpha 0.5 over 0.2, blend 1 gives 0.8 * 0.5 + 0.2 * 0.5 = 0.5. `depth_state`
// must be set for passes that have a depth attachment.
bool create_quad_pipeline_ex(dvh_vk_renderer *r, VkRenderPass pass, uint32_t fragment_module, uint32_t blend,
                             uint32_t samples, bool depth_state, VkPipeline *out) {
  const RendererView v = view(r);
  const VkPipelineShaderStageCreateInfo stages[2] = {
      shader_stage(VK_SHADER_STAGE_VERTEX_BIT, v.shaders[k_module_quad_vert]),
      shader_stage(VK_SHADER_STAGE_FRAGMENT_BIT, v.shaders[fragment_module])};
  // Left empty: there is no vertex buffer, and the vertex shader makes the four corners of the
  // strip from the vertex index.
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = sample_bits(samples);
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // With the depth test left disabled the quad neither tests nor writes depth, so only the stencil
  // part of this state has an effect.
  depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  if (v.context->device_info.depth_has_stencil) {
    // Pixels the CPU put into the scene are marked, so ambient occlusion leaves them alone.
    depth.stencilTestEnable = VK_TRUE;
    depth.front = depth.back = marking_stencil(VK_STENCIL_OP_INCREMENT_AND_CLAMP);
  }
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                              VK_COLOR_COMPONENT_A_BIT;
  attachment.colorBlendOp = VK_BLEND_OP_ADD;
  attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  switch (blend) {
    case 1:
      attachment.blendEnable = VK_TRUE;
      attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
      attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      break;
    // A destination of 0.6 under a source of 0.5 becomes 0.3.
    case 2:  // multiplies the destination, keeping its alpha
      attachment.blendEnable = VK_TRUE;
      attachment.srcColorBlendFactor = VK_BLEND_FACTOR_DST_COLOR;
      attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
      attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
      attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      break;
    // The source colour is added unscaled because its alpha is already multiplied in. The
    // destination's alpha is replaced by the source's, not blended with it.
    case 3:
      attachment.blendEnable = VK_TRUE;
      attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
      attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
      break;
    default:
      break;
  }
  // Viewport and scissor are set per draw, so the same pipeline serves any rectangle and survives
  // a change of window size.
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  return build_pipeline(r,
                        {stages, &input, &assembly, &raster, &multisample, depth_state ? &depth : nullptr,
                         &attachment, dynamic_states, 2, v.quad_layout, pass},
                        out) == VK_SUCCESS;
}

// Takes the already built present pipeline into the table and builds the rest. On failure the
// pipelines made so far stay in the table for the caller to destroy.
bool make_quad_pipelines(dvh_vk_renderer *r, VkPipeline present) {
  const RendererView v = view(r);
  Compose &c = compose(r);
  c.quads[k_quad_present] = present;
  const VkRenderPass swapchain = v.swapchain->render_pass;
  const bool msaa = v.samples > 1;
  const bool stencil = v.context->device_info.depth_has_stencil != 0;
  struct Row {
    VkRenderPass pass;
    uint32_t module, blend, samples;
    bool depth;
  };
  // Row i becomes c.quads[i + 1], so the order of the rows must follow the pipeline constants.
  // Only the two rows that draw into the scene use its sample count and a depth state; the others
  // draw to single-sampled targets. The multisampled shader variants are picked where a shader
  // reads the scene's own depth or stencil, and without a stencil the unmasked apply shader is
  // used.
  const Row rows[k_quad_pipeline_count - 1] = {
      {swapchain, k_module_present_frag, 1, 1, false},
      {swapchain, k_module_present_frag, 3, 1, false},
      {v.composition_pass, k_module_copy_frag, 1, 1, false},
      {v.composition_pass, k_module_copy_frag, 3, 1, false},
      {v.composition_pass, k_module_copy_frag, 0, 1, false},
      {swapchain, k_module_copy_frag, 1, 1, false},
      {swapchain, k_module_copy_frag, 3, 1, false},
      {swapchain, k_module_copy_frag, 0, 1, false},
      {v.ao_depth_pass, msaa ? k_module_ao_prepare_msaa_frag : k_module_ao_prepare_frag, 0, 1, false},
      {v.ao_pass, k_module_ao_generate_frag, 0, 1, false},
      {v.ao_pass, k_module_ao_blur_frag, 0, 1, false},
      {v.composition_pass,
       !stencil ? k_module_ao_apply_frag
       : msaa   ? k_module_ao_apply_masked_msaa_frag
                : k_module_ao_apply_masked_frag,
       2, 1, false},
      {v.scene_load_pass, k_module_copy_cpu_frag, 1, v.samples, true},
      {v.scene_load_pass, k_module_copy_frag, 0, v.samples, true},
  };
  for (uint32_t i = 0; i < k_quad_pipeline_count - 1; ++i) {
    const Row &row = rows[i];
    if (!create_quad_pipeline_ex(r, row.pass, row.module, row.blend, row.samples, row.depth, &c.quads[i + 1]))
      return false;
  }
  return true;
}

// Starts with a table that changes nothing: entry 128 is 128, 128, 128, 255 at bytes 512 to 515.
// The table stays valid if the image cannot be made; gamma_view then supplies another view for the
// binding.
void make_gamma_ramp(dvh_vk_renderer *r) {
  Compose &c = compose(r);
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t *entry = &c.gamma_table[i * 4];
    entry[0] = entry[1] = entry[2] = uint8_t(i);
    entry[3] = 255;
  }
  c.gamma_identity = 1;
  c.gamma_changed = 0;
  c.gamma_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!create_image(r, 256, 1, VK_FORMAT_R8G8B8A8_UNORM, 1,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    c.gamma_image))
    return;
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {256, 1, 1};
  // Not yet sampled by anything, so a failed upload leaves an image nobody may read.
  if (!upload_rgba(r, c.gamma_table, sizeof c.gamma_table, &region, 1, c.gamma_image.image, &c.gamma_layout))
    destroy_image(r, c.gamma_image);
}

// Builds everything that depends on the scene's size. The depth image and the colour view belong
// to the caller. A false return can leave some targets made, and destroy_frame_targets has to
// release them.
bool make_frame_targets(dvh_vk_renderer *r, uint32_t width, uint32_t height, VkImage depth,
                        VkImageView colour, FrameTargets &t) {
  const RendererView v = view(r);
  const VkFormat depth_format = static_cast<VkFormat>(v.context->device_info.depth_format);
  const bool stencil = v.context->device_info.depth_has_stencil != 0;
  // A view that a shader samples may name only one aspect of a combined depth and stencil image,
  // hence a separate view for each.
  t.depth_view = make_view(r, depth, depth_format, VK_IMAGE_ASPECT_DEPTH_BIT);
  if (!t.depth_view) return false;
  if (stencil) {
    t.stencil_view = make_view(r, depth, depth_format, VK_IMAGE_ASPECT_STENCIL_BIT);
    if (!t.stencil_view) return false;
  }
  if (!create_image(
          r, width, height, VK_FORMAT_R8G8B8A8_UNORM, 1,
          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
          VK_IMAGE_ASPECT_COLOR_BIT, t.scene_copy))
    return false;
  // Shader-read from the start, as every world set names it: targets it cannot be prepared in
  // are not made.
  if (!run_once(r, [&](VkCommandBuffer commands) {
        image_barrier(r, commands, t.scene_copy.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      }))
    return false;
  if (!create_image(
          r, width, height, VK_FORMAT_R8G8B8A8_UNORM, 1,
          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
          VK_IMAGE_ASPECT_COLOR_BIT, t.last_frame))
    return false;
  t.last_frame_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The image has no content yet, so nothing may be taken from it until a frame has been copied
  // in.
  t.last_frame_valid = 0;
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // Depth gets a 32-bit float target to keep its precision, while the occlusion results below need
  // only 8 bits.
  if (!create_image(r, width, height, VK_FORMAT_R32_SFLOAT, 1, usage, VK_IMAGE_ASPECT_COLOR_BIT, t.ao_depth))
    return false;
  for (Image *image : {&t.ao_result, &t.first_blur, &t.second_blur})
    if (!create_image(r, width, height, VK_FORMAT_R8_UNORM, 1, usage, VK_IMAGE_ASPECT_COLOR_BIT, *image))
      return false;
  // All framebuffers are attempted before the results are tested together; those that failed are
  // null and are skipped on destruction.
  t.composition = make_framebuffer(r, v.composition_pass, colour, width, height);
  t.prepare = make_framebuffer(r, v.ao_depth_pass, t.ao_depth.view, width, height);
  t.generate = make_framebuffer(r, v.ao_pass, t.ao_result.view, width, height);
  t.first_blur_fb = make_framebuffer(r, v.ao_pass, t.first_blur.view, width, height);
  t.second_blur_fb = make_framebuffer(r, v.ao_pass, t.second_blur.view, width, height);
  return t.composition && t.prepare && t.generate && t.first_blur_fb && t.second_blur_fb;
}

void destroy_frame_targets(dvh_vk_renderer *r, FrameTargets &t) {
  // Framebuffers go first because they refer to the views of the images destroyed after them. The
  // GPU must have finished with all of them.
  for (VkFramebuffer *fb : {&t.composition, &t.prepare, &t.generate, &t.first_blur_fb, &t.second_blur_fb})
    destroy_framebuffer(r, *fb);
  for (Image *image :
       {&t.scene_copy, &t.ao_depth, &t.ao_result, &t.first_blur, &t.second_blur, &t.last_frame})
    destroy_image(r, *image);
  destroy_view(r, t.depth_view);
  destroy_view(r, t.stencil_view);
}

// Has to run again whenever the frame targets, the scene view or the gamma image are made anew, as
// the sets keep the old views otherwise.
void write_quad_sets(dvh_vk_renderer *r) {
  const RendererView v = view(r);
  const FrameTargets &t = compose(r).targets;
  const VkDescriptorSet *sets = v.quad_sets;
  write_set(r, sets[k_set_scene], v.scene_view, v.linear, gamma_view(r, v.scene_view), v.nearest);
  write_set(r, sets[k_set_prepare], t.depth_view, v.nearest, VK_NULL_HANDLE, VK_NULL_HANDLE);
  write_set(r, sets[k_set_generate], t.ao_depth.view, v.nearest, VK_NULL_HANDLE, VK_NULL_HANDLE);
  // Both blur passes read the occlusion with the linear sampler but depth with the nearest one, so
  // depths on either side of an edge are not averaged.
  write_set(r, sets[k_set_first_blur], t.ao_result.view, v.linear, t.ao_depth.view, v.nearest);
  write_set(r, sets[k_set_second_blur], t.first_blur.view, v.linear, t.ao_depth.view, v.nearest);
  // Without a stencil the second view is null and write_set repeats the first. The apply shader
  // chosen in that case is the unmasked one.
  write_set(r, sets[k_set_apply], t.second_blur.view, v.linear, t.stencil_view, v.nearest);
}

bool ensure_layer_image(dvh_vk_renderer *r, LayerImage &layer, VkDescriptorSet linear_set,
                        VkDescriptorSet nearest_set, uint32_t width, uint32_t height, uint32_t *made) {
  *made = 0;
  if (layer.image.image && layer.width == width && layer.height == height) return true;
  // The device is idle now, so everything retired can go at once.
  drop_retired_images(r);
  // Inside a frame the old picture may be named by an upload or a draw recorded already.
  if (view(r).in_frame)
    retire_image(r, layer.image);
  else
    destroy_image(r, layer.image);
  // Forgets the size before the creation can fail, so the next call does not take the layer for a
  // finished one and tries again.
  layer.width = layer.height = 0;
  if (!create_image(r, width, height, VK_FORMAT_R8G8B8A8_UNORM, 1,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    layer.image))
    return false;
  const RendererView v = view(r);
  layer.width = width;
  layer.height = height;
  // A new image holds no defined pixels. The caller learns this from `made` and has to upload the
  // complete picture, not just the changed parts.
  layer.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  layer.linear_set = linear_set;
  layer.nearest_set = nearest_set;
  // The two sets show the same image and differ only in the sampler of binding 0, so a draw picks
  // its filter by picking the set.
  write_set(r, linear_set, layer.image.view, v.linear, gamma_view(r, layer.image.view), v.nearest);
  write_set(r, nearest_set, layer.image.view, v.nearest, gamma_view(r, layer.image.view), v.nearest);
  *made = 1;
  return true;
}

// Resets the entire record, including the sets it names. The sets themselves are not freed here.
void destroy_layer_image(dvh_vk_renderer *r, LayerImage &layer) {
  destroy_image(r, layer.image);
  layer = LayerImage{};
}

// Must be called inside a render pass that suits the pipeline. `constants` must hold
// k_quad_constant_floats floats, all of which are read. The call replaces the bound pipeline,
// viewport, scissor and set, so code that tracks them has to bind its own again.
void draw_quad(dvh_vk_renderer *r, VkPipeline pipeline, VkDescriptorSet set, const float *constants, float x,
               float y, float width, float height) {
  const RendererView v = view(r);
  const dvh_vk_loader_t &vk = v.context->vk;
  vk.vkCmdBindPipeline(v.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  const VkViewport viewport{x, y, width, height, 0.0f, 1.0f};
  vk.vkCmdSetViewport(v.commands, 0, 1, &viewport);
  // The scissor drops fractions: x 10.5 becomes 10 and width 100.7 becomes 100. Vulkan takes no
  // negative scissor offset, so x and y must not be below zero.
  const VkRect2D scissor{{int32_t(x), int32_t(y)}, {uint32_t(width), uint32_t(height)}};
  vk.vkCmdSetScissor(v.commands, 0, 1, &scissor);
  vk.vkCmdBindDescriptorSets(v.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, v.quad_layout, 0, 1, &set, 0,
                             nullptr);
  vk.vkCmdPushConstants(v.commands, v.quad_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                        0, k_quad_constant_floats * sizeof(float), constants);
  vk.vkCmdDraw(v.commands, 4, 1, 0, 0);
}

// Must be recorded outside a render pass, because copies are not allowed in one. `layout` is
// updated while recording and so describes the image once these commands have run.
void record_rgba_upload(dvh_vk_renderer *r, VkCommandBuffer commands, VkBuffer buffer,
                        const VkBufferImageCopy *regions, uint32_t count, VkImage image, uint32_t *layout) {
  const VkImageLayout from = static_cast<VkImageLayout>(*layout);
  // The old layout goes into the barrier as it is, so it must be the image's true one. A fresh
  // image passes VK_IMAGE_LAYOUT_UNDEFINED, which lets its content be discarded.
  if (from != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
    image_barrier(r, commands, image, VK_IMAGE_ASPECT_COLOR_BIT, from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  view(r).context->vk.vkCmdCopyBufferToImage(commands, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                             count, regions);
  // Returns the image to the layout that every quad set names, ready for the next draw that
  // samples it.
  image_barrier(r, commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  *layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

bool upload_rgba(dvh_vk_renderer *r, const uint8_t *bytes, VkDeviceSize size,
                 const VkBufferImageCopy *regions, uint32_t count, VkImage image, uint32_t *layout,
                 PassBreak why) {
  // The limit comes from the fixed array below. An empty list is refused as well, since a Vulkan
  // copy needs at least one region.
  if (!count || count > k_overlay_queue) return false;
  VkBufferImageCopy placed[k_overlay_queue];
  const RendererView v = view(r);
  if (v.in_frame) {
    // Recorded into the frame, so it lands in order with the frame's draws.
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    uint8_t *room = stage_bytes(r, size, &buffer, &offset);
    if (!room) return false;
    std::memcpy(room, bytes, size);
    for (uint32_t i = 0; i < count; ++i) {
      placed[i] = regions[i];
      // Regions count from the start of `bytes`, but the bytes now lie somewhere in the slot's
      // staging buffer. With staging offset 65536, a region at 4096 moves to 69632.
      placed[i].bufferOffset += offset;
    }
    // The copy cannot be recorded inside the scene pass. `why` tells the renderer the reason for
    // the break, and the pass is resumed only if it was open.
    const bool was_open = suspend_scene_pass(r, why);
    record_rgba_upload(r, v.commands, buffer, placed, count, image, layout);
    resume_scene_pass(r, was_open);
    return true;
  }
  // Outside a frame the bytes go through a buffer of their own that starts at offset 0, so the
  // regions are used unchanged.
  VkBuffer buffer = VK_NULL_HANDLE;
  dvh_vk_allocation_t memory{};
  if (dvh_vk_create_buffer(&v.context->allocator, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, 1,
                           &buffer, &memory) != VK_SUCCESS)
    return false;
  std::memcpy(memory.mapped, bytes, size);
  // Recording changes the layout before it is known whether the commands will run. Working on a
  // copy keeps the caller's value true to the image if the submission fails.
  uint32_t recorded = *layout;
  const bool ok = run_once(
      r,
      [&](VkCommandBuffer commands) {
        record_rgba_upload(r, commands, buffer, regions, count, image, &recorded);
      },
      true);
  dvh_vk_destroy_buffer(&v.context->allocator, &buffer, &memory);
  if (ok) *layout = recorded;
  return ok;
}

}  // namespace dvh_vk
