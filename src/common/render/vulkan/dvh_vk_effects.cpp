// Water refraction and the enhanced sky's values: the four wave images, the scene copy the
// frame's first water draw takes, and the parameters that enter every draw's constants.
#include <stdlib.h>

#include <cstring>

#include "dvh_vk_compose.h"
#include "vk_compose.h"

namespace dvh_vk {

namespace {

// Keeps water and sky state in Compose and turns it into what draws bind and read. The setters at
// the end store values that fill_effect_constants packs into a constant block; the water setter
// also uploads a float field into the selected wave image. effect_images pairs that image, or a
// fallback, with the scene copy recorded by take_scene_copy. An image's tracked layout decides
// whether it may be bound, so a wave that was made but not yet uploaded is passed over.
constexpr uint32_t k_wave_images = 4;

// Half floats by truncation: too small for a half is a signed zero, too large (or not a
// number) a signed infinity.
uint16_t half_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000u, exponent = (bits >> 23) & 0xFFu;
  // Rebiasing the exponent from 127 to 15 subtracts 112, so 113 to 142 map to 1 to 30. For example
  // 1.0f has exponent 127 and becomes 15 << 10, which is 0x3C00; 65536.0f has exponent 143 and
  // becomes infinity.
  if (exponent <= 112) return uint16_t(sign);
  if (exponent > 142) return uint16_t(sign | 0x7C00u);
  return uint16_t(sign | (exponent - 112) << 10 | ((bits >> 13) & 0x3FFu));
}

// The new image has no contents yet: its layout stays undefined, and readable() refuses it, until
// upload_wave has filled it.
bool make_wave(dvh_vk_renderer *r, uint32_t width, uint32_t height, WaveImage &out) {
  if (!create_image(r, width, height, VK_FORMAT_R16G16_SFLOAT, 1,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    out.image))
    return false;
  out.width = width;
  out.height = height;
  out.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  return true;
}

bool upload_wave(dvh_vk_renderer *r, WaveImage &wave, const uint16_t *halves) {
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {wave.width, wave.height, 1};
  // A texel is two 16-bit halves, hence 4 bytes: the 2 by 2 still wave takes 16 bytes, the eight
  // halves of its array.
  return upload_rgba(r, reinterpret_cast<const uint8_t *>(halves), VkDeviceSize{wave.width} * wave.height * 4,
                     &region, 1, wave.image.image, &wave.layout, PassBreak::copy);
}

bool readable(const WaveImage &wave) {
  return wave.image.view && wave.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

}  // namespace

// Gives wave 0 a flat all-zero field, so effect_images has something to bind before a real field
// arrives.
void make_wave_image(dvh_vk_renderer *r) {
  WaveImage &wave = compose(r).waves[0];
  const uint16_t still[8] = {};
  if (!make_wave(r, 2, 2, wave)) return;
  // Not yet named by any set, so a failed upload leaves an image nobody may read.
  if (!upload_wave(r, wave, still)) {
    destroy_image(r, wave.image);
    wave = WaveImage{};
  }
}

void effect_images(dvh_vk_renderer *r, VkDescriptorImageInfo out[2]) {
  const Compose &c = compose(r);
  const RendererView v = view(r);
  const VkImageView copy = c.targets.scene_copy.view;
  const WaveImage &selected = c.waves[c.wave_index];
  // Tries the selected wave, then wave 0, then the scene copy, so selecting an index that has no
  // uploaded field still yields a view in the layout named below.
  const VkImageView wave = readable(selected)     ? selected.image.view
                           : readable(c.waves[0]) ? c.waves[0].image.view
                                                  : copy;
  out[0] = {v.linear, wave, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  out[1] = {v.linear, copy, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

void fill_effect_constants(const dvh_vk_renderer *r, float k[28]) {
  const Compose &c = compose(r);
  k[14] = c.water_strength;
  std::memcpy(&k[16], c.sky, sizeof c.sky);
  // Shaders get the reciprocal, so a scale of 4 is stored as 0.25. The division relies on
  // set_effect_defaults and the water setter keeping zero out of water_scale.
  k[21] = 1.0f / c.water_scale;
  k[22] = k[23] = 0.0f;
  std::memcpy(&k[24], c.water_bounds, sizeof c.water_bounds);
}

void take_scene_copy(dvh_vk_renderer *r) {
  Compose &c = compose(r);
  // Later water draws return here while the flag is set, so they share one copy and do not break
  // the scene pass again.
  if (c.scene_copy_taken || !c.targets.scene_copy.image) return;
  // Copies and resolves may not be recorded inside a render pass, so the pass is interrupted first
  // and resumed only after both images are back in their usual layouts.
  const bool was_open = suspend_scene_pass(r, PassBreak::copy);
  const RendererView v = view(r);
  const dvh_vk_loader_t &vk = v.context->vk;
  const VkImage copy = c.targets.scene_copy.image;
  const VkImageLayout attachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      source = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      target = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  image_barrier(r, v.commands, v.colour_image, VK_IMAGE_ASPECT_COLOR_BIT, attachment, source);
  // From shader-read, where it always rests, so the water draws of a frame still in flight
  // finish reading it before it is overwritten.
  image_barrier(r, v.commands, copy, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                target);
  const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  const VkExtent3D extent{v.scene_width, v.scene_height, 1};
  // vkCmdCopyImage needs equal sample counts on both sides, so a multisampled scene has to be
  // resolved into the copy instead.
  if (v.samples > 1) {
    const VkImageResolve region{layers, {}, layers, {}, extent};
    vk.vkCmdResolveImage(v.commands, v.colour_image, source, copy, target, 1, &region);
  } else {
    const VkImageCopy region{layers, {}, layers, {}, extent};
    vk.vkCmdCopyImage(v.commands, v.colour_image, source, copy, target, 1, &region);
  }
  image_barrier(r, v.commands, v.colour_image, VK_IMAGE_ASPECT_COLOR_BIT, source, attachment);
  image_barrier(r, v.commands, copy, VK_IMAGE_ASPECT_COLOR_BIT, target,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  c.scene_copy_taken = 1;
  resume_scene_pass(r, was_open);
}

void destroy_effects(dvh_vk_renderer *r) {
  for (WaveImage &wave : compose(r).waves) {
    destroy_image(r, wave.image);
    wave = WaveImage{};
  }
}

}  // namespace dvh_vk

using namespace dvh_vk;

extern "C" {

void dvh_vk_renderer_select_waves(dvh_vk_renderer *r, uint32_t index) {
  if (!r || index >= k_wave_images || index == compose(r).wave_index) return;
  // The open batch's set is written when it is recorded, so it must see the wave it was drawn with.
  flush_draws(r);
  compose(r).wave_index = index;
}

void dvh_vk_renderer_set_water_params(dvh_vk_renderer *r, const float *field, uint32_t width, uint32_t height,
                                      float strength, float water_scale, float b0, float b1, float b2,
                                      float b3) {
  if (!r) return;
  Compose &c = compose(r);
  c.water_strength = strength;
  // Zero, negative and tiny scales become 1, which keeps the later reciprocal finite.
  c.water_scale = water_scale <= 1e-6f ? 1.0f : water_scale;
  const float bounds[4] = {b0, b1, b2, b3};
  std::memcpy(c.water_bounds, bounds, sizeof bounds);
  // Without a field the call updates just the parameters, and the wave image keeps its contents.
  if (!field || !width || !height) return;
  WaveImage &selected = c.waves[c.wave_index];
  if (!selected.image.image || selected.width != width || selected.height != height) {
    WaveImage fresh{};
    // The replacement is made before the old image is touched, so a failed creation leaves the old
    // wave in use.
    if (!make_wave(r, width, height, fresh)) return;
    flush_draws(r);
    // Retired rather than destroyed, after the open batch is flushed, because recorded draws may
    // still refer to the old image.
    retire_image(r, selected.image);
    selected = fresh;
  }
  // The field holds two floats per texel, side by side: 64 by 64 needs 8192 floats and 16384 bytes
  // of halves. Widening to size_t first keeps the product out of 32-bit arithmetic on 64-bit
  // builds.
  auto *halves = static_cast<uint16_t *>(malloc(size_t{width} * height * 2 * sizeof(uint16_t)));
  if (!halves) return;
  for (size_t i = 0; i < size_t{width} * height * 2; ++i) halves[i] = half_of(field[i]);
  upload_wave(r, selected, halves);
  free(halves);
}

void dvh_vk_renderer_set_sky_params(dvh_vk_renderer *r, float s0, float s1, float s2, float s3, float s4) {
  if (!r) return;
  const float values[5] = {s0, s1, s2, s3, s4};
  std::memcpy(compose(r).sky, values, sizeof values);
}

}  // extern "C"
