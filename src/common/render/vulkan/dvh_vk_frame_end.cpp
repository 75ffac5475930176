// The end of a frame between the scene pass and the swapchain: ambient occlusion over the
// scene, the scene-pass layers, the gamma ramp, then (inside the present pass) the present-pass
// layers and the interface lists. Also the effect parameters the bridge sets.
#include <cmath>
#include <cstring>

#include "dvh_vk_compose.h"
#include "vk_compose.h"
#include "vk_renderer_internal.h"

namespace dvh_vk {

namespace {

// Records the work that follows the scene pass. finish_scene runs occlusion, layers and the gamma
// upload outside any render pass, then leaves the scene image ready for sampling; finish_present
// draws inside the present pass, so it comes second. The occlusion steps share one constant array,
// c.quad_constants, which is rewritten between steps, so their order matters. The small ao_
// functions hold the arithmetic and the gating, and the setters at the end change state that the
// next finish_scene picks up.
constexpr float k_ao_near = 0.1f;
constexpr float k_ao_far = 4000.0f;

// What one full-screen pass wrote is what the next one reads or blends onto.
void pass_barrier(dvh_vk_renderer *r) {
  const RendererView v = view(r);
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT |
                          VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  barrier.dstAccessMask =
      VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  v.context->vk.vkCmdPipelineBarrier(
      v.commands,
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
          VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 1, &barrier,
      0, nullptr, 0, nullptr);
}

void begin_pass(dvh_vk_renderer *r, VkRenderPass pass, VkFramebuffer framebuffer) {
  const RendererView v = view(r);
  // Recorded before the pass begins, since the barrier covers work outside it. No clear values are
  // supplied, so a render pass with a clearing attachment cannot be started through here.
  pass_barrier(r);
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, {v.scene_width, v.scene_height}};
  v.context->vk.vkCmdBeginRenderPass(v.commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

// One step of the chain over the whole scene, in a pass of its own.
void full_screen_step(dvh_vk_renderer *r, VkRenderPass pass, VkFramebuffer framebuffer, uint32_t pipeline,
                      uint32_t set) {
  const RendererView v = view(r);
  Compose &c = compose(r);
  begin_pass(r, pass, framebuffer);
  draw_quad(r, c.quads[pipeline], v.quad_sets[set], c.quad_constants, 0.0f, 0.0f, float(v.scene_width),
            float(v.scene_height));
  v.context->vk.vkCmdEndRenderPass(v.commands);
}

// Offsets are in bytes and must be multiples of 4: offset 52 with three values fills elements 13,
// 14 and 15.
void set_floats(float *constants, uint32_t byte_offset, std::initializer_list<float> values) {
  std::memcpy(constants + byte_offset / 4, values.begin(), values.size() * sizeof(float));
}

bool ambient_occlusion(dvh_vk_renderer *r) {
  const RendererView v = view(r);
  Compose &c = compose(r);
  const AoRequest request{c.ao_level, 1, 1, int32_t(v.depth_written), int32_t(c.ao_scene), c.ao_tangent};
  AoPreset preset{};
  float horizontal = 0.0f, vertical = 0.0f;
  // All the checks come before the first command, so a refused frame records nothing and leaves
  // the depth image in its attachment layout.
  if (!ao_frame_wanted(request) || !ao_preset(c.ao_level, &preset) ||
      !ao_view_tangents(v.scene_width, v.scene_height, &horizontal, &vertical, c.ao_tangent))
    return false;
  const FrameTargets &t = c.targets;
  const VkImageAspectFlags depth_aspects =
      VK_IMAGE_ASPECT_DEPTH_BIT |
      (v.context->device_info.depth_has_stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
  // Both aspects are moved together for a combined depth-stencil format, as Vulkan requires unless
  // separate layouts are enabled. The depth image is still in the shader-read layout when this
  // function returns.
  image_barrier(r, v.commands, v.depth_image, depth_aspects, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  float *k = c.quad_constants;
  std::memset(k, 0, sizeof c.quad_constants);
  set_floats(k, 0, {-1.0f, -1.0f, 1.0f, 1.0f});
  set_floats(k, 24, {1.0f, 1.0f});
  // 0.000025 equals k_ao_near / k_ao_far, or 0.1 / 4000, which is the depth ao_projection yields
  // at the far distance. Changing either constant breaks that match.
  set_floats(k, 52, {k_ao_near, k_ao_far, 0.000025f});
  full_screen_step(r, v.ao_depth_pass, t.prepare, k_quad_ao_prepare, k_set_prepare);

  const float width = float(v.scene_width), height = float(v.scene_height);
  set_floats(k, 32, {preset.p[0], preset.p[1], preset.p[2], preset.p[3]});
  // Overwrites the near and far values of the prepare step, which is why k_ao_far is written again
  // at byte 84.
  set_floats(k, 52, {preset.p[4], preset.p[5], preset.p[6], horizontal});
  set_floats(k, 68, {vertical, 1.0f / width, 1.0f / height, float(8 + 4 * preset.quality)});
  set_floats(k, 84, {k_ao_far});
  full_screen_step(r, v.ao_pass, t.generate, k_quad_ao_generate, k_set_generate);

  // The blur runs once along each axis, with an offset of one texel: across the width here, then
  // down the height.
  set_floats(k, 32, {1.0f / width, 0.0f, preset.p[8]});
  full_screen_step(r, v.ao_pass, t.first_blur_fb, k_quad_ao_blur, k_set_first_blur);
  // Two values only: the third, preset.p[8] at byte 40, carries over from the first blur.
  set_floats(k, 32, {0.0f, 1.0f / height});
  full_screen_step(r, v.ao_pass, t.second_blur_fb, k_quad_ao_blur, k_set_second_blur);

  full_screen_step(r, v.composition_pass, t.composition, k_quad_ao_apply, k_set_apply);
  ++r->stats.ao_frames;
  return true;
}

}  // namespace

// Levels 1 to 4 are accepted and differ just in the first member, which runs from 0 to 3; the rest
// is the same for all four. On failure `out` is left alone.
bool ao_preset(int32_t level, AoPreset *out) {
  if (level < 1 || level > 4 || !out) return false;
  *out = AoPreset{level - 1, 2, {1.0f, 1.0f, 1.5f, 0.98f, 0.06f, 40.0f, 150.0f, 0.45f, 0.98f, 0.5f}};
  return true;
}

bool ao_frame_wanted(const AoRequest &q) {
  return q.level >= 1 && q.level <= 4 && q.enabled && q.allowed && q.depth_written && q.scene &&
         q.view_tangent > 0.0f;
}

bool ao_view_tangents(uint32_t width, uint32_t height, float *horizontal, float *vertical, float tangent) {
  // Written as a negated comparison so that a NaN tangent is refused too. For 1920 by 1080 and a
  // vertical tangent of 0.57735 the horizontal one comes to about 1.0264.
  if (!(tangent > 0.0f) || !std::isfinite(tangent) || !width || !height) return false;
  *vertical = tangent;
  *horizontal = float(width) * tangent / float(height);
  return true;
}

// Builds a reversed projection without a far plane: depth is 0.1 / z, so z = 0.1 gives 1, z = 10
// gives 0.01, and distant points approach 0. Both tangents must be non-zero.
void ao_projection(float m[16], float horizontal_tangent, float vertical_tangent) {
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  m[0] = 1.0f / horizontal_tangent;
  m[5] = 1.0f / vertical_tangent;
  m[11] = 1.0f;
  m[14] = k_ao_near;
}

float ao_decoded_depth(const float m[16], float depth) {
  // Gives m[10] the sign opposite to m[14]. With the matrix from ao_projection it is 0, and a
  // depth of 0.01 decodes to 0.1 / 0.01 = 10.
  const float e10 = m[14] * m[10] > 0.0f ? -m[10] : m[10];
  return -m[14] / (e10 - depth);
}

void finish_scene(dvh_vk_renderer *r) {
  const RendererView v = view(r);
  Compose &c = compose(r);
  // The copy kept for readback holds the scene-pass layers, and then the occlusion too.
  const bool layers = has_scene_layers(r);
  if (!layers) record_last_frame_copy(r);
  ambient_occlusion(r);
  timing_stamp(r, 3);
  if (layers) {
    begin_pass(r, v.composition_pass, c.targets.composition);
    draw_layers(r, false, nullptr);
    v.context->vk.vkCmdEndRenderPass(v.commands);
    record_last_frame_copy(r);
  }
  // The flag is cleared only after a successful upload, so a failed one is tried again at the next
  // frame end.
  if (c.gamma_changed && c.gamma_image.image) {
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {256, 1, 1};
    if (upload_rgba(r, c.gamma_table, sizeof c.gamma_table, &region, 1, c.gamma_image.image, &c.gamma_layout))
      c.gamma_changed = 0;
  }
  pass_barrier(r);
  // Must follow the last pass that draws into the scene, because the image leaves its attachment
  // layout here.
  image_barrier(r, v.commands, v.scene_image, VK_IMAGE_ASPECT_COLOR_BIT,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  timing_stamp(r, 4);
  r->readback.scene_readable = 1;
}

void finish_present(dvh_vk_renderer *r) {
  const RendererView v = view(r);
  draw_layers(r, true, &v.geometry);
  draw_ui(r);
}

void set_effect_defaults(dvh_vk_renderer *r, int32_t ao_level) {
  Compose &c = compose(r);
  c.ao_level = ao_level;
  c.ao_tangent = 0.57735f;
  c.water_strength = 0.015f;
  // A scale of 1 keeps the reciprocal in fill_effect_constants finite before any water parameters
  // are set.
  c.water_scale = 1.0f;
  c.water_bounds[2] = c.water_bounds[3] = 1.0f;
}

}  // namespace dvh_vk

using namespace dvh_vk;

extern "C" {

void dvh_vk_renderer_set_gamma_ramp(dvh_vk_renderer *r, const uint16_t *red, const uint16_t *green,
                                    const uint16_t *blue) {
  if (!r || !red || !green || !blue) return;
  Compose &c = compose(r);
  c.gamma_identity = 1;
  for (uint32_t i = 0; i < 256; ++i) {
    // Keeps the high byte of each 16-bit entry: 0x8080 at index 128 becomes 128. The ramp counts
    // as identity when all 256 entries match their index in the three channels, whatever the low
    // bytes hold.
    const uint8_t entry[4] = {uint8_t(red[i] >> 8), uint8_t(green[i] >> 8), uint8_t(blue[i] >> 8), 255};
    std::memcpy(&c.gamma_table[i * 4], entry, 4);
    if (entry[0] != i || entry[1] != i || entry[2] != i) c.gamma_identity = 0;
  }
  c.gamma_changed = 1;
}

void dvh_vk_renderer_set_ao_params(dvh_vk_renderer *r, int32_t level, int32_t scene, float view_tangent) {
  if (!r) return;
  Compose &c = compose(r);
  // Stored unchecked; ao_frame_wanted turns occlusion off for a level outside 1 to 4.
  c.ao_level = level;
  c.ao_scene = scene != 0;
  // A tangent of 0.01 or less, or NaN, keeps the previous value.
  if (view_tangent > 0.01f) c.ao_tangent = view_tangent;
}

// Counts frames whose whole occlusion chain was recorded; refused frames do not add to it.
uint64_t dvh_vk_renderer_ao_frames(dvh_vk_renderer *r) {
  return r ? r->stats.ao_frames : 0;
}

}  // extern "C"
