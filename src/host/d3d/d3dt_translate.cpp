// Direct3D-to-GPU translation of primitives, states, CPU pixels, boxes and log text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "d3dt.h"

namespace {

// Adding 127 before the division rounds to the nearest step: 127 gives 0, 128 gives 1, and 255 *
// 255 gives exactly 255.
uint32_t div255(uint32_t x) {
  return (x + 127) / 255;
}

uint32_t channel(uint32_t c, int shift) {
  return (c >> shift) & 0xFF;
}

// Applies f to the red, green and blue channels of two colours.
template <typename F>
uint32_t per_channel(uint32_t t, uint32_t d, F f) {
  // The three results are joined without masking, so f must return at most 255 or it spills into
  // the channel above. The alpha byte stays 0, which lets callers OR in their own.
  return f(channel(t, 16), channel(d, 16)) << 16 | f(channel(t, 8), channel(d, 8)) << 8 |
         f(channel(t, 0), channel(d, 0));
}

uint32_t modulate(uint32_t t, uint32_t d) {
  return per_channel(t, d, [](uint32_t a, uint32_t b) { return div255(a * b); });
}

bool in_range(uint32_t v, uint32_t lo, uint32_t hi) {
  return v >= lo && v <= hi;
}

// Triangle k of a strip of the values at(0..n-1), odd triangles wound back.
template <typename At>
uint32_t strip(uint32_t n, uint32_t *out, At at) {
  // Returning here keeps 3 * n - 6 below from wrapping around for n of 0 or 1.
  if (n < 3) return 0;
  // Swapping the last two corners of odd triangles keeps one winding for the whole strip, which
  // culling relies on. Four values give 0 1 2 and 1 3 2. The array out needs room for 3 * n - 6
  // entries.
  for (uint32_t k = 0; k + 2 < n; ++k) {
    const bool odd = (k & 1) != 0;
    out[3 * k] = at(k);
    out[3 * k + 1] = at(odd ? k + 2 : k + 1);
    out[3 * k + 2] = at(odd ? k + 1 : k + 2);
  }
  return 3 * n - 6;
}

// Every triangle starts on the rim and ends on the shared corner at(0), so four values give 1 2 0
// and 2 3 0. As a cyclic order this is the same winding as 0 1 2 and 0 2 3.
template <typename At>
uint32_t fan(uint32_t n, uint32_t *out, At at) {
  if (n < 3) return 0;
  for (uint32_t k = 0; k + 2 < n; ++k) {
    out[3 * k] = at(k + 1);
    out[3 * k + 1] = at(k + 2);
    out[3 * k + 2] = at(0);
  }
  return 3 * n - 6;
}

// Catches NaN, infinities and anything beyond a million either way, so that d3dt_vertex_box can
// cast the remaining values to integers without leaving their range.
bool coordinate_wild(float v) {
  return std::isnan(v) || std::fabs(v) > 1000000.0f;
}

const char *on_off(uint32_t v) {
  return v ? "on" : "off";
}

}  // namespace

extern "C" {

// Vertices that do not complete a primitive are dropped: a triangle list of 7 vertices counts 2.
// Types outside the six listed count 0.
uint32_t d3dt_primitive_count(uint32_t type, uint32_t n) {
  switch (type) {
    case D3DPT_POINTLIST:
      return n;
    case D3DPT_LINELIST:
      return n / 2;
    case D3DPT_LINESTRIP:
      // A strip without vertices needs its own case, as n - 1 would wrap to the largest 32-bit
      // value.
      return n ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
      return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return n < 2 ? 0 : n - 2;
    default:
      return 0;
  }
}

uint32_t d3dt_list_indices(uint32_t first, uint32_t n, uint32_t *out) {
  // Rounds down to whole triangles, so 8 vertices write 6 indices and the last two are left out.
  const uint32_t count = 3 * (n / 3);
  for (uint32_t i = 0; i < count; ++i) out[i] = first + i;
  return count;
}

uint32_t d3dt_strip_indices(uint32_t first, uint32_t n, uint32_t *out) {
  return strip(n, out, [first](uint32_t i) { return first + i; });
}

uint32_t d3dt_fan_indices(uint32_t first, uint32_t n, uint32_t *out) {
  return fan(n, out, [first](uint32_t i) { return first + i; });
}

// Widens 16-bit indices to 32 bits while adding base, so sums past 65535 survive. Strips and fans
// come out as plain lists through the same helpers as the unindexed versions. Point and line types
// return 0 and write nothing.
uint32_t d3dt_indexed_triangles(uint32_t type, const uint16_t *indices, uint32_t n, uint32_t base,
                                uint32_t *out) {
  if (n < 3) return 0;
  const auto at = [indices, base](uint32_t i) { return indices[i] + base; };
  switch (type) {
    case D3DPT_TRIANGLELIST: {
      const uint32_t count = 3 * (n / 3);
      for (uint32_t i = 0; i < count; ++i) out[i] = at(i);
      return count;
    }
    case D3DPT_TRIANGLESTRIP:
      return strip(n, out, at);
    case D3DPT_TRIANGLEFAN:
      return fan(n, out, at);
    default:
      return 0;
  }
}

// Like the three functions after it, this passes a known value through unchanged and turns the
// rest into 0, which callers can test for.
uint32_t d3dt_compare(uint32_t v) {
  return in_range(v, 1, 8) ? v : 0;
}
uint32_t d3dt_address(uint32_t v) {
  return in_range(v, 1, 4) ? v : 0;
}
uint32_t d3dt_cull(uint32_t v) {
  return in_range(v, 1, 3) ? v : 0;
}
uint32_t d3dt_fill(uint32_t v) {
  return v == D3DFILL_WIREFRAME || v == D3DFILL_SOLID ? v : 0;
}

// Three results: 0 for point, 1 for the filters from LINEAR through ANISOTROPIC, and -1 for a
// value that is no filter at all.
int32_t d3dt_mag_linear(uint32_t v) {
  if (v == D3DTFG_POINT) return 0;
  return in_range(v, D3DTFG_LINEAR, D3DTFG_ANISOTROPIC) ? 1 : -1;
}

int32_t d3dt_min_linear(uint32_t v) {
  if (v == D3DTFN_POINT) return 0;
  return in_range(v, D3DTFN_LINEAR, D3DTFN_ANISOTROPIC) ? 1 : -1;
}

// The Direct3D values start at 1, so NONE, POINT and LINEAR become 0, 1 and 2, while -1 marks an
// unknown value.
int32_t d3dt_mip_mode(uint32_t v) {
  return in_range(v, D3DTFP_NONE, D3DTFP_LINEAR) ? static_cast<int32_t>(v) - 1 : -1;
}

uint32_t d3dt_alpha_ref(uint32_t v) {
  return v & 0xFF;
}

// The bias has to move a surface towards passing its depth test, so its sign follows the compare
// function: zbias 3 gives -252 with LESSEQUAL and 252 with GREATER. Capping zbias at 16 before the
// cast bounds the result to 1344 either way.
int32_t d3dt_depth_bias(uint32_t zbias, uint32_t zfunc) {
  const int32_t steps = static_cast<int32_t>(std::min<uint32_t>(zbias, 16));
  return zfunc == D3DCMP_GREATER || zfunc == D3DCMP_GREATEREQUAL ? steps * 84 : steps * -84;
}

bool d3dt_texture_blend_known(uint32_t mode) {
  return in_range(mode, 1, 8);
}

// The alpha equation has no use for colour factors, so with for_alpha set the four of them become
// their alpha counterparts. The two BOTH factors lie outside 1 to 11 and give 0 here;
// d3dt_blend_pair handles them before calling.
uint32_t d3dt_blend(uint32_t factor, bool for_alpha) {
  if (!in_range(factor, 1, 11)) return 0;
  if (!for_alpha) return factor;
  switch (factor) {
    case D3DBLEND_SRCCOLOR:
      return D3DBLEND_SRCALPHA;
    case D3DBLEND_INVSRCCOLOR:
      return D3DBLEND_INVSRCALPHA;
    case D3DBLEND_DESTCOLOR:
      return D3DBLEND_DESTALPHA;
    case D3DBLEND_INVDESTCOLOR:
      return D3DBLEND_INVDESTALPHA;
    default:
      return factor;
  }
}

bool d3dt_filter_uses_mips(uint32_t filter) {
  return in_range(filter, 2, 5);
}

bool d3dt_address_joins(uint32_t u, uint32_t v) {
  // A mode of 0, which is also what d3dt_address returns for unknown values, is accepted and later
  // treated as wrap.
  const auto joins = [](uint32_t m) { return m == 0 || m == D3DTADDRESS_WRAP || m == D3DTADDRESS_CLAMP; };
  return joins(u) && joins(v);
}

// Bit 0 means u clamps and bit 1 means v clamps, so clamp in u with wrap in v gives 1 and clamp in
// both gives 3. The value 4 stands for a pair with some other mode.
uint32_t d3dt_vertex_sampler(uint32_t u, uint32_t v) {
  if (!d3dt_address_joins(u, v)) return 4;
  return (v == D3DTADDRESS_CLAMP ? 2u : 0u) + (u == D3DTADDRESS_CLAMP ? 1u : 0u);
}

// Packs a into bits 0 to 15, b into 16 to 19, c into 20 to 22 and d into 24 to 26; bit 23 stays
// clear. Higher bits of each argument are cut off so they cannot reach a neighbour. For example 5,
// 2, 1, 3 give 0x03120005.
uint32_t d3dt_world_layer(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a & 0xFFFF) | (b & 0xF) << 16 | (c & 0x7) << 20 | (d & 0x7) << 24;
}

bool d3dt_blend_pair(uint32_t src, uint32_t dst, uint32_t *out_src, uint32_t *out_dst,
                     uint32_t *out_alpha_src, uint32_t *out_alpha_dst) {
  // A BOTH source factor sets the whole pair by itself, so dst is ignored in this case, even when
  // it is not a valid factor.
  if (src == D3DBLEND_BOTHSRCALPHA || src == D3DBLEND_BOTHINVSRCALPHA) {
    const bool inverse = src == D3DBLEND_BOTHINVSRCALPHA;
    *out_src = *out_alpha_src = inverse ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA;
    *out_dst = *out_alpha_dst = inverse ? D3DBLEND_SRCALPHA : D3DBLEND_INVSRCALPHA;
    return true;
  }
  *out_src = d3dt_blend(src, false);
  *out_dst = d3dt_blend(dst, false);
  *out_alpha_src = d3dt_blend(src, true);
  *out_alpha_dst = d3dt_blend(dst, true);
  // Checking the colour factors is enough, since d3dt_blend gives 0 for alpha exactly when it
  // gives 0 for colour. The four outputs have been written even when this returns false.
  return *out_src != 0 && *out_dst != 0;
}

// Starts from the ordinary pair, then rewrites the factors for a target whose stored alpha must
// not act as destination alpha. The alpha factors from d3dt_blend_pair are all replaced further
// down.
bool d3dt_ao_blend_pair(uint32_t src, uint32_t dst, uint32_t *out_src, uint32_t *out_dst,
                        uint32_t *out_alpha_src, uint32_t *out_alpha_dst) {
  if (!d3dt_blend_pair(src, dst, out_src, out_dst, out_alpha_src, out_alpha_dst)) return false;
  // Destination alpha is taken as 1: DESTALPHA becomes ONE, INVDESTALPHA becomes ZERO, and
  // SRCALPHASAT, the smaller of source alpha and one minus destination alpha, becomes ZERO too.
  const auto recode = [](uint32_t f) -> uint32_t {
    switch (f) {
      case D3DBLEND_SRCALPHA:
        return 18;
      case D3DBLEND_INVSRCALPHA:
        return 19;
      case D3DBLEND_DESTALPHA:
        return D3DBLEND_ONE;
      case D3DBLEND_INVDESTALPHA:
      case D3DBLEND_SRCALPHASAT:
        return D3DBLEND_ZERO;
      default:
        return f;
    }
  };
  *out_src = recode(*out_src);
  *out_dst = recode(*out_dst);
  // Must run after recoding, because DESTALPHA with INVDESTALPHA only now shows up as ONE and
  // ZERO. Plain replacement and the two source-alpha mixes treat alpha like colour. Other pairs,
  // such as additive SRCALPHA with ONE, use ZERO and ONE for alpha and so leave the stored alpha
  // as it was.
  const bool repeat = (*out_src == D3DBLEND_ONE && *out_dst == D3DBLEND_ZERO) ||
                      (*out_src == 18 && *out_dst == 19) || (*out_src == 19 && *out_dst == 18);
  *out_alpha_src = repeat ? *out_src : uint32_t{D3DBLEND_ZERO};
  *out_alpha_dst = repeat ? *out_dst : uint32_t{D3DBLEND_ONE};
  return true;
}

uint32_t d3dt_texture_blend(uint32_t mode, uint32_t texel, uint32_t diffuse, bool texture_has_alpha) {
  // A texture without alpha counts as fully opaque whatever its top byte holds. As 255 is odd, its
  // texels also always pass the mask test below.
  const uint32_t ta = texture_has_alpha ? channel(texel, 24) : 255;
  const uint32_t da = channel(diffuse, 24);
  const uint32_t texel_rgb = texel & 0xFFFFFF;
  const uint32_t diffuse_rgb = diffuse & 0xFFFFFF;
  // The mask modes look only at the lowest bit of the texel's alpha, so 254 fails and 1 passes.
  const bool mask = (ta & 1) != 0;
  switch (mode) {
    case D3DTBLEND_DECAL:
    case D3DTBLEND_COPY:
      return ta << 24 | texel_rgb;
    case D3DTBLEND_DECALALPHA:
      // Mixes texel over diffuse by the texel's alpha, while the result keeps the diffuse alpha.
      // With texel 200, diffuse 100 and alpha 128 a channel gets 100 + 50 = 150.
      return da << 24 | per_channel(texel, diffuse, [ta](uint32_t t, uint32_t d) {
               return std::min<uint32_t>(div255(t * ta) + div255(d * (255 - ta)), 255);
             });
    case D3DTBLEND_MODULATEALPHA:
      return div255(ta * da) << 24 | modulate(texel, diffuse);
    case D3DTBLEND_DECALMASK:
      return da << 24 | (mask ? texel_rgb : diffuse_rgb);
    case D3DTBLEND_MODULATEMASK:
      return da << 24 | (mask ? modulate(texel, diffuse) : diffuse_rgb);
    case D3DTBLEND_ADD:
      return da << 24 | per_channel(texel, diffuse,
                                    [](uint32_t t, uint32_t d) { return std::min<uint32_t>(t + d, 255); });
    default:  // MODULATE, 0 and unknown modes
      // Alpha is chosen here, not multiplied as in MODULATEALPHA: the texture's if it has one,
      // otherwise the diffuse alpha.
      return (texture_has_alpha ? ta : da) << 24 | modulate(texel, diffuse);
  }
}

// A factor of 255 leaves the colour as it is and 0 gives pure fog colour; the colour's own alpha
// is kept throughout. Clamping the factor first keeps 255 - f from wrapping. Both products are
// summed before one rounding, so they reach 255 * 255 at most.
uint32_t d3dt_apply_fog(uint32_t colour, uint32_t fog_colour, uint32_t factor) {
  const uint32_t f = std::min<uint32_t>(factor, 255);
  return (colour & 0xFF000000u) | per_channel(colour, fog_colour, [f](uint32_t c, uint32_t g) {
           return div255(c * f + g * (255 - f));
         });
}

// Unknown functions pass like ALWAYS. If either depth is NaN, only NOTEQUAL and the default case
// pass.
bool d3dt_depth_test(uint32_t func, float z, float stored) {
  switch (func) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return z < stored;
    case D3DCMP_EQUAL:
      return z == stored;
    case D3DCMP_LESSEQUAL:
      return z <= stored;
    case D3DCMP_GREATER:
      return z > stored;
    case D3DCMP_NOTEQUAL:
      return z != stored;
    case D3DCMP_GREATEREQUAL:
      return z >= stored;
    default:
      return true;
  }
}

// This is twice the area, which is enough for its sign and for ratios. With y pointing down, a
// triangle that runs clockwise on screen is positive: (0,0), (1,0), (0,1) gives 1.
float d3dt_signed_area(const float xs[3], const float ys[3]) {
  return (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
}

// Triangles of zero or NaN area satisfy neither comparison and are kept, as they are with any
// other cull mode.
bool d3dt_triangle_culled(uint32_t cull, const float xs[3], const float ys[3]) {
  const float area = d3dt_signed_area(xs, ys);
  if (cull == D3DCULL_CW) return area > 0;
  if (cull == D3DCULL_CCW) return area < 0;
  return false;
}

// Each weight is the area of the part opposite its corner over the whole. Dividing by the signed
// area makes inside weights positive for both windings. For corners (0,0), (4,0), (0,4) and point
// (1,1) the weights are 0.5, 0.25 and 0.25. Points on an edge count as inside. The weights are
// also written for points outside, but not for a triangle without area.
bool d3dt_barycentric(const float xs[3], const float ys[3], float weights[3], float px, float py) {
  const float area = d3dt_signed_area(xs, ys);
  if (area == 0 || std::isnan(area)) return false;
  const float w0 = ((xs[1] - px) * (ys[2] - py) - (xs[2] - px) * (ys[1] - py)) / area;
  const float w1 = ((ys[0] - py) * (xs[2] - px) - (xs[0] - px) * (ys[2] - py)) / area;
  const float w2 = 1.0f - w0 - w1;
  weights[0] = w0;
  weights[1] = w1;
  weights[2] = w2;
  return w0 >= 0 && w1 >= 0 && w2 >= 0;
}

// Texture coordinates are not linear on screen, but their products with rhw are, so those are
// interpolated and divided by the interpolated rhw. Halfway between u 0 with rhw 1 and u 1 with
// rhw 0.5 this gives 0.25 / 0.75, a third instead of a half.
void d3dt_perspective_uv(const float us[3], const float vs[3], const float rhws[3], const float weights[3],
                         float *out_u, float *out_v) {
  float d = 0, u = 0, v = 0;
  for (int i = 0; i < 3; ++i) d += weights[i] * rhws[i];
  if (d != 0 && !std::isnan(d)) {
    for (int i = 0; i < 3; ++i) {
      u += weights[i] * us[i] * rhws[i];
      v += weights[i] * vs[i] * rhws[i];
    }
    *out_u = u / d;
    *out_v = v / d;
    return;
  }
  // With a zero or NaN divisor the coordinates fall back to plain linear interpolation, which
  // needs no division.
  for (int i = 0; i < 3; ++i) {
    u += weights[i] * us[i];
    v += weights[i] * vs[i];
  }
  *out_u = u;
  *out_v = v;
}

// The limits lie just below the largest float, so infinities and values close to overflowing are
// both caught.
bool d3dt_float_bad(float x) {
  return std::isnan(x) || x > 3e38f || x < -3e38f;
}

// The array rs is indexed by render state number, so it must reach at least FOGCOLOR, state 34.
// The blend mode and alpha function are passed on unchecked, while the reference and fog channels
// are scaled from 0..255 to 0..1.
void d3dt_draw_constants(const uint32_t *rs, d3dt_constants_t *out) {
  uint32_t flags = 0;
  if (rs[D3DRENDERSTATE_ALPHATESTENABLE]) flags |= D3DT_CONST_ALPHA_TEST;
  if (rs[D3DRENDERSTATE_FOGENABLE]) flags |= D3DT_CONST_FOG;
  if (rs[D3DRENDERSTATE_SPECULARENABLE]) flags |= D3DT_CONST_SPECULAR;
  if (rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT) flags |= D3DT_CONST_FLAT;
  const uint32_t fog = rs[D3DRENDERSTATE_FOGCOLOR];
  out->flags = flags;
  out->texture_blend = rs[D3DRENDERSTATE_TEXTUREMAPBLEND];
  out->alpha_func = rs[D3DRENDERSTATE_ALPHAFUNC];
  out->alpha_ref = static_cast<float>(rs[D3DRENDERSTATE_ALPHAREF] & 255) / 255.0f;
  out->fog_red = static_cast<float>(channel(fog, 16)) / 255.0f;
  out->fog_green = static_cast<float>(channel(fog, 8)) / 255.0f;
  out->fog_blue = static_cast<float>(channel(fog, 0)) / 255.0f;
  out->one = 1.0f;
}

bool d3dt_fvf_layout(uint32_t fvf, uint32_t *out_stride, uint32_t *out_diffuse, uint32_t *out_specular,
                     uint32_t *out_texture) {
  // The mask admits only the position, diffuse, specular and texture count bits. Normals, texture
  // coordinate format bits and any other position type are refused, and the outputs then stay
  // untouched.
  if ((fvf & ~0xFCEu) != 0 || (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW) return false;
  // The position takes the first 16 bytes, so an offset of 0 can mean that a part is absent.
  // Diffuse, specular and one texture set land at 16, 20 and 24 with a stride of 32.
  uint32_t end = 16, diffuse = 0, specular = 0, texture = 0;
  if (fvf & D3DFVF_DIFFUSE) {
    diffuse = end;
    end += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    specular = end;
    end += 4;
  }
  const uint32_t textures = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (textures) texture = end;
  *out_stride = end + 8 * textures;
  *out_diffuse = diffuse;
  *out_specular = specular;
  *out_texture = texture;
  return true;
}

// The bit with value n in supported stands for n samples, so the same number serves as count and
// as mask. A request for 6 with supported 0x5 gives 4; if nothing fits, 1 is returned.
uint32_t d3dt_pick_msaa(uint32_t requested, uint32_t supported) {
  for (uint32_t n = 16; n >= 2; n /= 2) {
    if (n <= requested && (supported & n)) return n;
  }
  return 1;
}

// Takes the largest power of two within both limits, from 16 down: a request of 16 with a maximum
// of 12 gives 8. Zero in either argument gives 1.
uint32_t d3dt_pick_anisotropy(uint32_t requested, uint32_t maximum) {
  const uint32_t v = std::min(requested, maximum);
  for (uint32_t n = 16; n >= 2; n /= 2) {
    if (v >= n) return n;
  }
  return 1;
}

// Policies 1, 2 and 5 decide without looking at the two filter flags. Policies 3 and 4 take effect
// only when both are linear, and 4 gives the same result as 3 unless max_anisotropy is above 1.
// Otherwise the flags alone select the filter.
d3dt_sampler_t d3dt_choose_sampler(uint32_t policy, bool first_linear, bool second_linear,
                                   uint32_t max_anisotropy) {
  if (policy == 1) return {0, 1, false};
  if (policy == 2) return {0x15, 1, true};
  if (policy == 5) return {0, 1, true};
  if (first_linear && second_linear) {
    if (policy == 4 && max_anisotropy > 1) return {0x55, max_anisotropy, true};
    if (policy == 3 || policy == 4) return {0x15, 1, true};
    return {0x14, 1, false};
  }
  if (first_linear) return {D3DT_FILTER_FIRST_LINEAR, 1, false};
  if (second_linear) return {D3DT_FILTER_SECOND_LINEAR, 1, false};
  return {0, 1, false};
}

// States are assumed to end a batch unless listed, so a new or unknown number costs a flush rather
// than letting a batch mix settings.
bool d3dt_render_state_keeps_batch(uint32_t state) {
  switch (state) {
    case D3DRENDERSTATE_TEXTUREHANDLE:
    case D3DRENDERSTATE_TEXTUREPERSPECTIVE:
    case D3DRENDERSTATE_LASTPIXEL:
    case D3DRENDERSTATE_DITHERENABLE:
    case D3DRENDERSTATE_SUBPIXEL:
    case D3DRENDERSTATE_SUBPIXELX:
    case D3DRENDERSTATE_STIPPLEDALPHA:
    case D3DRENDERSTATE_FOGTABLEMODE:
    case D3DRENDERSTATE_COLORKEYENABLE:
    case D3DRENDERSTATE_RANGEFOGENABLE:
      return true;
    default:
      return false;
  }
}

bool d3dt_render_change_flushes(uint32_t state, uint32_t old_value, uint32_t new_value) {
  return old_value != new_value && !d3dt_render_state_keeps_batch(state);
}

// Searching before the capacity check means a key already held is still found when the slots are
// full. A new key is appended and its index returned; -1 means no room, with slots and count
// unchanged.
int32_t d3dt_batch_slot(uint64_t *slots, uint32_t *count, uint32_t capacity, uint64_t key) {
  for (uint32_t i = 0; i < *count; ++i) {
    if (slots[i] == key) return static_cast<int32_t>(i);
  }
  if (*count >= capacity) return -1;
  slots[*count] = key;
  return static_cast<int32_t>((*count)++);
}

// Spots a texture that is uploaded again and again, returning true once, at the moment it is
// flagged. Uploads in frames 10, 12, 13 and 15 bring the streak to 3 and flag it in the last. The
// tracker has to start zeroed.
bool d3dt_note_upload(d3dt_upload_tracker_t *t, uint64_t frame) {
  if (t->flagged) return false;
  if (t->uploads++ == 0) {
    t->last_frame = frame;
    return false;
  }
  // Several uploads within one frame count as one, so they neither extend nor break the streak.
  if (frame == t->last_frame) return false;
  // Testing the order first keeps the unsigned difference from wrapping when the frame number has
  // gone back; that case restarts the streak, as a gap of more than two frames does.
  if (frame > t->last_frame && frame - t->last_frame <= 2) {
    t->last_frame = frame;
    if (++t->streak > 2) {
      t->flagged = 1;
      return true;
    }
    return false;
  }
  t->streak = 0;
  t->last_frame = frame;
  return false;
}

// Brings dst up to date with src and reports the texels touched as a half-open box. Each differing
// row is copied only from its first to its last differing byte. When nothing differs the result is
// false and out_box keeps its old contents.
bool d3dt_copy_changed(void *dst, size_t dst_pitch, const void *src, size_t src_pitch, uint32_t width,
                       uint32_t rows, uint32_t bytes_per_texel, d3dt_box_t *out_box) {
  if (bytes_per_texel == 0) return false;
  const size_t row_bytes = static_cast<size_t>(width) * bytes_per_texel;
  int64_t x0 = width, x1 = 0, y0 = -1, y1 = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t *d = static_cast<uint8_t *>(dst) + y * dst_pitch;
    const uint8_t *s = static_cast<const uint8_t *>(src) + y * src_pitch;
    // Besides skipping equal rows, this guarantees a differing byte, which is what stops the two
    // unbounded scans below. It also skips rows of zero width, where row_bytes - 1 would wrap.
    if (std::memcmp(d, s, row_bytes) == 0) continue;
    size_t first = 0, last = row_bytes - 1;
    while (d[first] == s[first]) ++first;
    while (d[last] == s[last]) --last;
    std::memcpy(d + first, s + first, last - first + 1);
    x0 = std::min<int64_t>(x0, static_cast<int64_t>(first / bytes_per_texel));
    // Turns the last differing byte into an exclusive texel bound. With 2 bytes per texel,
    // differences in bytes 3 to 4 give texels 1 up to 3.
    x1 = std::max<int64_t>(x1, static_cast<int64_t>((last + bytes_per_texel) / bytes_per_texel));
    if (y0 < 0) y0 = y;
    y1 = static_cast<int64_t>(y) + 1;
  }
  if (y0 < 0) return false;
  *out_box = {x0, y0, x1, y1};
  return true;
}

// Each vertex must begin with x and y as floats; they are copied out with memcpy, so the data
// needs no alignment. A single unusable coordinate makes the box the whole target, as its real
// extent is unknown.
void d3dt_vertex_box(d3dt_box_t *out, const void *vertices, size_t stride, uint32_t count, uint32_t width,
                     uint32_t height) {
  *out = {0, 0, 0, 0};
  if (count == 0) return;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (uint32_t i = 0; i < count; ++i) {
    float xy[2];
    std::memcpy(xy, static_cast<const uint8_t *>(vertices) + i * stride, sizeof xy);
    if (coordinate_wild(xy[0]) || coordinate_wild(xy[1])) {
      *out = {0, 0, width, height};
      return;
    }
    // The first vertex seeds the limits; starting from 0 would stretch every box to the origin.
    if (i == 0) {
      min_x = max_x = xy[0];
      min_y = max_y = xy[1];
    }
    min_x = std::min(min_x, xy[0]);
    max_x = std::max(max_x, xy[0]);
    min_y = std::min(min_y, xy[1]);
    max_y = std::max(max_y, xy[1]);
  }
  // One extra pixel on each side is added before clipping: x from 10.5 to 20.2 gives 9 up to 22. A
  // box entirely off the target ends up inverted and leaves the zero box set above.
  const d3dt_box_t box = {std::max<int64_t>(static_cast<int64_t>(std::floor(min_x)) - 1, 0),
                          std::max<int64_t>(static_cast<int64_t>(std::floor(min_y)) - 1, 0),
                          std::min<int64_t>(static_cast<int64_t>(std::ceil(max_x)) + 1, width),
                          std::min<int64_t>(static_cast<int64_t>(std::ceil(max_y)) + 1, height)};
  if (box.x1 > box.x0 && box.y1 > box.y0) *out = box;
}

// Without a limit the box pointer is not read and the whole surface is returned. An empty box
// stays empty rather than being grown.
void d3dt_readback_box(d3dt_box_t *out, bool limited, const d3dt_box_t *box, uint32_t width,
                       uint32_t height) {
  const d3dt_box_t whole = {0, 0, width, height};
  if (!limited) {
    *out = whole;
    return;
  }
  if (box->x1 <= box->x0 || box->y1 <= box->y0) {
    *out = {0, 0, 0, 0};
    return;
  }
  // Grows the box by two texels on each side within the surface: on a width of 640, a right edge
  // of 630 becomes 632 and 639 becomes 640. A box that lies wholly outside collapses here and is
  // replaced by the whole surface.
  const d3dt_box_t grown = {std::max<int64_t>(box->x0, 2) - 2, std::max<int64_t>(box->y0, 2) - 2,
                            box->x1 + 1 >= width ? int64_t{width} : box->x1 + 2,
                            box->y1 + 1 >= height ? int64_t{height} : box->y1 + 2};
  *out = grown.x1 > grown.x0 && grown.y1 > grown.y0 ? grown : whole;
}

bool d3dt_parse_resolution(const char *text, uint32_t *out_width, uint32_t *out_height) {
  if (!text) return false;
  // Reported as 0 by 0, which no numeric text can produce because of the minimum sizes below.
  if (std::strcmp(text, "auto") == 0) {
    *out_width = *out_height = 0;
    return true;
  }
  // Decimal digits only: no sign, space or anything after the height. A value past 99999 is out
  // of range anyway, and stopping there keeps the arithmetic from overflowing.
  const auto number = [](const char *&p, uint32_t &v) {
    const char *start = p;
    v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      if (v > 99999) return false;
    }
    return p != start;
  };
  const char *p = text;
  uint32_t w = 0, h = 0;
  // The checks must run in this order, as each moves p past what it accepted. The outputs are
  // written only once everything has passed.
  if (!number(p, w) || *p++ != 'x' || !number(p, h) || *p != '\0') return false;
  if (!in_range(w, 320, 8192) || !in_range(h, 240, 8192)) return false;
  *out_width = w;
  *out_height = h;
  return true;
}

void d3dt_auto_resolution(uint32_t window_width, uint32_t window_height, uint32_t guest_width,
                          uint32_t guest_height, uint32_t *out_width, uint32_t *out_height) {
  const uint64_t ww = window_width, wh = window_height;
  // The height of the largest 4:3 picture that fits the window. A window of 1000 x 900 is limited
  // by its width and gives 750, rounded up from the width, which then selects 768 and a picture of
  // 1024 x 768.
  uint64_t h = ww * 3 < wh * 4 ? (3 * ww + 3) / 4 : wh;
  h = std::max<uint64_t>(h, guest_height);
  // Used when the height is above 1440, however large it is; otherwise the first listed size that
  // is not smaller wins.
  uint64_t size_class = 1920;
  for (const uint64_t c : {480, 600, 768, 960, 1200, 1440}) {
    if (c >= h) {
      size_class = c;
      break;
    }
  }
  // A guest height of 0 counts as 4:3, which also keeps it out of the division below.
  const bool four_by_three = guest_height == 0 || uint64_t{guest_width} * 3 == uint64_t{guest_height} * 4;
  *out_height = static_cast<uint32_t>(size_class);
  *out_width =
      static_cast<uint32_t>(four_by_three ? size_class * 4 / 3 : size_class * guest_width / guest_height);
}

// Entry 4 * i + j is row i, column j, so with row vectors a is applied before b. The output must
// not overlap either input, because entries are written while the inputs are still being read.
void d3dt_matrix_multiply(const float a[16], const float b[16], float out[16]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
      out[4 * i + j] = sum;
    }
  }
}

// A name's position is its state number minus one, so the order matters. The assertion catches a
// missing or extra entry but not two swapped ones. States 64 to 95 and 128 to 135 share one name
// per group.
const char *d3dt_render_state_name(uint32_t state) {
  static const char *const names[] = {
      "TEXTUREHANDLE",
      "ANTIALIAS",
      "TEXTUREADDRESS",
      "TEXTUREPERSPECTIVE",
      "WRAPU",
      "WRAPV",
      "ZENABLE",
      "FILLMODE",
      "SHADEMODE",
      "LINEPATTERN",
      "MONOENABLE",
      "ROP2",
      "PLANEMASK",
      "ZWRITEENABLE",
      "ALPHATESTENABLE",
      "LASTPIXEL",
      "TEXTUREMAG",
      "TEXTUREMIN",
      "SRCBLEND",
      "DESTBLEND",
      "TEXTUREMAPBLEND",
      "CULLMODE",
      "ZFUNC",
      "ALPHAREF",
      "ALPHAFUNC",
      "DITHERENABLE",
      "ALPHABLENDENABLE",
      "FOGENABLE",
      "SPECULARENABLE",
      "ZVISIBLE",
      "SUBPIXEL",
      "SUBPIXELX",
      "STIPPLEDALPHA",
      "FOGCOLOR",
      "FOGTABLEMODE",
      "FOGTABLESTART",
      "FOGTABLEEND",
      "FOGTABLEDENSITY",
      "STIPPLEENABLE",
      "EDGEANTIALIAS",
      "COLORKEYENABLE",
      "OLDALPHABLENDENABLE",
      "BORDERCOLOR",
      "TEXTUREADDRESSU",
      "TEXTUREADDRESSV",
      "MIPMAPLODBIAS",
      "ZBIAS",
      "RANGEFOGENABLE",
      "ANISOTROPY",
      "FLUSHBATCH",
      "TRANSLUCENTSORTINDEPENDENT",
      "STENCILENABLE",
      "STENCILFAIL",
      "STENCILZFAIL",
      "STENCILPASS",
      "STENCILFUNC",
      "STENCILREF",
      "STENCILMASK",
      "STENCILWRITEMASK",
      "TEXTUREFACTOR",
  };
  static_assert(sizeof names / sizeof names[0] == 60);
  if (in_range(state, 1, 60)) return names[state - 1];
  if (in_range(state, 64, 95)) return "STIPPLEPATTERN";
  if (in_range(state, 128, 135)) return "WRAP";
  return "unknown";
}

const char *d3dt_stage_state_name(uint32_t state) {
  static const char *const names[] = {
      "COLOROP",       "COLORARG1",    "COLORARG2",     "ALPHAOP",       "ALPHAARG1",      "ALPHAARG2",
      "BUMPENVMAT00",  "BUMPENVMAT01", "BUMPENVMAT10",  "BUMPENVMAT11",  "TEXCOORDINDEX",  "ADDRESS",
      "ADDRESSU",      "ADDRESSV",     "BORDERCOLOR",   "MAGFILTER",     "MINFILTER",      "MIPFILTER",
      "MIPMAPLODBIAS", "MAXMIPLEVEL",  "MAXANISOTROPY", "BUMPENVLSCALE", "BUMPENVLOFFSET",
  };
  static_assert(sizeof names / sizeof names[0] == 23);
  // Numbering starts at 1 here as well, so 0 and anything above 23 give "unknown".
  return in_range(state, 1, 23) ? names[state - 1] : "unknown";
}

// A 32-bit FNV-1a hash over the raw bytes of the structure, for telling states apart cheaply;
// different states can still collide. The size assertion stops the build when the structure
// changes size.
uint32_t d3dt_state_fingerprint(const d3dt_state_t *state) {
  static_assert(sizeof(d3dt_state_t) == 88);
  uint8_t bytes[sizeof(d3dt_state_t)];
  std::memcpy(bytes, state, sizeof bytes);
  uint32_t h = 0x811C9DC5u;
  for (const uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// Text that does not fit is cut off. The early return matters because size - 1 would wrap for 0,
// and with a size of 1 snprintf writes nothing, so the last line supplies the terminator.
void d3dt_describe_state(const d3dt_state_t *s, char *buffer, size_t size) {
  if (size == 0) return;
  std::snprintf(
      buffer, size - 1,
      "tex %s, tmb %u, blend %s %u/%u, alphatest %s func %u ref 0x%X, fog %s 0x%06X, specular %s, "
      "shade %u, z %s%s func %u, cull %u, fill %u, colourkey %s, address %u/%u, filter mag %u min %u",
      s->texture_set ? "set" : "none", s->texture_blend, on_off(s->blend_enabled), s->src_blend, s->dst_blend,
      on_off(s->alpha_test), s->alpha_func, s->alpha_ref, on_off(s->fog_enabled), s->fog_colour & 0xFFFFFFu,
      on_off(s->specular), s->shade_mode, on_off(s->depth_enabled), s->depth_write ? "+write" : "",
      s->depth_func, s->cull_mode, s->fill_mode, on_off(s->colour_key), s->address_u, s->address_v,
      s->mag_filter, s->min_filter);
  buffer[size - 1] = '\0';
}

}  // extern "C"
