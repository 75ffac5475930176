// Composition layers, overlays, interface lists, the gamma ramp and ambient occlusion on the
// pinned driver, headless, with the validation layer on: golden frames read back from the
// offscreen image (written as PNGs into the build folder) at 1 and 4 samples, and the calls
// that must refuse what they cannot show.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dvh_vk_compose.h"
#include "renderer_fixture.h"

namespace {

using namespace vk_test;

// A picture of one RGBA colour, bytes R, G, B, A.
std::vector<uint8_t> filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> out(size_t{width} * height * 4);
  for (size_t i = 0; i < out.size(); i += 4) out[i] = r, out[i + 1] = g, out[i + 2] = b, out[i + 3] = a;
  return out;
}

void set_ramp(dvh_vk_renderer *r, bool inverted) {
  uint16_t ramp[256];
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = uint16_t((inverted ? 255 - i : i) * 257);
  dvh_vk_renderer_set_gamma_ramp(r, ramp, ramp, ramp);
}

dvh_vk_layer_options_t layer_options(int32_t present_pass, int32_t blend, const float *rect,
                                     int32_t gamma = 0) {
  return dvh_vk_layer_options_t{present_pass, blend, gamma, 0, rect};
}

void submit(dvh_vk_renderer *r, uint32_t layer, const std::vector<uint8_t> &picture, uint32_t size,
            const dvh_vk_layer_options_t *options) {
  EXPECT_EQ(dvh_vk_renderer_submit_layer_ex(r, layer, picture.data(), size, size, options), 1u) << layer;
}

// BGRA words in memory order B, G, R, A.
std::vector<uint8_t> bgra(uint32_t width, uint32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return filled(width, height, b, g, r, a);
}

uint32_t overlay(dvh_vk_renderer *r, bool draw, const std::vector<uint8_t> &pixels, dvh_vk_rect_t rect,
                 uint32_t opaque) {
  return draw ? dvh_vk_renderer_draw_overlay(r, pixels.data(), uint32_t(rect.width), &rect, kSize, kSize,
                                             opaque)
              : dvh_vk_renderer_queue_overlay(r, pixels.data(), uint32_t(rect.width), &rect, kSize, kSize,
                                              opaque);
}

// One interface quad: two triangles over (x0, y0)-(x1, y1) in one colour.
void ui_quad(std::vector<dvh_vk_ui_vertex_t> &v, std::vector<uint16_t> &i, float x0, float y0, float x1,
             float y1, uint32_t rgba) {
  const uint16_t base = uint16_t(v.size());
  const uint8_t c[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
  for (int k = 0; k < 4; ++k) {
    dvh_vk_ui_vertex_t vertex{
        k & 1 ? x1 : x0, k & 2 ? y1 : y0, float(k & 1), float(k >> 1), {c[0], c[1], c[2], c[3]}};
    v.push_back(vertex);
  }
  for (uint16_t k : {0, 1, 2, 1, 3, 2}) i.push_back(uint16_t(base + k));
}

// Three commands over the quarters of a 32 x 32 canvas: red through an RGBA texel, white
// through an alpha-only texture at 0x80, and green added within a clip of the lower-left
// quarter only.
struct UiList {
  std::vector<dvh_vk_ui_vertex_t> vertices;
  std::vector<uint16_t> indices;
  std::vector<dvh_vk_ui_command_t> commands;
  std::vector<uint8_t> white = {255, 255, 255, 255}, alpha = {0x80, 0x80, 0x80, 0x80};
  std::vector<dvh_vk_ui_texture_t> textures;
  dvh_vk_ui_draw_t draw{};

  UiList() {
    ui_quad(vertices, indices, 0, 0, 16, 16, 0xFF0000FFu);
    ui_quad(vertices, indices, 16, 0, 32, 16, 0xFFFFFFFFu);
    ui_quad(vertices, indices, 0, 16, 32, 32, 0x00FF00FFu);
    commands = {
        {{0, 0, 32, 32}, 0, 6, 0, 0, 0}, {{0, 0, 32, 32}, 6, 6, 0, 1, 0}, {{0, 16, 16, 32}, 12, 6, 0, 0, 1}};
    textures = {{7, 1, 1, DVH_VK_UI_RGBA8, white.data(), 1}, {9, 2, 2, DVH_VK_UI_ALPHA8, alpha.data(), 1}};
    fill();
  }
  void fill() {
    draw = dvh_vk_ui_draw_t{0.0f,
                            0.0f,
                            float(kSize),
                            float(kSize),
                            kSize,
                            kSize,
                            vertices.data(),
                            uint32_t(vertices.size()),
                            indices.data(),
                            uint32_t(indices.size()),
                            commands.data(),
                            uint32_t(commands.size()),
                            textures.data(),
                            uint32_t(textures.size())};
  }
};

struct Composed {
  const char *name;
  std::function<void(dvh_vk_renderer *)> before;  // between frames
  std::function<void(dvh_vk_renderer *)> during;  // inside the frame
  std::function<void(dvh_vk_renderer *)> after;   // undoes what would reach the next row
  std::vector<PixelProbe> probes;
};

std::vector<Composed> composed_table() {
  static const float left_half[4] = {0.0f, 0.0f, 0.5f, 1.0f}, top_middle[4] = {0.25f, 0.0f, 0.75f, 0.5f},
                     lower_right[4] = {0.5f, 0.5f, 1.0f, 1.0f}, corner[4] = {0.75f, 0.75f, 1.0f, 1.0f},
                     lower_left[4] = {0.0f, 0.75f, 0.25f, 1.0f}, middle[4] = {0.25f, 0.25f, 0.75f, 0.75f};
  std::vector<Composed> table;
  table.push_back({"layers_in_order",
                   [](dvh_vk_renderer *r) {
                     const auto white = filled(2, 2, 255, 255, 255, 255);
                     // Layers 0 and 7 hold pictures but are never composed.
                     submit(r, 0, white, 2, nullptr);
                     submit(r, 7, white, 2, nullptr);
                     submit(r, 1, filled(2, 2, 255, 0, 0, 255), 2, nullptr);
                     const auto blue = layer_options(0, DVH_VK_LAYER_OPAQUE, left_half);
                     submit(r, 3, filled(2, 2, 0, 0, 255, 255), 2, &blue);
                     const auto glass = layer_options(0, DVH_VK_LAYER_ALPHA, top_middle);
                     submit(r, 4, filled(2, 2, 0, 255, 0, 128), 2, &glass);
                     const auto premultiplied = layer_options(0, DVH_VK_LAYER_PREMULTIPLIED, lower_right);
                     submit(r, 6, filled(2, 2, 0, 0, 128, 128), 2, &premultiplied);
                     // Numbered below 6 but composed after it.
                     const auto yellow = layer_options(0, DVH_VK_LAYER_OPAQUE, corner);
                     submit(r, 2, filled(2, 2, 255, 255, 0, 255), 2, &yellow);
                     const auto over = layer_options(1, DVH_VK_LAYER_OPAQUE, lower_left);
                     submit(r, 5, filled(2, 2, 255, 0, 255, 255), 2, &over);
                   },
                   nullptr,
                   [](dvh_vk_renderer *r) {
                     for (uint32_t i = 0; i < 8; ++i) dvh_vk_renderer_clear_layer(r, i);
                   },
                   {{4, 4, 0xFF0000FFu},
                    {12, 4, 0xFF00807Fu},
                    {20, 4, 0xFF7F8000u},
                    {28, 12, 0xFFFF0000u},
                    {20, 20, 0x807F0080u},
                    {28, 28, 0xFFFFFF00u},
                    {4, 28, 0xFFFF00FFu}}});
  table.push_back({"gamma_ramp_inverted",
                   [](dvh_vk_renderer *r) {
                     set_ramp(r, true);
                     const auto through = layer_options(1, DVH_VK_LAYER_OPAQUE, middle, 1);
                     submit(r, 3, filled(2, 2, 200, 100, 50, 255), 2, &through);
                     const auto plain = layer_options(1, DVH_VK_LAYER_PREMULTIPLIED, lower_left, 0);
                     submit(r, 5, filled(2, 2, 200, 100, 50, 255), 2, &plain);
                   },
                   nullptr,
                   [](dvh_vk_renderer *r) {
                     set_ramp(r, false);
                     dvh_vk_renderer_clear_layer(r, 3);
                     dvh_vk_renderer_clear_layer(r, 5);
                   },
                   // The black scene and the gamma layer through the ramp; the copy layer not.
                   {{2, 2, 0xFFFFFFFFu}, {16, 16, 0xFF379BCDu}, {4, 28, 0xFFC86432u}}});
  table.push_back({"overlays",
                   nullptr,
                   [](dvh_vk_renderer *r) {
                     // Stored as bytes 11 22 33 80: red 0x11, green 0x22, blue 0x33.
                     EXPECT_EQ(overlay(r, true, bgra(8, 8, 0x33, 0x22, 0x11, 0x80), {0, 0, 8, 8}, 1), 1u);
                     // The transparent one overlaps the queued red one, so the red is drawn before its texels
                     // are overwritten in the overlay image.
                     EXPECT_EQ(overlay(r, false, bgra(16, 16, 0, 0, 255, 255), {16, 0, 16, 16}, 1), 1u);
                     EXPECT_EQ(overlay(r, false, bgra(8, 8, 0, 255, 0, 0), {24, 8, 8, 8}, 0), 1u);
                     EXPECT_EQ(overlay(r, false, bgra(8, 8, 255, 0, 0, 128), {0, 16, 8, 8}, 0), 1u);
                     EXPECT_EQ(dvh_vk_renderer_flush_overlays(r, kSize, kSize), 1u);
                   },
                   nullptr,
                   {{4, 4, 0x80112233u},
                    {20, 4, 0xFFFF0000u},
                    {28, 12, 0xFFFF0000u},
                    {4, 20, 0xFF000080u},
                    {20, 20, kBlack}}});
  table.push_back({"interface_list",
                   nullptr,
                   [](dvh_vk_renderer *r) {
                     UiList list;
                     EXPECT_EQ(dvh_vk_renderer_submit_ui(r, &list.draw), 1u);
                   },
                   [](dvh_vk_renderer *r) { dvh_vk_renderer_clear_ui(r); },
                   {{4, 4, 0xFFFF0000u}, {20, 4, 0xFF808080u}, {4, 20, 0xFF00FF00u}, {20, 20, kBlack}}});
  return table;
}

class ComposedFrames : public Renderer, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ComposedFrames, EachRowComposesItsFrame) {
  dvh_vk_renderer *r = create(kSize, kSize, GetParam());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dvh_vk_renderer_active_msaa(r), GetParam());
  for (const Composed &row : composed_table()) {
    SCOPED_TRACE(row.name);
    if (row.before) row.before(r);
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    if (row.during) row.during(r);
    ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    const std::vector<uint8_t> pixels = read_back(r, kSize, kSize);
    write_png(std::string(row.name) + "_" + std::to_string(GetParam()) + "x", pixels, kSize, kSize);
    expect_probes(pixels, kSize, row.probes);
    if (row.after) row.after(r);
    // Undone, the next frame is the black scene alone.
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    expect_probes(read_back(r, kSize, kSize), kSize, {{4, 4, kBlack}, {28, 28, kBlack}});
  }
  destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Samples, ComposedFrames, ::testing::Values(1u, 4u));

using Compose = Renderer;

TEST_F(Compose, LayerCallsRefuseWhatTheyCannotShow) {
  dvh_vk_renderer *r = create(kSize, kSize);
  ASSERT_NE(r, nullptr);
  const auto picture = filled(64, 48, 10, 20, 30, 255);
  struct Row {
    const char *name;
    dvh_vk_renderer *renderer;
    uint32_t layer;
    const void *pixels;
    uint32_t width, height;
  };
  const Row refused[] = {
      {"no renderer", nullptr, 1, picture.data(), 64, 48}, {"no pixels", r, 1, nullptr, 64, 48},
      {"zero width", r, 1, picture.data(), 0, 48},         {"zero height", r, 1, picture.data(), 64, 0},
      {"layer 8", r, 8, picture.data(), 64, 48},
  };
  for (const Row &row : refused)
    EXPECT_EQ(
        dvh_vk_renderer_submit_layer_ex(row.renderer, row.layer, row.pixels, row.width, row.height, nullptr),
        0u)
        << row.name;
  EXPECT_EQ(dvh_vk_renderer_reactivate_layer(r, 1, 64, 48, nullptr), 0u) << "nothing was shown yet";

  ASSERT_EQ(dvh_vk_renderer_submit_layer_rgba(r, 1, picture.data(), 64, 48, 0, 0), 1u);
  EXPECT_EQ(dvh_vk_renderer_reactivate_layer(r, 1, 64, 48, nullptr), 1u);
  EXPECT_EQ(dvh_vk_renderer_reactivate_layer(r, 1, 32, 24, nullptr), 0u);
  dvh_vk_renderer_clear_layer(r, 9);  // ignored

  // The held picture shows again after a clear; a refused reactivation leaves the layer off.
  dvh_vk_renderer_clear_layer(r, 1);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize, {{4, 4, kBlack}});
  ASSERT_EQ(dvh_vk_renderer_reactivate_layer(r, 1, 64, 48, nullptr), 1u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize, {{4, 4, 0xFF0A141Eu}});
  destroy(r);
}

TEST_F(Compose, PresentPassPicturesKeepToThePresentationRectangle) {
  // A 32 x 16 scene letterboxed into a 32 x 32 window: the picture shows in rows 8 to 23.
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  o.guest_height = o.internal_height = 16;
  char error[256] = "";
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, error, sizeof error);
  ASSERT_NE(r, nullptr) << error;
  const auto red = filled(4, 4, 255, 0, 0, 255);
  ASSERT_EQ(dvh_vk_renderer_submit_layer_rgba(r, 1, red.data(), 4, 4, 0, 0), 1u);
  const float right_half[4] = {0.5f, 0.0f, 1.0f, 1.0f};
  const auto magenta = filled(4, 4, 255, 0, 255, 255);
  ASSERT_EQ(dvh_vk_renderer_submit_layer_rect_rgba(r, 3, magenta.data(), 4, 4, 1, 0, right_half), 1u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  UiList list;
  ASSERT_EQ(dvh_vk_renderer_submit_ui(r, &list.draw), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const auto pixels = read_back(r, kSize, kSize);
  write_png("letterboxed_layers_1x", pixels, kSize, kSize);
  // The interface canvas maps onto the same rectangle: its red quarter is rows 8 to 15, left,
  // and its half-white one is drawn over the layer on the right.
  expect_probes(pixels, kSize,
                {{4, 4, kBlack},
                 {28, 4, kBlack},
                 {4, 10, 0xFFFF0000u},
                 {28, 10, 0xFFFF80FFu},
                 {28, 20, 0xFFFF00FFu},
                 {12, 20, 0xFFFFFF00u},  // green added onto the red scene
                 {4, 28, kBlack},
                 {28, 28, kBlack}});
  destroy(r);
}

TEST_F(Compose, PartialLayerUpdatesReplaceOnlyTheirRectangles) {
  dvh_vk_renderer *r = create(kSize, kSize);
  ASSERT_NE(r, nullptr);
  std::vector<uint8_t> picture = filled(kSize, kSize, 255, 0, 0, 255);
  ASSERT_EQ(dvh_vk_renderer_submit_layer_ex(r, 1, picture.data(), kSize, kSize, nullptr), 1u);
  // The caller's picture changes everywhere; only the named rectangles are sent.
  picture = filled(kSize, kSize, 0, 0, 255, 255);
  const dvh_vk_rect_t outside_frame{0, 0, 8, 8};
  dvh_vk_renderer_update_layer_rect_ex(r, 1, picture.data(), kSize, kSize, &outside_frame, nullptr);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  const dvh_vk_rect_t in_frame[2] = {{24, 0, 8, 8}, {0, 24, 8, 8}};
  dvh_vk_renderer_update_layer_rects(r, 1, picture.data(), kSize, kSize, in_frame, 2, nullptr);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const auto pixels = read_back(r, kSize, kSize);
  write_png("layer_rectangles_1x", pixels, kSize, kSize);
  expect_probes(pixels, kSize,
                {{4, 4, 0xFF0000FFu}, {28, 4, 0xFF0000FFu}, {4, 28, 0xFF0000FFu}, {16, 16, 0xFFFF0000u}});
  destroy(r);
}

// Every closing of the scene pass counts under its reason, and the composition's uploads,
// overlays, interface lists and pipelines are counted.
TEST_F(Compose, CompositionWorkIsCounted) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  o.water_refraction = 1;
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(stats_of(r).pipelines_created, 15u) << "the quad pipelines";
  const std::vector<uint8_t> picture = filled(kSize, kSize, 255, 0, 0, 255);
  submit(r, 1, picture, kSize, nullptr);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  dvh_vk_draw_state_t water = solid_state();
  water.water = 1;
  const auto surface = rectangle(0, 0, 32, 32, 0.5f, 0xFF0000FFu);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &water, 4, surface.data(), 6, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(overlay(r, true, bgra(4, 4, 0, 255, 0, 255), {0, 0, 4, 4}, 1), 1u);
  const dvh_vk_rect_t rects[2] = {{24, 0, 8, 8}, {0, 24, 8, 8}};
  dvh_vk_renderer_update_layer_rects(r, 1, picture.data(), kSize, kSize, rects, 2, nullptr);
  UiList list;
  EXPECT_EQ(dvh_vk_renderer_submit_ui(r, &list.draw), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_flush_overlays(r, kSize, kSize), 0u) << "outside a frame";

  const dvh_vk_renderer_stats st = stats_of(r);
  EXPECT_EQ(st.pass_breaks_copy, 1u);
  EXPECT_EQ(st.pass_breaks_overlay, 1u);
  EXPECT_EQ(st.pass_breaks_upload, 3u) << "the rectangles and the two interface textures";
  EXPECT_EQ(st.pass_restarts, 5u);
  EXPECT_EQ(st.layer_uploads, 2u);
  EXPECT_EQ(st.layer_rect_updates, 1u);
  EXPECT_EQ(st.layer_rects, 2u);
  EXPECT_EQ(st.layer_rect_bytes, 2u * 8 * 8 * 4);
  EXPECT_EQ(st.overlays_drawn, 1u);
  EXPECT_EQ(st.overlay_flushes, 2u);
  EXPECT_EQ(st.ui_submits, 1u);
  EXPECT_EQ(st.ui_vertices, 12u);
  EXPECT_EQ(st.ui_indices, 18u);
  EXPECT_EQ(st.ui_commands, 3u);
  EXPECT_EQ(st.ui_texture_uploads, 2u);
  EXPECT_EQ(st.ui_sets_written, 2u);
  EXPECT_EQ(st.pipelines_created, 15u + 1 + 2) << "one keyed water pipeline, two interface pipelines";
  destroy(r);
}

TEST_F(Compose, OverlaysRefuseRectanglesOutsideTheirTargetAndFramesOutsideAFrame) {
  dvh_vk_renderer *r = create(kSize, kSize);
  ASSERT_NE(r, nullptr);
  const auto pixels = bgra(8, 8, 0, 0, 255, 255);
  dvh_vk_rect_t rect{0, 0, 8, 8};
  EXPECT_EQ(dvh_vk_renderer_queue_overlay(r, pixels.data(), 8, &rect, kSize, kSize, 1), 0u)
      << "outside a frame";
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  const dvh_vk_rect_t refused[] = {{-1, 0, 8, 8}, {0, -1, 8, 8}, {28, 0, 8, 8}, {0, 28, 8, 8}, {0, 0, 0, 8}};
  for (const dvh_vk_rect_t &bad : refused)
    EXPECT_EQ(dvh_vk_renderer_queue_overlay(r, pixels.data(), 8, &bad, kSize, kSize, 1), 0u)
        << bad.x << "," << bad.y << " " << bad.width << "x" << bad.height;
  EXPECT_EQ(dvh_vk_renderer_queue_overlay(r, pixels.data(), 8, &rect, 0, kSize, 1), 0u) << "no target";
  EXPECT_EQ(dvh_vk_renderer_queue_overlay(r, nullptr, 8, &rect, kSize, kSize, 1), 0u);
  // A queued rectangle waits for a draw; the end of the frame does not draw it.
  EXPECT_EQ(dvh_vk_renderer_queue_overlay(r, pixels.data(), 8, &rect, kSize, kSize, 1), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize, {{4, 4, kBlack}});
  // Outside a frame the queue is dropped.
  EXPECT_EQ(dvh_vk_renderer_flush_overlays(r, kSize, kSize), 0u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_flush_overlays(r, kSize, kSize), 1u) << "an empty queue";
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize, {{4, 4, kBlack}});

  // 65 rectangles: the 65th draws the 64 queued ones first, and all reach the frame.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  const auto dot = bgra(1, 1, 0, 255, 0, 255);
  for (int32_t i = 0; i < 65; ++i) {
    const dvh_vk_rect_t one{i % 32, i / 32, 1, 1};
    ASSERT_EQ(dvh_vk_renderer_queue_overlay(r, dot.data(), 1, &one, kSize, kSize, 1), 1u) << i;
  }
  EXPECT_EQ(dvh_vk_renderer_flush_overlays(r, kSize, kSize), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize,
                {{0, 0, 0xFF00FF00u}, {31, 1, 0xFF00FF00u}, {0, 2, 0xFF00FF00u}, {1, 2, kBlack}});
  destroy(r);
}

TEST_F(Compose, InterfaceCommandsReachingOutsideTheirListsAreRefused) {
  dvh_vk_renderer *r = create(kSize, kSize);
  ASSERT_NE(r, nullptr);
  struct Row {
    const char *name;
    void (*spoil)(UiList &);
  };
  const Row rows[] = {
      {"indices past the index count", [](UiList &l) { l.commands[2].index_count = 7; }},
      {"first index past the end", [](UiList &l) { l.commands[2].first_index = 0xFFFFFFF0u; }},
      {"vertex offset past the vertices", [](UiList &l) { l.commands[0].vertex_offset = 9; }},
      {"negative vertex offset", [](UiList &l) { l.commands[0].vertex_offset = -1; }},
      {"index naming no vertex", [](UiList &l) { l.indices[3] = 12; }},
      {"texture index past the textures", [](UiList &l) { l.commands[0].texture = 2; }},
      {"unknown texture format", [](UiList &l) { l.textures[1].format = 2; }},
      {"more than 33 textures", [](UiList &l) { l.draw.texture_count = 34; }},
      {"zero display width", [](UiList &l) { l.draw.display_width = 0.0f; }},
      {"no commands", [](UiList &l) { l.draw.command_count = 0; }},
  };
  UiList good;
  EXPECT_EQ(dvh_vk_renderer_submit_ui(r, &good.draw), 0u) << "outside a frame";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    // A good list first, so a refusal is seen to clear it.
    EXPECT_EQ(dvh_vk_renderer_submit_ui(r, &good.draw), 1u);
    UiList list;
    row.spoil(list);
    EXPECT_EQ(dvh_vk_renderer_submit_ui(r, &list.draw), 0u);
    ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    expect_probes(read_back(r, kSize, kSize), kSize, {{4, 4, kBlack}, {20, 4, kBlack}});
  }
  destroy(r);
}

TEST(InterfaceGeometry, ScissorsAndProjection) {
  struct Row {
    const char *name;
    float clip[4];
    uint32_t canvas_w, canvas_h;
    int32_t x, y;
    uint32_t w, h;
    uint32_t ok;
    VkRect2D want;
  };
  const Row rows[] = {
      {"rounded outwards", {0.5f, 0.5f, 10.2f, 10.2f}, 640, 480, 0, 0, 640, 480, 1, {{0, 0}, {11, 11}}},
      {"scaled into a letterbox", {0, 0, 320, 240}, 640, 480, 100, 50, 1280, 960, 1, {{100, 50}, {640, 480}}},
      {"clamped to the rectangle", {-50, -50, 10, 10}, 640, 480, 0, 0, 640, 480, 1, {{0, 0}, {10, 10}}},
      {"outside the canvas", {700, 0, 800, 10}, 640, 480, 0, 0, 640, 480, 0, {}},
      {"empty vertically", {0, 20, 10, 20}, 640, 480, 0, 0, 640, 480, 0, {}},
      {"zero canvas", {0, 0, 10, 10}, 0, 480, 0, 0, 640, 480, 0, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    dvh_vk_ui_command_t command{{row.clip[0], row.clip[1], row.clip[2], row.clip[3]}, 0, 0, 0, 0, 0};
    VkRect2D out{};
    ASSERT_EQ(dvh_vk_ui_scissor(&command, row.canvas_w, row.canvas_h, row.x, row.y, row.w, row.h, &out),
              row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(out.offset.x, row.want.offset.x);
    EXPECT_EQ(out.offset.y, row.want.offset.y);
    EXPECT_EQ(out.extent.width, row.want.extent.width);
    EXPECT_EQ(out.extent.height, row.want.extent.height);
  }
  const float position[2] = {10.0f, 20.0f}, size[2] = {200.0f, 100.0f};
  float scale[2], offset[2];
  dvh_vk_ui_projection(position, size, scale, offset);
  EXPECT_FLOAT_EQ(scale[0], 0.01f);
  EXPECT_FLOAT_EQ(scale[1], 0.02f);
  EXPECT_FLOAT_EQ(offset[0], -1.1f);
  EXPECT_FLOAT_EQ(offset[1], -1.4f);
}

TEST(AmbientOcclusion, PresetsRequestsTangentsAndDepths) {
  dvh_vk::AoPreset preset{};
  EXPECT_FALSE(dvh_vk::ao_preset(0, &preset));
  EXPECT_FALSE(dvh_vk::ao_preset(5, &preset));
  ASSERT_TRUE(dvh_vk::ao_preset(3, &preset));
  EXPECT_EQ(8 + 4 * preset.quality, 16) << "level 3 samples";
  EXPECT_FLOAT_EQ(preset.p[6], 150.0f);
  EXPECT_FLOAT_EQ(preset.p[8], 0.98f);

  struct Row {
    dvh_vk::AoRequest request;
    bool wanted;
  };
  const Row requests[] = {
      {{2, 1, 1, 1, 1, 0.5f}, true},  {{0, 1, 1, 1, 1, 0.5f}, false}, {{5, 1, 1, 1, 1, 0.5f}, false},
      {{2, 1, 1, 0, 1, 0.5f}, false}, {{2, 1, 1, 1, 0, 0.5f}, false}, {{2, 1, 1, 1, 1, 0.0f}, false},
  };
  for (const Row &row : requests)
    EXPECT_EQ(dvh_vk::ao_frame_wanted(row.request), row.wanted)
        << "level " << row.request.level << " depth " << row.request.depth_written << " scene "
        << row.request.scene << " tangent " << row.request.view_tangent;

  float horizontal = 0.0f, vertical = 0.0f;
  ASSERT_TRUE(dvh_vk::ao_view_tangents(1920, 1080, &horizontal, &vertical, 0.57735f));
  EXPECT_NEAR(vertical, 0.57735f, 1e-6f);
  EXPECT_NEAR(horizontal, 1.026400f, 5e-7f);
  EXPECT_FALSE(dvh_vk::ao_view_tangents(1920, 1080, &horizontal, &vertical, INFINITY));
  EXPECT_FALSE(dvh_vk::ao_view_tangents(1920, 1080, &horizontal, &vertical, -0.5f));
  EXPECT_FALSE(dvh_vk::ao_view_tangents(0, 1080, &horizontal, &vertical, 0.5f));

  float m[16];
  dvh_vk::ao_projection(m, horizontal, vertical);
  EXPECT_FLOAT_EQ(m[0], 1.0f / horizontal);
  EXPECT_FLOAT_EQ(m[11], 1.0f);
  EXPECT_FLOAT_EQ(dvh_vk::ao_decoded_depth(m, 0.5f), 0.2f);
}

// A valley over the upper 48 rows of a 64 x 64 scene: near (z 0.8) at the sides, far (0.95) in
// the middle, so its floor is occluded; below it a strip drawn without depth writes, then rows
// nothing was drawn to.

void draw_valley(dvh_vk_renderer *r) {
  dvh_vk_draw_state_t s = solid_state();
  s.depth_enable = s.depth_write = 1;
  const uint32_t grey = 0xFFC0C0C0u;
  const float xs[3] = {0, 32, 64}, zs[3] = {0.8f, 0.95f, 0.8f};
  std::vector<dvh_vk_vertex_t> v;
  for (int i = 0; i < 2; ++i) {
    const dvh_vk_vertex_t a = vertex(xs[i], 0, zs[i], grey), b = vertex(xs[i + 1], 0, zs[i + 1], grey),
                          c = vertex(xs[i], 48, zs[i], grey), d = vertex(xs[i + 1], 48, zs[i + 1], grey);
    for (const dvh_vk_vertex_t &corner : {a, b, c, b, d, c}) v.push_back(corner);
  }
  EXPECT_EQ(dvh_vk_renderer_draw(r, &s, 4, v.data(), uint32_t(v.size()), nullptr, nullptr, 0), 0u);
  s.depth_write = 0;
  std::vector<dvh_vk_vertex_t> strip;
  for (const dvh_vk_vertex_t &corner :
       {vertex(0, 48, 0.5f, grey), vertex(64, 48, 0.5f, grey), vertex(0, 56, 0.5f, grey),
        vertex(64, 48, 0.5f, grey), vertex(64, 56, 0.5f, grey), vertex(0, 56, 0.5f, grey)})
    strip.push_back(corner);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &s, 4, strip.data(), uint32_t(strip.size()), nullptr, nullptr, 0), 0u);
}

// Water refracts the scene as it was at the frame's first water draw, shifted by the wave field
// and stopped at the water's bounds; its pipelines never blend.
class WaterFrames : public Renderer, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(WaterFrames, WaterShowsTheSceneThroughItsWaves) {
  dvh_vk_renderer_options_t o = options(kSize, kSize, GetParam());
  o.water_refraction = 1;
  char error[256] = "";
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, error, sizeof error);
  ASSERT_NE(r, nullptr) << error;
  const dvh_vk_draw_state_t s = solid_state();
  dvh_vk_draw_state_t water = s;
  water.dst_blend = 2;
  water.water = 1;
  water.blend_enable = 1;  // one, one: would add the water onto the scene if it blended
  auto frame = [&](uint32_t water_colour) {
    EXPECT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    for (const auto &half :
         {rectangle(0, 0, 16, 32, 0.5f, 0xFFFF0000u), rectangle(16, 0, 32, 32, 0.5f, 0xFF00FF00u)})
      EXPECT_EQ(dvh_vk_renderer_draw(r, &s, 4, half.data(), uint32_t(half.size()), nullptr, nullptr, 0), 0u);
    const auto surface = rectangle(0, 0, 32, 32, 0.5f, water_colour);
    EXPECT_EQ(
        dvh_vk_renderer_draw(r, &water, 4, surface.data(), uint32_t(surface.size()), nullptr, nullptr, 0),
        0u);
    EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    return read_back(r, kSize, kSize);
  };
  // Every wave points right by 1: strength 0.5 over a water scale of 0.5 moves a quarter screen.
  const std::vector<float> right(2 * 2 * 2, 0.0f);
  std::vector<float> field = right;
  for (size_t i = 0; i < field.size(); i += 2) field[i] = 1.0f;
  dvh_vk_renderer_set_water_params(r, field.data(), 2, 2, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f);
  const std::string suffix = "_" + std::to_string(GetParam()) + "x";
  const auto shifted = frame(0x000000FFu);
  write_png("water_refracted" + suffix, shifted, kSize, kSize);
  expect_probes(shifted, kSize, {{4, 16, 0xFFFF0000u}, {12, 16, 0xFF00FF00u}, {28, 16, 0xFF00FF00u}});

  // Wave image 1 of another size, still: the water's own colour over the scene by its alpha.
  dvh_vk_renderer_select_waves(r, 1);
  const std::vector<float> still(4 * 4 * 2, 0.0f);
  dvh_vk_renderer_set_water_params(r, still.data(), 4, 4, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f);
  const auto tinted = frame(0x800000FFu);
  write_png("water_still" + suffix, tinted, kSize, kSize);
  expect_probes(tinted, kSize, {{12, 16, 0xFF7F0080u}, {20, 16, 0xFF007F80u}});
  // Back to wave image 0; a water scale of 0 counts as 1, so the shift is half as far.
  dvh_vk_renderer_select_waves(r, 0);
  dvh_vk_renderer_set_water_params(r, nullptr, 0, 0, 0.125f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  expect_probes(frame(0x000000FFu), kSize, {{10, 16, 0xFFFF0000u}, {14, 16, 0xFF00FF00u}});
  destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Samples, WaterFrames, ::testing::Values(1u, 4u));

// 1 and 4 samples, each with the device's depth format (with stencil on the pinned driver) and
// with one without stencil, which takes the unmasked apply shader.
struct OcclusionCase {
  uint32_t samples;
  bool without_stencil;
};

class OcclusionFrames : public Renderer, public ::testing::WithParamInterface<OcclusionCase> {};

TEST_P(OcclusionFrames, OcclusionDarkensOnlyWhereDepthWasWritten) {
  constexpr uint32_t size = 64;
  if (GetParam().without_stencil)
    g_hooks.patch = [](dvh_vk_context_t *c) {
      c->device_info.depth_format = VK_FORMAT_D32_SFLOAT;
      c->device_info.depth_has_stencil = 0;
    };
  dvh_vk_renderer *r = create(size, size, GetParam().samples);
  ASSERT_NE(r, nullptr);
  auto frame = [&](int32_t level, int32_t scene) {
    dvh_vk_renderer_set_ao_params(r, level, scene, 0.57735f);
    EXPECT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    draw_valley(r);
    EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    return read_back(r, size, size);
  };
  const std::vector<uint8_t> plain = frame(0, 1);
  ASSERT_EQ(dvh_vk_renderer_ao_frames(r), 0u);
  EXPECT_EQ(frame(3, 0), plain) << "no 3D scene, no occlusion";
  EXPECT_EQ(frame(5, 1), plain) << "level 5 is no level";
  ASSERT_EQ(dvh_vk_renderer_ao_frames(r), 0u);
  const std::vector<uint8_t> occluded = frame(3, 1);
  ASSERT_EQ(dvh_vk_renderer_ao_frames(r), 1u);
  const std::string suffix =
      std::string(GetParam().without_stencil ? "_d32" : "") + "_" + std::to_string(GetParam().samples) + "x";
  write_png("occlusion_off" + suffix, plain, size, size);
  write_png("occlusion_level3" + suffix, occluded, size, size);

  uint32_t changed_valley = 0;
  int darkest = 255;
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const size_t at = (size_t{y} * size + x) * 4;
      const bool same = std::equal(&plain[at], &plain[at] + 4, &occluded[at]);
      if (y >= 48) {
        EXPECT_TRUE(same) << "a pixel without depth changed at " << x << "," << y;
      } else if (!same) {
        ++changed_valley;
        EXPECT_LE(occluded[at], plain[at]) << "occlusion only darkens, at " << x << "," << y;
        darkest = std::min<int>(darkest, occluded[at]);
      }
    }
  EXPECT_GT(changed_valley, 64u) << "the valley's floor is occluded";
  EXPECT_LT(darkest, 0xC0 - 16) << "visibly darker somewhere";
  // The valley's floor is darker than its rims.
  const auto red_at = [&](uint32_t x, uint32_t y) { return int(occluded[(size_t{y} * size + x) * 4]); };
  EXPECT_LT(red_at(32, 24), red_at(2, 24));
  destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Samples, OcclusionFrames,
                         ::testing::Values(OcclusionCase{1, false}, OcclusionCase{4, false},
                                           OcclusionCase{1, true}, OcclusionCase{4, true}));

// Stamp 2 follows the resolve, 3 the ambient occlusion, 4 the scene-pass layers: a frame with
// both is timed, with GPU time in each of the two spans.
TEST_F(Compose, GpuTimingSpansOcclusionAndLayers) {
  dvh_vk_renderer_options_t o = options(64, 64);
  o.timing = 1;
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  dvh_vk_renderer_set_ao_params(r, 3, 1, 0.57735f);
  const std::vector<uint8_t> picture = filled(64, 64, 0, 0, 255, 128);
  const dvh_vk_layer_options_t blended{0, DVH_VK_LAYER_ALPHA, 0, 0, nullptr};
  submit(r, 1, picture, 64, &blended);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  draw_valley(r);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  empty_frames(r, 2);  // the frame's slot comes round again and reads its stamps
  const dvh_vk_renderer_stats st = stats_of(r);
  EXPECT_EQ(st.ao_frames, 1u);
  EXPECT_GE(st.gpu_frames_timed, 1u);
  EXPECT_EQ(st.gpu_timing_failures, 0u);
  EXPECT_GT(st.gpu_post_ms, 0.0) << "the occlusion chain";
  EXPECT_GT(st.gpu_layers_ms, 0.0) << "the scene-pass layer";
  EXPECT_GE(st.gpu_after_scene_ms, st.gpu_post_ms + st.gpu_layers_ms);
  destroy(r);
}

TEST_F(Compose, PicturesReplacedInsideAFrameOutliveTheCommandsThatNameThem) {
  dvh_vk_renderer *r = create(kSize, kSize);
  ASSERT_NE(r, nullptr);
  const uint8_t texels[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  dvh_vk_texture_desc_t desc{};
  desc.width = desc.height = 2;
  desc.format = DVH_VK_TEX_ARGB8888;
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // An upload recorded into the frame, then the layer's picture replaced by one of another size.
  const auto red = filled(64, 48, 255, 0, 0, 255);
  ASSERT_EQ(dvh_vk_renderer_submit_layer_ex(r, 1, red.data(), 64, 48, nullptr), 1u);
  const auto blue = filled(kSize, kSize, 0, 0, 255, 255);
  ASSERT_EQ(dvh_vk_renderer_submit_layer_ex(r, 1, blue.data(), kSize, kSize, nullptr), 1u);
  // A texture drawn with and destroyed in this frame, then a new layer image: the device waits
  // and drops what was retired before, but not what this frame's commands still name.
  const uint64_t texture = dvh_vk_renderer_create_texture(r, &desc, texels);
  ASSERT_NE(texture, 0u);
  dvh_vk_draw_state_t s = solid_state();
  s.textured = 1;
  s.texture = texture;
  const auto quad = rectangle(0, 0, 8, 8, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &s, 4, quad.data(), uint32_t(quad.size()), nullptr, nullptr, 0), 0u);
  dvh_vk_renderer_destroy_texture(r, texture);
  const float corner[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  const auto green = filled(16, 16, 0, 255, 0, 255);
  const dvh_vk_layer_options_t options{0, DVH_VK_LAYER_OPAQUE, 0, 0, corner};
  ASSERT_EQ(dvh_vk_renderer_submit_layer_ex(r, 2, green.data(), 16, 16, &options), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize, {{4, 4, 0xFF0000FFu}, {28, 28, 0xFF00FF00u}});
  destroy(r);
}

// The overlay target changes size twice inside a frame after overlays were drawn: the draws
// already recorded keep showing the picture they were drawn from, and a third size in the same
// frame is refused rather than changing what they read.
TEST_F(Compose, OverlaysDrawnBeforeTheirTargetChangesSizeKeepTheirPicture) {
  dvh_vk_renderer *r = create(kSize, kSize);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  const auto red = bgra(8, 8, 0, 0, 255, 255), blue = bgra(16, 16, 255, 0, 0, 255);
  // On a 16 x 16 target the rectangle covers the scene's top left quarter.
  const dvh_vk_rect_t top_left{0, 0, 8, 8}, bottom_right{16, 16, 16, 16}, small{0, 0, 1, 1};
  EXPECT_EQ(dvh_vk_renderer_draw_overlay(r, red.data(), 8, &top_left, 16, 16, 1), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw_overlay(r, blue.data(), 16, &bottom_right, kSize, kSize, 1), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw_overlay(r, red.data(), 8, &small, 8, 8, 1), 0u) << "a third size";
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize,
                {{4, 4, 0xFFFF0000u}, {12, 12, 0xFFFF0000u}, {24, 24, 0xFF0000FFu}, {24, 4, kBlack}});
  // The next frame may change the size again.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw_overlay(r, red.data(), 8, &top_left, 16, 16, 1), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kSize, kSize), kSize, {{12, 12, 0xFFFF0000u}, {24, 24, kBlack}});
  destroy(r);
}

}  // namespace
