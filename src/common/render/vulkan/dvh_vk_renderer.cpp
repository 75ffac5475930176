/*
 * Builds and tears down the Vulkan renderer and drives its frames. Beginning a frame acquires a
 * swapchain image and opens the scene pass; draws and clears record into r->commands; ending it
 * closes the pass, resolves a multisampled scene and draws the result as a quad into the swapchain
 * image. Apart from the test hooks, state lives in one zeroed dvh_vk_renderer, where a null handle
 * means "not made", so destruction also works on a half-built one. `in_frame` and `pass_open` say
 * what may be recorded. Resizes and setting changes mark state that the next frame begin acts on.
 */
#include "dvh_vk_renderer.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstring>

#include "dvh_vk_probe.h"
#include "dvh_vk_stats.h"
#include "dvh_vk_swapchain.h"
#include "vk_renderer_internal.h"
#include "vk_test_hooks.h"
#include "vk_text.h"

using namespace dvh_vk;

namespace {

// Indices into r->shaders, so the numbers must stay in step with the order dvh_vk_shaders_create
// fills it in.
enum {
  k_shader_tl_vert = 0,
  k_shader_fixed_frag = 1,
  k_shader_water_frag = 2,
  k_shader_sky_frag = 3,
  k_shader_quad_vert = 4,
  k_shader_present_frag = 9,
  k_shader_lit_vert = 29,
  k_shader_lit_frag = 30,
};

constexpr const char *k_init_failed = "Vulkan renderer initialization failed";
constexpr const char *k_scene_failed = "Vulkan scene target creation failed";
constexpr const char *k_core_pipeline_failed = "Vulkan core pipeline creation failed";

// Shared by every renderer in the process; an empty set of hooks means none are called.
dvh_vk_renderer_test_hooks_t g_hooks{};

}  // namespace

namespace {

// Returns a null handle on failure and raises the live count on success; dvh_vk_renderer_destroy
// lowers it again for each sampler it frees.
VkSampler make_sampler(dvh_vk_renderer *r, VkFilter mag, VkFilter min, VkSamplerMipmapMode mip,
                       VkSamplerAddressMode u, VkSamplerAddressMode v, float max_lod, float anisotropy) {
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = mag;
  info.minFilter = min;
  info.mipmapMode = mip;
  info.addressModeU = u;
  info.addressModeV = v;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // Anisotropy of 1 or less switches the feature off, so the device need not support it.
  info.anisotropyEnable = anisotropy > 1.0f ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = anisotropy > 1.0f ? anisotropy : 1.0f;
  info.maxLod = max_lod;
  VkSampler sampler = VK_NULL_HANDLE;
  if (r->context.vk.vkCreateSampler(r->context.device, &info, nullptr, &sampler) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  ++life(r).samplers;
  return sampler;
}

// Handles made before a failure stay in the renderer, where dvh_vk_renderer_destroy finds them.
bool make_samplers(dvh_vk_renderer *r) {
  // The index carries the meaning: i / 4 picks the filter case, bit 0 clamps u and bit 1 clamps v.
  // Sampler 6 is case 1 with address 2, so u repeats and v clamps. Code that picks a sampler must
  // build the index the same way.
  for (uint32_t i = 0; i < k_world_samplers; ++i) {
    dvh_vk_world_sampler_t s{};
    dvh_vk_world_sampler(&s, r->texture_filter, i / 4, r->anisotropy);
    const uint32_t address = i & 3;
    r->world_samplers[i] =
        make_sampler(r, s.mag_filter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST,
                     s.min_filter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST,
                     s.mipmap_mode ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST,
                     address & 1 ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT,
                     address & 2 ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT,
                     s.max_lod, s.max_anisotropy);
    if (!r->world_samplers[i]) return false;
  }
  const VkSamplerAddressMode clamp = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // A largest level of 0 keeps both of these samplers on the base level.
  r->linear_clamp = make_sampler(r, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, clamp,
                                 clamp, 0.0f, 1.0f);
  r->nearest_clamp = make_sampler(r, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                  clamp, clamp, 0.0f, 1.0f);
  return r->linear_clamp && r->nearest_clamp;
}

// Runs after make_samplers, because the world set layout takes the samplers in as immutable ones.
bool make_layouts(dvh_vk_renderer *r) {
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkDevice device = r->context.device;
  VkDescriptorSetLayoutBinding world[4]{};
  world[0] = {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 16, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  // Immutable samplers are part of the layout and are not written into the sets, so they must
  // outlive the layout and the sets made from it.
  world[1] = {1, VK_DESCRIPTOR_TYPE_SAMPLER, k_world_samplers, VK_SHADER_STAGE_FRAGMENT_BIT,
              r->world_samplers};
  world[2] = {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  world[3] = {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  VkDescriptorSetLayoutCreateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set.bindingCount = 4;
  set.pBindings = world;
  if (vk.vkCreateDescriptorSetLayout(device, &set, nullptr, &r->world_set_layout) != VK_SUCCESS) return false;
  // One range for both pipeline layouts, visible to both stages; each vkCmdPushConstants call must
  // name both stages too.
  const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, k_push_bytes};
  VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &r->world_set_layout;
  layout.pushConstantRangeCount = 1;
  layout.pPushConstantRanges = &push;
  if (vk.vkCreatePipelineLayout(device, &layout, nullptr, &r->world_layout) != VK_SUCCESS) return false;
  ++life(r).pipeline_layouts;

  VkDescriptorSetLayoutBinding quad[3]{};
  for (uint32_t i = 0; i < 3; ++i)
    quad[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  // `set` and `layout` are reused with just the changed fields replaced, so the quad layout
  // inherits the same push range.
  set.bindingCount = 3;
  set.pBindings = quad;
  if (vk.vkCreateDescriptorSetLayout(device, &set, nullptr, &r->quad_set_layout) != VK_SUCCESS) return false;
  layout.pSetLayouts = &r->quad_set_layout;
  if (vk.vkCreatePipelineLayout(device, &layout, nullptr, &r->quad_layout) != VK_SUCCESS) return false;
  ++life(r).pipeline_layouts;

  // 64 sets of three combined samplers each take 192 descriptors. k_quad_sets must stay within 64,
  // and another binding in the quad layout would need a larger pool.
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 192};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = 64;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  if (vk.vkCreateDescriptorPool(device, &pool, nullptr, &r->quad_pool) != VK_SUCCESS) return false;
  ++life(r).descriptor_pools;
  VkDescriptorSetLayout layouts[k_quad_sets];
  std::fill(layouts, layouts + k_quad_sets, r->quad_set_layout);
  // The sets are not freed one by one: they go when the pool is destroyed.
  VkDescriptorSetAllocateInfo sets{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  sets.descriptorPool = r->quad_pool;
  sets.descriptorSetCount = k_quad_sets;
  sets.pSetLayouts = layouts;
  return vk.vkAllocateDescriptorSets(device, &sets, r->quad_sets) == VK_SUCCESS;
}

// The scene has a load pass and a clear pass that differ just in load operation and initial
// layout. That makes them compatible in Vulkan's sense, so one framebuffer and one set of
// pipelines, both made against the load pass, work in either.
bool make_render_passes(dvh_vk_renderer *r) {
  const VkFormat rgba = VK_FORMAT_R8G8B8A8_UNORM;
  const VkFormat depth = static_cast<VkFormat>(r->context.device_info.depth_format);
  const VkImageLayout attachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  const VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  r->scene_load_pass =
      make_pass(r, rgba, depth, r->samples, VK_ATTACHMENT_LOAD_OP_LOAD, attachment, attachment, true);
  // Clearing starts from UNDEFINED, so whatever layout the images were left in does not matter.
  r->scene_clear_pass = make_pass(r, rgba, depth, r->samples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                  VK_IMAGE_LAYOUT_UNDEFINED, attachment, true);
  r->composition_pass =
      make_pass(r, rgba, VK_FORMAT_UNDEFINED, 1, VK_ATTACHMENT_LOAD_OP_LOAD, attachment, attachment, false);
  // The old contents are not loaded, so pixels that a draw in this pass leaves out are undefined.
  r->ao_depth_pass = make_pass(r, VK_FORMAT_R32_SFLOAT, VK_FORMAT_UNDEFINED, 1,
                               VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, read, false);
  r->ao_pass = make_pass(r, VK_FORMAT_R8_UNORM, VK_FORMAT_UNDEFINED, 1, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                         VK_IMAGE_LAYOUT_UNDEFINED, read, false);
  return r->scene_load_pass && r->scene_clear_pass && r->composition_pass && r->ao_depth_pass && r->ao_pass;
}

// Also fails when the memory is not mapped. The buffer then stays in `out`, for
// dvh_vk_renderer_destroy to free.
bool make_mapped_buffer(dvh_vk_renderer *r, VkDeviceSize size, VkBufferUsageFlags usage, Buffer &out) {
  return dvh_vk_create_buffer(&r->context.allocator, size, usage,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0,
                              1, &out.buffer, &out.memory) == VK_SUCCESS &&
         out.memory.mapped;
}

// Each slot owns its upload, vertex and index memory and its descriptor pools, so one frame can be
// written while the device still reads another's.
bool make_slots(dvh_vk_renderer *r) {
  for (Slot &s : r->slots) {
    if (!make_mapped_buffer(r, k_staging_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, s.staging) ||
        !make_mapped_buffer(r, k_vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, s.vertices) ||
        !make_mapped_buffer(r, k_index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, s.indices))
      return false;
    if (!add_world_pool(r, s)) return false;
  }
  return true;
}

}  // namespace

namespace dvh_vk {

// Makes a one-subpass render pass with a colour attachment and, unless the depth format is
// VK_FORMAT_UNDEFINED, a depth attachment. Framebuffers must list their views in that order.
VkRenderPass make_pass(dvh_vk_renderer *r, VkFormat colour_format, VkFormat depth_format, uint32_t samples,
                       VkAttachmentLoadOp load, VkImageLayout initial, VkImageLayout final_layout,
                       bool dependencies) {
  const bool stencil = r->context.device_info.depth_has_stencil != 0;
  VkAttachmentDescription attachments[2]{};
  attachments[0].format = colour_format;
  attachments[0].samples = static_cast<VkSampleCountFlagBits>(samples);
  attachments[0].loadOp = load;
  attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[0].initialLayout = initial;
  attachments[0].finalLayout = final_layout;
  // Depth starts as a copy of the colour description and so inherits its sample count, load
  // operation and storing. Storing matters: the scene pass is broken and reopened mid-frame, and
  // depth has to survive that.
  attachments[1] = attachments[0];
  attachments[1].format = depth_format;
  // Stencil follows the colour load operation where the format has stencil, and is ignored
  // otherwise.
  attachments[1].stencilLoadOp = stencil ? load : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[1].stencilStoreOp = stencil ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // A pass that starts from UNDEFINED throws depth away as well; otherwise depth is expected in
  // its attachment layout.
  attachments[1].initialLayout = initial == VK_IMAGE_LAYOUT_UNDEFINED
                                     ? VK_IMAGE_LAYOUT_UNDEFINED
                                     : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour;
  subpass.pDepthStencilAttachment = depth_format ? &depth : nullptr;
  const VkPipelineStageFlags tests =
      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  const VkAccessFlags depth_rw =
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  const VkAccessFlags colour_rw = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  // The first dependency makes the pass wait for earlier copies, draws and shader reads; the
  // second makes later ones wait for the pass.
  VkSubpassDependency deps[2]{};
  deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  deps[0].dstSubpass = 0;
  deps[0].srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                         tests | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  // The side that belongs to the subpass may name graphics stages alone, so the transfer stage is
  // removed here, and its access bit with it below.
  deps[0].dstStageMask = deps[0].srcStageMask & ~VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[0].srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | depth_rw | colour_rw | VK_ACCESS_SHADER_READ_BIT;
  deps[0].dstAccessMask = deps[0].srcAccessMask & ~VK_ACCESS_TRANSFER_WRITE_BIT;
  deps[1].srcSubpass = 0;
  deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | tests;
  deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                         tests | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  deps[1].srcAccessMask = colour_rw | depth_rw;
  deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | depth_rw | colour_rw | VK_ACCESS_SHADER_READ_BIT;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = depth_format ? 2 : 1;
  info.pAttachments = attachments;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  // With no explicit dependencies the implicit ones of Vulkan apply, and ordering against other
  // work has to come from barriers.
  info.dependencyCount = dependencies ? 2 : 0;
  info.pDependencies = deps;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (r->context.vk.vkCreateRenderPass(r->context.device, &info, nullptr, &pass) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  ++life(r).render_passes;
  return pass;
}

// Makes the image, its memory and a view over all levels and layers. After a failure `out` may
// hold an image without a view, so the caller has to pass it to destroy_image; create_image does
// that itself.
bool make_image(dvh_vk_renderer *r, uint32_t width, uint32_t height, VkFormat format, uint32_t samples,
                VkImageUsageFlags usage, VkImageAspectFlags aspect, Image &out, VkImageViewType view_type,
                uint32_t levels, uint32_t layers) {
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = levels;
  info.arrayLayers = layers;
  info.samples = static_cast<VkSampleCountFlagBits>(samples);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  // A new image has no usable contents, and its first barrier or render pass must start from
  // UNDEFINED.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (dvh_vk_create_image(&r->context.allocator, &info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, &out.image,
                          &out.memory) != VK_SUCCESS)
    return false;
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = out.image;
  view.viewType = view_type;
  view.format = format;
  view.subresourceRange = {aspect, 0, levels, 0, layers};
  if (r->context.vk.vkCreateImageView(r->context.device, &view, nullptr, &out.view) != VK_SUCCESS) {
    // The handle is undefined after a failed call, and destroy_image decides by it whether there
    // is a view to destroy.
    out.view = VK_NULL_HANDLE;
    return false;
  }
  ++life(r).image_views;
  return true;
}

// Accepts an empty or half-made image and empties it, so a second call does nothing. It destroys
// at once, so the device must be done with the image; retire_image is the way to put that off.
void destroy_image(dvh_vk_renderer *r, Image &image) {
  if (image.view) {
    r->context.vk.vkDestroyImageView(r->context.device, image.view, nullptr);
    --life(r).image_views;
  }
  if (image.image) dvh_vk_destroy_image(&r->context.allocator, &image.image, &image.memory);
  image = Image{};
}

}  // namespace dvh_vk

namespace {

// The images and framebuffer that depend on the scene's size, handled as one set. It is a plain
// bundle of handles without a destructor, so copying it does not copy the images, and exactly one
// holder may destroy them.
struct SceneTargets {
  Image colour, depth, resolved;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  dvh_vk::FrameTargets extras{};
};

// Works on a partly built set. The framebuffer goes before the images because it refers to their
// views.
void destroy_scene(dvh_vk_renderer *r, SceneTargets &t) {
  dvh_vk::destroy_frame_targets(r, t.extras);
  if (t.framebuffer) {
    r->context.vk.vkDestroyFramebuffer(r->context.device, t.framebuffer, nullptr);
    --life(r).framebuffers;
    t.framebuffer = VK_NULL_HANDLE;
  }
  destroy_image(r, t.colour);
  destroy_image(r, t.depth);
  destroy_image(r, t.resolved);
}

// Builds a whole new set; a failure leaves nothing behind.
bool make_scene(dvh_vk_renderer *r, uint32_t width, uint32_t height, SceneTargets &t) {
  const VkFormat depth = static_cast<VkFormat>(r->context.device_info.depth_format);
  const VkImageUsageFlags sampled_colour = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  const bool multisampled = r->samples > 1;
  // With multisampling the colour image is just drawn into and resolved from, and the extra
  // single-sampled image takes over sampling and copying. Without it one image does both jobs and
  // `resolved` stays empty. The chain stops at the first failure.
  bool ok = make_image(r, width, height, VK_FORMAT_R8G8B8A8_UNORM, r->samples,
                       multisampled ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT
                                    : sampled_colour,
                       VK_IMAGE_ASPECT_COLOR_BIT, t.colour) &&
            make_image(r, width, height, depth, r->samples,
                       VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                       r->context.device_info.depth_has_stencil
                           ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                           : VK_IMAGE_ASPECT_DEPTH_BIT,
                       t.depth) &&
            (!multisampled || make_image(r, width, height, VK_FORMAT_R8G8B8A8_UNORM, 1, sampled_colour,
                                         VK_IMAGE_ASPECT_COLOR_BIT, t.resolved));
  if (ok) {
    // The order must match the attachments in make_pass: colour 0, depth 1.
    const VkImageView views[2] = {t.colour.view, t.depth.view};
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    // Also used with the clear pass, which is compatible with this one.
    fb.renderPass = r->scene_load_pass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = width;
    fb.height = height;
    fb.layers = 1;
    ok = r->context.vk.vkCreateFramebuffer(r->context.device, &fb, nullptr, &t.framebuffer) == VK_SUCCESS;
    if (ok)
      ++life(r).framebuffers;
    else
      t.framebuffer = VK_NULL_HANDLE;
  }
  // The further targets are given the view of the single-sampled picture: the resolved image if
  // there is one, else the colour image.
  ok = ok && dvh_vk::make_frame_targets(r, width, height, t.depth.image,
                                        multisampled ? t.resolved.view : t.colour.view, t.extras);
  if (!ok) destroy_scene(r, t);
  return ok;
}

// Overwrites the renderer's handles without freeing what they named, so the old set must be
// destroyed or empty beforehand.
void adopt_scene(dvh_vk_renderer *r, SceneTargets &t, uint32_t width, uint32_t height) {
  r->scene_colour = t.colour;
  r->scene_depth = t.depth;
  r->scene_resolved = t.resolved;
  r->scene_framebuffer = t.framebuffer;
  r->compose.targets = t.extras;
  // The new images hold no finished picture, so readback outside a frame is refused until one
  // exists.
  r->readback.scene_readable = 0;
  r->scene_width = width;
  r->scene_height = height;
}

// Copies handles that the renderer goes on holding. After destroying the copy the caller must
// adopt another set, as dvh_vk_renderer_destroy does with the emptied one.
SceneTargets current_scene(dvh_vk_renderer *r) {
  SceneTargets t;
  t.colour = r->scene_colour;
  t.depth = r->scene_depth;
  t.resolved = r->scene_resolved;
  t.framebuffer = r->scene_framebuffer;
  t.extras = r->compose.targets;
  return t;
}
}  // namespace

namespace dvh_vk {

// The comparison passes everywhere, so the operation runs exactly where the depth test passes too;
// hidden pixels keep their stencil value.
VkStencilOpState marking_stencil(VkStencilOp pass) {
  VkStencilOpState s{};
  s.failOp = VK_STENCIL_OP_KEEP;
  s.passOp = pass;
  s.depthFailOp = VK_STENCIL_OP_KEEP;
  s.compareOp = VK_COMPARE_OP_ALWAYS;
  s.compareMask = 0xFF;
  s.writeMask = 0xFF;
  return s;
}

// Derives stages and access masks from the pair of layouts and the aspect. `from` must be the
// layout the image really is in, or UNDEFINED when its contents may be lost. No change of queue
// ownership takes place.
void image_barrier(dvh_vk_renderer *r, VkCommandBuffer commands, VkImage image, VkImageLayout from,
                   VkImageLayout to, VkImageSubresourceRange range) {
  dvh_vk_barrier_plan_t plan{};
  dvh_vk_plan_image_barrier(from, to, range.aspectMask, &plan);
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = plan.src_access;
  barrier.dstAccessMask = plan.dst_access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = range;
  r->context.vk.vkCmdPipelineBarrier(commands, plan.src_stage, plan.dst_stage, 0, 0, nullptr, 0, nullptr, 1,
                                     &barrier);
}

// Covers the first mip level and the first layer alone.
void image_barrier(dvh_vk_renderer *r, VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspects,
                   VkImageLayout from, VkImageLayout to) {
  image_barrier(r, commands, image, from, to, {aspects, 0, 1, 0, 1});
}

}  // namespace dvh_vk

namespace {

VkPipelineShaderStageCreateInfo stage(VkShaderStageFlagBits which, VkShaderModule module) {
  return dvh_vk::shader_stage(which, module);
}

// Direct3D numbers its blend factors from 1, so 5, source alpha, reads table[4]. The order of the
// table is therefore fixed. Values outside 1 to 11 become ONE.
VkBlendFactor blend_factor(uint32_t d3d) {
  static const VkBlendFactor table[] = {VK_BLEND_FACTOR_ZERO,
                                        VK_BLEND_FACTOR_ONE,
                                        VK_BLEND_FACTOR_SRC_COLOR,
                                        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                        VK_BLEND_FACTOR_SRC_ALPHA,
                                        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                        VK_BLEND_FACTOR_DST_ALPHA,
                                        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                        VK_BLEND_FACTOR_DST_COLOR,
                                        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
                                        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE};
  return d3d >= 1 && d3d <= 11 ? table[d3d - 1] : VK_BLEND_FACTOR_ONE;
}

}  // namespace

namespace dvh_vk {

namespace {

// The framebuffer refers to the image's view and so goes first.
void destroy_retired(dvh_vk_renderer *r, Retired &entry) {
  destroy_framebuffer(r, entry.framebuffer);
  destroy_image(r, entry.image);
}

}  // namespace

// Hands an image (and a framebuffer on it) over for destruction once no frame in flight can
// read it.
void retire_image(dvh_vk_renderer *r, Image &image, VkFramebuffer &framebuffer) {
  // Nothing to destroy, so neither a list entry nor the loss of the cached sets is warranted.
  if (!image.image && !image.view && !framebuffer) return;
  // The stamp is the last frame that may use the image. With 10 frames ended, an image retired
  // inside the open frame gets 11, and one retired between frames gets 10.
  Retired entry{image, framebuffer, r->frame_counter + (r->in_frame ? 1 : 0)};
  // Ownership passes to the entry here, so the caller can put a new image into the same variable
  // straight away.
  image = Image{};
  framebuffer = VK_NULL_HANDLE;
  if (r->retired_count == r->retired_capacity) {
    // The list starts at 64 entries and doubles, so it rarely has to be moved.
    const uint32_t capacity = r->retired_capacity ? r->retired_capacity * 2 : 64;
    auto *grown = static_cast<Retired *>(realloc(r->retired, capacity * sizeof(Retired)));
    if (!grown) {
      r->context.vk.vkDeviceWaitIdle(r->context.device);
      destroy_retired(r, entry);
      return;
    }
    // Stored after the null check, since a failed realloc leaves the old list allocated and still
    // in use.
    r->retired = grown;
    r->retired_capacity = capacity;
  }
  r->retired[r->retired_count++] = entry;
  // A cached descriptor set may name the retired view.
  invalidate_bound_state(r);
}

void retire_image(dvh_vk_renderer *r, Image &image) {
  VkFramebuffer none = VK_NULL_HANDLE;
  retire_image(r, image, none);
}

// At a frame begin, after the slot's fence: what the last completed frames could read goes.
void release_retired(dvh_vk_renderer *r) {
  // The counter is unsigned, so with no frame ended yet the subtraction below would wrap to a huge
  // number and release everything.
  if (!r->retired_count || r->frame_counter < 1) return;
  // Survivors move to the front in the same pass, which keeps their order and needs no second
  // list.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < r->retired_count; ++i) {
    // With 11 frames ended, stamps up to 10 go; an image stamped 11 waits one more frame, because
    // frame 11 may still be running.
    if (r->retired[i].stamp <= r->frame_counter - 1)
      destroy_retired(r, r->retired[i]);
    else
      r->retired[kept++] = r->retired[i];
  }
  r->retired_count = kept;
}

}  // namespace dvh_vk

using dvh_vk::build_pipeline;
using dvh_vk::PipelineParts;

// Fills in what the pipelines made through it share: one viewport, one scissor, one colour
// attachment and two shader stages. On failure `out` is null, and the lifetime and statistics
// counts rise on success alone.
VkResult dvh_vk::build_pipeline(dvh_vk_renderer *r, const PipelineParts &p, VkPipeline *out) {
  // Counts without values, so the caller's dynamic states must include viewport and scissor, and
  // both must be set before drawing.
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = 1;
  blend.pAttachments = p.attachment;
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = p.dynamic_count;
  dynamic.pDynamicStates = p.dynamic_states;
  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = 2;
  info.pStages = p.stages;
  info.pVertexInputState = p.input;
  info.pInputAssemblyState = p.assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = p.raster;
  info.pMultisampleState = p.multisample;
  info.pDepthStencilState = p.depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = p.layout;
  info.renderPass = p.pass;
  *out = VK_NULL_HANDLE;
  // The context's pipeline cache lets Vulkan reuse earlier compilation work.
  VkResult result = r->context.vk.vkCreateGraphicsPipelines(r->context.device, r->context.pipeline_cache, 1,
                                                            &info, nullptr, out);
  // A success without a pipeline is a failure too.
  if (result == VK_SUCCESS && !*out) result = VK_ERROR_INITIALIZATION_FAILED;
  if (result != VK_SUCCESS) {
    *out = VK_NULL_HANDLE;
  } else {
    ++life(r).pipelines;
    ++r->stats.pipelines_created;
  }
  return result;
}

// The pipeline of one render-state key, or none.
VkPipeline dvh_vk::create_keyed_pipeline(dvh_vk_renderer *r, const dvh_vk_pipeline_key_t &key,
                                         const uint32_t *batch_slots_and_sampler) {
  const double start = r->timing ? now_ms() : 0.0;
  // Byte by byte the key holds: 0 pass, 1 primitive type, 2 cull mode, 3 fill mode, 4 blending, 5
  // and 6 source and destination factor, 7 depth test, 8 depth write, 9 depth comparison, 11
  // sample count. State that affects the pipeline must be in the key, or two different states
  // would share one pipeline.
  const uint8_t *b = key.bytes;
  const uint32_t pass = b[0];
  // Indexed by pass: 0 to 2 share a vertex shader and the smaller vertex, while 3 has its own
  // shader pair and the longer vertex. The mask below keeps the index within the four entries.
  static const uint32_t vertex_modules[4] = {k_shader_tl_vert, k_shader_tl_vert, k_shader_tl_vert,
                                             k_shader_lit_vert};
  static const uint32_t fragment_modules[4] = {k_shader_fixed_frag, k_shader_water_frag, k_shader_sky_frag,
                                               k_shader_lit_frag};
  VkPipelineShaderStageCreateInfo stages[2] = {
      stage(VK_SHADER_STAGE_VERTEX_BIT, r->shaders[vertex_modules[pass & 3]]),
      stage(VK_SHADER_STAGE_FRAGMENT_BIT, r->shaders[fragment_modules[pass & 3]])};
  // The world shaders' constants 0 and 1: the batch's slot count and its one sampler.
  static const VkSpecializationMapEntry batch_constants[2] = {{0, 0, 4}, {1, 4, 4}};
  // Two 32-bit values, 8 bytes: constant 0 is read at offset 0 and constant 1 at offset 4. Without
  // an array the shader's built-in defaults hold.
  const VkSpecializationInfo specialisation{2, batch_constants, 8, batch_slots_and_sampler};
  if (batch_slots_and_sampler) stages[1].pSpecializationInfo = &specialisation;
  const VkVertexInputBindingDescription binding{
      0, pass == 3 ? uint32_t{k_lit_vertex} : uint32_t{k_scene_vertex}, VK_VERTEX_INPUT_RATE_VERTEX};
  // The offsets must match the vertex structures byte for byte. The first five attributes end at
  // byte 36 and serve all passes; the last four run from 36 to 80 and are read in pass 3 alone,
  // where 9 are declared instead of 5.
  const VkVertexInputAttributeDescription attributes[9] = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                                           {1, 0, VK_FORMAT_B8G8R8A8_UNORM, 16},
                                                           {2, 0, VK_FORMAT_B8G8R8A8_UNORM, 20},
                                                           {3, 0, VK_FORMAT_R32G32_SFLOAT, 24},
                                                           {4, 0, VK_FORMAT_R32_UINT, 32},
                                                           {5, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 36},
                                                           {6, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 52},
                                                           {7, 0, VK_FORMAT_R32G32_SFLOAT, 68},
                                                           {8, 0, VK_FORMAT_R32_UINT, 76}};
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = pass == 3 ? 9 : 5;
  input.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  // Any value other than 1 or 2 is drawn as a triangle list, so such geometry has to arrive in
  // list form.
  assembly.topology = b[1] == 1   ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
                      : b[1] == 2 ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                                  : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = b[3] == 1   ? VK_POLYGON_MODE_LINE
                       : b[3] == 2 ? VK_POLYGON_MODE_POINT
                                   : VK_POLYGON_MODE_FILL;
  // With clockwise triangles as front faces, 2 drops the clockwise ones and 3 the
  // counter-clockwise ones, the meaning of D3DCULL_CW and D3DCULL_CCW. Changing `frontFace` would
  // swap the two.
  raster.cullMode = b[2] == 2   ? VK_CULL_MODE_FRONT_BIT
                    : b[2] == 3 ? VK_CULL_MODE_BACK_BIT
                                : VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  // Permanently enabled, with the amounts set as dynamic state, so a new bias needs no new
  // pipeline. A draw without bias has to set it to zero.
  raster.depthBiasEnable = VK_TRUE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  // Rounds down to a supported count, so 6 gives 4. The result must equal the sample count of the
  // scene pass, as Vulkan requires.
  multisample.rasterizationSamples = b[11] > 7   ? VK_SAMPLE_COUNT_8_BIT
                                     : b[11] > 3 ? VK_SAMPLE_COUNT_4_BIT
                                     : b[11] > 1 ? VK_SAMPLE_COUNT_2_BIT
                                                 : VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  depth.depthTestEnable = b[7] ? VK_TRUE : VK_FALSE;
  // Depth is written just when the test is on as well, so a key that asks for writing without
  // testing writes nothing.
  depth.depthWriteEnable = b[7] && b[8] ? VK_TRUE : VK_FALSE;
  // Direct3D counts its comparisons from 1 and Vulkan from 0, in the same order: 4, less-equal,
  // becomes 3, VK_COMPARE_OP_LESS_OR_EQUAL. Without a test or with a value outside 1 to 8
  // everything passes.
  depth.depthCompareOp =
      b[7] && b[9] >= 1 && b[9] <= 8 ? static_cast<VkCompareOp>(b[9] - 1) : VK_COMPARE_OP_ALWAYS;
  if (r->context.device_info.depth_has_stencil) {
    depth.stencilTestEnable = VK_TRUE;
    // A draw that writes depth sets the stencil to 0; any other adds 1, up to 255. The value thus
    // counts the layers drawn over the surface that the depth belongs to: an opaque wall with two
    // blended layers in front reads 2.
    depth.front = depth.back =
        marking_stencil(b[7] && b[8] ? VK_STENCIL_OP_ZERO : VK_STENCIL_OP_INCREMENT_AND_CLAMP);
  }
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                              VK_COLOR_COMPONENT_A_BIT;
  // Pass 1 ignores the key's blending and overwrites the target. Where blending is on it affects
  // colour alone; the source's alpha replaces the stored alpha.
  if (b[4] && pass != 1) {
    attachment.blendEnable = VK_TRUE;
    attachment.srcColorBlendFactor = blend_factor(b[5]);
    attachment.dstColorBlendFactor = blend_factor(b[6]);
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  const VkDynamicState dynamic_states[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                            VK_DYNAMIC_STATE_DEPTH_BIAS};
  VkPipeline pipeline = VK_NULL_HANDLE;
  // Made against the load pass, and usable in the clear pass as well because the two are
  // compatible.
  const VkResult result =
      build_pipeline(r,
                     {stages, &input, &assembly, &raster, &multisample, &depth, &attachment, dynamic_states,
                      3, r->world_layout, r->scene_load_pass},
                     &pipeline);
  if (result != VK_SUCCESS) {
    // A failure is logged and answered with a null handle, so the caller has to check before
    // binding.
    dvh_vk_log(&r->context, "vkCreateGraphicsPipelines failed: %s (%d)", dvh_vk_result_str(result),
               static_cast<int>(result));
    return VK_NULL_HANDLE;
  }
  if (r->timing) r->stats.pipeline_create_ms += now_ms() - start;
  return pipeline;
}

// The full-screen quad that carries the single-sample scene colour into the presented image.
static bool make_present_pipeline(dvh_vk_renderer *r) {
  const VkPipelineShaderStageCreateInfo stages[2] = {
      stage(VK_SHADER_STAGE_VERTEX_BIT, r->shaders[k_shader_quad_vert]),
      stage(VK_SHADER_STAGE_FRAGMENT_BIT, r->shaders[k_shader_present_frag])};
  // Left empty: no vertex buffer is bound, and the quad's corners come from the push constants.
  VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  // Four vertices make the two triangles of the quad.
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask = 0xF;
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  // The null depth state is allowed because the target pass has no depth attachment. The pipeline
  // is tied to swapchain.render_pass and must be remade when that pass changes in format.
  return build_pipeline(r,
                        {stages, &input, &assembly, &raster, &multisample, nullptr, &attachment,
                         dynamic_states, 2, r->quad_layout, r->swapchain.render_pass},
                        &r->present_pipeline) == VK_SUCCESS;
}

// The present pipeline, the quad pipelines and the video filter's final pipeline made again over
// the swapchain's current render pass.
static bool remake_present_pipelines(dvh_vk_renderer *r) {
  const dvh_vk_loader_t &vk = r->context.vk;
  // Frames already submitted may still use the pipelines destroyed next.
  vk.vkDeviceWaitIdle(r->context.device);
  dvh_vk::destroy_quad_pipelines(r);
  dvh_vk::destroy_pipeline(r, r->present_pipeline);
  // The quad pipelines are given the new present pipeline, so it is made first. On failure both
  // callers mark the device lost, which stops further frames from starting with a null pipeline.
  if (!make_present_pipeline(r) || !dvh_vk::make_quad_pipelines(r, r->present_pipeline)) return false;
  dvh_vk::remake_video_final(r);
  return true;
}

// Creation and dvh_vk_renderer_set_internal_size call this after adopting new scene targets, whose
// views the quad sets have to name.
static void update_present_set(dvh_vk_renderer *r) {
  dvh_vk::write_quad_sets(r);
}

extern "C" {

// Copies the struct, so the caller need not keep it; null removes the hooks. To see
// `after_context` they must be set before the renderer is created.
void dvh_vk_renderer_set_test_hooks(const dvh_vk_renderer_test_hooks_t *hooks) {
  g_hooks = hooks ? *hooks : dvh_vk_renderer_test_hooks_t{};
}

dvh_vk_renderer *dvh_vk_renderer_create(const dvh_vk_renderer_options_t *o, char *error, size_t error_size) {
  if (!o) return nullptr;
  // Zeroing is relied upon throughout: handles start null and counts and flags start at 0.
  auto *r = static_cast<dvh_vk_renderer *>(calloc(1, sizeof(dvh_vk_renderer)));
  if (!r) return nullptr;
  // Sizes of 0 fall back in a chain: guest to 640x480, internal to guest, window to internal.
  // Given just an internal size of 1280x960, the guest is 640x480 and the window 1280x960.
  r->guest_width = o->guest_width ? o->guest_width : 640;
  r->guest_height = o->guest_height ? o->guest_height : 480;
  r->internal_width = o->internal_width ? o->internal_width : r->guest_width;
  r->internal_height = o->internal_height ? o->internal_height : r->guest_height;
  r->window_width = o->window_width ? o->window_width : r->internal_width;
  r->window_height = o->window_height ? o->window_height : r->internal_height;
  r->aspect_ratio = o->aspect_ratio;
  r->stretch = o->stretch;
  r->vsync = o->vsync;
  r->msaa = o->msaa;
  r->texture_filter = o->texture_filter;
  r->ambient_occlusion = o->ambient_occlusion;
  r->water_refraction = o->water_refraction;
  r->enhanced_sky = o->enhanced_sky;
  r->max_object_detail = o->max_object_detail;
  r->fov = o->fov;
  r->timing = o->timing != 0;

  dvh_vk_context_options_t context_options{};
  context_options.sdl_window = o->window;
  context_options.native_window = o->native_window;
  context_options.gpu_request = o->gpu_request;
  context_options.pipeline_cache_path = o->pipeline_cache_path;
  context_options.validation = static_cast<int32_t>(o->validation);
  context_options.log = o->log;
  context_options.log_user = o->log_user;
  if (!dvh_vk_context_init(&r->context, &context_options)) {
    // The message lies inside the context, so it has to be copied out before the renderer is
    // freed.
    if (error && error_size) dvh_vk::fail(error, error_size, "%s", r->context.last_error);
    free(r);
    return nullptr;
  }
  if (g_hooks.after_context) g_hooks.after_context(&r->context, g_hooks.user);

  const dvh_vk_device_info_t &d = r->context.device_info;
  // An unset MSAA option counts as 1, and the request is reduced to what both colour and depth can
  // do. From here on r->samples is the count in use, and r->msaa just the wish.
  r->samples = dvh_vk_clamp_msaa(r->msaa ? r->msaa : 1, d.colour_sample_counts, d.depth_sample_counts);
  r->anisotropy = dvh_vk_clamp_anisotropy(r->texture_filter, d.anisotropy_supported, d.max_anisotropy);
  // Set for devices that report themselves as a CPU, that is, software implementations.
  r->batch_pipelines = d.device_type == VK_PHYSICAL_DEVICE_TYPE_CPU;
  dvh_vk_compute_geometry(r->guest_width, r->guest_height, r->internal_width, r->internal_height,
                          r->window_width, r->window_height, static_cast<int32_t>(r->stretch), &r->geometry);

  const char *failure = nullptr;
  // The order matters and the chain stops at the first failure: samplers come before the layouts
  // that embed them, and the swapchain brings the render pass that the present pipeline needs
  // later.
  if (!dvh_vk_swapchain_init(&r->swapchain, &r->context, r->window_width, r->window_height, r->vsync, 0) ||
      !dvh_vk_shaders_create(&r->context, r->shaders) || !make_samplers(r) || !make_layouts(r) ||
      !make_render_passes(r) || !make_slots(r)) {
    failure = k_init_failed;
  } else {
    make_white_texture(r);
    dvh_vk::make_wave_image(r);
    dvh_vk::make_gamma_ramp(r);
    timing_create(r);
    SceneTargets scene;
    if (!make_scene(r, r->internal_width, r->internal_height, scene)) {
      failure = k_scene_failed;
    } else {
      // From here the renderer owns the set, and dvh_vk_renderer_destroy frees it if a later step
      // fails.
      adopt_scene(r, scene, r->internal_width, r->internal_height);
      r->textures = static_cast<Texture *>(calloc(4096, sizeof(Texture)));
      // The count stays 0 when the allocation fails, so no code bounded by it touches a null
      // table.
      r->texture_count = r->textures ? 4096 : 0;
      if (!r->textures)
        failure = "Vulkan texture table allocation failed";
      else if (!make_present_pipeline(r) || !dvh_vk::make_quad_pipelines(r, r->present_pipeline))
        failure = k_core_pipeline_failed;
    }
  }
  // All failures after context creation end here, and destruction skips whatever was not made.
  if (failure) {
    if (error && error_size) dvh_vk::fail(error, error_size, "%s", failure);
    dvh_vk_renderer_destroy(r);
    return nullptr;
  }
  update_present_set(r);
  dvh_vk::set_effect_defaults(r, r->ambient_occlusion);
  r->next_generation = 1;
  // The whole scene; x and y are still 0 from the zeroed allocation.
  r->viewport[2] = r->scene_width;
  r->viewport[3] = r->scene_height;
  if (!r->summary_logged) {
    char summary[384];
    dvh_vk_format_startup_summary(&r->context, r->swapchain.present_mode, r->swapchain.format, r->scene_width,
                                  r->scene_height, r->samples, r->anisotropy, summary, sizeof summary);
    dvh_vk_log(&r->context, "%s", summary);
    static const char *const filter_keys[] = {"original",     "nearest",      "bilinear",
                                              "anisotropic4", "anisotropic8", "anisotropic16"};
    // Asks for the same settings as world samplers 0 to 3, so the log shows what is in use rather
    // than what was requested.
    dvh_vk_world_sampler_t s{};
    dvh_vk_world_sampler(&s, r->texture_filter, 0, r->anisotropy);
    auto filter = [](uint32_t linear) { return linear ? "linear" : "nearest"; };
    dvh_vk_log(&r->context,
               "texture filter %s: mipmapped world samplers mag %s, min %s, mip %s, anisotropy %.0fx",
               r->texture_filter <= 5 ? filter_keys[r->texture_filter] : "unknown", filter(s.mag_filter),
               filter(s.min_filter), filter(s.mipmap_mode), double(s.max_anisotropy));
    r->summary_logged = 1;
  }
  return r;
}

// Also the clean-up path of a failed creation, so each handle is tested before it is destroyed.
// Users go before what they use, and the context that holds device and allocator goes last.
void dvh_vk_renderer_destroy(dvh_vk_renderer *r) {
  if (!r) return;
  dvh_vk_context_t &c = r->context;
  const dvh_vk_loader_t &vk = c.vk;
  if (c.device) {
    // The function pointer itself may be null if loading the device functions did not finish.
    if (vk.vkDeviceWaitIdle) vk.vkDeviceWaitIdle(c.device);
    for (PipelineEntry &e : r->pipelines) {
      if (!e.in_use) continue;
      // With batch pipelines the key's own is one of them.
      VkPipeline *made = e.batch_pipelines ? e.batch_pipelines : &e.pipeline;
      // An entry owns either an array of k_batch_pipelines handles or its one pipeline; destroying
      // both would free the key's own twice.
      for (uint32_t i = 0; i < (e.batch_pipelines ? uint32_t{dvh_vk::k_batch_pipelines} : 1u); ++i) {
        if (!made[i]) continue;
        vk.vkDestroyPipeline(c.device, made[i], nullptr);
        --life(r).pipelines;
      }
      free(e.batch_pipelines);
      e = PipelineEntry{};
    }
    dvh_vk::destroy_pipeline(r, r->present_pipeline);
    dvh_vk::destroy_video_resources(r);
    dvh_vk::poly_destroy(r);
    dvh_vk::destroy_compose(r);
    SceneTargets scene = current_scene(r);
    destroy_scene(r, scene);
    // destroy_scene emptied the set, so adopting it clears the renderer's copies of the freed
    // handles.
    adopt_scene(r, scene, 0, 0);
    // The device is idle, so the stamps no longer matter and the list goes as a whole.
    for (uint32_t i = 0; i < r->retired_count; ++i) destroy_retired(r, r->retired[i]);
    free(r->retired);
    r->retired = nullptr;
    r->retired_count = r->retired_capacity = 0;
    timing_destroy(r);
    textures_destroy(r);
    readback_destroy(r);
    for (Slot &s : r->slots) {
      // Destroying a pool frees the descriptor sets taken from it.
      for (uint32_t i = 0; i < s.world_pool_count; ++i) {
        vk.vkDestroyDescriptorPool(c.device, s.world_pools[i], nullptr);
        --life(r).descriptor_pools;
      }
      free(s.world_pools);
      for (Buffer *b : {&s.staging, &s.vertices, &s.indices})
        if (b->buffer) dvh_vk_destroy_buffer(&c.allocator, &b->buffer, &b->memory);
      s = Slot{};
    }
    for (VkRenderPass *pass :
         {&r->scene_load_pass, &r->scene_clear_pass, &r->composition_pass, &r->ao_depth_pass, &r->ao_pass}) {
      if (!*pass) continue;
      vk.vkDestroyRenderPass(c.device, *pass, nullptr);
      --life(r).render_passes;
      *pass = VK_NULL_HANDLE;
    }
    if (r->quad_pool) {
      vk.vkDestroyDescriptorPool(c.device, r->quad_pool, nullptr);
      --life(r).descriptor_pools;
    }
    for (VkPipelineLayout *layout : {&r->world_layout, &r->quad_layout}) {
      if (!*layout) continue;
      vk.vkDestroyPipelineLayout(c.device, *layout, nullptr);
      --life(r).pipeline_layouts;
      *layout = VK_NULL_HANDLE;
    }
    // Destroyed before the world samplers, which are built into the world set layout. Set layouts
    // are not part of the lifetime counts.
    for (VkDescriptorSetLayout *layout : {&r->world_set_layout, &r->quad_set_layout})
      if (*layout) vk.vkDestroyDescriptorSetLayout(c.device, *layout, nullptr);
    for (VkSampler &s : r->world_samplers) {
      if (!s) continue;
      vk.vkDestroySampler(c.device, s, nullptr);
      --life(r).samplers;
    }
    for (VkSampler *s : {&r->linear_clamp, &r->nearest_clamp}) {
      if (!*s) continue;
      vk.vkDestroySampler(c.device, *s, nullptr);
      --life(r).samplers;
    }
    dvh_vk_shaders_destroy(&c, r->shaders);
  }
  // Outside the device check, so it also runs after a swapchain that failed to start.
  dvh_vk_swapchain_shutdown(&r->swapchain);
  // The last moment at which the context is alive, with the counts above already lowered, so a
  // hook can look for objects left over.
  if (g_hooks.before_context_shutdown) g_hooks.before_context_shutdown(&c, g_hooks.user);
  dvh_vk_context_shutdown(&c);
  free(r);
}

// The pointer leads into the renderer and is valid until that is destroyed; the same goes for the
// lifetime counts.
dvh_vk_context_t *dvh_vk_renderer_context(dvh_vk_renderer *r) {
  return r ? &r->context : nullptr;
}
const dvh_vk_lifetime_t *dvh_vk_renderer_lifetime(dvh_vk_renderer *r) {
  return r ? &r->context.lifetime : nullptr;
}
uint64_t dvh_vk_renderer_validation_errors(dvh_vk_renderer *r) {
  return r ? r->context.validation_errors : 0;
}
uint64_t dvh_vk_renderer_validation_warnings(dvh_vk_renderer *r) {
  return r ? r->context.validation_warnings : 0;
}
uint32_t dvh_vk_renderer_validation_enabled(dvh_vk_renderer *r) {
  return r ? static_cast<uint32_t>(r->context.validation_layer) : 0;
}
void dvh_vk_renderer_get_geometry(dvh_vk_renderer *r, dvh_vk_geometry_t *out) {
  if (r && out) *out = r->geometry;
}
// A null renderer counts as lost, so a caller that checks this stops drawing.
uint32_t dvh_vk_renderer_is_device_lost(dvh_vk_renderer *r) {
  return r ? r->swapchain.state.device_lost : 1;
}
uint32_t dvh_vk_renderer_active_msaa(dvh_vk_renderer *r) {
  return r ? r->samples : 1;
}
float dvh_vk_renderer_active_anisotropy(dvh_vk_renderer *r) {
  return r ? r->anisotropy : 1.0f;
}
uint32_t dvh_vk_renderer_swapchain_format(dvh_vk_renderer *r) {
  return r ? r->swapchain.format : 0;
}
// FIFO is the fallback because it is the mode Vulkan requires every surface to support.
uint32_t dvh_vk_renderer_present_mode(dvh_vk_renderer *r) {
  return r ? r->swapchain.present_mode : uint32_t{VK_PRESENT_MODE_FIFO_KHR};
}
void dvh_vk_renderer_get_stats(dvh_vk_renderer *r, dvh_vk_renderer_stats *out) {
  if (r && out) *out = r->stats;
}
void dvh_vk_renderer_set_debug_output(dvh_vk_renderer *r, uint32_t value) {
  if (r) r->debug_output = value;
}

// Needed after any change of guest, scene or window size or of the stretch setting; the result
// places the picture inside the window.
static void recompute_geometry(dvh_vk_renderer *r) {
  dvh_vk_compute_geometry(r->guest_width, r->guest_height, r->scene_width, r->scene_height, r->window_width,
                          r->window_height, static_cast<int32_t>(r->stretch), &r->geometry);
}

// The swapchain made again for the window's size and the present settings; a new surface format
// brings a new present render pass, which the pipelines drawing into it must match. False when the
// frame cannot start.
static bool rebuild_swapchain(dvh_vk_renderer *r) {
  // Taken before the recreation overwrites it, for the comparison below.
  const uint32_t format = r->swapchain.format;
  if (!dvh_vk_swapchain_recreate(&r->swapchain, r->window_width, r->window_height, r->vsync, r->fullscreen))
    return false;
  recompute_geometry(r);
  // With an unchanged format the new render pass is compatible with the old one and the pipelines
  // can stay.
  if (r->swapchain.format != format && !remake_present_pipelines(r)) {
    dvh_vk_log(&r->context, "the present pipelines could not be made for the new surface format");
    // No frame can be presented without these pipelines, so this is treated like a lost device:
    // dvh_vk_renderer_begin_frame refuses from now on.
    r->swapchain.state.device_lost = 1;
    return false;
  }
  return true;
}

// A lost surface takes its swapchain with it: both are made again on the window, and the present
// render pass that comes with them is new, so the pipelines drawing into it are made again too.
// False when the frame cannot start.
static bool rebuild_surface(dvh_vk_renderer *r) {
  // A window without area, such as a minimised one, cannot carry a swapchain. Nothing is touched,
  // so `surface_lost` stays set and the next frame begin tries again.
  if (!r->window_width || !r->window_height) return false;
  // Vulkan requires a surface's swapchain to be destroyed before the surface itself.
  dvh_vk_swapchain_shutdown(&r->swapchain);
  if (!dvh_vk_context_recreate_surface(&r->context) ||
      !dvh_vk_swapchain_init(&r->swapchain, &r->context, r->window_width, r->window_height, r->vsync,
                             r->fullscreen)) {
    dvh_vk_log(&r->context, "the window's Vulkan surface could not be made again");
    r->swapchain.state.device_lost = 1;
    return false;
  }
  recompute_geometry(r);
  // Unlike rebuild_swapchain this does not compare formats and always remakes the pipelines.
  if (!remake_present_pipelines(r)) {
    dvh_vk_log(&r->context, "the present pipelines could not be made for the new surface");
    r->swapchain.state.device_lost = 1;
    return false;
  }
  return true;
}

// Records the size and marks the swapchain; the rebuild waits for the next frame begin. That makes
// the call possible while a frame is open, and zero sizes are accepted.
void dvh_vk_renderer_on_resize(dvh_vk_renderer *r, uint32_t width, uint32_t height) {
  if (!r) return;
  r->window_width = width;
  r->window_height = height;
  dvh_vk_sc_on_resize(&r->swapchain.state, width, height);
  recompute_geometry(r);
}

void dvh_vk_renderer_set_present_options(dvh_vk_renderer *r, uint32_t vsync, uint32_t fullscreen,
                                         uint32_t stretch) {
  if (!r) return;
  r->vsync = vsync != 0;
  r->fullscreen = fullscreen != 0;
  r->stretch = stretch != 0;
  // Stretch is not passed on: it changes the placement of the picture, not the swapchain.
  dvh_vk_sc_on_settings(&r->swapchain.state, r->vsync, r->fullscreen);
  recompute_geometry(r);
}

// Changes the mapping alone. The scene images keep their size, and a zero size is ignored.
void dvh_vk_renderer_set_guest_size(dvh_vk_renderer *r, uint32_t width, uint32_t height) {
  if (!r || !width || !height) return;
  r->guest_width = width;
  r->guest_height = height;
  recompute_geometry(r);
}

// Returns 1 when the size is already right, even inside a frame. A real change is refused there,
// because the frame's commands name the old images.
uint32_t dvh_vk_renderer_set_internal_size(dvh_vk_renderer *r, uint32_t width, uint32_t height) {
  if (!r || !width || !height) return 0;
  if (r->scene_width == width && r->scene_height == height) return 1;
  if (r->in_frame) return 0;
  // The old targets are destroyed directly rather than retired, so no submitted frame may still
  // use them.
  r->context.vk.vkDeviceWaitIdle(r->context.device);
  // The new set is built whole before the old one goes, so a failure leaves frames working.
  SceneTargets fresh;
  if (!make_scene(r, width, height, fresh)) return 0;
  SceneTargets old = current_scene(r);
  destroy_scene(r, old);
  adopt_scene(r, fresh, width, height);
  // The quad sets still name views that were just destroyed, so they must be written before the
  // next frame.
  update_present_set(r);
  r->internal_width = width;
  r->internal_height = height;
  // An earlier viewport was measured in the old scene's pixels, so it goes back to the whole
  // scene.
  r->viewport[0] = r->viewport[1] = 0;
  r->viewport[2] = width;
  r->viewport[3] = height;
  recompute_geometry(r);
  return 1;
}

// The order must match the draw status codes; a status of 7 or more gives "unknown".
const char *dvh_vk_skip_reason_name(uint32_t status) {
  static const char *const names[] = {"submitted",          "no open frame",    "invalid draw",
                                      "no pipeline",        "vertex ring full", "index ring full",
                                      "no indices produced"};
  return status < 7 ? names[status] : "unknown";
}

}  // extern "C"

namespace dvh_vk {

VkRect2D full_scene(const dvh_vk_renderer *r) {
  return {{0, 0}, {r->scene_width, r->scene_height}};
}

// Needs an open frame and no open pass. Without clearing, `colour` may be null and depth and
// stencil are unused, because the load pass keeps what is there.
void begin_scene_pass(dvh_vk_renderer *r, bool clearing, const float colour[4], float depth,
                      uint32_t stencil) {
  VkClearValue values[2]{};
  if (clearing) {
    std::memcpy(values[0].color.float32, colour, sizeof(float) * 4);
    values[1].depthStencil = {depth, stencil};
  }
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = clearing ? r->scene_clear_pass : r->scene_load_pass;
  begin.framebuffer = r->scene_framebuffer;
  begin.renderArea = full_scene(r);
  // Two values, matching the colour and depth attachments; the load pass needs none.
  begin.clearValueCount = clearing ? 2 : 0;
  begin.pClearValues = values;
  r->context.vk.vkCmdBeginRenderPass(r->commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // Makes the next draw set its pipeline, descriptor sets and dynamic state again.
  r->bound.valid = 0;
  r->pass_open = 1;
}

// Ends the pass for work that may not run inside one. The caller passes the counter for its
// reason, and hands the result to reopen_scene_pass afterwards.
bool break_scene_pass(dvh_vk_renderer *r, uint64_t &counter) {
  if (!r->pass_open) return false;
  ++counter;
  // Gathered draws belong to this pass and must be recorded before it ends.
  flush_batch(r);
  r->context.vk.vkCmdEndRenderPass(r->commands);
  r->pass_open = 0;
  return true;
}

// Does nothing if the pass was not open before, has been opened again meanwhile, or the frame is
// over, so callers can pass on the earlier answer without checks. The load pass brings back
// colour, depth and stencil.
void reopen_scene_pass(dvh_vk_renderer *r, bool was_open) {
  if (!was_open || r->pass_open || !r->in_frame) return;
  begin_scene_pass(r, false, nullptr, 0.0f, 0);
  ++r->stats.pass_restarts;
}

// Forgets the bindings, the last world set and the cached sets together. Needed whenever a cached
// set may have become invalid, through a pool reset or a retired image.
void invalidate_bound_state(dvh_vk_renderer *r) {
  r->bound.valid = 0;
  r->last_set = WorldSet{};
  r->set_cache_count = 0;
}

}  // namespace dvh_vk

extern "C" {

// Returns 1 with the frame open and the scene pass begun, or 0 with no frame open. A 0 may be
// passing, as for a minimised window, so the caller may try again next time unless the device is
// lost.
uint32_t dvh_vk_renderer_begin_frame(dvh_vk_renderer *r) {
  if (!r || r->swapchain.state.device_lost || r->in_frame) return 0;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkExtent2D extent{};
  const double acquire_start = now_ms();
  // A size or settings change marked the swapchain for recreation: rebuild it before acquiring,
  // since not every window system reports the old one out of date.
  // A surface lost at the last presentation is made again first.
  if (r->swapchain.state.surface_lost && !rebuild_surface(r)) return 0;
  // A window without area leaves the mark in place, so the rebuild happens once the window has a
  // size again.
  if (r->swapchain.state.needs_rebuild && (!r->window_width || !r->window_height || !rebuild_swapchain(r)))
    return 0;
  uint32_t action = dvh_vk_swapchain_begin_frame(&r->swapchain, &r->commands, &framebuffer, &extent);
  // One rebuild and one more attempt per call; if that does not yield an image either, this frame
  // is skipped.
  if ((action == DVH_VK_SC_REBUILD && rebuild_swapchain(r)) ||
      (action == DVH_VK_SC_REBUILD_SURFACE && rebuild_surface(r)))
    action = dvh_vk_swapchain_begin_frame(&r->swapchain, &r->commands, &framebuffer, &extent);
  r->stats.acquire_ms += now_ms() - acquire_start;
  if (action != DVH_VK_SC_CONTINUE) return 0;
  // The slot's earlier frame has finished by now, which allows its vertex and index memory and its
  // descriptor pools to be reused from the start.
  r->slot = r->swapchain.slot;
  Slot &slot = r->slots[r->slot];
  slot.vertices.position = slot.indices.position = 0;
  for (uint32_t i = 0; i < slot.world_pool_count; ++i)
    r->context.vk.vkResetDescriptorPool(r->context.device, slot.world_pools[i], 0);
  slot.world_pool_index = 0;
  // The pool resets above freed the sets that the cache still names, so this has to follow before
  // anything is drawn.
  invalidate_bound_state(r);
  release_retired(r);
  textures_frame_begin(r);
  poly_frame_begin(r);
  r->in_frame = 1;
  // The scene is about to be overwritten. While the frame is open, reads go through the `in_frame`
  // branch instead.
  r->readback.scene_readable = 0;
  r->depth_written = 0;
  r->compose.scene_copy_taken = 0;
  r->batch = Batch{};
  timing_frame_begin(r);
  // Direct3D's default compare is less-equal, so the depth starts at the far plane.
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Starts from UNDEFINED, so nothing of the previous frame carries over, and the stencil count
  // starts at 0.
  begin_scene_pass(r, true, black, 1.0f, 0);
  return 1;
}

// Clears inside the open pass with vkCmdClearAttachments, which works in draw order and does not
// interrupt the pass.
void dvh_vk_renderer_clear(dvh_vk_renderer *r, uint32_t clear_colour, uint32_t colour, uint32_t clear_depth,
                           uint32_t clear_stencil, uint32_t stencil, float depth) {
  if (!r || !r->in_frame) return;
  // The colour is packed as 0xAARRGGBB: 0xFF804020 gives red 128 / 255, green 64 / 255, blue 32 /
  // 255 and alpha 1.
  const float rgba[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                         float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
  if (!r->pass_open) {
    begin_scene_pass(r, true, rgba, depth, stencil);
    return;
  }
  const bool has_stencil = r->context.device_info.depth_has_stencil != 0;
  VkClearAttachment attachments[2]{};
  uint32_t count = 0;
  if (clear_colour) {
    attachments[count].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachments[count].colorAttachment = 0;
    std::memcpy(attachments[count].clearValue.color.float32, rgba, sizeof rgba);
    ++count;
  }
  VkImageAspectFlags aspects = 0;
  uint32_t stencil_value = stencil;
  if (clear_depth) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (clear_stencil && has_stencil) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  // Clearing colour alone leaves depth describing something no longer visible, so the stencil is
  // set to 1, the same mark a draw leaves that does not write depth.
  if (clear_colour && !clear_depth && !clear_stencil && has_stencil) {
    aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
    stencil_value = 1;
  }
  // Depth and stencil share one entry, so colour and depth-stencil together fill at most the two
  // in the array.
  if (aspects) {
    attachments[count].aspectMask = aspects;
    attachments[count].clearValue.depthStencil = {depth, stencil_value};
    ++count;
  }
  // Reached, for example, when just stencil was asked for and the depth format has none.
  if (!count) return;
  // Draws still waiting in the batch were issued before the clear and must be recorded before it.
  flush_batch(r);
  ++r->stats.clears;
  VkClearRect rect{};
  // The scissor limits the clear when it is enabled; the viewport plays no part.
  rect.rect = full_scene(r);
  if (r->scissor_enable) rect.rect = effective_scissor(r);
  rect.layerCount = 1;
  r->context.vk.vkCmdClearAttachments(r->commands, count, attachments, 1, &rect);
}

// A width or height of 0 stands for the scene's own. The values are stored here and take effect
// with later draws.
void dvh_vk_renderer_set_viewport(dvh_vk_renderer *r, uint32_t x, uint32_t y, uint32_t width,
                                  uint32_t height) {
  if (!r) return;
  r->viewport[0] = x;
  r->viewport[1] = y;
  r->viewport[2] = width ? width : r->scene_width;
  r->viewport[3] = height ? height : r->scene_height;
}

// Zero sizes are stored as given, unlike in dvh_vk_renderer_set_viewport.
void dvh_vk_renderer_set_scissor(dvh_vk_renderer *r, uint32_t enable, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height) {
  if (!r) return;
  r->scissor_enable = enable != 0;
  r->scissor[0] = x;
  r->scissor[1] = y;
  r->scissor[2] = width;
  r->scissor[3] = height;
}

// Closes the frame in a fixed order: end the scene pass, resolve, finish the scene, draw it into
// the swapchain image, submit and present. Returns 0 without an open frame.
uint32_t dvh_vk_renderer_end_and_present(dvh_vk_renderer *r) {
  if (!r || !r->in_frame) return 0;
  const dvh_vk_loader_t &vk = r->context.vk;
  const VkCommandBuffer cb = r->commands;
  // Flushes the last batched draws too, and the copies and barriers that follow need the pass
  // closed.
  break_scene_pass(r, r->stats.pass_ends_at_present);
  timing_stamp(r, 1);
  const VkImageLayout attachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  if (r->samples > 1) {
    // The multisampled image is not moved back afterwards: the next frame's clear pass starts from
    // UNDEFINED and accepts any layout.
    image_barrier(r, cb, r->scene_colour.image, attachment, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    image_barrier(r, cb, r->scene_resolved.image, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageResolve region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {r->scene_width, r->scene_height, 1};
    vk.vkCmdResolveImage(cb, r->scene_colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         r->scene_resolved.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Leaves the resolved image where the single-sampled scene colour would be without
    // multisampling, so finish_scene finds the same layout either way.
    image_barrier(r, cb, r->scene_resolved.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, attachment);
  }
  timing_stamp(r, 2);
  dvh_vk::finish_scene(r);
  VkClearValue black{};
  black.color.float32[3] = 1.0f;  // opaque, as the letterbox bars are shown
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = r->swapchain.render_pass;
  begin.framebuffer = r->swapchain.framebuffers[r->swapchain.acquired];
  begin.renderArea = {{0, 0}, {r->swapchain.width, r->swapchain.height}};
  begin.clearValueCount = 1;
  begin.pClearValues = &black;
  vk.vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // The picture fills the rectangle worked out in recompute_geometry. What lies outside keeps the
  // clear colour, which gives the bars.
  const dvh_vk_geometry_t &g = r->geometry;
  const VkViewport viewport{
      float(g.view_x), float(g.view_y), float(g.view_width), float(g.view_height), 0, 1};
  vk.vkCmdSetViewport(cb, 0, 1, &viewport);
  vk.vkCmdSetScissor(cb, 0, 1, &begin.renderArea);
  vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->present_pipeline);
  // Set 0 belongs to the scene picture and has to be current with the scene targets.
  vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->quad_layout, 0, 1, &r->quad_sets[0], 0,
                             nullptr);
  // Corners, the whole picture, colour scale 1.
  float constants[28] = {-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  // Sends the whole push range, so the array must hold at least k_push_bytes; its unnamed entries
  // are 0.
  vk.vkCmdPushConstants(cb, r->quad_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                        k_push_bytes, constants);
  vk.vkCmdDraw(cb, 4, 1, 0, 0);
  // Recorded after the scene quad in the same pass, so it appears on top.
  dvh_vk::draw_pending_video(r);
  dvh_vk::finish_present(r);
  vk.vkCmdEndRenderPass(cb);
  timing_stamp(r, 5);
  // The frame is closed and counted before submission. An image retired from here on is stamped
  // with this frame's number and so outlives it.
  r->in_frame = 0;
  ++r->frame_counter;
  ++r->stats.frames_ended;
  const double present_start = now_ms();
  if (r->timing) r->stats.frame_cpu_ms += present_start - r->timer.frame_start_ms;
  const uint32_t action = dvh_vk_swapchain_end_frame(&r->swapchain);
  r->stats.present_ms += now_ms() - present_start;
  if (action == DVH_VK_SC_DEVICE_LOST) r->swapchain.state.device_lost = 1;
  // A request to rebuild still counts as success, since the next frame begin deals with it. A lost
  // surface or device returns 0.
  return action == DVH_VK_SC_CONTINUE || action == DVH_VK_SC_REBUILD;
}

int32_t dvh_vk_renderer_readback(dvh_vk_renderer *r, void *destination, size_t size) {
  return r ? dvh_vk_swapchain_readback_headless(&r->swapchain, destination, size) : 0;
}

}  // extern "C"

// What the composition modules may use of the renderer.
namespace dvh_vk {

// A snapshot by value. The command buffer, `pass_open`, `in_frame` and the slot are copies, so a
// caller that ends the pass, flushes or begins a frame has to take a new view.
RendererView view(dvh_vk_renderer *r) {
  RendererView v{};
  v.context = &r->context;
  v.swapchain = &r->swapchain;
  v.shaders = r->shaders;
  v.quad_layout = r->quad_layout;
  v.quad_sets = r->quad_sets;
  v.linear = r->linear_clamp;
  v.nearest = r->nearest_clamp;
  v.scene_load_pass = r->scene_load_pass;
  v.composition_pass = r->composition_pass;
  v.ao_depth_pass = r->ao_depth_pass;
  v.ao_pass = r->ao_pass;
  v.samples = r->samples;
  v.scene_width = r->scene_width;
  v.scene_height = r->scene_height;
  // The picture to sample is single-sampled: the resolved image with multisampling, else the
  // colour image itself.
  const Image &single = r->samples > 1 ? r->scene_resolved : r->scene_colour;
  v.scene_image = single.image;
  v.scene_view = single.view;
  v.depth_image = r->scene_depth.image;
  v.colour_image = r->scene_colour.image;
  v.commands = r->commands;
  v.in_frame = r->in_frame;
  v.pass_open = r->pass_open;
  v.slot = r->slot;
  v.depth_written = r->depth_written;
  // The number of the open frame, matching the stamp retire_image gives to images retired inside
  // it.
  v.frame = r->frame_counter + 1;
  v.geometry = r->geometry;
  return v;
}

Compose &compose(dvh_vk_renderer *r) {
  return r->compose;
}
const Compose &compose(const dvh_vk_renderer *r) {
  return r->compose;
}

void flush_draws(dvh_vk_renderer *r) {
  flush_batch(r);
}

// Picks the statistics counter for the reason; anything other than copy or overlay counts as an
// upload. The result goes to resume_scene_pass.
bool suspend_scene_pass(dvh_vk_renderer *r, PassBreak why) {
  dvh_vk_renderer_stats &st = r->stats;
  return break_scene_pass(r, why == PassBreak::copy      ? st.pass_breaks_copy
                             : why == PassBreak::overlay ? st.pass_breaks_overlay
                                                         : st.pass_breaks_upload);
}

void resume_scene_pass(dvh_vk_renderer *r, bool was_open) {
  reopen_scene_pass(r, was_open);
}

// Like make_image, but frees a half-made image, so a failure leaves `out` empty.
bool create_image(dvh_vk_renderer *r, uint32_t width, uint32_t height, VkFormat format, uint32_t samples,
                  VkImageUsageFlags usage, VkImageAspectFlags aspect, Image &out) {
  const bool ok = make_image(r, width, height, format, samples, usage, aspect, out);
  if (!ok) destroy_image(r, out);
  return ok;
}

void drop_retired_images(dvh_vk_renderer *r) {
  r->context.vk.vkDeviceWaitIdle(r->context.device);
  // What the open frame retired may still be named by its commands, which are not submitted yet.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < r->retired_count; ++i) {
    // After the wait every submitted frame is done, so one more stamp may go than in
    // release_retired. With 11 frames ended and the 12th open, stamp 11 is released and 12 stays.
    if (r->retired[i].stamp <= r->frame_counter)
      destroy_retired(r, r->retired[i]);
    else
      r->retired[kept++] = r->retired[i];
  }
  r->retired_count = kept;
}

}  // namespace dvh_vk
