// One Direct3D draw as it crosses from the Direct3D layer to the Vulkan renderer: the draw state
// record and the renderer vertex. The Direct3D layer fills both for each draw; the renderer reads
// them during the call and keeps nothing, copying what it needs. The pipeline key is computed
// from the record. Both sides include this header, so the layouts are checked here at compile
// time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define DVH_VK_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define DVH_VK_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

// Per-vertex lighting of a bump-lit draw: two vec4 and one vec2 of floats, 40 bytes.
typedef struct dvh_lit_vertex_t {
  float a[4];
  float b[4];
  float c[2];
} dvh_lit_vertex_t;

// The bump-lighting record the game-fixes services hand out for the polygon being drawn.
typedef struct dvh_lit_record_t {
  uint32_t normal_map_id;  // replacement-picture id of the normal map
  uint32_t vertex_count;   // number of records behind vertices
  uint32_t colour;         // bits 0-23 used
  uint32_t specular;       // bits 0-23 used
  const dvh_lit_vertex_t *vertices;
} dvh_lit_record_t;

// The draw state record, built zeroed for each draw. Direct3D values are the device's stored
// render states and stage-0 texture stage states in their Direct3D 6 enumerations, except the
// alpha reference, which is reduced to 0..255.
typedef struct dvh_vk_draw_state_t {
  uint32_t depth_enable;        // ZENABLE
  uint32_t depth_write;         // ZWRITEENABLE
  uint32_t depth_func;          // ZFUNC, D3DCMPFUNC 1..8
  uint32_t depth_bias;          // ZBIAS
  uint32_t blend_enable;        // ALPHABLENDENABLE
  uint32_t src_blend;           // SRCBLEND, D3DBLEND 1..13
  uint32_t dst_blend;           // DESTBLEND
  uint32_t alpha_test;          // ALPHATESTENABLE
  uint32_t alpha_ref;           // low 8 bits of ALPHAREF
  uint32_t alpha_func;          // ALPHAFUNC, D3DCMPFUNC
  uint32_t fog_enable;          // FOGENABLE
  uint32_t fog_colour;          // FOGCOLOR: red 16-23, green 8-15, blue 0-7
  uint32_t specular_enable;     // SPECULARENABLE
  uint32_t shade_mode;          // SHADEMODE, 1 flat
  uint32_t cull_mode;           // CULLMODE: 1 none, 2 clockwise, 3 counter-clockwise
  uint32_t fill_mode;           // FILLMODE: 1 point, 2 wireframe, 3 solid
  uint32_t colour_key;          // COLORKEYENABLE
  uint32_t texture_blend;       // TEXTUREMAPBLEND (the custom sky's layers give 4 or 16)
  uint32_t address_u;           // stage 0 D3DTSS_ADDRESSU, 3 clamp
  uint32_t address_v;           // stage 0 D3DTSS_ADDRESSV
  uint32_t min_filter;          // stage 0 D3DTSS_MINFILTER
  uint32_t mag_filter;          // stage 0 D3DTSS_MAGFILTER
  uint32_t mip_filter;          // stage 0 D3DTSS_MIPFILTER
  uint32_t variant;             // 0 from the Direct3D layer; low two bits enter the pass byte only
  uint32_t water;               // 1: the water-refraction parameters were set for this draw
  uint32_t sky;                 // 1: the enhanced-sky parameters were set for this draw
  uint32_t textured;            // 1: a texture is bound
  uint64_t texture;             // stage-0 GPU texture id (slot low, generation high), 0 none
  uint64_t normal_map;          // replacement normal map of a bump-lit draw, 0 none
  const dvh_lit_record_t *lit;  // bump-lighting record, null unless a normal map was found
} dvh_vk_draw_state_t;

// The renderer vertex: transformed and lit, already scaled to the scene size. Colours are
// 0xAARRGGBB words, so their bytes lie B, G, R, A in memory.
typedef struct dvh_vk_vertex_t {
  float x, y;  // pixels
  float z, rhw;
  uint32_t diffuse;
  uint32_t specular;
  float tu, tv;
} dvh_vk_vertex_t;

DVH_VK_STATIC_ASSERT(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "colour words must lie B, G, R, A");
DVH_VK_STATIC_ASSERT(sizeof(dvh_vk_vertex_t) == 32, "renderer vertex is 32 bytes");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_vertex_t, rhw) == 12, "position x, y, z, rhw");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_vertex_t, diffuse) == 16, "diffuse after the position");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_vertex_t, specular) == 20, "specular after diffuse");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_vertex_t, tu) == 24 && offsetof(dvh_vk_vertex_t, tv) == 28,
                     "texture coordinates last");

DVH_VK_STATIC_ASSERT(sizeof(dvh_lit_vertex_t) == 40, "lighting record per vertex is 40 bytes");
DVH_VK_STATIC_ASSERT(offsetof(dvh_lit_record_t, vertex_count) == 4 &&
                         offsetof(dvh_lit_record_t, colour) == 8 &&
                         offsetof(dvh_lit_record_t, specular) == 12 &&
                         offsetof(dvh_lit_record_t, vertices) == 16,
                     "normal-map id, vertex count, colour, specular, vertices");

// Fields 1 to 27 are consecutive 32-bit words; the two ids and the pointer follow, aligned.
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, depth_enable) == 0, "field 1");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, alpha_ref) == 8 * 4, "field 9");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, fog_colour) == 11 * 4, "field 12");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, texture_blend) == 17 * 4, "field 18");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, mip_filter) == 22 * 4, "field 23");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, variant) == 23 * 4, "field 24");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, textured) == 26 * 4, "field 27");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, texture) == 112, "field 28");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, normal_map) == 120, "field 29");
DVH_VK_STATIC_ASSERT(offsetof(dvh_vk_draw_state_t, lit) == 128, "field 30");
DVH_VK_STATIC_ASSERT(sizeof(dvh_vk_draw_state_t) == 128 + sizeof(void *), "nothing after field 30");

#ifdef __cplusplus
}
#endif
