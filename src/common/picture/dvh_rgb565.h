// The widening of 16-bit colour channels to 8 bits by bit replication (5-bit x: x << 3 | x >> 2;
// 6-bit x: x << 2 | x >> 4), so that 0 stays 0 and the largest value becomes 255. Every picture
// path that turns RGB565 (or 5-bit channels) into 8-bit colour uses these.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A 5-bit channel (0 to 31) widened to 0 to 255.
static inline uint32_t dvh_widen5(uint32_t x) {
  return (x << 3) | (x >> 2);
}
// A 6-bit channel (0 to 63) widened to 0 to 255.
static inline uint32_t dvh_widen6(uint32_t x) {
  return (x << 2) | (x >> 4);
}
// An RGB565 pixel as 0x00RRGGBB.
static inline uint32_t dvh_rgb565_to_xrgb(uint32_t v) {
  return dvh_widen5(v >> 11 & 31) << 16 | dvh_widen6(v >> 5 & 63) << 8 | dvh_widen5(v & 31);
}

#ifdef __cplusplus
}
#endif
