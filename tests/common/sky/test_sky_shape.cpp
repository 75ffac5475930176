// Layer meshes and their projection: counts, the arithmetic pinned by golden values, clipping,
// and a rendered sky written into the build folder for looking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_sky.h"
#include "picture_png.h"
#include "sky_raster.h"

namespace {

// Checks the path from sky text to screen triangles one stage at a time: dvh_sky_shape builds a
// layer's mesh, dvh_sky_project clips it and converts it to screen vertices, and dvh_sky_pass
// gives the drawing flags. Most tests share the fixed view below, so changing its numbers changes
// expected values, above all the golden ones. The projection test feeds hand-made triangles
// instead of layer meshes. The last test joins all the stages, draws three layers with the
// software rasteriser and checks a few pixels.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

dvh_sky_t parse(const std::string &text) {
  dvh_sky_t sky;
  dvh_sky_parse(text.data(), text.size(), &sky);
  return sky;
}

dvh_sky_view_t view() {
  dvh_sky_view_t v{};
  v.camera[0] = 1234.5f, v.camera[1] = -321.25f, v.camera[2] = 80.0f;
  v.height = 600.0f;
  v.fog_near = 0.3f;
  v.fog_far = 0.9f;
  v.texture_scale = 2.0f;
  v.scroll_u = 0.75f;
  v.scroll_v = -0.5f;
  v.time = 17.25f;
  return v;
}

// Looks along +y with z up, 90 degrees each way, onto a 640x480 rectangle.
dvh_sky_frustum_t frustum() {
  // The rays run top left, top right, bottom left, bottom right, followed by the screen rectangle.
  // The triangle helper relies on this exact frustum.
  dvh_sky_frustum_t f{{{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}}, 0, 0, 640, 480};
  return f;
}

TEST(SkyShape, DomeCountsGradientAndHorizonColours) {
  dvh_sky_t sky = parse(
      "[Layer 1]\nType=DOME\nColorHorizonR=0\nColorHorizon2B=0\nColorTopG=0\n"
      "[Layer 2]\nType=DOME\nTexture=$skip\n");
  ASSERT_EQ(sky.count, 2);
  dvh_sky_view_t v = view();
  dvh_sky_mesh_t mesh;
  ASSERT_EQ(dvh_sky_shape(&sky, &sky.layers[0], &v, &mesh, 1.0f), 1);
  // Six rings of 24 vertices. The 786 indices are 262 triangles: 48 in each of the five bands
  // between rings, and 22 more, as many as closing a ring of 24 takes.
  EXPECT_EQ(mesh.vertex_count, 144);
  EXPECT_EQ(mesh.index_count, 786);
  for (int i = 0; i < mesh.index_count; ++i) ASSERT_LT(mesh.indices[i], 144);
  // Green runs from the horizon's 1 to the top's 0 by f: 1 - f on each ring; f on ring 3 is
  // (1 - 0.692532) / 0.750879.
  EXPECT_NEAR(1.0f - mesh.vertices[72][6], 0.409f, 5e-4f);
  EXPECT_NEAR(1.0f - mesh.vertices[72][6], 0.4094774f, 1e-6f);
  // Vertex 120 starts ring 5, the last one, where the top colour has fully taken over.
  EXPECT_EQ(mesh.vertices[120][6], 0.0f);
  // Horizon ring: angle 0 takes ColorHorizon (red 0, blue 1), 180 degrees ColorHorizon2 (blue 0).
  EXPECT_EQ(mesh.vertices[0][5], 0.0f);
  EXPECT_EQ(mesh.vertices[0][7], 1.0f);
  EXPECT_EQ(mesh.vertices[12][7], 0.0f);
  // Red is 0 on this side too, because ColorHorizon2 began as a copy of ColorHorizon, whose red
  // was already 0.
  EXPECT_NEAR(mesh.vertices[12][5], 0.0f, 1e-6f);

  EXPECT_EQ(dvh_sky_drawn(&sky.layers[1]), 0);
  EXPECT_EQ(dvh_sky_shape(&sky, &sky.layers[1], &v, &mesh, 1.0f), 0);
  // The mesh still held the first dome before this call, so a layer that is not drawn must also
  // reset the counts.
  EXPECT_EQ(mesh.vertex_count, 0);
}

TEST(SkyShape, DomeArithmeticGoldenValues) {
  dvh_sky_t sky = parse(
      "[Sky]\nFogNear=0.4\nHeight=900\n[Layer "
      "1]\nType=DOME\nCurvature=0.3\nHorizonHeightBias=0.1\nUVScale=1.5\n"
      "OffsetU=0.25\nAbsoluteHeightStrength=0.5\nHeightOffset=-20\nGradientCurve=2.5\nColorHorizon2G=40\n"
      "HorizonColor2Rotation=30\nHorizonGradientCurve=0.7\nFogAsAlpha=1\n");
  dvh_sky_view_t v = view();
  dvh_sky_mesh_t mesh;
  ASSERT_EQ(dvh_sky_shape(&sky, &sky.layers[0], &v, &mesh, 1.0f), 1);
  // Vertex 5 of ring 4 in every float: x, y, z, u, v, red, green, blue, alpha, fog. Each lies
  // within 5e-7 of the same formula evaluated in double precision.
  const uint32_t golden[10] = {0x43DB9217u, 0xC4CCDCC0u, 0x449B4172u, 0x408D7740u, 0xC166EEC3u,
                               0x3F800000u, 0x3F3E0E30u, 0x3F800000u, 0x3F54985Fu, 0x3F54985Fu};
  // Compared bit for bit, so even reordering the float arithmetic can fail this. The last two
  // values are equal because FogAsAlpha puts the fog into alpha, which is otherwise 1 here.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(bits(mesh.vertices[4 * 24 + 5][k]), golden[k]) << "float " << k;
}

TEST(SkyShape, BodyCutAtEyeLevelAndBelowIt) {
  dvh_sky_t sky = parse(
      "[Layer 1]\nType=BODY\nTexture=sun.dds\n[Layer 2]\nType=BODY\nTexture=moon.dds\nElevation=-30\n"
      "[Layer 3]\nType=BODY\n");
  dvh_sky_view_t v = view();
  dvh_sky_mesh_t mesh;
  ASSERT_EQ(dvh_sky_shape(&sky, &sky.layers[0], &v, &mesh, 1.0f), 1);
  EXPECT_EQ(mesh.vertex_count, 4);
  EXPECT_EQ(mesh.index_count, 6);
  EXPECT_FLOAT_EQ(mesh.vertices[0][2], 250.0f);  // top corners stay
  EXPECT_EQ(mesh.vertices[2][2], 0.0f);          // bottom corners rise to eye level
  EXPECT_EQ(mesh.vertices[3][2], 0.0f);
  EXPECT_EQ(mesh.vertices[0][4], 0.0f);
  // The top is at 250 and the cut falls halfway down the picture, so the uncut bottom would be at
  // -250. The texture coordinate moves with the corner; otherwise the whole picture would be
  // squeezed into the upper half.
  EXPECT_EQ(mesh.vertices[3][4], 0.5f);
  // At -30 degrees the whole body lies below eye level, so nothing is left to draw.
  EXPECT_EQ(dvh_sky_shape(&sky, &sky.layers[1], &v, &mesh, 1.0f), 0);
  EXPECT_EQ(mesh.vertex_count, 0);
  EXPECT_EQ(dvh_sky_drawn(&sky.layers[2]), 0) << "a body needs a texture";
}

TEST(SkyShape, StripParallax) {
  dvh_sky_t sky = parse(
      "[Layer 1]\nType=STRIP\nTexture=hills.tga\nVerticalParallaxRangeZ=1000\nVerticalParallaxAmplitude=2\n"
      "[Layer 2]\nType=STRIP\nTexture=hills.tga\nVerticalParallaxAmplitude=2\n");
  dvh_sky_view_t v = view();
  // Raised to twice the parallax range of 1000, which lowers the first strip's top from 1000 to
  // 800.
  v.camera[2] = 2000.0f;
  dvh_sky_mesh_t mesh;
  ASSERT_EQ(dvh_sky_shape(&sky, &sky.layers[0], &v, &mesh, 1.0f), 1);
  // 25 columns of a top and a bottom vertex, joined by 24 quads of six indices.
  EXPECT_EQ(mesh.vertex_count, 50);
  EXPECT_EQ(mesh.index_count, 144);
  EXPECT_EQ(mesh.vertices[0][2], 1000.0f - 200.0f);
  EXPECT_EQ(mesh.vertices[1][2], -200.0f);
  EXPECT_EQ(mesh.vertices[48][0], mesh.vertices[0][0]);
  // The last column repeats the first one's position with u one higher. Reusing vertex 0 would run
  // the texture backwards across the final quad.
  EXPECT_EQ(mesh.vertices[48][3], mesh.vertices[0][3] + 1.0f);
  ASSERT_EQ(dvh_sky_shape(&sky, &sky.layers[1], &v, &mesh, 1.0f), 1);
  EXPECT_EQ(mesh.vertices[0][2], 1000.0f) << "no range: the strip stays put";
}

TEST(SkyShape, Passes) {
  dvh_sky_t sky = parse(
      "[Layer 1]\nType=BODY\nTexture=a\nBlendMode=2X_BURN\n[Layer 2]\nType=STRIP\nTexture=a\nFogged=0\n"
      "BlendMode=2X_ALPHA\n[Layer 3]\nType=DOME\nBlendMode=ALPHA\nFogAsAlpha=1\n");
  // Blend is 0 for replace, 1 for alpha and 2 for add, as sky_raster reads it. A body clamps its
  // texture both ways, a strip wraps around the horizon only, and a dome wraps both ways. Fog
  // stays on for the strip despite Fogged=0, so the flag is no plain copy of that key; it is off
  // for the dome, whose fog goes into alpha.
  struct Want {
    int blend, fog, wrap_u, wrap_v, doubled;
  } want[3] = {{2, 0, 0, 0, 1}, {1, 1, 1, 0, 1}, {1, 0, 1, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    // Left unset on purpose of the checks: dvh_sky_pass has to fill every flag compared here.
    dvh_sky_pass_t p;
    dvh_sky_pass(&sky.layers[i], &p);
    EXPECT_EQ(p.blend, want[i].blend) << i;
    EXPECT_EQ(p.fog, want[i].fog) << i;
    EXPECT_EQ(p.wrap_u, want[i].wrap_u) << i;
    EXPECT_EQ(p.wrap_v, want[i].wrap_v) << i;
    EXPECT_EQ(p.doubled, want[i].doubled) << i;
  }
}

// A mesh of one triangle given in clip coordinates x', y', w' of the frustum above.
dvh_sky_mesh_t triangle(const float (*clip)[3], const float colour[4], float fog) {
  dvh_sky_mesh_t m{};
  for (int k = 0; k < 3; ++k) {
    float *v = m.vertices[k];
    // Undoes the frustum's mapping: depth w' lies along +y, and screen y' grows downwards while z
    // grows upwards, hence the sign.
    v[0] = clip[k][0], v[1] = clip[k][2], v[2] = -clip[k][1];
    // Four floats into places 5 to 8. The texture coordinates in 3 and 4 stay zero.
    std::memcpy(v + 5, colour, 16);
    v[9] = fog;
    m.indices[k] = uint16_t(k);
  }
  m.vertex_count = m.index_count = 3;
  return m;
}

TEST(SkyProject, ClippingAndConversions) {
  dvh_sky_frustum_t f = frustum();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  dvh_vk_vertex_t out[64];
  const float behind[3][3] = {{0, 0, 0.4f}, {0.1f, 0, 0.49f}, {0, 0.1f, 0.3f}};
  dvh_sky_mesh_t m = triangle(behind, grey, 1.0f);
  // All three depths are below 0.5 while x' and y' lie within the view, so only the near limit can
  // remove this triangle.
  EXPECT_EQ(dvh_sky_project(&m, &f, out, 64), 0);

  const float inside[3][3] = {{0, 0, 1}, {0.5f, 0, 1}, {0, 0.5f, 1}};
  const float colours[4] = {1.2f, -0.1f, 0.5f, 1.0f};
  m = triangle(inside, colours, 0.5f);
  ASSERT_EQ(dvh_sky_project(&m, &f, out, 64), 3);
  // Colours are clamped before packing: 1.2 becomes FF, -0.1 becomes 00 and 0.5 rounds to 80,
  // behind the alpha FF. Fog 0.5 likewise becomes 80 in the top byte of specular.
  EXPECT_EQ(out[0].diffuse, 0xFFFF0080u);
  EXPECT_EQ(out[0].specular, 0x80000000u);
  EXPECT_EQ(out[0].x, 320.0f);
  // x' / w' = 0.5 lands halfway from the centre to the right edge: 320 + 0.5 * 320 = 480.
  EXPECT_EQ(out[1].x, 480.0f);
  EXPECT_EQ(out[2].y, 360.0f);
  EXPECT_EQ(out[0].z, 0.5f);
  EXPECT_EQ(out[0].rhw, 1.0f);

  // Crossing the right and the bottom planes: a pentagon, three triangles.
  const float corner[3][3] = {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}};
  m = triangle(corner, grey, 1.0f);
  ASSERT_EQ(dvh_sky_project(&m, &f, out, 64), 9);
  for (int i = 0; i < 9; ++i) {
    // The side planes lie 2 percent outside the screen, at 1.02 * w'. The slanted edge x' + y' = 2
    // meets them at (1.02, 0.98) and (0.98, 1.02), two separate points, which makes five corners.
    // Planes at exactly 1 would meet it in the single point (1, 1).
    EXPECT_LE(out[i].x, 320.0f * 2.02f + 1e-3f);
    EXPECT_LE(out[i].y, 240.0f * 2.02f + 1e-3f);
  }
  EXPECT_EQ(dvh_sky_project(&m, &f, out, 8), 6) << "eight places hold two triangles";

  dvh_sky_frustum_t flat = f;
  std::memcpy(flat.c[1], flat.c[0], sizeof flat.c[0]);
  // With both top rays the same the frustum has no width there, and the mesh that gave nine
  // vertices above gives none.
  EXPECT_EQ(dvh_sky_project(&m, &flat, out, 64), 0);
}

// Procedural pictures for the render: a soft sun disc and a band of hills.
dvh_picture make_picture(uint32_t w, uint32_t h, std::vector<uint8_t> &px, bool sun) {
  px.assign(size_t(w) * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      if (sun) {
        float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
        float r = std::sqrt(dx * dx + dy * dy) * 2.0f;
        // r is 0 at the centre and 1 at the middle of each side. The disc is solid up to 0.6 and
        // then fades: r = 0.8 gives half alpha.
        float a = r < 0.6f ? 1.0f : r < 1.0f ? (1.0f - r) / 0.4f : 0.0f;
        p[0] = 150, p[1] = 235, p[2] = 255, p[3] = uint8_t(a * 255.0f);
      } else {
        float ridge = 0.45f + 0.2f * std::sin(x * 0.09f) + 0.1f * std::sin(x * 0.31f + 1.0f);
        // Rows count downwards, so land is what lies below the ridge line, which stays between
        // 0.15 and 0.75 of the height.
        bool land = float(y) / h > ridge;
        p[0] = 40, p[1] = uint8_t(70 + y / 2), p[2] = 45, p[3] = land ? 255 : 0;
      }
    }
  dvh_picture pic{};
  // The picture points into px, so the caller's vector must stay alive and unchanged while it is
  // drawn.
  pic.width = w, pic.height = h, pic.levels = 1, pic.pixels = px.data(), pic.bytes = px.size();
  return pic;
}

TEST(SkyRender, GeneratedSkyFileIntoPng) {
  dvh_sky_t sky = parse(
      "[Sky]\nFogNear=0.2\nFogFar=1.2\n"
      "[Layer "
      "1]\nType=DOME\nColorTopR=30\nColorTopG=70\nColorTopB=190\nColorHorizonR=250\nColorHorizonG=190\n"
      "ColorHorizonB=130\nColorHorizon2R=120\nColorHorizon2G=150\nColorHorizon2B=230\nGradientCurve=0.6\n"
      "Fogged=0\n"
      "[Layer 2]\nType=BODY\nTexture=sun.tga\nBlendMode=ALPHA\nElevation=3\nAzimuth=-12\nWidthScale=1.3\n"
      "HeightScale=1.3\nFogged=0\n"
      "[Layer 3]\nType=STRIP\nTexture=hills.tga\nBlendMode=ALPHA\nTopZ=4\nBottomZ=-3\nUVScale=3\n"
      "ColorTopR=200\nColorTopG=200\nColorTopB=220\nColorBottomR=120\nColorBottomG=120\nColorBottomB=140\n");
  ASSERT_EQ(sky.count, 3);
  std::vector<uint8_t> sun_px, hills_px;
  // Indexed like sky.layers, which works because the layers are numbered 1 to 3 without a gap. The
  // dome has no texture, so its entry stays empty.
  dvh_picture pictures[3] = {{}, make_picture(64, 64, sun_px, true), make_picture(256, 64, hills_px, false)};
  dvh_sky_view_t v = view();
  // The view reaches from slope 1.2 down to -0.3, which puts eye level at row 480 * 1.2 / 1.5 =
  // 384.
  dvh_sky_frustum_t f{
      {{-1.333f, 1, 1.2f}, {1.333f, 1, 1.2f}, {-1.333f, 1, -0.3f}, {1.333f, 1, -0.3f}}, 0, 0, 640, 480};
  SkyImage img(640, 480);
  const float fog_rgb[3] = {0.8f, 0.8f, 0.85f};
  static dvh_vk_vertex_t out[8192];
  int drawn = 0;
  for (int i = 0; i < sky.count; ++i) {
    const dvh_sky_layer_t &l = sky.layers[i];
    dvh_sky_mesh_t mesh;
    const dvh_picture *pic = pictures[i].pixels ? &pictures[i] : nullptr;
    // The last argument is the picture's height over its width: 1 for the sun, 64 / 256 = 0.25 for
    // the hills, and 1 without a picture.
    if (!dvh_sky_shape(&sky, &l, &v, &mesh, pic ? float(pic->height) / float(pic->width) : 1.0f)) continue;
    int n = dvh_sky_project(&mesh, &f, out, 8192);
    if (!n) continue;
    dvh_sky_pass_t pass;
    dvh_sky_pass(&l, &pass);
    dvh_sky_draw_t cmd{&pass, pic, nullptr, out, n};
    // Drawn before the next turn of the loop, because out is shared and the next projection
    // overwrites it.
    sky_raster(img, cmd, fog_rgb);
    ++drawn;
  }
  EXPECT_EQ(drawn, 3);
  std::vector<uint8_t> storage;
  dvh_picture shot = sky_picture(img, storage);
  // The file is only for looking at; the checks below read the float image, where each pixel is
  // red, green, blue.
  write_png(std::string(DVH_TEST_BINARY_DIR) + "/sky_layers.png", shot);
  // The zenith side is bluer than the horizon; the sun's centre is bright; the hills are green.
  auto at = [&](int x, int y) { return &img.rgb[(size_t(y) * 640 + x) * 3]; };
  EXPECT_GT(at(320, 5)[2], at(320, 5)[0]);
  EXPECT_GT(at(380, 212)[0], 0.9f);
  EXPECT_GT(at(20, 250)[1], at(20, 250)[0]);
  EXPECT_GT(at(630, 200)[0], at(630, 200)[2]) << "ColorHorizon lies towards +x, ColorHorizon2 opposite";
  EXPECT_GT(at(5, 200)[2], at(5, 200)[0]);
}

}  // namespace
