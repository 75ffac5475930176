// Water and sky effects of the GPU path. The game computes its water texel by texel into a 16-bit
// water texture in guest memory; the host's water-row routine reports each texel it writes, with
// its two wave components, to the water store here. Textures loaded from such a surface are
// linked to it, and their draws hand its wave field and screen bounds to the renderer. The small
// sky and water formulas used around them sit here too. Everything runs on the game's thread;
// the store is one fixed static table and nothing is locked or allocated.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  FX_WATER_PAGES = 64,         // page records of the store
  FX_WATER_PAGE_BYTES = 4096,  // one page of 16-bit texels
  FX_WATER_PAGE_TEXELS = 2048,
  FX_WATER_LINKS = 8,
  FX_SHIFT_BINS = 4096,  // bins 0.25 wide
};

// Every write since the last reset, values as they came (not clamped).
typedef struct fx_water_stats_t {
  double min_x, max_x;  // NaN while no write had a number
  double min_y, max_y;
  uint64_t writes;
  uint64_t nonzero;  // writes with x or y not 0 (NaN counts as not 0)
} fx_water_stats_t;

// A texture loaded from a water surface.
typedef struct fx_water_link_t {
  uint64_t texture_key;  // the texture's id + 1
  uint64_t surface_key;  // the water surface's id + 1
  const void *pixels;
  int32_t pitch;  // bytes
  int32_t width, height;
} fx_water_link_t;

// What fx_water_fill found in a surface.
typedef struct fx_water_fill_stats_t {
  uint32_t found;  // written texels
  float max;       // largest max(|x|, |y|) among them
  float mean;      // their mean of max(|x|, |y|)
} fx_water_fill_stats_t;

typedef struct fx_water_plan_t {
  uint32_t active;     // 1 when refraction applies
  bool needs_copy;     // a new scene copy must be made
  bool needs_resolve;  // ... from a multisampled scene
} fx_water_plan_t;

// Weighted values from 0 up: bin floor(4 x value), values of 1024 and more in the last one.
typedef struct fx_shift_histogram_t {
  double total;    // weight
  double sum;      // weight x value
  double largest;  // the largest value, and the two values recorded with it
  double largest_a, largest_b;
  double bins[FX_SHIFT_BINS];
} fx_shift_histogram_t;

// A setting that can change while running: its starting and current states.
typedef struct fx_switch_t {
  uint32_t start;
  uint32_t current;
} fx_switch_t;

// --- Water store.

// Records one texel write at a host address with its wave components.
void fx_water_store(const void *texel, float x, float y);
// 0 for NaN, else the value limited to -1..1.
float fx_water_clamp(float v);
// The number of texel writes so far; a wave field needs rebuilding only when it changed.
uint32_t fx_water_serial(void);
const fx_water_stats_t *fx_water_raw(void);
// The largest magnitude among the four extremes; 0 when there are none.
double fx_water_abs_max(void);
// Whether any texel lying wholly inside [from, to) was written.
bool fx_water_written(const void *from, const void *to);
// Forgets the texels wholly inside [from, to).
void fx_water_forget(const void *from, const void *to);
// Clears the store, its links and statistics, and the shift histogram.
void fx_water_reset(void);
// The wave field of a surface (two floats per texel, rows of width texels): the stored pair of
// each written texel, else (0, 0). A height below 1 gives zero stats and no field.
void fx_water_fill(const void *pixels, int32_t pitch, int32_t width, int32_t height, float *field,
                   fx_water_fill_stats_t *stats);
// The lowest and highest top nibble of the written texels' own 16-bit values; false (both 0)
// when none was written.
bool fx_water_alpha_range(const void *pixels, int32_t pitch, int32_t width, int32_t height, uint32_t *lowest,
                          uint32_t *highest);

// --- Links from textures to water surfaces.

// A texture was loaded from a surface: any old link of the texture goes, and a 16-bit surface
// with written texels gets a new one (dropping the first when all 8 are used). True when linked.
bool fx_water_loaded(uint64_t texture_key, uint64_t surface_key, const void *pixels, int32_t pitch,
                     int32_t width, int32_t height, uint32_t bytes_per_texel);
const fx_water_link_t *fx_water_link(uint64_t texture_key);
// A surface or texture was released: its links go, and the texels of [from, to) are forgotten.
void fx_water_surface_freed(uint64_t key, const void *from, const void *to);

// --- Screen and refraction geometry.

// Texel-centre bounds (x0, y0, x1, y1 in 0..1) of the water's screen box clamped to the scene;
// the whole scene when the box is empty.
void fx_water_scene_bounds(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t width, int32_t height,
                           float out[4]);
// uv moved by offset, stopping at the bounds.
void fx_water_refract_uv(const float uv[2], const float offset[2], const float bounds[4], float out[2]);
// Bilinear sample of a wave field at texture coordinates (u, v), indices clamped to the field.
void fx_water_wave_at(const float *field, int32_t width, int32_t height, float out[2], float u, float v);
// d / 0.1 limited to 0..1; 0 for d <= 0 or NaN.
float fx_water_attenuation(float d);
float fx_water_displacement_px(float a, float b, float d, float scale);
// The offset of a refracted sample; true when d > 0.
bool fx_water_offset_px(float *out_x, float *out_y, float a, float b, float strength, float d, float scale);
// Whether refraction applies, and whether it needs a new (resolved) scene copy.
void fx_water_plan(bool a, bool b, bool c, uint64_t source, uint64_t target, bool copy_valid,
                   uint32_t samples, fx_water_plan_t *out);
bool fx_scene_copy_fits(uint32_t width, uint32_t height, uint32_t format, uint32_t copy_width,
                        uint32_t copy_height, uint32_t copy_format);

// --- Sky.

// 0 up to start, 1 from end, linear between.
float fx_sky_fog(float distance, float start, float end);
// All three finite, and a and b within -1..2.
bool fx_sky_usable(float a, float b, float c);
// The horizontal share of a direction; 0 for a zero vector.
float fx_sky_horizontal(float x, float y, float z);

// --- Switches and the shift histogram.

void fx_switch_start(fx_switch_t *sw, bool on);
// True only when the current state changed.
bool fx_switch_set(fx_switch_t *sw, bool on);
fx_shift_histogram_t *fx_water_shifts(void);
// Ignored unless weight > 0 and value >= 0.
void fx_shift_add(fx_shift_histogram_t *h, double value, double weight, double a, double b);
double fx_shift_mean(const fx_shift_histogram_t *h);
// (i + 1) x 0.25 for the first bin i with weight whose cumulative weight reaches q x the total.
double fx_shift_percentile(const fx_shift_histogram_t *h, double q);

#ifdef __cplusplus
}
#endif
