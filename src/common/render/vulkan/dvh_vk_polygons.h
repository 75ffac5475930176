// A second way to draw polygons the game would otherwise rasterise itself: the caller uploads
// texels, palettes, shade colours and normal maps into four storage buffers once, then draws each
// polygon of 3..64 vertices by handing over one 656-byte record (`dvh_vk_polygon_t`) that the
// vertex shader turns into a triangle fan and the fragment shader textures from the buffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_vk_renderer.h"

#ifdef __cplusplus
extern "C" {
#endif

// The storage buffers: 0 texels (32 MiB), 1 palettes (1 MiB), 2 shade colours (1 MiB), 3 normal
// maps (4 MiB); every entry is a 32-bit word.
enum { DVH_VK_POLY_TEXELS = 0, DVH_VK_POLY_PALETTES = 1, DVH_VK_POLY_SHADES = 2, DVH_VK_POLY_NORMALS = 3 };

// Texture flags of a polygon record.
enum {
  DVH_VK_POLY_PALETTED = 1,  // texel words hold four 8-bit palette indices, low byte first
  DVH_VK_POLY_CLAMP = 2,     // clamp the coordinates instead of repeating them
  DVH_VK_POLY_SHADED = 4,    // multiply by the shade colour
};

enum { DVH_VK_POLY_MAX_VERTICES = 64 };

// One polygon, copied verbatim to the GPU. Texel, palette and shade words are ARGB (B, G, R, A in
// memory); normal-map words hold x, y, z in bytes 0..2 (128 is zero). Reads outside a buffer
// are kept to its last word.
typedef struct dvh_vk_polygon_t {
  float tint[4];          // R, G, B, A multiplied into the texel
  uint32_t texture[4];    // word offset into the texels, width, height, flags
  uint32_t tables[4];     // palette word offset, shade word offset, normal-map word offset, 0
  float light[4];         // bump only: direction towards the light (x, y, z) and the ambient part
  uint32_t reserved[20];  // zero
  // Per vertex: the position in -1..1 of the scene as two signed 16-bit fractions of 32767 (x low),
  // the texture coordinates as two half floats (u low; 0..1 spans the texture).
  uint32_t vertices[DVH_VK_POLY_MAX_VERTICES][2];
} dvh_vk_polygon_t;

#ifdef __cplusplus
static_assert(sizeof(dvh_vk_polygon_t) == 656, "the record the shaders read");
#endif

// 1 when the path's resources exist, made at the first call; 0 when they cannot be made, now or
// before (logged once).
uint32_t dvh_vk_renderer_poly_ready(dvh_vk_renderer *renderer);
// 1 when `length` bytes were written into storage buffer `buffer` at byte `offset`: recorded into
// the open frame when its staging has room, else copied at once and waited for.
uint32_t dvh_vk_renderer_poly_upload(dvh_vk_renderer *renderer, uint32_t buffer, uint64_t offset,
                                     const void *data, uint64_t length);
// 1 when one polygon of 3..64 vertices was recorded into the open frame's scene; `bump` lights it
// by its normal map.
uint32_t dvh_vk_renderer_poly_draw(dvh_vk_renderer *renderer, uint32_t bump, const dvh_vk_polygon_t *polygon,
                                   uint32_t vertex_count);
// The bytes between two records in a frame's uniform buffer for a device's minimum uniform-buffer
// offset alignment (taken as at least 16).
uint64_t dvh_vk_poly_stride(uint64_t min_uniform_alignment);

#ifdef __cplusplus
}
#endif
