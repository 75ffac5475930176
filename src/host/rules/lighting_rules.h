// Rules behind the terrain shadows, the fog switch, the modern terrain distances, Maximum
// Object Detail, and the registry values the host answers from its own settings. Callers read
// the game's records, check their shape, and write back what these rules answer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Terrain shadows (the game's palette lighting ramp) -----------------------------------

// 1 when the ramp (position = scale * x + offset) already gives its top entry to light x.
int32_t engine_ramp_reserved(float scale, float offset, float x);
// 1 when it moved the ramp's entries up by one, leaving its lowest entry free for shadows.
int32_t engine_ramp_reserve(float *scale, float *offset, uint32_t entries, float x);
// The brightness of ramp entry index for a darkest light x.
float engine_ramp_brightness(uint32_t index, uint32_t entries, float x);

// A 16-bit pixel format: each channel is (pixel >> shift) & (255 >> loss).
typedef struct pixel_format_t {
  uint8_t red_shift, red_loss;
  uint8_t green_shift, green_loss;
  uint8_t blue_shift, blue_loss;
} pixel_format_t;

// The pixel with each channel scaled by factor (rounded, at most the channel's mask, at least
// 0); an invalid format (a shift above 15 or a loss above 7) returns the pixel unchanged.
uint16_t engine_scale_pixel(uint16_t pixel, const pixel_format_t *format, float factor);

// ---- Fog ----------------------------------------------------------------------------------

// 1 when it zeroed both fog tables and set the mode to 2.0; 0 when already clear or empty.
int32_t scene_fog_clear(uint32_t *levels, float *values, uint32_t count, float *mode);

// ---- Terrain distances --------------------------------------------------------------------

// The game's terrain quality row, in the order the terrain fix passes it.
typedef struct terrain_settings_t {
  float first;  // a minimum distance ratio
  float second;
  float third;
  float fourth;  // a divisor
  float fifth;   // passed through
} terrain_settings_t;

// The row for modern distances, from the far clip (at most 750 m) and the lines scale.
void terrain_modern_settings(terrain_settings_t *out, float far_clip, float lines_scale,
                             const terrain_settings_t *settings);
// min(x, 750) for a positive x, else 750.
float engine_far_clip_limit(float x);

// ---- Maximum Object Detail ----------------------------------------------------------------

// 0 when the setting is on, else the game's own detail reduction.
int32_t ce_detail_reduce(int32_t max_detail, int32_t reduction);

// ---- Registry values answered by the host -------------------------------------------------

// A stored "Gamma" level, at most 7.
uint32_t engine_gamma_level(uint32_t level);
// 4 when the hardware renderer is in use and no "RenderQuality" is stored, else 0 (no answer).
int32_t engine_render_quality_policy(int32_t hardware, int32_t stored);
// 1 when "Hardware Water" is answered 1 (hardware renderer, nothing stored, not forced off),
// else -1 (no override).
int32_t hardware_water_policy(int32_t hardware, int32_t stored, int32_t forced_off);
// 1 with value_out = -1 when nothing is stored, the other value is 0 and wanted is set.
int32_t registry_subtitles_migration(int32_t stored, int32_t wanted, int32_t other, int32_t *value_out);
// 1 when active and the key is one of the game's screen-size keys (VK_OEM_PLUS, VK_OEM_MINUS).
int32_t screen_size_key_dropped(int32_t key, int32_t active);
// 1 when the name is "XView" or "YView" in any letter case.
int32_t registry_view_margin_name(const char *name);

#ifdef __cplusplus
}
#endif
