// Picture decoder: DDS (DXT1 to DXT5 and uncompressed), BMP and TGA files into 32-bit pixels
// with an optional chain of mip levels; mip completion and level dropping. No state of its own:
// every function works on the caller's record, from any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A decoded picture, all zero when empty. Pixels are bytes blue, green, red, alpha (the word
// 0xAARRGGBB), rows top to bottom, every level after the one before without padding.
typedef struct dvh_picture {
  uint32_t width;      // level 0
  uint32_t height;     // level 0
  int32_t levels;      // at least 1 in a decoded picture
  uint32_t has_alpha;  // 1 when a pixel of level 0 has an alpha other than 255
  uint8_t *pixels;     // one heap block with all levels (free, or dvh_picture_free)
  uint64_t bytes;      // the sum of width x height x 4 over the levels
} dvh_picture;

// Clears picture and decodes the bytes by their first bytes ("DDS ", "BM", else TGA). 1 with the
// record filled, or 0 with it all zero.
int dvh_picture_decode(const void *bytes, size_t size, dvh_picture *picture);
// Reads a host file (1 byte to 96 MiB) and decodes it.
int dvh_picture_load(const char *path, dvh_picture *picture);
// Frees the pixels and clears the record.
void dvh_picture_free(dvh_picture *picture);
// Builds the missing levels of the full chain with an alpha-weighted box filter, then with
// binary_alpha thresholds every alpha at 128. 0 when the larger block cannot be had (unchanged).
int dvh_picture_complete(dvh_picture *picture, int binary_alpha);
// Level n's first pixel and its size; null with nothing written when n is not a held level.
uint8_t *dvh_picture_level(const dvh_picture *picture, int n, uint32_t *width_out, uint32_t *height_out);
// Drops level 0 while a side passes max_side and more than one level is held.
void dvh_picture_limit(dvh_picture *picture, uint32_t max_side);

#ifdef __cplusplus
}
#endif
