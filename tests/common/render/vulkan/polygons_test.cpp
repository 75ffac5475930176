// The GPU polygon path on the pinned driver, headless, with the validation layer on: records
// drawn from uploaded texels, palettes, shade colours and normal maps at 1 and 4 samples (PNGs
// in the build folder), the vertices each polygon draws, uploads inside and outside a frame,
// the refusals and bounds, the frame's uniform space and a creation that fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_vk_polygons.h"
#include "renderer_fixture.h"
#include "vk_renderer_internal.h"

namespace {

using namespace vk_test;

constexpr uint32_t kScene = 64;
constexpr uint64_t kMiB = 1024 * 1024;

// Rebiases the exponent from 127 to 15 by taking 112 off and truncates the mantissa to ten bits.
// 1.0 has exponent 127, so 127 - 112 = 15 and the result is 0x3C00; 2.0 gives 0x4000. Zero returns
// early because its exponent field of 0 would wrap in the subtraction. Only values in the normal
// range of a half come out right.
uint16_t half_bits(float f) {
  if (f == 0.0f) return 0;
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return uint16_t((b >> 16 & 0x8000u) | ((((b >> 23) & 255u) - 112u) << 10) | ((b >> 13) & 0x3FFu));
}

// Packs x into the low half and y into the high half, so 1.0 becomes 0x7FFF and -1.0 becomes
// 0x8001. The step through uint16_t stops the sign bits of a negative x from spreading over y.
uint32_t snorm_pair(float x, float y) {
  const auto snorm = [](float v) { return uint32_t(uint16_t(int16_t(std::lround(v * 32767.0f)))); };
  return snorm(x) | snorm(y) << 16;
}

struct Corner {
  float x, y, u, v;
};

// Starts from an all-zero record with a white tint, which leaves texels and shades unchanged.
// Vertices past the last corner stay zero, so the count given to the draw must match the corners
// given here. The corners must fit the record's vertex array; the largest polygon in these tests
// has 64.
dvh_vk_polygon_t polygon(const std::vector<Corner> &corners) {
  dvh_vk_polygon_t p{};
  for (int i = 0; i < 4; ++i) p.tint[i] = 1.0f;
  for (size_t i = 0; i < corners.size(); ++i) {
    p.vertices[i][0] = snorm_pair(corners[i].x, corners[i].y);
    // The texture coordinates share one word, u in the low half and v in the high half.
    p.vertices[i][1] = uint32_t(half_bits(corners[i].u)) | uint32_t(half_bits(corners[i].v)) << 16;
  }
  return p;
}

// A rectangle of the scene in -1..1 with the whole texture over it.
dvh_vk_polygon_t quad(float x0, float y0, float x1, float y1) {
  // The corners go round the outline in order; a fan over corners that cross would not cover the
  // rectangle.
  return polygon({{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}});
}

// The offset counts 32-bit words from the start of the texel buffer, the same unit as the word
// index of upload().
void set_texture(dvh_vk_polygon_t &p, uint32_t offset, uint32_t width, uint32_t height, uint32_t flags) {
  p.texture[0] = offset;
  p.texture[1] = width;
  p.texture[2] = height;
  p.texture[3] = flags;
}

// Takes the position in words, as the records do, and turns it into the byte offset that the call
// expects.
void upload(dvh_vk_renderer *r, uint32_t buffer, uint64_t word, const std::vector<uint32_t> &words) {
  EXPECT_EQ(dvh_vk_renderer_poly_upload(r, buffer, word * 4, words.data(), words.size() * 4), 1u);
}

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u, kCyan = 0xFF00FFFFu;

// What the golden frames read from the buffers.
void upload_tables(dvh_vk_renderer *r) {
  // Texels are stored row by row: red and green on top, blue and white below.
  upload(r, DVH_VK_POLY_TEXELS, 0, {kRed, kGreen, kBlue, kWhite});
  // The lowest byte is the leftmost texel: the word 0x0201 reads as index 1, then index 2.
  upload(r, DVH_VK_POLY_TEXELS, 16, {1u | 2u << 8});  // two palette indices
  upload(r, DVH_VK_POLY_TEXELS, 20, {kWhite, kWhite});
  // Entries other than 1 and 2 are black, so a wrongly read index shows up as a black probe.
  std::vector<uint32_t> palette(256, kBlack);
  palette[1] = kYellow;
  palette[2] = kCyan;
  // The palette begins at word 256, which the paletted record repeats in its first table entry.
  upload(r, DVH_VK_POLY_PALETTES, 256, palette);
  upload(r, DVH_VK_POLY_SHADES, 8, {0xFF808080u});
  // Facing the viewer, then facing away.
  upload(r, DVH_VK_POLY_NORMALS, 32, {0x00FF8080u, 0x00008080u});
}

class PolygonFrames : public Renderer, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PolygonFrames, RecordsDrawFromTheUploadedBuffers) {
  dvh_vk_renderer *r = create(kScene, kScene, GetParam());
  ASSERT_NE(r, nullptr);
  // This call makes the polygon buffers and pipelines; uploads are refused until it has succeeded.
  ASSERT_EQ(dvh_vk_renderer_poly_ready(r), 1u);
  upload_tables(r);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // Top left: a clamped 2 x 2 texture, one quarter per texel.
  dvh_vk_polygon_t texels = quad(-1, -1, 0, 0);
  // The quad covers 32 x 32 pixels, so each texel fills 16 x 16 and the probes at 8 and 24 sit in
  // the middle of one.
  set_texture(texels, 0, 2, 2, DVH_VK_POLY_CLAMP);
  // Top right: two palette entries, repeated twice across.
  dvh_vk_polygon_t paletted = polygon({{0, -1, 0, 0}, {1, -1, 2, 0}, {1, 0, 2, 1}, {0, 0, 0, 1}});
  // Without the clamp flag a u running to 2 repeats the two texels. Four texels over 32 pixels
  // make stripes of 8, which puts the probes at 36, 44, 52 and 60 in yellow, cyan, yellow and
  // cyan.
  set_texture(paletted, 16, 2, 1, DVH_VK_POLY_PALETTED);
  paletted.tables[0] = 256;
  // Bottom left: no texture, red tint times the grey shade.
  dvh_vk_polygon_t shaded = quad(-1, 0, 0, 1);
  // Only red is left of the tint, so the shade 0x80 should give 0xFF800000.
  shaded.tint[1] = shaded.tint[2] = 0.0f;
  shaded.texture[3] = DVH_VK_POLY_SHADED;
  shaded.tables[1] = 8;
  // Bottom right: white, lit from the viewer with a quarter ambient.
  dvh_vk_polygon_t bumped = quad(0, 0, 1, 1);
  // Both texels are white, so the difference between the two halves can come only from the normal
  // map at word 32.
  set_texture(bumped, 20, 2, 1, 0);
  bumped.tables[2] = 32;
  // The first three values are the direction, the fourth the ambient part. The texel facing the
  // light reaches full white; the one facing away keeps the ambient alone: 0.25 * 255 = 63.75,
  // which rounds to 0x40.
  const float light[4] = {0.0f, 0.0f, 1.0f, 0.25f};
  std::memcpy(bumped.light, light, sizeof light);
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &texels, 4), 1u);
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &paletted, 4), 1u);
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &shaded, 4), 1u);
  // The record with a normal map is drawn with 1 as its second argument, the others with 0.
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 1, &bumped, 4), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const std::vector<uint8_t> pixels = read_back(r, kScene, kScene);
  write_png("polygons_" + std::to_string(GetParam()) + "x", pixels, kScene, kScene);
  // The probes keep clear of quad and texel edges, so the same colours are expected at 1 and at 4
  // samples.
  expect_probes(pixels, kScene,
                {{8, 8, kRed},
                 {24, 8, kGreen},
                 {8, 24, kBlue},
                 {24, 24, kWhite},
                 {36, 16, kYellow},
                 {44, 16, kCyan},
                 {52, 16, kYellow},
                 {60, 16, kCyan},
                 {16, 48, 0xFF800000u},
                 {40, 48, kWhite},
                 {56, 48, 0xFF404040u}});
  EXPECT_EQ(stats_of(r).poly_draws, 4u);
  destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Samples, PolygonFrames, ::testing::Values(1u, 4u));

using PolygonPath = Renderer;

// A record takes 656 bytes, rounded up to a multiple of the alignment. 656 is 41 * 16, so
// alignments up to 16 leave it alone; 64 gives 11 * 64 = 704 and 256 gives 3 * 256 = 768. An
// alignment of 0 must not be divided by and counts as none.
TEST(PolygonStride, FollowsTheUniformAlignment) {
  const struct {
    uint64_t alignment, stride;
  } rows[] = {{0, 656}, {4, 656}, {16, 656}, {64, 704}, {256, 768}};
  for (const auto &row : rows) EXPECT_EQ(dvh_vk_poly_stride(row.alignment), row.stride) << row.alignment;
}

// The vertex counts of the draws the path records.
PFN_vkCmdDraw g_driver_draw;
std::vector<uint32_t> g_drawn;
// Notes the vertex count and passes the call on, so the picture is still drawn. g_driver_draw has
// to hold the driver's function before this one goes into the table.
VKAPI_ATTR void VKAPI_CALL recording_draw(VkCommandBuffer commands, uint32_t vertices, uint32_t instances,
                                          uint32_t first_vertex, uint32_t first_instance) {
  g_drawn.push_back(vertices);
  g_driver_draw(commands, vertices, instances, first_vertex, first_instance);
}

TEST_F(PolygonPath, APolygonOfNVerticesDrawsItsFanOfNMinusTwoTriangles) {
  dvh_vk_renderer *r = create(kScene, kScene);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dvh_vk_renderer_poly_ready(r), 1u);
  dvh_vk_context_t *c = dvh_vk_renderer_context(r);
  g_driver_draw = c->vk.vkCmdDraw;
  c->vk.vkCmdDraw = recording_draw;
  // A regular 64-gon, then the same outline with fewer vertices: every fan fills its outline.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // Cleared once the frame is open, so draws recorded by opening it would not count.
  g_drawn.clear();
  // The largest polygon comes first, because each later one is drawn over it and must leave part
  // of it visible.
  for (const uint32_t n : {64u, 10u, 3u}) {
    std::vector<Corner> corners;
    for (uint32_t i = 0; i < n; ++i) {
      const float angle = float(i) * 6.2831853f / float(n);
      corners.push_back({0.9f * std::cos(angle), 0.9f * std::sin(angle), 0, 0});
    }
    dvh_vk_polygon_t p = polygon(corners);
    // Red tells the polygons apart: 64/64 gives 0xFF, 10/64 gives 40 or 0x28, and 3/64 gives 12 or
    // 0x0C. Blue stays at full.
    p.tint[0] = float(n) / 64.0f;
    p.tint[1] = 0.0f;
    EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &p, n), 1u) << n;
  }
  // Copied before the frame ends, so draws that ending it may record stay out of the comparison.
  const std::vector<uint32_t> drawn = g_drawn;
  c->vk.vkCmdDraw = g_driver_draw;
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  // Three vertices for each of n - 2 triangles: 62 * 3, 8 * 3 and 1 * 3.
  EXPECT_EQ(drawn, (std::vector<uint32_t>{186, 24, 3}));
  // Pixel (32, 60) lies at y 0.89, between the flat side of the 10-gon at 0.9 * cos 18° = 0.856
  // and the rim of the 64-gon at about 0.9, so only the 64-gon can colour it.
  const std::vector<uint8_t> pixels = read_back(r, kScene, kScene);
  write_png("polygon_fans", pixels, kScene, kScene);
  // The triangle is on top; the 10-gon shows beyond it, the 64-gon only at its rim.
  expect_probes(pixels, kScene,
                {{40, 32, 0xFF0C00FFu}, {32, 8, 0xFF2800FFu}, {32, 60, 0xFFFF00FFu}, {1, 1, kBlack}});
  destroy(r);
}

TEST_F(PolygonPath, UploadsAndDrawsRefuseWhatTheyCannotTake) {
  dvh_vk_renderer *r = create(kScene, kScene);
  ASSERT_NE(r, nullptr);
  const std::vector<uint8_t> bytes(kMiB, 0x5A);
  const dvh_vk_polygon_t p = quad(-1, -1, 1, 1);
  EXPECT_EQ(dvh_vk_renderer_poly_upload(r, 0, 0, bytes.data(), 16), 0u) << "not made yet";
  EXPECT_EQ(dvh_vk_renderer_poly_ready(nullptr), 0u);
  ASSERT_EQ(dvh_vk_renderer_poly_ready(r), 1u);
  // Each refused row fails on one point. Byte offset 1 is accepted for buffer 0, so its refusal
  // for buffer 1 comes from the size and not from alignment. The wrapping row starts at 2^64 - 8,
  // and adding 16 gives 8, which a bounds check on the plain sum would let through.
  const struct {
    const char *name;
    uint32_t buffer;
    uint64_t offset, length;
    uint32_t accepted;
  } uploads[] = {
      {"no bytes", 0, 0, 0, 0},
      {"no such buffer", 4, 0, 16, 0},
      {"1 MiB at 1 into buffer 1", 1, 1, kMiB, 0},
      {"1 MiB at 1 into buffer 0", 0, 1, kMiB, 1},
      {"1 MiB into buffer 2", 2, 0, kMiB, 1},
      {"the last word of buffer 3", 3, 4 * kMiB - 4, 4, 1},
      {"past the end of buffer 3", 3, 4 * kMiB - 4, 8, 0},
      {"an offset that wraps", 0, ~uint64_t{0} - 7, 16, 0},
  };
  // Comes to 3, the number that all three upload counters must show; refused uploads may not be
  // counted.
  uint64_t accepted = 0;
  for (const auto &row : uploads) {
    EXPECT_EQ(dvh_vk_renderer_poly_upload(r, row.buffer, row.offset, bytes.data(), row.length), row.accepted)
        << row.name;
    accepted += row.accepted;
  }
  EXPECT_EQ(dvh_vk_renderer_poly_upload(r, 0, 0, nullptr, 16), 0u);
  EXPECT_EQ(dvh_vk_renderer_poly_upload(nullptr, 0, 0, bytes.data(), 16), 0u);
  dvh_vk_renderer_stats s = stats_of(r);
  EXPECT_EQ(s.poly_uploads, accepted);
  EXPECT_EQ(s.poly_blocking_uploads, accepted) << "outside a frame each is copied at once";
  EXPECT_EQ(s.poly_blocking_waits, accepted);

  // The record and its count of 4 are valid, so the missing frame is the only ground for refusal.
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &p, 4), 0u) << "outside a frame";
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // A polygon needs 3 to 64 vertices: 0 and 2 are too few, 65 is one too many.
  for (const uint32_t n : {0u, 2u, 65u}) EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &p, n), 0u) << n;
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, nullptr, 4), 0u);
  EXPECT_EQ(dvh_vk_renderer_poly_draw(nullptr, 0, &p, 4), 0u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  EXPECT_EQ(stats_of(r).poly_draws, 0u);
  destroy(r);
}

TEST_F(PolygonPath, AnUploadInsideAFrameLandsBetweenTheDrawsAroundIt) {
  dvh_vk_renderer *r = create(kScene, kScene);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dvh_vk_renderer_poly_ready(r), 1u);
  upload(r, DVH_VK_POLY_TEXELS, 0, {kRed});
  // Taken after the red upload, which was a blocking one, so the differences below belong to the
  // frame alone.
  const dvh_vk_renderer_stats before = stats_of(r);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  dvh_vk_polygon_t left = quad(-1, -1, 0, 1), right = quad(0, -1, 1, 1);
  set_texture(left, 0, 1, 1, 0);
  set_texture(right, 0, 1, 1, 0);
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &left, 4), 1u);
  // Overwrites the very texel that the left quad samples. Vulkan allows no buffer copy inside a
  // render pass, so the pass is broken once, the copy recorded, and drawing resumed; without that
  // order both halves would show one colour.
  upload(r, DVH_VK_POLY_TEXELS, 0, {kGreen});
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &right, 4), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kScene, kScene), kScene, {{16, 32, kRed}, {48, 32, kGreen}});
  const dvh_vk_renderer_stats after = stats_of(r);
  EXPECT_EQ(after.poly_pass_breaks, before.poly_pass_breaks + 1);
  EXPECT_EQ(after.poly_blocking_uploads, before.poly_blocking_uploads) << "staged in the frame";
  EXPECT_EQ(after.poly_uploads, before.poly_uploads + 1);
  destroy(r);
}

TEST_F(PolygonPath, AFrameHoldsAsManyRecordsAsItsUniformBufferTakes) {
  dvh_vk_renderer *r = create(kScene, kScene);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dvh_vk_renderer_poly_ready(r), 1u);
  // Read from the renderer because it depends on the device's uniform alignment.
  const uint64_t stride = r->poly.stride;
  const dvh_vk_polygon_t tiny = polygon({{-1, -1, 0, 0}, {-0.9f, -1, 0, 0}, {-1, -0.9f, 0, 0}});
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // The offset is kept per frame slot and grows by one stride for each record drawn.
  EXPECT_EQ(r->poly.offset[r->slot], 0u);
  ASSERT_EQ(dvh_vk_renderer_poly_draw(r, 0, &tiny, 3), 1u);
  EXPECT_EQ(r->poly.offset[r->slot], stride);
  // As if the frame had drawn all but the last two records that fit in 16 MiB.
  r->poly.offset[r->slot] = (16 * kMiB / stride - 2) * stride;
  // With a stride of 656, 16 MiB holds 25575 records and the offset now stands at record 25573.
  // Two of the four draws fit and the other two must return 0 without harming the frame.
  uint32_t drawn = 0;
  for (int i = 0; i < 4; ++i) drawn += dvh_vk_renderer_poly_draw(r, 0, &tiny, 3);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  EXPECT_EQ(drawn, 2u);
  EXPECT_EQ(stats_of(r).poly_uniform_full, 2u) << "each refusal is counted";
  // That slot's next frame starts its records again.
  empty_frames(r, 1);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // A slot whose offset stayed at the end of the buffer would refuse the draw that follows.
  EXPECT_EQ(r->poly.offset[r->slot], 0u);
  EXPECT_EQ(dvh_vk_renderer_poly_draw(r, 0, &tiny, 3), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  destroy(r);
}

TEST_F(PolygonPath, ACreationThatFailsIsLoggedOnceAndNeverRetried) {
  dvh_vk_renderer *r = create(kScene, kScene);
  ASSERT_NE(r, nullptr);
  dvh_vk_context_t *c = dvh_vk_renderer_context(r);
  // A copy of the counts, not a pointer to them, so that the later state can be compared with it.
  const dvh_vk_lifetime_t before = *dvh_vk_renderer_lifetime(r);
  g_driver_pipelines = c->vk.vkCreateGraphicsPipelines;
  g_pipelines_left = 1;  // the bump pipeline fails
  g_empty_success = false;
  c->vk.vkCreateGraphicsPipelines = failing_pipelines;
  EXPECT_EQ(dvh_vk_renderer_poly_ready(r), 0u);
  // The driver's own function is back before the second call, so creation could now succeed; a 0
  // shows that the failure is remembered.
  c->vk.vkCreateGraphicsPipelines = g_driver_pipelines;
  EXPECT_EQ(dvh_vk_renderer_poly_ready(r), 0u);
  const dvh_vk_lifetime_t after = *dvh_vk_renderer_lifetime(r);
  // Whatever was made before the failing pipeline has to be destroyed again, so the counts return
  // to where they began.
  EXPECT_EQ(after.buffers, before.buffers);
  EXPECT_EQ(after.pipelines, before.pipelines);
  EXPECT_EQ(after.descriptor_pools, before.descriptor_pools);
  EXPECT_EQ(after.pipeline_layouts, before.pipeline_layouts);
  const std::string line =
      "GPU polygon resources could not be created: the guest rasterises those polygons itself";
  const size_t first = log_.find(line);
  EXPECT_NE(first, std::string::npos) << log_;
  // Searching from one past the first hit finds only a second copy of the line.
  EXPECT_EQ(log_.find(line, first + 1), std::string::npos) << "logged once";
  const uint8_t word[4] = {};
  EXPECT_EQ(dvh_vk_renderer_poly_upload(r, 0, 0, word, 4), 0u);
  destroy(r);
}

}  // namespace
