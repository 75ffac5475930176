/*
 * Checks the ramp, pixel, fog, terrain-distance and settings rules as plain functions, so no
 * device or running game is needed. Most tests walk a table of inputs and expected answers, and no
 * state passes from one test to another. Rules that write through pointers get local variables,
 * which lets a test show both what an accepted call writes and that a refused call leaves its
 * inputs alone.
 */
#include "lighting_rules.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

TEST(RulesTerrainShadows, RampReserve) {
  // An accepted reserve shrinks the scale by one entry and moves the offset up by one: 31.5 * 31 /
  // 32 = 30.515625, offset 0 + 1. The first row qualifies because x * scale + offset = 0.315 is
  // still near entry 0. The refused rows change one or two inputs of it, so each shows a separate
  // condition.
  const struct {
    float scale, offset;
    uint32_t entries;
    float x;
    int32_t want;
    float scale_after, offset_after;
  } cases[] = {
      {31.5f, 0.0f, 32, 0.01f, 1, 30.515625f, 1.0f},
      {31.5f, 0.3f, 32, 0.01f, 0, 31.5f, 0.3f},  // x * scale + offset = 0.615
      {31.5f, 0.0f, 1, 0.01f, 0, 31.5f, 0.0f},
      {31.5f, 0.0f, 32, 0.0f, 0, 31.5f, 0.0f},
      {31.5f, 0.0f, 32, 1.0f, 0, 31.5f, 0.0f},
      {30.0f, 0.0f, 32, 0.01f, 0, 30.0f, 0.0f},  // scale + offset not above entries - 1
      {32.5f, 0.0f, 32, 0.01f, 0, 32.5f, 0.0f},  // not below entries + 0.5
  };
  for (const auto &c : cases) {
    float scale = c.scale, offset = c.offset;
    EXPECT_EQ(engine_ramp_reserve(&scale, &offset, c.entries, c.x), c.want)
        << "scale " << c.scale << " offset " << c.offset << " entries " << c.entries << " x " << c.x;
    // Refused rows repeat their inputs here, so a rule that wrote before deciding would fail.
    EXPECT_FLOAT_EQ(scale, c.scale_after);
    EXPECT_FLOAT_EQ(offset, c.offset_after);
  }
  // The values produced by the accepted row are recognised as already reserved, even at x = 0,
  // where the sum is exactly the offset of 1.
  EXPECT_EQ(engine_ramp_reserved(30.515625f, 1.0f, 0.0f), 1);
  EXPECT_EQ(engine_ramp_reserved(31.5f, 0.0f, 0.01f), 0);
  EXPECT_EQ(engine_ramp_reserved(1.0f, 0.0f, 0.999f), 1);
}

TEST(RulesTerrainShadows, RampBrightness) {
  // Entries 0 and 1 both give x; from there brightness rises linearly to 1 at index == entries, so
  // index 2 of 32 gives 0.2 + 0.8 * 1 / 31. A ramp of one entry has no span to divide by and gives
  // full brightness.
  const struct {
    uint32_t index, entries;
    float x, want;
  } cases[] = {
      {5, 1, 0.2f, 1.0f},   {0, 32, 0.2f, 0.2f},  {1, 32, 0.2f, 0.2f}, {2, 32, 0.2f, 0.2f + 0.8f / 31.0f},
      {32, 32, 0.2f, 1.0f}, {40, 32, 0.2f, 1.0f},
  };
  for (const auto &c : cases)
    EXPECT_FLOAT_EQ(engine_ramp_brightness(c.index, c.entries, c.x), c.want) << "index " << c.index;
}

TEST(RulesTerrainShadows, ScalePixel) {
  // Pairs of shift and loss for red, green and blue; a loss of 3 leaves 8 - 3 = 5 bits, a loss of
  // 2 leaves 6.
  const pixel_format_t rgb565 = {11, 3, 5, 2, 0, 3};
  const pixel_format_t rgb555 = {10, 3, 5, 3, 0, 3};
  const uint16_t dark = engine_scale_pixel(0xFFFF, &rgb565, 0.627f);
  // Channels are scaled separately and rounded to nearest: 31 * 0.627 = 19.4 gives 19, and 63 *
  // 0.627 = 39.501 gives 40.
  EXPECT_EQ(dark >> 11, 19) << "pixel 0x" << std::hex << dark;
  EXPECT_EQ((dark >> 5) & 63, 40) << "pixel 0x" << std::hex << dark;
  EXPECT_EQ(dark & 31, 19) << "pixel 0x" << std::hex << dark;

  // The bit outside the channels of 555 is kept.
  const uint16_t d555 = engine_scale_pixel(0xFFFF, &rgb555, 0.5f);
  EXPECT_EQ(d555 & 0x8000, 0x8000);
  EXPECT_EQ((d555 >> 10) & 31, 16);  // 15.5 + 0.5 rounds to 16

  // 0x1234 holds red 2, green 17, blue 20: doubled, blue stops at its mask.
  EXPECT_EQ(engine_scale_pixel(0x1234, &rgb565, 2.0f), static_cast<uint16_t>((4 << 11) | (34 << 5) | 31));
  EXPECT_EQ(engine_scale_pixel(0xFFFF, &rgb565, 4.0f), 0xFFFF);
  EXPECT_EQ(engine_scale_pixel(0xFFFF, &rgb565, -1.0f), 0) << "negative factors give 0, not wrapped bits";

  // A shift of 16 lies outside a 16-bit pixel and a loss of 8 leaves no bits. One bad channel is
  // enough to return the whole pixel unscaled.
  const pixel_format_t bad_shift = {16, 3, 5, 2, 0, 3};
  const pixel_format_t bad_loss = {11, 8, 5, 2, 0, 3};
  EXPECT_EQ(engine_scale_pixel(0xABCD, &bad_shift, 0.5f), 0xABCD);
  EXPECT_EQ(engine_scale_pixel(0xABCD, &bad_loss, 0.5f), 0xABCD);
}

TEST(RulesFog, ClearTables) {
  uint32_t levels[4] = {1, 2, 3, 4};
  float values[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  float mode = 1.0f;
  EXPECT_EQ(scene_fog_clear(levels, values, 4, &mode), 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(levels[i], 0u) << "entry " << i;
    EXPECT_EQ(values[i], 0.0f) << "entry " << i;
  }
  EXPECT_EQ(mode, 2.0f);

  // Already clear by its last entries and the mode: nothing is written.
  levels[0] = 9;
  EXPECT_EQ(scene_fog_clear(levels, values, 4, &mode), 0);
  EXPECT_EQ(levels[0], 9u);
  mode = 0.0f;
  EXPECT_EQ(scene_fog_clear(levels, values, 4, &mode), 1) << "a different mode still clears";
  EXPECT_EQ(scene_fog_clear(levels, values, 0, &mode), 0);
}

TEST(RulesTerrainDistances, ModernSettings) {
  // For far clip 500 and lines scale 1: first = 1 * 500 / 5 = 100, second = 10 * 0.4 = 4, third =
  // 30 * 0.4 = 12. A lines scale of 0 keeps second and third as they are, and a far clip of 0
  // counts as 750.
  const terrain_settings_t row = {1.0f, 10.0f, 30.0f, 5.0f, 7.0f};
  const struct {
    float far_clip, lines_scale;
    terrain_settings_t want;
  } cases[] = {
      {500.0f, 1.0f, {100.0f, 4.0f, 12.0f, 5.0f, 7.0f}},
      {1000.0f, 0.0f, {150.0f, 10.0f, 30.0f, 5.0f, 7.0f}},  // far clip bounded at 750
      {0.0f, 2.0f, {150.0f, 8.0f, 24.0f, 5.0f, 7.0f}},
      {500.0f, 0.1f, {100.0f, 0.4f, 1.2f, 5.0f, 7.0f}},
  };
  for (const auto &c : cases) {
    terrain_settings_t out = {};
    terrain_modern_settings(&out, c.far_clip, c.lines_scale, &row);
    EXPECT_FLOAT_EQ(out.first, c.want.first) << "far " << c.far_clip;
    EXPECT_FLOAT_EQ(out.second, c.want.second) << "far " << c.far_clip;
    EXPECT_FLOAT_EQ(out.third, c.want.third) << "far " << c.far_clip;
    EXPECT_FLOAT_EQ(out.fourth, c.want.fourth);
    EXPECT_FLOAT_EQ(out.fifth, c.want.fifth);
  }
  // third never below second; a zero divisor leaves first alone.
  const terrain_settings_t odd = {3.0f, 10.0f, 2.0f, 0.0f, 0.0f};
  terrain_settings_t out = {};
  terrain_modern_settings(&out, 500.0f, 0.0f, &odd);
  EXPECT_FLOAT_EQ(out.first, 3.0f);
  EXPECT_FLOAT_EQ(out.third, 10.0f);

  EXPECT_FLOAT_EQ(engine_far_clip_limit(300.0f), 300.0f);
  EXPECT_FLOAT_EQ(engine_far_clip_limit(900.0f), 750.0f);
  EXPECT_FLOAT_EQ(engine_far_clip_limit(-1.0f), 750.0f);
}

TEST(RulesGameSettings, DetailAndRegistryAnswers) {
  EXPECT_EQ(ce_detail_reduce(1, 3), 0);
  EXPECT_EQ(ce_detail_reduce(0, 3), 3);
  // The bound at 7 is unsigned: 0xFFFFFFFF answers 7 and is not taken for -1.
  const struct { uint32_t stored, answered; } gamma[] = {{9, 7}, {5, 5}, {7, 7}, {0, 0}, {0xFFFFFFFFu, 7}};
  for (const auto &g : gamma) EXPECT_EQ(engine_gamma_level(g.stored), g.answered) << "Gamma " << g.stored;

  EXPECT_EQ(engine_render_quality_policy(1, 0), 4);
  EXPECT_EQ(engine_render_quality_policy(1, 1), 0);
  EXPECT_EQ(engine_render_quality_policy(0, 0), 0);
  EXPECT_EQ(hardware_water_policy(1, 0, 0), 1);
  EXPECT_EQ(hardware_water_policy(1, 0, 1), -1);
  EXPECT_EQ(hardware_water_policy(1, 1, 0), -1);
  EXPECT_EQ(hardware_water_policy(0, 0, 0), -1);

  int32_t value = 5;
  EXPECT_EQ(registry_subtitles_migration(0, 1, 0, &value), 1);
  EXPECT_EQ(value, -1);
  // The value is set back to 5 because the accepted call wrote -1; the three refusals below must
  // leave it alone.
  value = 5;
  EXPECT_EQ(registry_subtitles_migration(1, 1, 0, &value), 0);
  EXPECT_EQ(registry_subtitles_migration(0, 0, 0, &value), 0);
  EXPECT_EQ(registry_subtitles_migration(0, 1, 1, &value), 0);
  EXPECT_EQ(value, 5);

  EXPECT_EQ(screen_size_key_dropped(187, 1), 1);
  EXPECT_EQ(screen_size_key_dropped(189, 1), 1);
  EXPECT_EQ(screen_size_key_dropped(187, 0), 0);
  // 188 lies between the two dropped keys, so the rule must match single codes, not a range.
  EXPECT_EQ(screen_size_key_dropped(188, 1), 0);
  EXPECT_EQ(registry_view_margin_name("XView"), 1);
  // Names match whole and without regard to case.
  EXPECT_EQ(registry_view_margin_name("yview"), 1);
  EXPECT_EQ(registry_view_margin_name("ZView"), 0);
  EXPECT_EQ(registry_view_margin_name("XViews"), 0);
  EXPECT_EQ(registry_view_margin_name(nullptr), 0);
}

}  // namespace
