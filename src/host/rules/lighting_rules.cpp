/*
 * Works out lighting, fog, terrain and registry answers from plain values, keeping no state
 * between calls and writing only through the pointers it is given. The ramp functions work as a
 * set: engine_ramp_reserve shifts a ramp up by one entry, engine_ramp_reserved recognizes the
 * shifted form, and engine_ramp_brightness turns an entry of it back into a light value. Input
 * that doesn't fit a rule is left unchanged.
 */
#include "lighting_rules.h"

#include <math.h>
#include <string.h>

#include "rules_text.h"

namespace {

// One channel of a pixel scaled by factor; the mask keeps it inside its bits.
uint32_t scale_channel(uint32_t pixel, uint32_t shift, uint32_t loss, float factor, uint32_t *mask_out) {
  const uint32_t mask = 255u >> loss;
  const uint32_t c = (pixel >> shift) & mask;
  const float v = floorf(static_cast<float>(c) * factor + 0.5f);
  uint32_t scaled = 0;
  // The limits are tested while the value is still a float, because converting one outside the
  // range of uint32_t is undefined.
  if (v >= static_cast<float>(mask))
    scaled = mask;
  else if (v > 0.0f)
    scaled = static_cast<uint32_t>(v);  // a NaN or negative value gives 0
  *mask_out = mask;
  return scaled;
}

}  // namespace

// The 0.999 leaves room for rounding, since engine_ramp_reserve puts x at about 1.
int32_t engine_ramp_reserved(float scale, float offset, float x) {
  return scale * x + offset >= 0.999f ? 1 : 0;
}

// With 64 entries and x = 0.25, a scale of 85.33 and offset of -21.33 put x at 0 and full light at
// 64. They become 84 and -20, so x moves to 1 while full light stays at 64.
int32_t engine_ramp_reserve(float *scale, float *offset, uint32_t entries, float x) {
  if (scale == nullptr || offset == nullptr || entries <= 1) return 0;
  if (!(x > 0.0f && x < 1.0f)) return 0;
  const float at_x = x * *scale + *offset;
  // A ramp already moved has x near 1 and fails this test, so a second call can't shift it again.
  if (!(at_x > -0.5f && at_x < 0.5f)) return 0;
  const float n = static_cast<float>(entries);
  const float top = *scale + *offset;
  if (!(top > n - 1.0f && top < n + 0.5f)) return 0;
  *scale = *scale * (n - 1.0f) / n;
  *offset = *offset * (n - 1.0f) / n + 1.0f;
  return 1;
}

// Inverts the shifted ramp: with 5 entries and x = 0.2, index 3 gives 0.2 + 0.8 * 2/4 = 0.6.
// Entries 0 and 1 both give x.
float engine_ramp_brightness(uint32_t index, uint32_t entries, float x) {
  if (entries < 2) return 1.0f;
  if (index < 2) return x;
  float share = static_cast<float>(index - 1) / static_cast<float>(entries - 1);
  if (share > 1.0f) share = 1.0f;
  return x + (1.0f - x) * share;
}

uint16_t engine_scale_pixel(uint16_t pixel, const pixel_format_t *format, float factor) {
  if (format == nullptr) return pixel;
  const uint8_t shifts[3] = {format->red_shift, format->green_shift, format->blue_shift};
  const uint8_t losses[3] = {format->red_loss, format->green_loss, format->blue_loss};
  for (int i = 0; i < 3; ++i)
    if (shifts[i] > 15 || losses[i] > 7) return pixel;
  uint32_t out = pixel;
  for (int i = 0; i < 3; ++i) {
    uint32_t mask = 0;
    const uint32_t scaled = scale_channel(pixel, shifts[i], losses[i], factor, &mask);
    // Bits outside the three channels survive. In a 5-6-5 format, 0xFFFF at factor 0.5 becomes
    // 0x8410.
    out = (out & ~(mask << shifts[i])) | (scaled << shifts[i]);
  }
  return static_cast<uint16_t>(out & 0xFFFFu);
}

int32_t scene_fog_clear(uint32_t *levels, float *values, uint32_t count, float *mode) {
  if (count == 0 || levels == nullptr || values == nullptr || mode == nullptr) return 0;
  if (levels[count - 1] == 0 && values[count - 1] == 0.0f && *mode == 2.0f) return 0;
  memset(levels, 0, count * sizeof levels[0]);
  for (uint32_t i = 0; i < count; ++i) values[i] = 0.0f;
  *mode = 2.0f;
  return 1;
}

void terrain_modern_settings(terrain_settings_t *out, float far_clip, float lines_scale,
                             const terrain_settings_t *settings) {
  if (out == nullptr || settings == nullptr) return;
  // Working on a copy lets out and settings be the same record.
  terrain_settings_t s = *settings;
  const float f = engine_far_clip_limit(far_clip);
  if (s.fourth > 0.0f) s.first = fmaxf(f / s.fourth, s.first);
  if (lines_scale > 0.0f) {
    s.second = fminf(4.0f * lines_scale, s.second);
    s.third = fminf(12.0f * lines_scale, s.third);
  }
  out->first = s.first;
  out->second = s.second;
  // The third value is never allowed below the second.
  out->third = fmaxf(s.second, s.third);
  out->fourth = s.fourth;
  out->fifth = s.fifth;
}

// A NaN fails the comparison and also gives 750.
float engine_far_clip_limit(float x) {
  return x > 0.0f ? fminf(x, 750.0f) : 750.0f;
}

int32_t ce_detail_reduce(int32_t max_detail, int32_t reduction) {
  return max_detail ? 0 : reduction;
}

uint32_t engine_gamma_level(uint32_t level) {
  return level > 7 ? 7 : level;
}

int32_t engine_render_quality_policy(int32_t hardware, int32_t stored) {
  return (hardware && !stored) ? 4 : 0;
}

int32_t hardware_water_policy(int32_t hardware, int32_t stored, int32_t forced_off) {
  return (hardware && !stored && !forced_off) ? 1 : -1;
}

int32_t registry_subtitles_migration(int32_t stored, int32_t wanted, int32_t other, int32_t *value_out) {
  if (stored || other != 0 || !wanted) return 0;
  if (value_out != nullptr) *value_out = -1;
  return 1;
}

int32_t screen_size_key_dropped(int32_t key, int32_t active) {
  return (active && (key == 187 || key == 189)) ? 1 : 0;
}

int32_t registry_view_margin_name(const char *name) {
  if (name == nullptr) return 0;
  return (rules_text::equals_nocase(name, "XView") || rules_text::equals_nocase(name, "YView")) ? 1 : 0;
}
