// Direct3D-to-GPU translation: primitives, states, CPU pixels, batching, boxes, resolutions and
// log text, case tables per family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "d3dt.h"
#include "dvh_vk_draw.h"

namespace {

const float k_nan = std::numeric_limits<float>::quiet_NaN();

std::vector<uint32_t> indices(uint32_t (*fn)(uint32_t, uint32_t, uint32_t *), uint32_t first, uint32_t n) {
  // Three indices per vertex is more than a list, strip or fan can need. The marker fill makes an
  // index that was counted but not written stand out.
  std::vector<uint32_t> out(3 * n + 3, 0xDEADu);
  // The return value is the number of indices written, so the resize cuts off the unused rest and
  // the tests compare length and content together.
  out.resize(fn(first, n, out.data()));
  return out;
}

TEST(D3dtPrimitives, CountsPerType) {
  // Leftover vertices are dropped: 8 vertices make 2 triangles. Strips and fans with too few
  // vertices must give 0, where an unsigned n - 2 would wrap to a huge count. Types 0 and 7 lie
  // outside the known range.
  struct Case {
    uint32_t type, n, want;
  } cases[] = {
      {D3DPT_POINTLIST, 7, 7},
      {D3DPT_LINELIST, 7, 3},
      {D3DPT_LINESTRIP, 7, 6},
      {D3DPT_LINESTRIP, 0, 0},
      {D3DPT_TRIANGLELIST, 8, 2},
      {D3DPT_TRIANGLESTRIP, 5, 3},
      {D3DPT_TRIANGLESTRIP, 1, 0},
      {D3DPT_TRIANGLEFAN, 2, 0},
      {D3DPT_TRIANGLEFAN, 4, 2},
      {0, 9, 0},
      {7, 9, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(d3dt_primitive_count(c.type, c.n), c.want) << "type " << c.type << " n " << c.n;
  }
}

TEST(D3dtPrimitives, ListStripAndFanIndices) {
  EXPECT_EQ(indices(d3dt_list_indices, 3, 8), (std::vector<uint32_t>{3, 4, 5, 6, 7, 8}));
  // Every second triangle has its last two indices swapped, 11, 13, 12, so that all triangles of
  // the strip keep the same winding.
  EXPECT_EQ(indices(d3dt_strip_indices, 10, 5), (std::vector<uint32_t>{10, 11, 12, 11, 13, 12, 12, 13, 14}));
  // The shared first vertex comes last in each triangle. 1, 2, 0 is a rotation of 0, 1, 2, so the
  // winding is unchanged.
  EXPECT_EQ(indices(d3dt_fan_indices, 0, 4), (std::vector<uint32_t>{1, 2, 0, 2, 3, 0}));
  EXPECT_TRUE(indices(d3dt_strip_indices, 0, 2).empty());
  EXPECT_TRUE(indices(d3dt_fan_indices, 0, 2).empty());
}

TEST(D3dtPrimitives, IndexedTrianglesAddTheBase) {
  // Seven entries, so the list case has one index left over that must be ignored.
  const uint16_t list[] = {5, 9, 2, 7, 1, 0, 4};
  uint32_t out[32];
  struct Case {
    uint32_t type, n;
    std::vector<uint32_t> want;
  } cases[] = {
      {D3DPT_TRIANGLELIST, 7, {105, 109, 102, 107, 101, 100}},
      {D3DPT_TRIANGLESTRIP, 4, {105, 109, 102, 109, 107, 102}},
      {D3DPT_TRIANGLEFAN, 4, {109, 102, 105, 102, 107, 105}},
      {D3DPT_TRIANGLELIST, 2, {}},
      {D3DPT_LINELIST, 6, {}},
  };
  for (const Case &c : cases) {
    // The base 100 is added after lookup, so list value 5 becomes 105. The output is 32 bits wide
    // because a 16-bit index plus a base may pass 65535.
    const uint32_t n = d3dt_indexed_triangles(c.type, list, c.n, 100, out);
    // The vector is built from the returned count, so the refused cases, two list vertices and a
    // line list, must return 0 to match an empty want.
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.want) << "type " << c.type;
  }
}

TEST(D3dtStates, SingleValueTranslations) {
  // The calls run while the table is built; the loop below only compares. Signed 64-bit fields
  // hold the -1 of unknown filters as well as full 32-bit results.
  struct Case {
    const char *what;
    int64_t got, want;
  } cases[] = {
      {"compare 0", d3dt_compare(0), 0},
      {"compare 8", d3dt_compare(8), 8},
      {"compare 9", d3dt_compare(9), 0},
      {"address border", d3dt_address(D3DTADDRESS_BORDER), 4},
      {"address 5", d3dt_address(5), 0},
      {"cull ccw", d3dt_cull(D3DCULL_CCW), 3},
      {"cull 4", d3dt_cull(4), 0},
      {"fill point", d3dt_fill(D3DFILL_POINT), 0},
      {"fill wire", d3dt_fill(D3DFILL_WIREFRAME), 2},
      {"fill solid", d3dt_fill(D3DFILL_SOLID), 3},
      {"mag point", d3dt_mag_linear(D3DTFG_POINT), 0},
      {"mag aniso", d3dt_mag_linear(D3DTFG_ANISOTROPIC), 1},
      {"mag 6", d3dt_mag_linear(6), -1},
      {"mag 0", d3dt_mag_linear(0), -1},
      {"min point", d3dt_min_linear(D3DTFN_POINT), 0},
      {"min aniso", d3dt_min_linear(D3DTFN_ANISOTROPIC), 1},
      {"min 4", d3dt_min_linear(4), -1},
      {"mip none", d3dt_mip_mode(D3DTFP_NONE), 0},
      {"mip linear", d3dt_mip_mode(D3DTFP_LINEAR), 2},
      {"mip 0", d3dt_mip_mode(0), -1},
      {"alpha ref", d3dt_alpha_ref(0x1F0), 0xF0},
      {"bias 20 lessequal", d3dt_depth_bias(20, D3DCMP_LESSEQUAL), -1344},
      {"bias 20 greater", d3dt_depth_bias(20, D3DCMP_GREATER), 1344},
      {"bias 3 greaterequal", d3dt_depth_bias(3, D3DCMP_GREATEREQUAL), 252},
      {"bias 0", d3dt_depth_bias(0, D3DCMP_LESS), 0},
      {"tblend 8", d3dt_texture_blend_known(8), 1},
      {"tblend 9", d3dt_texture_blend_known(9), 0},
      {"blend 11", d3dt_blend(11, false), 11},
      {"blend 12", d3dt_blend(12, false), 0},
      {"alpha srccolor", d3dt_blend(D3DBLEND_SRCCOLOR, true), D3DBLEND_SRCALPHA},
      {"alpha invsrccolor", d3dt_blend(D3DBLEND_INVSRCCOLOR, true), D3DBLEND_INVSRCALPHA},
      {"alpha destcolor", d3dt_blend(D3DBLEND_DESTCOLOR, true), D3DBLEND_DESTALPHA},
      {"alpha invdestcolor", d3dt_blend(D3DBLEND_INVDESTCOLOR, true), D3DBLEND_INVDESTALPHA},
      {"alpha one", d3dt_blend(D3DBLEND_ONE, true), D3DBLEND_ONE},
      {"mips original", d3dt_filter_uses_mips(0), 0},
      {"mips nearest", d3dt_filter_uses_mips(1), 0},
      {"mips bilinear", d3dt_filter_uses_mips(2), 1},
      {"mips aniso16", d3dt_filter_uses_mips(5), 1},
      {"mips 6", d3dt_filter_uses_mips(6), 0},
      {"joins wrap clamp", d3dt_address_joins(1, 3), 1},
      {"joins mirror", d3dt_address_joins(0, 2), 0},
      {"sampler 0 0", d3dt_vertex_sampler(0, 0), 0},
      {"sampler clamp wrap", d3dt_vertex_sampler(3, 1), 1},
      {"sampler wrap clamp", d3dt_vertex_sampler(1, 3), 2},
      {"sampler clamp clamp", d3dt_vertex_sampler(3, 3), 3},
      {"sampler border", d3dt_vertex_sampler(4, 3), 4},
      {"layer", d3dt_world_layer(0x1ABCD, 0x1F, 0xF, 0xF), 0x077FABCD},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// A source and destination factor with the expected result: s and d for colour, as and ad for
// alpha. The last four count only when ok is true.
struct PairCase {
  uint32_t src, dst;
  bool ok;
  uint32_t s, d, as, ad;
};

using PairFn = bool (*)(uint32_t, uint32_t, uint32_t *, uint32_t *, uint32_t *, uint32_t *);

void check_pairs(const char *name, PairFn fn, const std::vector<PairCase> &cases) {
  for (const PairCase &c : cases) {
    // The marker 99 is no expected factor, so an output that an accepted pair leaves unset fails
    // the comparison.
    uint32_t s = 99, d = 99, as = 99, ad = 99;
    const bool ok = fn(c.src, c.dst, &s, &d, &as, &ad);
    EXPECT_EQ(ok, c.ok) << name << " " << c.src << "/" << c.dst;
    // Refused pairs are checked for their return value alone; what they leave in the outputs is
    // tested separately for the plain function.
    if (!c.ok) continue;
    EXPECT_EQ((std::vector<uint32_t>{s, d, as, ad}), (std::vector<uint32_t>{c.s, c.d, c.as, c.ad}))
        << name << " " << c.src << "/" << c.dst;
  }
}

TEST(D3dtStates, BlendPairs) {
  // The two BOTH factors decide both sides when given as source, so even the invalid destination
  // 14 is accepted there. As a destination BOTHSRCALPHA is refused. SRCCOLOR with INVDESTCOLOR
  // keeps 3 and 10 for colour but uses 5 and 8 for alpha.
  check_pairs("blend", d3dt_blend_pair,
              {
                  {D3DBLEND_BOTHSRCALPHA, 14, true, 5, 6, 5, 6},
                  {D3DBLEND_BOTHSRCALPHA, 0, true, 5, 6, 5, 6},
                  {D3DBLEND_BOTHINVSRCALPHA, 2, true, 6, 5, 6, 5},
                  {D3DBLEND_SRCCOLOR, D3DBLEND_INVDESTCOLOR, true, 3, 10, 5, 8},
                  {D3DBLEND_ONE, 14, false, 0, 0, 0, 0},
                  {D3DBLEND_ONE, D3DBLEND_BOTHSRCALPHA, false, 0, 0, 0, 0},
                  {0, D3DBLEND_ZERO, false, 0, 0, 0, 0},
              });
  uint32_t s, d, as, ad;
  // The valid half is still translated when the pair is refused: ONE stays 2 and 14 becomes 0, for
  // colour and alpha alike.
  ASSERT_FALSE(d3dt_blend_pair(D3DBLEND_ONE, 14, &s, &d, &as, &ad));
  EXPECT_EQ((std::vector<uint32_t>{s, d, as, ad}),
            (std::vector<uint32_t>{2, 0, 2, 0}));  // the invalid one is 0

  // Here 18 and 19 stand where the plain function gives 5 and 6. Factors that read destination
  // alpha are recoded as if that alpha were 1, so DESTALPHA becomes ONE and INVDESTALPHA becomes
  // ZERO. Pairs that are neither a source-alpha blend nor ONE / ZERO get alpha factors 1 and 2,
  // which keep the destination's alpha.
  check_pairs("ambient occlusion", d3dt_ao_blend_pair,
              {
                  {D3DBLEND_BOTHSRCALPHA, 0, true, 18, 19, 18, 19},
                  {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true, 19, 18, 19, 18},
                  {D3DBLEND_ONE, D3DBLEND_ZERO, true, 2, 1, 2, 1},
                  {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, true, 2, 1, 2, 1},  // recoded to ONE / ZERO first
                  {D3DBLEND_ONE, D3DBLEND_ONE, true, 2, 2, 1, 2},
                  {D3DBLEND_SRCALPHASAT, D3DBLEND_INVDESTALPHA, true, 1, 1, 1, 2},
                  {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true, 9, 3, 1, 2},
                  {D3DBLEND_ONE, 14, false, 0, 0, 0, 0},
                  {13, 0, true, 19, 18, 19, 18},
              });
}

TEST(D3dtCpuPixels, TextureBlendModes) {
  const uint32_t texel = 0x81C04020, diffuse = 0x40808080;  // Ta = 0x81 (bit 0 set)
  const uint32_t even = 0x80C04020;                         // Ta = 0x80 (bit 0 clear)
  // The alpha field says whether the texture has an alpha channel. MODULATE takes the texel's
  // alpha 0x81 if it has one and the diffuse 0x40 if not. Red is 0xC0 x 0x80 / 255 = 96, or 0x60.
  // Modes 0 and 9 act like MODULATE, the mask modes pick by bit 0 of the texel alpha, and ADD
  // stops at 0xFF: 0xC0 + 0x80 would be 0x140.
  struct Case {
    uint32_t mode, texel;
    bool alpha;
    uint32_t want;
  } cases[] = {
      {D3DTBLEND_DECAL, texel, true, 0x81C04020},
      {D3DTBLEND_COPY, texel, false, 0xFFC04020},
      {D3DTBLEND_MODULATE, texel, true, 0x81602010},
      {D3DTBLEND_MODULATE, texel, false, 0x40602010},
      {0, texel, false, 0x40602010},
      {9, texel, true, 0x81602010},
      // red (0xC0 x 0x81 + 127) / 255 + (0x80 x 0x7E + 127) / 255 = 97 + 63
      {D3DTBLEND_DECALALPHA, texel, true, 0x40A05F4F},
      {D3DTBLEND_DECALALPHA, texel, false, 0x40C04020},
      {D3DTBLEND_MODULATEALPHA, texel, true, 0x20602010},
      {D3DTBLEND_DECALMASK, texel, true, 0x40C04020},
      {D3DTBLEND_DECALMASK, even, true, 0x40808080},
      {D3DTBLEND_MODULATEMASK, texel, true, 0x40602010},
      {D3DTBLEND_MODULATEMASK, even, true, 0x40808080},
      {D3DTBLEND_ADD, texel, true, 0x40FFC0A0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(d3dt_texture_blend(c.mode, c.texel, diffuse, c.alpha), c.want)
        << "mode " << c.mode << " alpha " << c.alpha << std::hex << " got "
        << d3dt_texture_blend(c.mode, c.texel, diffuse, c.alpha);
  }
}

TEST(D3dtCpuPixels, Fog) {
  // A factor of 255 means no fog and larger ones count as 255.
  EXPECT_EQ(d3dt_apply_fog(0x12345678, 0xFFAABBCC, 255), 0x12345678u);
  EXPECT_EQ(d3dt_apply_fog(0x12345678, 0xFFAABBCC, 1000), 0x12345678u);
  // Full fog replaces the colour but keeps the pixel's own alpha 0x12; the alpha byte of the fog
  // colour is ignored.
  EXPECT_EQ(d3dt_apply_fog(0x12345678, 0xFFAABBCC, 0), 0x12AABBCCu);
  // Half way: (0x34 x 128 + 0xAA x 127 + 127) / 255 = 111.
  EXPECT_EQ(d3dt_apply_fog(0x12340000, 0x00AA0000, 128), 0x126F0000u);
}

TEST(D3dtCpuPixels, DepthTests) {
  // Functions outside the known range, 0 and 42, pass like ALWAYS. With NaN on either side the
  // ordered tests and EQUAL fail while NOTEQUAL passes. Writing LESSEQUAL as "not greater" would
  // break this, since that form is true for NaN.
  struct Case {
    uint32_t func;
    float z, stored;
    bool want;
  } cases[] = {
      {D3DCMP_NEVER, 0, 1, false},
      {D3DCMP_LESS, 0, 1, true},
      {D3DCMP_LESS, 1, 1, false},
      {D3DCMP_EQUAL, 1, 1, true},
      {D3DCMP_LESSEQUAL, 1, 1, true},
      {D3DCMP_LESSEQUAL, 2, 1, false},
      {D3DCMP_GREATER, 2, 1, true},
      {D3DCMP_NOTEQUAL, 1, 1, false},
      {D3DCMP_GREATEREQUAL, 1, 1, true},
      {D3DCMP_ALWAYS, k_nan, 1, true},
      {0, 5, 1, true},
      {42, 5, 1, true},
      {D3DCMP_LESS, k_nan, 1, false},
      {D3DCMP_EQUAL, k_nan, k_nan, false},
      {D3DCMP_LESSEQUAL, 0, k_nan, false},
      {D3DCMP_GREATER, k_nan, 0, false},
      {D3DCMP_GREATEREQUAL, 0, k_nan, false},
      {D3DCMP_NOTEQUAL, k_nan, k_nan, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(d3dt_depth_test(c.func, c.z, c.stored), c.want)
        << "func " << c.func << " z " << c.z << " stored " << c.stored;
  }
}

TEST(D3dtCpuPixels, TrianglesBarycentricAndPerspective) {
  // With y pointing down this order is clockwise on screen and gives a positive value. The result
  // is twice the triangle's area: 10 x 10 = 100, not 50.
  const float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
  EXPECT_FLOAT_EQ(d3dt_signed_area(xs, ys), 100);
  EXPECT_TRUE(d3dt_triangle_culled(D3DCULL_CW, xs, ys));
  EXPECT_FALSE(d3dt_triangle_culled(D3DCULL_CCW, xs, ys));
  EXPECT_FALSE(d3dt_triangle_culled(D3DCULL_NONE, xs, ys));
  // The same corners with the last two swapped, so the winding turns round and the other cull mode
  // applies.
  const float rx[3] = {0, 0, 10}, ry[3] = {0, 10, 0};
  EXPECT_TRUE(d3dt_triangle_culled(D3DCULL_CCW, rx, ry));

  float w[3] = {-7, -7, -7};
  // For the point (2, 3) the second and third weights are 2 / 10 and 3 / 10, and the first takes
  // the rest, 0.5.
  ASSERT_TRUE(d3dt_barycentric(xs, ys, w, 2, 3));
  EXPECT_FLOAT_EQ(w[0], 0.5f);
  EXPECT_FLOAT_EQ(w[1], 0.2f);
  EXPECT_FLOAT_EQ(w[2], 0.3f);
  EXPECT_FALSE(d3dt_barycentric(xs, ys, w, 8, 8));  // outside: weights written, one negative
  // At (8, 8) the first weight is 1 - 0.8 - 0.8 = -0.6.
  EXPECT_LT(w[0], 0);
  const float line_x[3] = {0, 1, 2}, line_y[3] = {0, 1, 2};
  float untouched[3] = {-7, -7, -7};
  // Three points on one line have area 0, so there is nothing to divide by and the call must fail
  // before it writes any weight.
  EXPECT_FALSE(d3dt_barycentric(line_x, line_y, untouched, 1, 1));
  const float nan_x[3] = {k_nan, 1, 0};
  // A NaN corner makes the area NaN, which a plain test for zero would let through.
  EXPECT_FALSE(d3dt_barycentric(nan_x, ys, untouched, 1, 1));
  // Covers both refused calls above, as they share this array.
  EXPECT_EQ(untouched[0], -7);

  // Perspective: the nearer vertex (rhw 1) pulls the coordinate towards itself.
  const float us[3] = {0, 1, 0}, vs[3] = {0, 0, 1}, rhws[3] = {1, 0.25f, 1}, half[3] = {0.5f, 0.5f, 0};
  float u = -1, v = -1;
  d3dt_perspective_uv(us, vs, rhws, half, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.2f);  // 0.125 / 0.625
  EXPECT_FLOAT_EQ(v, 0);
  const float zero_rhw[3] = {0, 0, 0};
  // The weighted rhw sum is 0 here and cannot be a divisor, so the plain weights are used and u is
  // 0.5.
  d3dt_perspective_uv(us, vs, zero_rhw, half, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.5f);  // affine
  const float nan_rhw[3] = {k_nan, 1, 1};
  // A NaN sum has to take the same way out, or it would spread into both coordinates.
  d3dt_perspective_uv(us, vs, nan_rhw, half, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.5f);

  EXPECT_TRUE(d3dt_float_bad(k_nan));
  // The limit lies below the largest float: 3.1e38 is finite but already counts as bad, while
  // 2.9e38 does not.
  EXPECT_TRUE(d3dt_float_bad(3.1e38f));
  EXPECT_TRUE(d3dt_float_bad(-std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(d3dt_float_bad(2.9e38f));
}

TEST(D3dtStates, DrawConstantsFromRenderStates) {
  // Indexed by render state number; states not set below stay 0.
  std::vector<uint32_t> rs(256, 0);
  rs[D3DRENDERSTATE_ALPHATESTENABLE] = 1;
  rs[D3DRENDERSTATE_SPECULARENABLE] = 1;
  rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_FLAT;
  rs[D3DRENDERSTATE_TEXTUREMAPBLEND] = D3DTBLEND_MODULATEALPHA;
  rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_GREATER;
  // Wider than a byte on purpose. The low 8 bits alone count, so 0x1FF becomes 255 / 255 = 1.0.
  rs[D3DRENDERSTATE_ALPHAREF] = 0x1FF;
  rs[D3DRENDERSTATE_FOGCOLOR] = 0xFF3366FF;
  d3dt_constants_t c;
  d3dt_draw_constants(rs.data(), &c);
  // Flat shading sets 64, which is gone again in the second half, where turning fog on adds 16.
  // The 8 and 32 belong to the alpha test and specular states.
  EXPECT_EQ(c.flags, 8u + 32u + 64u);
  EXPECT_EQ(c.texture_blend, 4u);
  EXPECT_EQ(c.alpha_func, 5u);
  EXPECT_FLOAT_EQ(c.alpha_ref, 1.0f);
  EXPECT_FLOAT_EQ(c.fog_red, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(c.fog_green, 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(c.fog_blue, 1.0f);
  EXPECT_EQ(c.one, 1.0f);
  // Eight fields of four bytes without padding; adding or widening a field breaks the build here.
  static_assert(sizeof(d3dt_constants_t) == 32);
  rs[D3DRENDERSTATE_FOGENABLE] = 1;
  rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  // Reuses the filled record, so flags must be rebuilt from scratch: a flat shading bit left from
  // the first call would fail.
  d3dt_draw_constants(rs.data(), &c);
  EXPECT_EQ(c.flags, 8u + 16u + 32u);
}

TEST(D3dtStates, FvfLayouts) {
  // Offsets of 0 mean that the element is absent. 0x1C4 is a 16-byte position, two 4-byte colours
  // and one 8-byte coordinate pair, 32 bytes in all. With 0x200 there are two pairs: 16 + 4 + 16 =
  // 36.
  struct Case {
    uint32_t fvf;
    bool ok;
    uint32_t stride, diffuse, specular, texture;
  } cases[] = {
      {0x1C4, true, 32, 16, 20, 24},
      {D3DFVF_XYZRHW, true, 16, 0, 0, 0},
      {D3DFVF_XYZRHW | D3DFVF_SPECULAR, true, 20, 0, 16, 0},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 0x200, true, 36, 16, 0, 20},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, false, 0, 0, 0, 0},
      {0x1C4 | D3DFVF_XYZ, false, 0, 0, 0, 0},
      {0x1C4 | D3DFVF_NORMAL, false, 0, 0, 0, 0},
      {0x1C4 | D3DFVF_RESERVED0, false, 0, 0, 0, 0},
      {0x1C4 | D3DFVF_RESERVED1, false, 0, 0, 0, 0},
      {0x1C4 | 0x1000, false, 0, 0, 0, 0},
      {0x008 | D3DFVF_DIFFUSE, false, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Starting from 0 means that a refused format passes whether it clears the outputs or leaves
    // them alone.
    uint32_t stride = 0, diffuse = 0, specular = 0, texture = 0;
    EXPECT_EQ(d3dt_fvf_layout(c.fvf, &stride, &diffuse, &specular, &texture), c.ok) << std::hex << c.fvf;
    EXPECT_EQ((std::vector<uint32_t>{stride, diffuse, specular, texture}),
              (std::vector<uint32_t>{c.stride, c.diffuse, c.specular, c.texture}))
        << std::hex << c.fvf;
  }
  uint32_t stride, diffuse, specular, texture;
  ASSERT_TRUE(d3dt_fvf_layout(0x1C4, &stride, &diffuse, &specular, &texture));
  // The 0x1C4 layout must match the renderer's vertex struct field by field. Reordering that
  // struct without changing the layout function fails here.
  EXPECT_EQ(stride, sizeof(dvh_vk_vertex_t));
  EXPECT_EQ(diffuse, offsetof(dvh_vk_vertex_t, diffuse));
  EXPECT_EQ(specular, offsetof(dvh_vk_vertex_t, specular));
  EXPECT_EQ(texture, offsetof(dvh_vk_vertex_t, tu));
}

TEST(D3dtSampler, MsaaAndAnisotropy) {
  // The supported value is a mask in which the bit with value n stands for n samples. The largest
  // supported count not above the request wins: 3 out of 2 | 4 gives 2. With nothing usable the
  // answer is 1.
  struct Case {
    uint32_t requested, supported, want;
  } msaa[] = {
      {8, 2 | 4, 4}, {8, 2 | 4 | 8 | 16, 8}, {16, 2 | 4 | 8 | 16, 16}, {1, 2 | 4, 1}, {4, 0, 1},
      {3, 2 | 4, 2}, {32, 16, 16},
  };
  for (const Case &c : msaa) {
    EXPECT_EQ(d3dt_pick_msaa(c.requested, c.supported), c.want) << c.requested << " of " << c.supported;
  }
  // The result is the largest power of two within both the request and the maximum, so 16 with a
  // maximum of 12 gives 8. Zero counts as 1.
  struct Aniso {
    uint32_t requested, maximum, want;
  } aniso[] = {{16, 16, 16}, {16, 12, 8}, {8, 16, 8}, {5, 16, 4},
               {3, 16, 2},   {1, 16, 1},  {0, 16, 1}, {16, 1, 1}};
  for (const Aniso &c : aniso) {
    EXPECT_EQ(d3dt_pick_anisotropy(c.requested, c.maximum), c.want) << c.requested << " max " << c.maximum;
  }
}

TEST(D3dtSampler, ChoicePerPolicy) {
  // Policies 1, 2 and 5 ignore the two flags. In the others first adds 0x04 and second adds 0x10.
  // Policies 3 and 4 add mips when both flags are set and otherwise act like policy 0, as do the
  // unknown 6 and 7. Policy 4 gives 0x55 with the available anisotropy, but with a maximum of 1 it
  // falls back to 0x15.
  struct Case {
    uint32_t policy;
    bool first, second;
    uint32_t max_aniso;
    d3dt_sampler_t want;
  } cases[] = {
      {1, true, true, 16, {0, 1, false}},     {2, false, false, 16, {0x15, 1, true}},
      {5, true, true, 16, {0, 1, true}},      {0, false, false, 16, {0, 1, false}},
      {3, false, false, 16, {0, 1, false}},   {6, false, false, 16, {0, 1, false}},
      {4, true, true, 8, {0x55, 8, true}},    {4, true, true, 1, {0x15, 1, true}},
      {3, true, true, 16, {0x15, 1, true}},   {0, true, true, 16, {0x14, 1, false}},
      {7, true, true, 16, {0x14, 1, false}},  {4, true, false, 16, {0x04, 1, false}},
      {0, false, true, 16, {0x10, 1, false}}, {3, false, true, 16, {0x10, 1, false}},
  };
  for (const Case &c : cases) {
    const d3dt_sampler_t s = d3dt_choose_sampler(c.policy, c.first, c.second, c.max_aniso);
    EXPECT_EQ(s.filter, c.want.filter) << "policy " << c.policy << " " << c.first << c.second;
    EXPECT_EQ(s.anisotropy, c.want.anisotropy) << "policy " << c.policy << " " << c.first << c.second;
    EXPECT_EQ(s.mips, c.want.mips) << "policy " << c.policy << " " << c.first << c.second;
  }
}

TEST(D3dtBatching, StatesThatKeepOrSplitABatch) {
  // The complete list of states that may change inside a batch. Every other number up to 255 must
  // split it, including numbers that name no state, so a new exception has to be entered here too.
  const uint32_t keep[] = {1, 4, 16, 26, 31, 32, 33, 35, 41, 48};
  for (uint32_t state = 0; state < 256; ++state) {
    const bool keeps = std::find(std::begin(keep), std::end(keep), state) != std::end(keep);
    EXPECT_EQ(d3dt_render_state_keeps_batch(state), keeps) << state;
    // Setting a state to the value it already has must not end a batch, whichever state it is.
    EXPECT_FALSE(d3dt_render_change_flushes(state, 5, 5)) << state;
    EXPECT_EQ(d3dt_render_change_flushes(state, 5, 6), !keeps) << state;
  }
}

TEST(D3dtBatching, SlotsAppendUntilFull) {
  // Left without initial values: count alone says how many entries are in use, so a search must
  // not look beyond it.
  uint64_t slots[3];
  uint32_t count = 0;
  EXPECT_EQ(d3dt_batch_slot(slots, &count, 3, 70), 0);
  EXPECT_EQ(d3dt_batch_slot(slots, &count, 3, 80), 1);
  // A value already present returns its old slot and takes no new one.
  EXPECT_EQ(d3dt_batch_slot(slots, &count, 3, 70), 0);
  EXPECT_EQ(d3dt_batch_slot(slots, &count, 3, 90), 2);
  // The array is full and 100 is not in it, so the call returns -1 and stores nothing. Values
  // already held are still found afterwards, as the next line shows.
  EXPECT_EQ(d3dt_batch_slot(slots, &count, 3, 100), -1);
  EXPECT_EQ(d3dt_batch_slot(slots, &count, 3, 80), 1);
  EXPECT_EQ(count, 3u);
}

TEST(D3dtUploads, TrackerFlagsTexturesRewrittenEveryFrameOrTwo) {
  // The frame of one upload, whether that upload newly flags the texture, and the streak
  // afterwards.
  struct Step {
    uint64_t frame;
    bool want;
    uint32_t streak;
  };
  struct Run {
    std::vector<Step> steps;
    uint64_t uploads;  // once flagged, uploads are no longer counted
  };
  // An upload one or two frames after the last one adds to the streak, and a second one in the
  // same frame leaves it alone. In the first run frame 15 still has streak 3 but returns false,
  // because the flag is reported once, and it is not counted: six steps, five uploads. In the
  // third run 5 - 11 would wrap when unsigned, which also has to read as a gap.
  const std::vector<Run> runs = {
      // every frame: the third close upload after the first flags it, once
      {{{10, false, 0}, {11, false, 1}, {11, false, 1}, {13, false, 2}, {14, true, 3}, {15, false, 3}}, 5},
      // a gap of 3 starts over
      {{{10, false, 0}, {12, false, 1}, {15, false, 0}, {16, false, 1}, {17, false, 2}, {18, true, 3}}, 6},
      // an older frame is a gap too
      {{{10, false, 0}, {11, false, 1}, {5, false, 0}, {6, false, 1}}, 4},
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    // Each run starts with a zeroed tracker, so the first upload at frame 10 must not count as
    // close to anything.
    d3dt_upload_tracker_t t = {};
    for (const Step &s : runs[r].steps) {
      EXPECT_EQ(d3dt_note_upload(&t, s.frame), s.want) << "run " << r << " frame " << s.frame;
      EXPECT_EQ(t.streak, s.streak) << "run " << r << " frame " << s.frame;
    }
    EXPECT_EQ(t.uploads, runs[r].uploads) << "run " << r;
  }
}

TEST(D3dtUploads, CopyChangedCopiesOnlyTheChangedStretchAndGivesItsBox) {
  // 6 texels of 2 bytes, 4 rows, pitches wider than the rows.
  std::vector<uint8_t> dst(4 * 16, 0x11), src(4 * 14, 0x11);
  src[1 * 14 + 3] = 0x22;   // row 1, byte 3: texel 1
  src[2 * 14 + 4] = 0x33;   // row 2, byte 4: texel 2
  src[2 * 14 + 10] = 0x44;  // row 2, byte 10: texel 5
  src[2 * 14 + 12] = 0x55;  // beyond the 12 row bytes: ignored
  dst[2 * 16 + 7] = 0x66;   // inside the stretch of row 2: overwritten by the copy
  dst[1 * 16 + 0] = 0x77;   // differs from the source at row 1 byte 0: widens row 1 to texel 0
  d3dt_box_t box = {-1, -1, -1, -1};
  // Each row is copied from its first to its last differing byte, and the box is the union over
  // the rows. Row 1 gives texels 0 to 1 and row 2 gives 2 to 5. The right and bottom edges are
  // exclusive, hence 6 and 3.
  ASSERT_TRUE(d3dt_copy_changed(dst.data(), 16, src.data(), 14, 6, 4, 2, &box));
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.x1, 6);
  EXPECT_EQ(box.y0, 1);
  EXPECT_EQ(box.y1, 3);
  for (int y = 0; y < 4; ++y) {
    // Compares the 12 bytes that hold texels; the pitch bytes behind them differ on purpose.
    EXPECT_EQ(std::memcmp(&dst[y * 16], &src[y * 14], 12), 0) << "row " << y;
  }
  EXPECT_EQ(dst[2 * 16 + 12], 0x11);  // the pitch padding stays

  d3dt_box_t same = {7, 7, 7, 7};
  // After the first copy the rows are equal, so nothing is reported and the caller's box stays as
  // it was.
  EXPECT_FALSE(d3dt_copy_changed(dst.data(), 16, src.data(), 14, 6, 4, 2, &same));
  EXPECT_EQ(same.x0, 7);

  // One changed byte inside a 4-byte texel gives that texel's column.
  std::vector<uint32_t> a(8, 0), b(8, 0);
  // Byte 22 of the row; 22 / 4 = 5 names the texel.
  reinterpret_cast<uint8_t *>(b.data())[4 * 5 + 2] = 1;
  ASSERT_TRUE(d3dt_copy_changed(a.data(), 32, b.data(), 32, 8, 1, 4, &box));
  EXPECT_EQ(box.x0, 5);
  EXPECT_EQ(box.x1, 6);
  EXPECT_EQ(a[5], b[5]);
}

TEST(D3dtBoxes, VertexBox) {
  // The box is rounded outwards, widened by one pixel and clamped to the target: x from 10.5 to
  // 30.1 gives 9 to 32. Coordinates that are huge or NaN give the whole target, as the extent is
  // then unknown. Vertices entirely off screen, or none at all, give an empty box.
  struct Case {
    std::vector<float> xy;
    d3dt_box_t want;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{10.5f, 20.2f, 30.1f, 5.0f}, {9, 4, 32, 22}},
      {{0.2f, 0.2f, 639.5f, 479.5f}, {0, 0, 640, 480}},
      {{2e6f, 5}, {0, 0, 640, 480}},
      {{5, k_nan}, {0, 0, 640, 480}},
      {{-50, -50, -10, -10}, {0, 0, 0, 0}},
      {{700, 10, 800, 20}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    // Vertices of the renderer layout: x, y, then six other words.
    std::vector<dvh_vk_vertex_t> v(c.xy.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) {
      v[i] = {c.xy[2 * i], c.xy[2 * i + 1], 123, 1, 0, 0, 0, 0};
    }
    d3dt_box_t box = {-9, -9, -9, -9};
    // The stride is passed separately, so the function finds x and y at the start of each vertex
    // without knowing the rest of it.
    d3dt_vertex_box(&box, v.data(), sizeof(dvh_vk_vertex_t), static_cast<uint32_t>(v.size()), 640, 480);
    EXPECT_EQ((std::vector<int64_t>{box.x0, box.y0, box.x1, box.y1}),
              (std::vector<int64_t>{c.want.x0, c.want.y0, c.want.x1, c.want.y1}))
        << "vertices " << v.size() << (v.empty() ? 0 : v[0].x);
  }
}

TEST(D3dtBoxes, ReadbackBox) {
  // Without a limit the whole target is read back. Otherwise the box grows by 2 on each side and
  // is clamped: 5, 6, 10, 20 becomes 3, 4, 12, 22. A box that is empty from the start stays empty,
  // unlike one that lies off the target, which gives everything.
  struct Case {
    bool limited;
    d3dt_box_t box, want;
  } cases[] = {
      {false, {5, 5, 6, 6}, {0, 0, 640, 480}},
      {true, {5, 5, 5, 9}, {0, 0, 0, 0}},
      {true, {5, 6, 10, 20}, {3, 4, 12, 22}},
      {true, {1, 0, 639, 479}, {0, 0, 640, 480}},
      {true, {-10, -10, 4, 4}, {0, 0, 6, 6}},
      {true, {700, 10, 800, 20}, {0, 0, 640, 480}},  // empty once clamped
  };
  for (const Case &c : cases) {
    // Not initialised, so the function has to set all four edges in every case.
    d3dt_box_t out;
    d3dt_readback_box(&out, c.limited, &c.box, 640, 480);
    const d3dt_box_t &want = c.want;
    EXPECT_EQ((std::vector<int64_t>{out.x0, out.y0, out.x1, out.y1}),
              (std::vector<int64_t>{want.x0, want.y0, want.x1, want.y1}))
        << c.box.x0 << "," << c.box.y0 << "," << c.box.x1 << "," << c.box.y1;
  }
}

TEST(D3dtResolutions, ParseAndAuto) {
  // The whole text must match, with no spaces, signs or trailing characters, and "auto" and the x
  // must be lower case. Widths run from 320 to 8192 and heights from 240. 4294968096 is 2^32 + 800
  // and would pass as 800 if it were cut to 32 bits.
  struct Parse {
    const char *text;
    bool ok;
    uint32_t w, h;
  } parses[] = {
      {"auto", true, 0, 0},
      {"1920x1080", true, 1920, 1080},
      {"320x240", true, 320, 240},
      {"8192x8192", true, 8192, 8192},
      {"319x240", false, 7, 7},
      {"320x239", false, 7, 7},
      {"8193x600", false, 7, 7},
      {"800x600 ", false, 7, 7},
      {"800x600p", false, 7, 7},
      {" 800x600", false, 7, 7},
      {"+800x600", false, 7, 7},
      {"800X600", false, 7, 7},
      {"800x", false, 7, 7},
      {"x600", false, 7, 7},
      {"", false, 7, 7},
      {"Auto", false, 7, 7},
      {"4294968096x600", false, 7, 7},
      {"0000800x600", true, 800, 600},
  };
  for (const Parse &p : parses) {
    // A refused text must leave both values at 7; "auto" succeeds with 0 x 0.
    uint32_t w = 7, h = 7;
    EXPECT_EQ(d3dt_parse_resolution(p.text, &w, &h), p.ok) << '"' << p.text << '"';
    EXPECT_EQ(w, p.w) << p.text;
    EXPECT_EQ(h, p.h) << p.text;
  }
  // Window size, guest size and result. The guest's shape is fitted into the window and the height
  // then goes up to a step: 640 x 480 fits 1000 x 2000 as 1000 x 750, which gives 1024 x 768.
  // Small windows still get 640 x 480, and a 2160-line window gets 1920. A guest of 0 x 0 is
  // treated as 4:3.
  struct Auto {
    uint32_t ww, wh, gw, gh, w, h;
  } autos[] = {
      {1920, 1080, 640, 480, 1600, 1200}, {1920, 1080, 800, 450, 2133, 1200}, {640, 480, 640, 480, 640, 480},
      {1000, 2000, 640, 480, 1024, 768},  {300, 200, 640, 480, 640, 480},     {3840, 2160, 0, 0, 2560, 1920},
      {1280, 1024, 640, 480, 1280, 960},  {4000, 1500, 640, 480, 2560, 1920},
  };
  for (const Auto &a : autos) {
    uint32_t w = 0, h = 0;
    d3dt_auto_resolution(a.ww, a.wh, a.gw, a.gh, &w, &h);
    EXPECT_EQ(w, a.w) << a.ww << "x" << a.wh << " guest " << a.gw << "x" << a.gh;
    EXPECT_EQ(h, a.h) << a.ww << "x" << a.wh << " guest " << a.gw << "x" << a.gh;
  }
}

TEST(D3dtTransforms, MatrixMultiplyRowVectorOrder) {
  // Row vectors keep the translation in the last row, elements 12 to 14.
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  const float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  float out[16];
  // The offset is scaled along with the rest: 5 x 2, 6 x 3 and 7 x 4 give 10, 18 and 28.
  d3dt_matrix_multiply(translate, scale, out);  // translate, then scale
  const float want[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 18, 28, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], want[i]) << i;
  d3dt_matrix_multiply(scale, translate, out);
  // In the other order the translation comes last and stays 5, which shows that the arguments are
  // not interchangeable.
  EXPECT_EQ(out[12], 5);
}

TEST(D3dtLogText, NamesFingerprintAndDescription) {
  // The render states 64 to 95 share one name, as do 128 to 135, so the table tests both ends of
  // each range and the numbers next to them.
  struct Name {
    uint32_t state;
    const char *want;
  } render[] = {{0, "unknown"},         {1, "TEXTUREHANDLE"},  {24, "ALPHAREF"}, {34, "FOGCOLOR"},
                {47, "ZBIAS"},          {60, "TEXTUREFACTOR"}, {61, "unknown"},  {64, "STIPPLEPATTERN"},
                {95, "STIPPLEPATTERN"}, {96, "unknown"},       {128, "WRAP"},    {135, "WRAP"},
                {136, "unknown"}},
    stage[] = {{0, "unknown"},    {1, "COLOROP"},         {13, "ADDRESSU"},
               {16, "MAGFILTER"}, {23, "BUMPENVLOFFSET"}, {24, "unknown"}};
  for (const Name &n : render) EXPECT_STREQ(d3dt_render_state_name(n.state), n.want) << n.state;
  for (const Name &n : stage) EXPECT_STREQ(d3dt_stage_state_name(n.state), n.want) << n.state;

  d3dt_state_t s = {};
  // FNV-1a of 88 zero bytes, computed independently of the record.
  uint32_t h = 0x811C9DC5u;
  // FNV-1a first combines each byte with the hash by exclusive or, which a zero byte leaves
  // unchanged. Only the multiplication remains, once for each of the 88 bytes.
  for (int i = 0; i < 88; ++i) h *= 16777619u;
  EXPECT_EQ(d3dt_state_fingerprint(&s), h);
  s.fill_mode = 3;
  EXPECT_NE(d3dt_state_fingerprint(&s), h);

  // Filled by position, so the order of the fields matters: reordering them in the struct would
  // silently shift these 22 values and change the text below.
  s = {1, 2, 1, 5, 6, 0, 8, 0x7F, 1, 0xFF123456, 0, 2, 1, 1, 4, 3, 3, 0, 1, 3, 2, 1};
  char text[400];
  d3dt_describe_state(&s, text, sizeof text);
  // The fog colour is printed without its top byte, so 0xFF123456 shows as 0x123456.
  EXPECT_STREQ(text,
               "tex set, tmb 2, blend on 5/6, alphatest off func 8 ref 0x7F, fog on 0x123456, specular off, "
               "shade 2, z on+write func 4, cull 3, fill 3, colourkey off, address 1/3, filter mag 2 min 1");
  s.depth_write = 0;
  s.texture_set = 0;
  d3dt_describe_state(&s, text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 8), "tex none");
  // With depth writes off the "+write" part has to disappear; the old text "z on+write func 4"
  // would not match this search.
  EXPECT_NE(std::string(text).find("z on func 4"), std::string::npos) << text;

  char small[8];
  // Filled with a visible character so that the terminator must come from the function, not from
  // leftover zeros.
  std::memset(small, 'x', sizeof small);
  d3dt_describe_state(&s, small, sizeof small);
  EXPECT_STREQ(small, "tex no");  // size - 2 characters, terminated
  char one = 'x';
  // A size of 1 has room for the terminator alone.
  d3dt_describe_state(&s, &one, 1);
  EXPECT_EQ(one, '\0');
  char none = 'x';
  // With size 0 nothing may be written, not even a terminator, so the character must survive.
  d3dt_describe_state(&s, &none, 0);
  EXPECT_EQ(none, 'x');
}

}  // namespace
