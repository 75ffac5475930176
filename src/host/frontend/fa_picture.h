// Resampled pictures: the game's 16-bit pictures and 32-bit pictures filtered to any size into
// premultiplied 0xAARRGGBB bitmaps, a cache of them under a byte budget, TGA decoding and the
// composite of a bitmap over a 32-bit frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fe_scene.h"

struct fa_bitmap {
  int32_t width;
  int32_t height;
  uint32_t *pixels;
};

struct fa_picture {
  const uint16_t *pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t keyed;
  uint16_t key;
  uint32_t identity;
  const uint16_t *companion;
  int32_t companion_stride;
};

enum : unsigned {
  FA_SMOOTH = 1,
  FA_SHARP_ALPHA = 2,
  FA_HOVER_LIFT = 4,
};

// One axis of a resampling: per destination index its first source index, tap count and
// weights (`max_taps` of them per index).
struct fa_axis {
  int32_t n;
  int32_t max_taps;
  int32_t *first;
  int32_t *taps;
  float *weights;
  int32_t lowest, highest;
};

int fa_axis_build(fa_axis *axis, int32_t n, double lo, double hi, int32_t source_n);
void fa_axis_free(fa_axis *axis);

void fa_bitmap_free(fa_bitmap *bitmap);
int fa_resample16(const fa_picture *picture, const double *rect, int32_t dst_w, int32_t dst_h, unsigned flags,
                  fa_bitmap *out);
int fa_resample32(const uint32_t *pixels, int32_t width, int32_t height, int32_t stride, const double *rect,
                  int32_t dst_w, int32_t dst_h, fa_bitmap *out);
void fa_hover_lift(float *image, const uint8_t *mask, int32_t width, int32_t height,
                   const uint16_t *companion, int32_t companion_stride, uint16_t key, int32_t keyed);
int fa_tga_decode(const uint8_t *data, size_t size, uint32_t **out_pixels, int32_t *out_width,
                  int32_t *out_height);
void fa_blit_over(uint32_t *dst, int32_t dst_stride, fe_rect clip, const fa_bitmap *bitmap, int32_t x,
                  int32_t y);

struct fa_cache;
fa_cache *fa_cache_create(uint64_t budget);
void fa_cache_destroy(fa_cache *cache);
void fa_cache_clear(fa_cache *cache);
void fa_cache_begin(fa_cache *cache);
const fa_bitmap *fa_cache_get16(fa_cache *cache, const fa_picture *picture, const double *rect, int32_t dst_w,
                                int32_t dst_h, unsigned flags);
const fa_bitmap *fa_cache_get32(fa_cache *cache, uint32_t identity, const uint32_t *pixels, int32_t width,
                                int32_t height, int32_t stride, const double *rect, int32_t dst_w,
                                int32_t dst_h);
uint64_t fa_cache_bytes(const fa_cache *cache);
int32_t fa_cache_entries(const fa_cache *cache);
uint64_t fa_cache_hits(const fa_cache *cache);
uint64_t fa_cache_misses(const fa_cache *cache);
// The 64-byte key a 16-bit request is cached under (for tests).
void fa_cache_key16(uint8_t key[64], const fa_picture *picture, const double *rect, int32_t dst_w,
                    int32_t dst_h, unsigned flags);
