// Batches across textures on the pinned driver, headless, with the validation layer on: draws
// that differ only in their texture share a batch of up to 16 textures and the 17th splits it;
// the bump-lit pass lights a normal-mapped draw per pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dvh_vk_renderer.h"
#include "renderer_fixture.h"

using namespace vk_test;

namespace {

uint64_t solid_texture(dvh_vk_renderer *r, uint32_t size, uint32_t argb, uint32_t own_image = 0) {
  dvh_vk_texture_desc_t d{};
  d.width = d.height = size;
  d.own_image = own_image;
  d.format = DVH_VK_TEX_ARGB8888;
  const std::vector<uint32_t> texels(size_t{size} * size, argb);
  return dvh_vk_renderer_create_texture(r, &d, texels.data());
}

class TextureBatches : public Renderer, public ::testing::WithParamInterface<DrawPath> {};

// 17 columns, each drawn from its own texture with the same state; returns the batches issued.
uint64_t draw_columns(dvh_vk_renderer *r, uint32_t own_images, const std::string &path) {
  constexpr uint32_t kColumns = 17, kWidth = kColumns * 4, kHeight = 8;
  std::vector<uint64_t> ids;
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < kColumns; ++i) {
    colours.push_back(0xFF000000u | (i * 15) << 16 | (255 - i * 15) << 8 | ((i * 97) & 0xFF));
    // Pooled textures of three sizes lie in layers of three pools.
    ids.push_back(solid_texture(r, own_images ? 1 : 1u << (i % 3), colours.back(), own_images));
    EXPECT_NE(ids.back(), 0u);
  }
  const uint64_t before = stats_of(r).batch_draws;
  EXPECT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  for (uint32_t i = 0; i < kColumns; ++i) {
    dvh_vk_draw_state_t state = solid_state();
    state.textured = 1;
    state.texture = ids[i];
    state.texture_blend = 1;  // decal
    const std::vector<dvh_vk_vertex_t> v =
        rectangle(float(i * 4), 0, float(i * 4 + 4), float(kHeight), 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u) << i;
  }
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  EXPECT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
  write_png(
      std::string(own_images ? "batch split by a 17th texture " : "batch of 17 pooled textures ") + path,
      pixels, kWidth, kHeight);
  for (uint32_t i = 0; i < kColumns; ++i)
    EXPECT_EQ(argb_at(pixels, kWidth, i * 4 + 2, kHeight / 2), colours[i]) << "column " << i;
  for (uint64_t id : ids) dvh_vk_renderer_destroy_texture(r, id);
  return stats_of(r).batch_draws - before;
}

TEST_P(TextureBatches, TheSeventeenthTextureSplitsTheBatch) {
  dvh_vk_renderer_options_t o = options(17 * 4, 8, GetParam().samples);
  draw_as(GetParam().as_gpu);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dvh_vk_renderer_active_msaa(r), GetParam().samples);
  const std::string path = draw_path_name({GetParam(), 0});
  {
    SCOPED_TRACE("17 images of their own");
    const dvh_vk_renderer_stats before = stats_of(r);
    EXPECT_EQ(draw_columns(r, 1, path), 2u) << "16 textures, then the 17th";
    const dvh_vk_renderer_stats after = stats_of(r);
    EXPECT_EQ(after.batch_texture_flushes - before.batch_texture_flushes, 1u);
    EXPECT_EQ(after.draws_merged - before.draws_merged, 15u);
    EXPECT_EQ(after.desc_sets_written - before.desc_sets_written, 2u);
  }
  {
    SCOPED_TRACE("17 layers of three pools");
    EXPECT_EQ(draw_columns(r, 0, path), 1u) << "a pool is one view, however many layers it holds";
  }
  destroy(r);
}

TEST_P(TextureBatches, DrawsOfOneBatchKeepTheirOwnAddressModes) {
  dvh_vk_renderer_options_t o = options(kSize, kSize, GetParam().samples);
  draw_as(GetParam().as_gpu);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  dvh_vk_texture_desc_t d{};
  d.width = 2;
  d.height = 1;
  d.format = DVH_VK_TEX_ARGB8888;
  const uint32_t texels[2] = {red, blue};
  const uint64_t id = dvh_vk_renderer_create_texture(r, &d, texels);
  ASSERT_NE(id, 0u);
  // u runs from 0 to 2 over each half: wrapping repeats the texture, clamping keeps its edge.
  auto half = [&](float x0, uint32_t address_u) {
    std::vector<dvh_vk_vertex_t> v = rectangle(x0, 0, x0 + 16, kSize, 0.5f, 0xFFFFFFFFu);
    v[1].tu = v[3].tu = v[4].tu = 2.0f;
    dvh_vk_draw_state_t state = solid_state();
    state.textured = 1;
    state.texture = id;
    state.texture_blend = 1;
    state.mag_filter = state.min_filter = 1;  // nearest
    state.address_u = address_u;
    EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  };
  const dvh_vk_renderer_stats before = stats_of(r);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  half(0, 1);   // wrap
  half(16, 3);  // clamp
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  ASSERT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
  write_png("wrap and clamp in one batch " + draw_path_name({GetParam(), 0}), pixels, kSize, kSize);
  EXPECT_EQ(stats_of(r).batch_draws - before.batch_draws, 1u);
  EXPECT_EQ(argb_at(pixels, kSize, 2, 16), red);
  EXPECT_EQ(argb_at(pixels, kSize, 10, 16), red) << "u 1.3 wraps to the first texel";
  EXPECT_EQ(argb_at(pixels, kSize, 26, 16), blue) << "u 1.3 clamps to the last texel";
  dvh_vk_renderer_destroy_texture(r, id);
  destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Paths, TextureBatches, ::testing::ValuesIn(draw_paths()), draw_path_name);

// Each row draws one batch of columns, each column from its own texture, and counts the
// pipelines it made: on the pinned driver a batch draws with a pipeline made once for its slots
// (none, 1, 2, 4, 8 or 16) and its one sampler (or any), the key's own being that of its first
// draw; as on a GPU only the key's own is made.
TEST_F(Renderer, EachBatchShapeMakesItsPipelineOnce) {
  struct Row {
    const char *name;
    uint32_t textures;
    bool second_clamps;  // the second column's draw clamps U: another sampler
    uint32_t sampler_clamps;
    uint64_t made, made_as_gpu;
  };
  const Row rows[] = {
      {"one texture: the key's pipeline", 1, false, 0, 1, 1},
      {"the same shape again", 1, false, 0, 0, 0},
      {"two textures", 2, false, 0, 1, 0},
      {"three textures take four slots", 3, false, 0, 1, 0},
      {"four textures", 4, false, 0, 0, 0},
      {"two samplers in one batch", 2, true, 0, 1, 0},
      {"two textures, both clamping", 2, false, 3, 1, 0},
      {"untextured", 0, false, 0, 1, 0},
  };
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < 4; ++i) colours.push_back(0xFF000000u | (i * 60 + 40) << 16 | (200 - i * 50) << 8);
  for (const bool as_gpu : {false, true}) {
    SCOPED_TRACE(as_gpu ? "as a GPU" : "per batch");
    draw_as(as_gpu);
    dvh_vk_renderer_options_t o = options(kSize, 8);
    dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
    ASSERT_NE(r, nullptr);
    std::vector<uint64_t> ids;
    for (const uint32_t c : colours) ids.push_back(solid_texture(r, 1, c, 1));
    for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      const dvh_vk_renderer_stats before = stats_of(r);
      ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
      for (uint32_t i = 0; i < std::max(row.textures, 1u); ++i) {
        dvh_vk_draw_state_t state = solid_state();
        state.textured = row.textures != 0;
        state.texture = ids[i];
        state.texture_blend = 1;  // decal
        state.address_u = i == 1 && row.second_clamps ? 3 : row.sampler_clamps;
        const std::vector<dvh_vk_vertex_t> v =
            rectangle(float(i * 8), 0, float(i * 8 + 8), 8, 0.5f, 0xFFFFFFFFu);
        EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u) << i;
      }
      ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
      std::vector<uint8_t> pixels(kSize * 8 * 4);
      ASSERT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
      const dvh_vk_renderer_stats after = stats_of(r);
      EXPECT_EQ(after.batch_draws - before.batch_draws, 1u);
      EXPECT_EQ(after.pipelines_created - before.pipelines_created, as_gpu ? row.made_as_gpu : row.made);
      for (uint32_t i = 0; i < std::max(row.textures, 1u); ++i)
        EXPECT_EQ(argb_at(pixels, kSize, i * 8 + 4, 4), row.textures ? colours[i] : 0xFFFFFFFFu)
            << "column " << i;
    }
    for (uint64_t id : ids) dvh_vk_renderer_destroy_texture(r, id);
    destroy(r);
  }
}

// Pipeline creation that fails for world pipelines made for `g_failing_slots` batch slots.
PFN_vkCreateGraphicsPipelines g_real_create_pipelines;
uint32_t g_failing_slots;

VKAPI_ATTR VkResult VKAPI_CALL fail_shaped(VkDevice device, VkPipelineCache cache, uint32_t count,
                                           const VkGraphicsPipelineCreateInfo *infos,
                                           const VkAllocationCallbacks *callbacks, VkPipeline *pipelines) {
  const VkSpecializationInfo *shape = infos[0].pStages[1].pSpecializationInfo;
  if (shape && *static_cast<const uint32_t *>(shape->pData) == g_failing_slots)
    return VK_ERROR_OUT_OF_HOST_MEMORY;
  return g_real_create_pipelines(device, cache, count, infos, callbacks, pipelines);
}

// A key whose first draw's pipeline cannot be made refuses that draw (status 3) and is tried
// again at its next draw; a batch whose own pipeline cannot be made is dropped, logged, and
// later batches of the key draw.
TEST_F(Renderer, PipelinesThatCannotBeMadeRefuseTheDrawOrDropTheBatch) {
  g_hooks.patch = [](dvh_vk_context_t *c) {
    g_real_create_pipelines = c->vk.vkCreateGraphicsPipelines;
    c->vk.vkCreateGraphicsPipelines = fail_shaped;
  };
  dvh_vk_renderer_options_t o = options(kSize, 8);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  const uint64_t ids[2] = {solid_texture(r, 1, red, 1), solid_texture(r, 1, blue, 1)};
  auto column = [&](uint32_t i, bool textured) {
    dvh_vk_draw_state_t state = solid_state();
    state.textured = textured;
    state.texture = ids[i];
    state.texture_blend = 1;  // decal
    const std::vector<dvh_vk_vertex_t> v = rectangle(float(i * 8), 0, float(i * 8 + 8), 8, 0.5f, 0xFFFFFFFFu);
    return dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0);
  };
  auto frame_pixels = [&] {
    EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    std::vector<uint8_t> pixels(kSize * 8 * 4);
    EXPECT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
    return pixels;
  };
  g_failing_slots = 0;  // untextured
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(column(0, false), 3u) << "no pipeline";
  EXPECT_EQ(column(0, true), 0u) << "the key is tried again";
  EXPECT_EQ(argb_at(frame_pixels(), kSize, 4, 4), red);

  g_failing_slots = 2;
  const uint64_t batches = stats_of(r).batch_draws;
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(column(0, true), 0u);
  EXPECT_EQ(column(1, true), 0u) << "recorded; its batch of two slots has no pipeline";
  std::vector<uint8_t> pixels = frame_pixels();
  EXPECT_EQ(argb_at(pixels, kSize, 4, 4), kBlack);
  EXPECT_EQ(argb_at(pixels, kSize, 12, 4), kBlack);
  EXPECT_EQ(stats_of(r).batch_draws, batches);
  EXPECT_NE(log_.find("vkCreateGraphicsPipelines failed: VK_ERROR_OUT_OF_HOST_MEMORY"), std::string::npos)
      << log_;

  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(column(1, true), 0u);
  EXPECT_EQ(argb_at(frame_pixels(), kSize, 12, 4), blue);
  for (const uint64_t id : ids) dvh_vk_renderer_destroy_texture(r, id);
  destroy(r);
}

TEST_F(Renderer, AFrameOfManyDescriptorSetsMovesOnToAnotherPool) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  // 100 views, more than the frame's list of 48 sets keeps, drawn one batch each: the first
  // pool's 256 sets run out, and each set counts its 20 immutable samplers.
  std::vector<uint64_t> ids;
  for (uint32_t i = 0; i < 100; ++i) ids.push_back(solid_texture(r, 1, 0xFF000000u | i, 1));
  const std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  for (uint32_t i = 0; i < 600; ++i) {
    dvh_vk_draw_state_t state = solid_state();
    state.textured = 1;
    state.texture = ids[i % ids.size()];
    state.texture_blend = 1 + i % 2;  // a new batch each draw
    ASSERT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u) << i;
  }
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const dvh_vk_renderer_stats s = stats_of(r);
  EXPECT_EQ(s.batch_draws, 600u);
  EXPECT_GT(s.desc_sets_written, 256u);
  EXPECT_EQ(s.desc_sets_written + s.desc_set_cache_hits, 600u);
  for (uint64_t id : ids) dvh_vk_renderer_destroy_texture(r, id);
  destroy(r);
}

TEST_F(Renderer, ABumpLitDrawIsLitPerPixelFromItsNormalMap) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const uint32_t texel = 0xFFC86432u;  // 200, 100, 50
  const uint64_t colour = solid_texture(r, 1, texel);
  const uint64_t normal = solid_texture(r, 1, 0xFF8080FFu);  // straight out of the surface
  ASSERT_NE(colour, 0u);
  ASSERT_NE(normal, 0u);
  // The light meets the surface head-on: strength 0.5 plus ambient 0.25 gives level 0.75, and
  // with exponent 1 and the colours black (level 0) and white (level 1) the texel at 75%.
  std::vector<dvh_lit_vertex_t> light(
      6, dvh_lit_vertex_t{{0.0f, 0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.0f, 0.25f}, {1.0f, 0.0f}});
  dvh_lit_record_t record{7, 6, 0x000000u, 0xFFFFFFu, light.data()};
  dvh_vk_draw_state_t state = solid_state();
  state.textured = 1;
  state.texture = colour;
  state.normal_map = normal;
  state.texture_blend = 1;
  state.lit = &record;
  const std::vector<dvh_vk_vertex_t> left = rectangle(0, 0, 16, 32, 0.5f, 0xFF808080u);
  const std::vector<dvh_vk_vertex_t> right = rectangle(16, 0, 32, 32, 0.5f, 0xFF808080u);
  const dvh_vk_renderer_stats before = stats_of(r);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, left.data(), 6, nullptr, nullptr, 0), 0u);
  // A record made for another vertex count draws the plain way: the texel as it is.
  record.vertex_count = 4;
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, right.data(), 6, nullptr, nullptr, 0), 0u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  ASSERT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
  write_png("bump lit and plain", pixels, kSize, kSize);
  const uint8_t *lit = &pixels[(16 * kSize + 8) * 4];
  const int want[3] = {150, 75, 38};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(int(lit[i]), want[i], 2) << "channel " << i;
  EXPECT_EQ(argb_at(pixels, kSize, 24, 16), texel);
  EXPECT_EQ(stats_of(r).pipelines_created - before.pipelines_created, 2u)
      << "the bump-lit and the plain pass";
  dvh_vk_renderer_destroy_texture(r, colour);
  dvh_vk_renderer_destroy_texture(r, normal);
  destroy(r);
}

}  // namespace
