// Direct3D-to-GPU translation: pure functions (no state, no allocation, no locks) that turn the
// game's Direct3D 6 values into what the GPU path and the software path use. Direct3D values are
// the enumerations of d3d_enums.h; colours are 32-bit ARGB words (alpha 24-31, red 16-23,
// green 8-15, blue 0-7). div255(x) below is (x + 127) / 255 in unsigned arithmetic.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "d3d_enums.h"

#ifdef __cplusplus
extern "C" {
#endif

// A box of texels: x1 and y1 exclusive; empty when x1 <= x0 or y1 <= y0.
typedef struct d3dt_box_t {
  int64_t x0, y0, x1, y1;
} d3dt_box_t;

// The state record that the fingerprint and the description read: 22 words, 88 bytes.
typedef struct d3dt_state_t {
  uint32_t texture_set;  // non-zero when a texture is bound
  uint32_t texture_blend;
  uint32_t blend_enabled;
  uint32_t src_blend;
  uint32_t dst_blend;
  uint32_t alpha_test;
  uint32_t alpha_func;
  uint32_t alpha_ref;
  uint32_t fog_enabled;
  uint32_t fog_colour;
  uint32_t specular;
  uint32_t shade_mode;
  uint32_t depth_enabled;
  uint32_t depth_write;
  uint32_t depth_func;
  uint32_t cull_mode;
  uint32_t fill_mode;
  uint32_t colour_key;
  uint32_t address_u;
  uint32_t address_v;
  uint32_t mag_filter;
  uint32_t min_filter;
} d3dt_state_t;

// Flags of d3dt_constants_t.
enum {
  D3DT_CONST_ALPHA_TEST = 8,
  D3DT_CONST_FOG = 16,
  D3DT_CONST_SPECULAR = 32,
  D3DT_CONST_FLAT = 64,
};

// The 32-byte block of per-draw shader constants.
typedef struct d3dt_constants_t {
  uint32_t flags;
  uint32_t texture_blend;  // TEXTUREMAPBLEND as stored
  uint32_t alpha_func;     // D3DCMP value
  float alpha_ref;         // 0 to 1
  float fog_red, fog_green, fog_blue;
  float one;  // always 1.0
} d3dt_constants_t;

// Upload tracker, one per texture.
typedef struct d3dt_upload_tracker_t {
  uint64_t last_frame;
  uint64_t uploads;
  uint32_t streak;
  uint32_t flagged;
} d3dt_upload_tracker_t;

// Filter-code bits of d3dt_sampler_t.
enum {
  D3DT_FILTER_MIP_LINEAR = 0x01,
  D3DT_FILTER_FIRST_LINEAR = 0x04,
  D3DT_FILTER_SECOND_LINEAR = 0x10,
  D3DT_FILTER_ANISOTROPIC = 0x40,
};

typedef struct d3dt_sampler_t {
  uint32_t filter;      // D3DT_FILTER_ bits
  uint32_t anisotropy;  // 1 when not anisotropic
  bool mips;            // the sampler reads mip levels
} d3dt_sampler_t;

// --- Primitives and indices (32-bit indices; each returns the count written, the caller gives room).

// Primitives a draw of n vertices makes: points n, lines n / 2, line strip n - 1, triangles n / 3,
// strip and fan n - 2; 0 for an unknown type or too few vertices.
uint32_t d3dt_primitive_count(uint32_t type, uint32_t n);
// first + i for the 3 x (n / 3) vertices of whole triangles.
uint32_t d3dt_list_indices(uint32_t first, uint32_t n, uint32_t *out);
// Strip triangles, odd ones with their last two vertices swapped to keep the winding; 3n - 6.
uint32_t d3dt_strip_indices(uint32_t first, uint32_t n, uint32_t *out);
// Fan triangles (first + k + 1, first + k + 2, first), the centre last; 3n - 6.
uint32_t d3dt_fan_indices(uint32_t first, uint32_t n, uint32_t *out);
// Triangles of an indexed draw from 16-bit indices, each plus base, by the three rules above (the
// fan's centre is the first index); 0 for other types and fewer than 3 indices.
uint32_t d3dt_indexed_triangles(uint32_t type, const uint16_t *indices, uint32_t n, uint32_t base,
                                uint32_t *out);

// --- Single values (0 or -1 marks a value the device refuses).

uint32_t d3dt_compare(uint32_t v);    // D3DCMP 1..8, else 0
uint32_t d3dt_address(uint32_t v);    // D3DTADDRESS 1..4, else 0
uint32_t d3dt_cull(uint32_t v);       // D3DCULL 1..3, else 0
uint32_t d3dt_fill(uint32_t v);       // WIREFRAME and SOLID, else 0 (points are not drawn as such)
int32_t d3dt_mag_linear(uint32_t v);  // D3DTFG: POINT 0, LINEAR to ANISOTROPIC 1, else -1
int32_t d3dt_min_linear(uint32_t v);  // D3DTFN: POINT 0, LINEAR and ANISOTROPIC 1, else -1
int32_t d3dt_mip_mode(uint32_t v);    // D3DTFP NONE, POINT, LINEAR: 0, 1, 2; else -1
uint32_t d3dt_alpha_ref(uint32_t v);  // the low 8 bits
// The renderer's signed depth-bias constant: min(zbias, 16) x 84, positive for GREATER and
// GREATEREQUAL depth tests, negative otherwise.
int32_t d3dt_depth_bias(uint32_t zbias, uint32_t zfunc);
bool d3dt_texture_blend_known(uint32_t mode);  // D3DTBLEND 1..8
// D3DBLEND 1..11, else 0; for the alpha channel the colour factors become their alpha forms.
uint32_t d3dt_blend(uint32_t factor, bool for_alpha);
// The texture_filter settings that sample mip levels: bilinear and the anisotropic ones (2..5).
bool d3dt_filter_uses_mips(uint32_t filter);
// True when both address modes are 0, wrap or clamp.
bool d3dt_address_joins(uint32_t u, uint32_t v);
// The vertex sampler: (v clamp) x 2 + (u clamp) for modes 0, wrap and clamp; 4 for any other.
uint32_t d3dt_vertex_sampler(uint32_t u, uint32_t v);
// A key of a world layer: a in bits 0-15, b (4 bits) 16-19, c (3 bits) 20-22, d (3 bits) 24-26.
uint32_t d3dt_world_layer(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// --- Blend pairs.

// Colour and alpha blend factors of a SRCBLEND / DESTBLEND pair; BOTHSRCALPHA and BOTHINVSRCALPHA
// as the source set both factors. True when both colour factors are valid.
bool d3dt_blend_pair(uint32_t src, uint32_t dst, uint32_t *out_src, uint32_t *out_dst,
                     uint32_t *out_alpha_src, uint32_t *out_alpha_dst);
// The pair for draws the ambient-occlusion path blends: as d3dt_blend_pair, then the colour
// factors recoded (SRCALPHA 18, INVSRCALPHA 19, DESTALPHA ONE, INVDESTALPHA and SRCALPHASAT
// ZERO) and the alpha factors ZERO / ONE unless the recoded colour pair is ONE / ZERO, 18 / 19
// or 19 / 18, which the alpha pair repeats. False when d3dt_blend_pair is.
bool d3dt_ao_blend_pair(uint32_t src, uint32_t dst, uint32_t *out_src, uint32_t *out_dst,
                        uint32_t *out_alpha_src, uint32_t *out_alpha_dst);

// --- Pixels computed on the CPU.

// One texel blended with the diffuse colour by a TEXTUREMAPBLEND mode (MODULATE for 0 and values
// above 8). Without texture alpha the texel's alpha counts as 255.
uint32_t d3dt_texture_blend(uint32_t mode, uint32_t texel, uint32_t diffuse, bool texture_has_alpha);
// Fog: f = min(factor, 255); each channel div255(c x f + fog x (255 - f)); the colour's alpha kept.
uint32_t d3dt_apply_fog(uint32_t colour, uint32_t fog_colour, uint32_t factor);
// The depth test of a D3DCMP function; ordered tests and EQUAL fail on NaN, NOTEQUAL passes.
bool d3dt_depth_test(uint32_t func, float z, float stored);
// Twice the signed area of a screen triangle.
float d3dt_signed_area(const float xs[3], const float ys[3]);
// D3DCULL_CW culls a positive area, CCW a negative one.
bool d3dt_triangle_culled(uint32_t cull, const float xs[3], const float ys[3]);
// Barycentric weights of (px, py); false with the weights untouched for a degenerate triangle,
// otherwise the weights are written and the result says whether the point is inside.
bool d3dt_barycentric(const float xs[3], const float ys[3], float weights[3], float px, float py);
// Perspective-correct texture coordinates from the weights; affine when sum(w x rhw) is 0 or NaN.
void d3dt_perspective_uv(const float us[3], const float vs[3], const float rhws[3], const float weights[3],
                         float *out_u, float *out_v);
// NaN or beyond +-3e38.
bool d3dt_float_bad(float x);

// --- Per-draw constants and vertex layout.

// Constants from the device's render-state array (indexed by state type; read up to FOGCOLOR).
void d3dt_draw_constants(const uint32_t *render_states, d3dt_constants_t *out);
// Layout of a flexible vertex format: only XYZRHW positions with diffuse, specular and texture
// coordinates are accepted. Offsets of 0 mark an absent element. False (outputs untouched) for
// any other format.
bool d3dt_fvf_layout(uint32_t fvf, uint32_t *out_stride, uint32_t *out_diffuse, uint32_t *out_specular,
                     uint32_t *out_texture);

// --- Sampler and multisampling.

// The largest of 16, 8, 4 and 2 samples that is at most requested and supported; 1 otherwise.
// supported holds the value n for every possible count n (Vulkan's sample-count flags).
uint32_t d3dt_pick_msaa(uint32_t requested, uint32_t supported);
// min(requested, maximum) rounded down to 16, 8, 4, 2 or 1.
uint32_t d3dt_pick_anisotropy(uint32_t requested, uint32_t maximum);
// The sampler of a filter policy (0..5) and the game's two filter flags.
d3dt_sampler_t d3dt_choose_sampler(uint32_t policy, bool first_linear, bool second_linear,
                                   uint32_t max_anisotropy);

// --- Batching and uploads.

// Render states that never split a batch.
bool d3dt_render_state_keeps_batch(uint32_t state);
// Whether changing a render state from old to new ends the current batch.
bool d3dt_render_change_flushes(uint32_t state, uint32_t old_value, uint32_t new_value);
// Index of key among the first *count slots, appending it when missing and there is room;
// -1 when the table is full.
int32_t d3dt_batch_slot(uint64_t *slots, uint32_t *count, uint32_t capacity, uint64_t key);
// Notes an upload of a texture in a frame; true once, when the texture was rewritten in more than
// two frames close together (the caller then remakes it without its old GPU image).
bool d3dt_note_upload(d3dt_upload_tracker_t *tracker, uint64_t frame);
// Copies each row's changed stretch (first to last differing byte) from src to dst and gives the
// box of changed texels; false with the box untouched when nothing differs.
bool d3dt_copy_changed(void *dst, size_t dst_pitch, const void *src, size_t src_pitch, uint32_t width,
                       uint32_t rows, uint32_t bytes_per_texel, d3dt_box_t *out_box);

// --- Geometry boxes.

// The pixel box a draw can touch (x and y are the first two floats of each vertex); the whole
// surface when any coordinate is NaN, huge or beyond 1,000,000 in magnitude.
void d3dt_vertex_box(d3dt_box_t *out, const void *vertices, size_t stride, uint32_t count, uint32_t width,
                     uint32_t height);
// The region to read back: the whole surface unless limited; the box grown by 2 and clamped.
void d3dt_readback_box(d3dt_box_t *out, bool limited, const d3dt_box_t *box, uint32_t width, uint32_t height);

// --- Resolutions and transforms.

// "auto" gives 0 x 0; otherwise exactly "<width>x<height>" in decimal digits, width 320..8192 and
// height 240..8192. False with the outputs untouched for anything else.
bool d3dt_parse_resolution(const char *text, uint32_t *out_width, uint32_t *out_height);
// The render size "auto" picks for a window: a 4:3 size class at least the guest's height, as wide
// as the guest's aspect asks.
void d3dt_auto_resolution(uint32_t window_width, uint32_t window_height, uint32_t guest_width,
                          uint32_t guest_height, uint32_t *out_width, uint32_t *out_height);
// out = a x b for row-major 4 x 4 matrices; out must not alias a or b.
void d3dt_matrix_multiply(const float a[16], const float b[16], float out[16]);

// --- Log text.

const char *d3dt_render_state_name(uint32_t state);
const char *d3dt_stage_state_name(uint32_t state);
// FNV-1a over the record's 88 bytes.
uint32_t d3dt_state_fingerprint(const d3dt_state_t *state);
// One line describing the record; at most size - 2 characters, the buffer always terminated at
// size - 1; nothing for a size of 0.
void d3dt_describe_state(const d3dt_state_t *state, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif
