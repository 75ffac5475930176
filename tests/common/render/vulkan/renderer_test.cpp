// The renderer on the pinned driver, headless, with the validation layer on: creation defaults
// and failures, teardown to zero live objects, and golden frames through the keyed draw
// pipelines, read back from the offscreen image and written as PNGs into the build folder.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "d3dt.h"
#include "dvh_vk_loader.h"
#include "dvh_vk_readback.h"
#include "dvh_vk_renderer.h"
#include "dvh_vk_video.h"
#include "renderer_fixture.h"
#include "vk_compose.h"
#include "vk_renderer_internal.h"

using namespace vk_test;

namespace {

// Creates and destroys one renderer per row and compares what it reports with the row's want_
// columns. A size of 0 asks for a default, and each dimension defaults by itself: in the second
// row the window keeps its given width of 1280 while its height of 0 becomes the internal 600. A
// sample count is lowered to one that the renderer runs with, so 8 gives 4 and 2 gives 1.
TEST_F(Renderer, CreationAppliesSizeAndSampleDefaults) {
  struct Row {
    const char *name;
    uint32_t guest_w, guest_h, internal_w, internal_h, window_w, window_h, msaa;
    uint32_t want_guest_w, want_guest_h, want_internal_w, want_internal_h, want_window_w, want_window_h,
        samples;
  };
  const Row rows[] = {
      {"all sizes zero", 0, 0, 0, 0, 0, 0, 0, 640, 480, 640, 480, 640, 480, 1},
      {"window height from the internal size", 0, 0, 800, 600, 1280, 0, 1, 640, 480, 800, 600, 1280, 600, 1},
      {"8 samples give 4", 64, 48, 0, 0, 0, 0, 8, 64, 48, 64, 48, 64, 48, 4},
      {"2 samples give 1", 64, 48, 0, 0, 0, 0, 2, 64, 48, 64, 48, 64, 48, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // options() supplies the log callback and the sample count; its sizes of 0 are all overwritten
    // from the row just below.
    dvh_vk_renderer_options_t o = options(0, 0, row.msaa);
    o.guest_width = row.guest_w, o.guest_height = row.guest_h;
    o.internal_width = row.internal_w, o.internal_height = row.internal_h;
    o.window_width = row.window_w, o.window_height = row.window_h;
    char error[256] = "";
    dvh_vk_renderer *r = dvh_vk_renderer_create(&o, error, sizeof error);
    ASSERT_NE(r, nullptr) << error;
    EXPECT_EQ(dvh_vk_renderer_validation_enabled(r), 1u);
    // The context has the same address as the renderer that holds it, so it has to stay at the
    // very start of the renderer's structure.
    EXPECT_EQ(static_cast<void *>(dvh_vk_renderer_context(r)), static_cast<void *>(r));
    dvh_vk_geometry_t g{};
    dvh_vk_renderer_get_geometry(r, &g);
    EXPECT_EQ(g.guest_width, row.want_guest_w);
    EXPECT_EQ(g.guest_height, row.want_guest_h);
    EXPECT_EQ(g.internal_width, row.want_internal_w);
    EXPECT_EQ(g.internal_height, row.want_internal_h);
    EXPECT_EQ(g.window_width, row.want_window_w);
    EXPECT_EQ(g.window_height, row.want_window_h);
    EXPECT_EQ(dvh_vk_renderer_active_msaa(r), row.samples);
    EXPECT_EQ(dvh_vk_renderer_is_device_lost(r), 0u);
    destroy(r);
  }
  // log_ gathers the lines of all rows, so one search after the loop can find the summary of any
  // of them. This text comes from a row with the default size at one sample, the next one from the
  // row that asked for 8 samples and got 4.
  EXPECT_NE(log_.find("internal: 640x480 | MSAA: 1x"), std::string::npos) << "the start-up summary:\n"
                                                                          << log_;
  EXPECT_NE(log_.find("internal: 64x48 | MSAA: 4x"), std::string::npos) << log_;
  EXPECT_NE(log_.find("texture filter original: mipmapped world samplers mag "), std::string::npos) << log_;
}

// Passing null gives fixed answers rather than a crash. A missing renderer counts as lost, opens
// no frame and reports one sample. Its draw returns 2, the status that a live renderer gives for a
// draw without a state.
TEST_F(Renderer, AccessorsAnswerAMissingRendererNeutrally) {
  EXPECT_EQ(dvh_vk_renderer_present_mode(nullptr), 2u);
  EXPECT_EQ(dvh_vk_renderer_is_device_lost(nullptr), 1u);
  EXPECT_EQ(dvh_vk_renderer_active_msaa(nullptr), 1u);
  EXPECT_EQ(dvh_vk_renderer_active_anisotropy(nullptr), 1.0f);
  EXPECT_EQ(dvh_vk_renderer_context(nullptr), nullptr);
  EXPECT_EQ(dvh_vk_renderer_create(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(dvh_vk_renderer_begin_frame(nullptr), 0u);
  EXPECT_EQ(dvh_vk_renderer_draw(nullptr, nullptr, 4, nullptr, 0, nullptr, nullptr, 0), 2u);
  // Names exist for statuses 0 to 6. The first value past the end, 7, is tested beside a distant
  // one, so a new status has to extend both the names and these lines.
  EXPECT_STREQ(dvh_vk_skip_reason_name(0), "submitted");
  EXPECT_STREQ(dvh_vk_skip_reason_name(6), "no indices produced");
  EXPECT_STREQ(dvh_vk_skip_reason_name(7), "unknown");
  EXPECT_STREQ(dvh_vk_skip_reason_name(100), "unknown");
}

// Points the loader at libraries that do not exist, takes the error text from a bare context, then
// expects renderer creation to hand on exactly that text. Comparing the two avoids fixing the
// wording here.
TEST_F(Renderer, WithoutAVulkanLoaderTheErrorIsTheContextsOwn) {
  dvh_vk_loader_set_library_names("libdvh-no-such-vulkan.so.1", "libdvh-no-such-vulkan.so");
  dvh_vk_context_t context{};
  dvh_vk_context_options_t context_options{};
  context_options.gpu_request = "";
  EXPECT_EQ(dvh_vk_context_init(&context, &context_options), 0);
  // Copied into a string because the text lives inside the context, which is shut down next.
  const std::string expected = context.last_error;
  dvh_vk_context_shutdown(&context);

  dvh_vk_renderer_options_t o = options(32, 32);
  char error[256] = "";
  EXPECT_EQ(dvh_vk_renderer_create(&o, error, sizeof error), nullptr);
  // With a size of 0 there is no room even for a terminator, so creation must fail without writing
  // to the buffer.
  char untouched[8] = "keep";
  EXPECT_EQ(dvh_vk_renderer_create(&o, untouched, 0), nullptr);
  // The names are set without a renderer or a context, so they outlive this test. They go back to
  // the defaults before the checks so that later tests find the driver again.
  dvh_vk_loader_set_library_names(nullptr, nullptr);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(error, expected);
  EXPECT_STREQ(untouched, "keep") << "a buffer of size 0 receives nothing";
  // The hook that sets `seen` runs just before a context is shut down, so a false value shows that
  // creation stopped before it had a context to take down.
  EXPECT_FALSE(g_hooks.teardown.seen) << "a renderer without a context is not torn down";
}

// Failing entry points; each passes the calls it does not fail to the driver.
PFN_vkCreateImage g_real_create_image;
PFN_vkCreateSampler g_real_create_sampler;

// Refuses every sampler without reaching the driver, and leaves the output handle unwritten.
VKAPI_ATTR VkResult VKAPI_CALL fail_sampler(VkDevice, const VkSamplerCreateInfo *,
                                            const VkAllocationCallbacks *, VkSampler *) {
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}
// Refuses just the images that are 24 wide and not RGBA8; the remaining ones go to the driver. The
// match on width works only while the test keeps the internal width different from the window's.
VKAPI_ATTR VkResult VKAPI_CALL fail_scene_sized_image(VkDevice device, const VkImageCreateInfo *info,
                                                      const VkAllocationCallbacks *callbacks,
                                                      VkImage *image) {
  // The scene is 24 wide, the window (and its offscreen image) 32.
  if (info->extent.width == 24 && info->format != VK_FORMAT_R8G8B8A8_UNORM)
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  return g_real_create_image(device, info, callbacks, image);
}
// Refuses every pipeline and leaves the output handles unwritten, so the caller has to go by the
// result.
VKAPI_ATTR VkResult VKAPI_CALL fail_pipelines(VkDevice, VkPipelineCache, uint32_t,
                                              const VkGraphicsPipelineCreateInfo *,
                                              const VkAllocationCallbacks *, VkPipeline *) {
  return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// Breaks one step of creation per row by swapping an entry of the context's function table. Each
// failure must give its own message, return null and release whatever the earlier steps had made.
TEST_F(Renderer, CreationFailuresReportTheirStepAndLeaveNothing) {
  struct Row {
    const char *expected;
    void (*patch)(dvh_vk_context_t *);
  };
  const Row rows[] = {
      {"Vulkan renderer initialization failed",
       [](dvh_vk_context_t *c) { c->vk.vkCreateSampler = fail_sampler; }},
      {"Vulkan scene target creation failed",
       [](dvh_vk_context_t *c) {
         // The driver's entry is kept before it is replaced. In the other order the replacement
         // would store itself and call itself without end. It goes into a global because a lambda
         // used as a plain function pointer cannot capture.
         g_real_create_image = c->vk.vkCreateImage;
         c->vk.vkCreateImage = fail_scene_sized_image;
       }},
      {"Vulkan core pipeline creation failed",
       [](dvh_vk_context_t *c) { c->vk.vkCreateGraphicsPipelines = fail_pipelines; }},
  };
  (void)g_real_create_sampler;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.expected);
    // Run again for each row to clear the teardown record; otherwise the `seen` flag of the row
    // before would satisfy the check below.
    install_hooks();
    // The patch has to be in place before creation, since the hook applies it as soon as the
    // context exists and before the renderer builds on it.
    g_hooks.patch = row.patch;
    dvh_vk_renderer_options_t o = options(32, 32);
    // Makes the scene 24 wide against a window of 32, the difference by which
    // fail_scene_sized_image picks its images.
    o.internal_width = 24;
    char error[256] = "";
    EXPECT_EQ(dvh_vk_renderer_create(&o, error, sizeof error), nullptr);
    EXPECT_STREQ(error, row.expected);
    // Here the context did come up before the failure, so its shutdown must have been seen, unlike
    // in the test without a loader.
    ASSERT_TRUE(g_hooks.teardown.seen);
    EXPECT_TRUE(g_hooks.teardown.clean) << g_hooks.teardown.objects << " objects left";
    EXPECT_EQ(g_hooks.teardown.validation_errors, 0u) << log_;
  }
}

// ---- Golden frames ----

struct Triangle {
  float x[3], y[3], z;
  uint32_t colour;
};

// One draw call of a golden frame. With `indices` empty the vertices are used in order; otherwise
// the indices choose among them.
struct Draw {
  dvh_vk_draw_state_t state;
  uint32_t primitive;
  std::vector<dvh_vk_vertex_t> vertices;
  std::vector<uint16_t> indices;
  uint32_t clear = 0;  // a colour clear inside the frame first, 0 none
  bool scissor = false;
};

// A pixel to look at in the finished frame, counted from the upper left corner, with the colour
// that it must match to within 2 per channel.
struct Probe {
  uint32_t x, y, rgba;  // 0xAARRGGBB
};

// One frame and its checks. The draws go into the same frame in order, so later ones test and
// blend against what the earlier ones left.
struct Golden {
  const char *name;
  std::vector<Draw> draws;
  std::vector<Probe> probes;
};

// A draw in the state of solid_state(), without indices, clear or scissor. The table then changes
// only the fields that a row is about. Primitive 4 is a triangle list; the strip and fan rows pass
// 5 and 6.
Draw plain(std::vector<dvh_vk_vertex_t> vertices, uint32_t primitive = 4) {
  return Draw{solid_state(), primitive, std::move(vertices), {}};
}

// Builds the rows afresh on each call. push_back copies the draws, so one such as `near` or `base`
// can serve in several rows.
std::vector<Golden> golden_table() {
  std::vector<Golden> table;
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
  // Upper-left half, clockwise on the screen.
  const std::vector<dvh_vk_vertex_t> half = {vertex(0, 0, 0.5f, red), vertex(32, 0, 0.5f, red),
                                             vertex(0, 32, 0.5f, red)};
  // The long edge runs along x + y = 32. The pixel (4, 4) lies well inside it, while (28, 28) lies
  // beyond and keeps the frame's black.
  table.push_back({"colour", {plain(half)}, {{4, 4, red}, {28, 28, kBlack}}});

  // Writes depth 0.2 over the whole frame. The far rectangle then compares 0.8 <= 0.2, which
  // fails, and green stays.
  Draw near = plain(rectangle(0, 0, 32, 32, 0.2f, green));
  near.state.depth_enable = near.state.depth_write = 1;
  Draw far = plain(rectangle(0, 0, 32, 32, 0.8f, red));
  far.state.depth_enable = 1;
  table.push_back({"depth less-equal keeps the nearer", {near, far}, {{16, 16, green}}});
  // Drawn alone at 0.8, it passes only against the far plane. The row before left 0.2 behind, so
  // depth that survived from one frame to the next would turn this one black.
  Draw behind = plain(rectangle(0, 0, 32, 32, 0.8f, red));
  behind.state.depth_enable = 1;
  table.push_back({"depth cleared to the far plane", {behind}, {{16, 16, red}}});
  // Depth testing stays off in this state, so the rectangle at 0.8 covers the one at 0.2.
  Draw over = plain(rectangle(0, 0, 32, 32, 0.8f, red));
  table.push_back({"depth test off draws over", {near, over}, {{16, 16, red}}});

  // The same clockwise triangle is drawn with both cull modes: 2 must remove it and 3 must keep
  // it. Together the rows would catch a flipped front face, which either swaps the results or,
  // with culling off, fails the first.
  Draw cull_cw = plain(half);
  cull_cw.state.cull_mode = 2;
  table.push_back({"cull clockwise removes a clockwise triangle", {cull_cw}, {{4, 4, kBlack}}});
  Draw cull_ccw = plain(half);
  cull_ccw.state.cull_mode = 3;
  table.push_back({"cull counter-clockwise keeps it", {cull_ccw}, {{4, 4, red}}});

  Draw base = plain(rectangle(0, 0, 32, 32, 0.5f, red));
  // Alpha 0x80 is 128/255, about 0.502. Green becomes 255 * 0.502 = 128 (0x80) and the red below
  // keeps 255 * 0.498 = 127 (0x7F), which gives the 7F8000 of the probe.
  Draw glass = plain(rectangle(0, 0, 32, 32, 0.5f, 0x8000FF00u));
  glass.state.blend_enable = 1;
  glass.state.src_blend = 5;  // source alpha
  glass.state.dst_blend = 6;  // one minus source alpha
  // Alpha takes the source's own.
  table.push_back({"blend source alpha", {base, glass}, {{16, 16, 0x807F8000u}}});
  // Red and blue are added at full weight, so both channels end at 0xFF.
  Draw add = plain(rectangle(0, 0, 32, 32, 0.5f, blue));
  add.state.blend_enable = 1;
  add.state.src_blend = add.state.dst_blend = 2;  // one, one
  table.push_back({"blend additive", {base, add}, {{16, 16, 0xFFFF00FFu}}});

  // The edges lie on 2.5 and 29.5 so that they run through pixel centres: the centre of pixel 2 is
  // at 2.5. The inner probe (10, 16) also avoids the diagonal that the two triangles share, which
  // runs along x + y = 32.
  Draw wire = plain(rectangle(2.5f, 2.5f, 29.5f, 29.5f, 0.5f, green));
  wire.state.fill_mode = 2;
  table.push_back({"fill wireframe", {wire}, {{16, 2, green}, {2, 16, green}, {10, 16, kBlack}}});

  // Four vertices make two triangles. The first two probes take one triangle each, and (29, 2) has
  // its centre at (29.5, 2.5), right on the shared edge, where a gap would show.
  Draw strip = plain({vertex(0, 0, 0.5f, blue), vertex(32, 0, 0.5f, blue), vertex(0, 32, 0.5f, blue),
                      vertex(32, 32, 0.5f, blue)},
                     5);
  table.push_back({"strip", {strip}, {{2, 2, blue}, {29, 29, blue}, {29, 2, blue}}});
  // The triangles share the first vertex in the middle and cover the top and right wedges. Nothing
  // closes the fan on the left, so (3, 16) stays black.
  Draw fan = plain({vertex(16, 16, 0.5f, green), vertex(0, 0, 0.5f, green), vertex(32, 0, 0.5f, green),
                    vertex(32, 32, 0.5f, green)},
                   6);
  table.push_back({"fan", {fan}, {{16, 3, green}, {29, 16, green}, {3, 16, kBlack}}});
  Draw indexed = plain({vertex(0, 0, 0.5f, red), vertex(32, 0, 0.5f, red), vertex(0, 32, 0.5f, red),
                        vertex(32, 32, 0.5f, red)});
  // Picks the lower right triangle out of the four corners. If the indices were ignored, the first
  // three vertices would fill the upper left half and (2, 2) would be red.
  indexed.indices = {1, 3, 2};
  table.push_back({"indexed list", {indexed}, {{29, 29, red}, {2, 2, kBlack}}});

  Draw clipped = plain(rectangle(0, 0, 32, 32, 0.5f, red));
  // The test sets the scissor to 8 pixels from (8, 8), so 8 to 15 is drawn in both directions:
  // (12, 12) is inside, (4, 4) and (20, 20) are outside.
  clipped.scissor = true;
  table.push_back({"scissor", {clipped}, {{12, 12, red}, {4, 4, kBlack}, {20, 20, kBlack}}});
  // The lower-right half lies outside the scissor: only the clear shows.
  Draw cleared = plain({vertex(32, 0, 0.5f, red), vertex(32, 32, 0.5f, red), vertex(0, 32, 0.5f, red)});
  // The clear is held to the scissor too, so blue appears at (12, 12) but not at (4, 4). The probe
  // at (28, 28) lies under the triangle and must stay black as well.
  cleared.clear = blue;
  cleared.scissor = true;
  table.push_back({"clear over the scissor", {cleared}, {{12, 12, blue}, {4, 4, kBlack}, {28, 28, kBlack}}});

  Draw fogged = plain(rectangle(0, 0, 32, 32, 0.5f, red));
  fogged.state.fog_enable = 1;
  fogged.state.fog_colour = 0x0000FF;
  // vertex() sets the specular to 0xFF000000, so only its top byte changes here; that byte carries
  // the fog factor.
  for (dvh_vk_vertex_t &v : fogged.vertices) v.specular = 0x00000000u;  // fog factor 0: all fog
  table.push_back({"fog", {fogged}, {{16, 16, blue}}});
  // The alpha of 0x40 is not greater than the reference 0x80, so every pixel is dropped and the
  // frame's black shows.
  Draw tested = plain(rectangle(0, 0, 32, 32, 0.5f, 0x40FF0000u));
  tested.state.alpha_test = 1;
  tested.state.alpha_ref = 0x80;
  tested.state.alpha_func = 5;  // greater
  table.push_back({"alpha test discards", {tested}, {{16, 16, kBlack}}});
  return table;
}

// Runs the golden table once per DrawPath, that is with 1 and 4 samples on both ways of drawing
// batches.
class GoldenFrames : public Renderer, public ::testing::WithParamInterface<DrawPath> {};

// Draws all rows with one renderer, a frame each, so state left over from one row would show up in
// the next.
TEST_P(GoldenFrames, EachRowDrawsItsFrame) {
  dvh_vk_renderer_options_t o = options(kSize, kSize, GetParam().samples);
  // Must come before creation: the patch that changes the device type is applied while the
  // renderer is being made.
  draw_as(GetParam().as_gpu);
  char error[256] = "";
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, error, sizeof error);
  ASSERT_NE(r, nullptr) << error;
  // A lowered sample count would let the 4-sample paths pass without testing what their names say.
  ASSERT_EQ(dvh_vk_renderer_active_msaa(r), GetParam().samples);
  const std::string folder = golden_folder();
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  for (const Golden &golden : golden_table()) {
    SCOPED_TRACE(golden.name);
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    for (const Draw &d : golden.draws) {
      // Set for every draw, also to turn it off, because the renderer is shared and the scissor of
      // an earlier row must not carry over.
      dvh_vk_renderer_set_scissor(r, d.scissor, 8, 8, 8, 8);
      if (d.clear) dvh_vk_renderer_clear(r, 1, d.clear, 0, 0, 0, 1.0f);
      // Null indices with a count of 0 mean that the vertices are taken in order.
      const uint32_t status = dvh_vk_renderer_draw(
          r, &d.state, d.primitive, d.vertices.data(), uint32_t(d.vertices.size()),
          d.indices.empty() ? nullptr : d.indices.data(), nullptr, uint32_t(d.indices.size()));
      EXPECT_EQ(status, 0u) << dvh_vk_skip_reason_name(status);
    }
    ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    ASSERT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
    // Only the picture's own name loses its spaces: the folder is the checkout's, spaces and all.
    std::string name = golden.name + std::string("_") + draw_path_name({GetParam(), 0});
    // The path's name is part of the file name, so the four runs do not overwrite each other: the
    // first row gives colour_1x.png, colour_4x.png, colour_1x_gpu.png and colour_4x_gpu.png.
    for (char &c : name)
      if (c == ' ') c = '_';
    const std::string file = folder + "/" + name + ".png";
    EXPECT_NE(stbi_write_png(file.c_str(), kSize, kSize, 4, pixels.data(), kSize * 4), 0) << file;
    for (const Probe &p : golden.probes) {
      // Rows are packed without padding at 4 bytes per pixel, in the order red, green, blue,
      // alpha.
      const uint8_t *pixel = &pixels[(p.y * kSize + p.x) * 4];
      EXPECT_TRUE(near_colour(pixel, p.rgba))
          << "at " << p.x << "," << p.y << " got " << int(pixel[0]) << " " << int(pixel[1]) << " "
          << int(pixel[2]) << " " << int(pixel[3]) << " wanted 0x" << std::hex << p.rgba;
    }
  }
  destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Paths, GoldenFrames, ::testing::ValuesIn(draw_paths()), draw_path_name);

// Sends draws that must be turned down and checks both the status returned and the renderer's own
// counts. Status 1 means that no frame is open, 2 that the arguments do not fit together, and 6
// that no triangle comes out of them.
TEST_F(Renderer, DrawsThatCannotBeRecordedAreRefusedWithTheirStatus) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const dvh_vk_draw_state_t state = solid_state();
  const std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, 8, 8, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 1u) << "no open frame";
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // Six vertices allow the indices 0 to 5, so 6 is the first one out of range.
  const uint16_t outside[3] = {0, 1, 6};
  struct Row {
    const char *name;
    const dvh_vk_draw_state_t *state;
    uint32_t primitive, vertex_count;
    const uint16_t *indices;
    uint32_t index_count, status;
  };
  // The good draw stands last, to show that the refused ones leave the open frame usable.
  const Row rows[] = {
      {"no state", nullptr, 4, 6, nullptr, 0, 2},
      {"no vertices counted", &state, 4, 0, nullptr, 0, 2},
      {"an index past the vertices", &state, 4, 6, outside, 3, 2},
      {"more sequential indices than vertices", &state, 4, 6, nullptr, 9, 2},
      {"two vertices for a triangle", &state, 4, 2, nullptr, 0, 6},
      {"primitive type 7", &state, 7, 6, nullptr, 0, 6},
      {"a good draw", &state, 4, 6, nullptr, 0, 0},
  };
  for (const Row &row : rows)
    EXPECT_EQ(dvh_vk_renderer_draw(r, row.state, row.primitive, v.data(), row.vertex_count, row.indices,
                                   nullptr, row.index_count),
              row.status)
        << row.name;
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  dvh_vk_renderer_stats stats{};
  dvh_vk_renderer_get_stats(r, &stats);
  // Four rows of the table expect status 2 and two expect status 6. A row added above changes
  // these counts.
  EXPECT_EQ(stats.draw_status[2], 4u);
  EXPECT_EQ(stats.draw_status[6], 2u);
  // Just one keyed pipeline for the whole frame means that the refused draws did not make any of
  // their own.
  EXPECT_EQ(stats.pipelines_created, 16u) << "the 15 quad pipelines of creation and one keyed pipeline";
  destroy(r);
}

}  // namespace

namespace {

PFN_vkCreateImage g_driver_create_image;
// Refuses images 16 wide that are not RGBA8, which is the scene size that the test below asks for,
// and passes the rest on to the driver.
VKAPI_ATTR VkResult VKAPI_CALL fail_16_wide(VkDevice device, const VkImageCreateInfo *info,
                                            const VkAllocationCallbacks *callbacks, VkImage *image) {
  if (info->extent.width == 16 && info->format != VK_FORMAT_R8G8B8A8_UNORM)
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  return g_driver_create_image(device, info, callbacks, image);
}

// Checks when the scene's size may change, and that a change which fails halfway leaves the old
// scene in place and still drawable.
TEST_F(Renderer, InternalSizeChangesBetweenFramesAndAFailedRebuildKeepsTheOldScene) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  const dvh_vk_draw_state_t state = solid_state();
  // A red rectangle over the scene's upper-left quarter, in the scene's own pixels.
  auto frame = [&](float scene_size) {
    // The rectangle is half the scene's size, so it covers the window's 0 to 16 at either scale:
    // 16 of 32 pixels as they are, or 8 of 16 shown twice as large.
    const std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, scene_size / 2, scene_size / 2, 0.5f, 0xFFFF0000u);
    EXPECT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    EXPECT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
    EXPECT_TRUE(near_colour(&pixels[(4 * kSize + 4) * 4], 0xFFFF0000u));
    EXPECT_TRUE(near_colour(&pixels[(14 * kSize + 14) * 4], 0xFFFF0000u)) << "the quarter fills the window's";
    EXPECT_TRUE(near_colour(&pixels[(20 * kSize + 20) * 4], kBlack));
  };
  auto internal_width = [&] {
    dvh_vk_geometry_t g{};
    dvh_vk_renderer_get_geometry(r, &g);
    return g.internal_width;
  };
  // Asking for the size already in use succeeds. A zero side is refused, and so is any change
  // while a frame is open, since that frame is being drawn into the scene.
  EXPECT_EQ(dvh_vk_renderer_set_internal_size(r, kSize, kSize), 1u) << "the current size";
  EXPECT_EQ(dvh_vk_renderer_set_internal_size(r, 0, kSize), 0u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_set_internal_size(r, 16, 16), 0u) << "not during a frame";
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  EXPECT_EQ(internal_width(), kSize);

  dvh_vk_context_t *c = dvh_vk_renderer_context(r);
  // The driver's entry is saved, replaced for just one call and put back, so the later change to
  // the same 16 x 16 can succeed.
  g_driver_create_image = c->vk.vkCreateImage;
  c->vk.vkCreateImage = fail_16_wide;
  EXPECT_EQ(dvh_vk_renderer_set_internal_size(r, 16, 16), 0u);
  c->vk.vkCreateImage = g_driver_create_image;
  // The reported size must still be the old one. The frame drawn next shows that the old images
  // are still there, not just their numbers.
  EXPECT_EQ(internal_width(), kSize);
  {
    SCOPED_TRACE("after the failed rebuild");
    frame(float(kSize));
  }
  // The same request as the one that failed, now with the driver's own entry, so the failure left
  // nothing behind that blocks another try.
  EXPECT_EQ(dvh_vk_renderer_set_internal_size(r, 16, 16), 1u);
  EXPECT_EQ(internal_width(), 16u);
  {
    SCOPED_TRACE("at 16 x 16, shown at 32 x 32");
    frame(16.0f);
  }
  destroy(r);
}

}  // namespace

namespace {

// One texel stretched over the frame, so filtering cannot change what is expected.
struct TexturedRow {
  const char *name;
  uint32_t format;
  uint32_t source;  // the source pixel, in the format's own bits
  uint32_t texel;   // the same as 0xAARRGGBB after conversion
  // color_key turns the key on; key_low and key_high bound the source values that it removes. With
  // both at 0, only the source value 0 goes.
  uint32_t color_key, key_low, key_high;
  uint32_t blend_mode, diffuse;
  // The pixel is dropped rather than blended, so the frame's black is expected in place of a blend
  // result.
  bool expect_discard;
};

// Checks each row twice: the conversion on the CPU against the texel written in the table, then
// the drawn pixel against d3dt_texture_blend, the CPU version of the same blend.
TEST_F(Renderer, TexturedFramesMatchTheCpuTextureBlend) {
  // The texels show how narrow channels are widened: ARGB4444 0x8F0F repeats each digit and gives
  // 0x88FF00FF, L8 0x40 becomes the opaque grey 0xFF404040, and a keyed texel becomes 0 in all
  // channels, alpha included.
  const TexturedRow rows[] = {
      {"modulate rgb565", DVH_VK_TEX_RGB565, 0xF800, 0xFFFF0000u, 0, 0, 0, 2, 0xFF808080u, false},
      {"decal argb8888 keeps texel alpha", DVH_VK_TEX_ARGB8888, 0x8040C020, 0x8040C020u, 0, 0, 0, 1,
       0xFF0000FFu, false},
      {"decal alpha argb4444", DVH_VK_TEX_ARGB4444, 0x8F0F, 0x88FF00FFu, 0, 0, 0, 3, 0xFF00FF00u, false},
      {"modulate alpha", DVH_VK_TEX_ARGB8888, 0x80FFFFFF, 0x80FFFFFFu, 0, 0, 0, 4, 0x80FF8000u, false},
      {"add l8", DVH_VK_TEX_L8, 0x40, 0xFF404040u, 0, 0, 0, 8, 0xFF202020u, false},
      {"modulate xrgb1555", DVH_VK_TEX_XRGB1555, 0x03E0, 0xFF00FF00u, 0, 0, 0, 2, 0xFFFFFFFFu, false},
      {"colour key removes the texel", DVH_VK_TEX_RGB565, 0x0000, 0x00000000u, 1, 0, 0, 2, 0xFFFFFFFFu, true},
      {"colour key outside the range", DVH_VK_TEX_RGB565, 0x001F, 0xFF0000FFu, 1, 0, 0, 2, 0xFFFFFFFFu,
       false},
  };
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const std::string folder = golden_folder();
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  for (const TexturedRow &row : rows) {
    SCOPED_TRACE(row.name);
    dvh_vk_texture_desc_t desc{};
    desc.width = desc.height = 1;
    desc.format = row.format;
    desc.color_key = row.color_key;
    desc.key_low = row.key_low;
    desc.key_high = row.key_high;
    uint8_t converted[4];
    // The source is passed as the address of a 32-bit value. The 8-bit and 16-bit formats find
    // their texel in its first bytes, which are its low bits on a little-endian machine.
    dvh_vk_convert_texels(&desc, &row.source, converted);
    // The converted bytes come in the order red, green, blue, alpha, and are put together here as
    // 0xAARRGGBB to compare with the table.
    EXPECT_EQ(uint32_t(converted[2]) | uint32_t(converted[1]) << 8 | uint32_t(converted[0]) << 16 |
                  uint32_t(converted[3]) << 24,
              row.texel);
    const uint64_t id = dvh_vk_renderer_create_texture(r, &desc, &row.source);
    ASSERT_NE(id, 0u) << dvh_vk_texture_error_name(dvh_vk_renderer_texture_error(r));
    dvh_vk_draw_state_t state = solid_state();
    state.textured = 1;
    state.texture = id;
    // The key is set in the draw state as well as in the texture's description; the description
    // governs the conversion and the state governs the draw.
    state.colour_key = row.color_key;
    state.texture_blend = row.blend_mode;
    std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, 32, 32, 0.5f, row.diffuse);
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
    ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    ASSERT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
    std::string file = folder + "/textured " + row.name + ".png";
    for (char &c : file)
      if (c == ' ') c = '_';
    stbi_write_png(file.c_str(), kSize, kSize, 4, pixels.data(), kSize * 4);
    // The blend needs to know whether the texel's alpha counts. It does for the two formats with
    // alpha bits, and for a keyed texture of any format, because the key is stored as alpha 0.
    const bool has_alpha =
        row.format == DVH_VK_TEX_ARGB8888 || row.format == DVH_VK_TEX_ARGB4444 || row.color_key;
    const uint32_t expected =
        row.expect_discard ? kBlack : d3dt_texture_blend(row.blend_mode, row.texel, row.diffuse, has_alpha);
    const uint8_t *pixel = &pixels[(16 * kSize + 16) * 4];
    EXPECT_TRUE(near_colour(pixel, expected))
        << "got " << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]) << " " << int(pixel[3])
        << " wanted 0x" << std::hex << expected;
    // The id must stop being valid as soon as the texture is destroyed, while the renderer itself
    // lives on.
    dvh_vk_renderer_destroy_texture(r, id);
    EXPECT_EQ(dvh_vk_renderer_texture_alive(r, id), 0u);
  }
  destroy(r);
}

}  // namespace

namespace {

// Fills the four quarters of the frame with four draws. The first three share their state and must
// end up in one batch, although the third is indexed; the fourth differs and starts a second.
TEST_F(Renderer, DrawsSharingTheirStateMergeIntoOneBatch) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const dvh_vk_draw_state_t state = solid_state();
  dvh_vk_draw_state_t blended = state;
  // Only this flag differs, which is enough to end the batch. The quarter must still come out
  // plain white.
  blended.blend_enable = 1;
  const std::vector<dvh_vk_vertex_t> a = rectangle(0, 0, 16, 16, 0.5f, 0xFFFF0000u);
  const std::vector<dvh_vk_vertex_t> b = rectangle(16, 0, 32, 16, 0.5f, 0xFF00FF00u);
  const std::vector<dvh_vk_vertex_t> c = {vertex(0, 16, 0.5f, 0xFF0000FFu), vertex(16, 16, 0.5f, 0xFF0000FFu),
                                          vertex(0, 32, 0.5f, 0xFF0000FFu),
                                          vertex(16, 32, 0.5f, 0xFF0000FFu)};
  // These count from the third draw's own vertices. Once it is merged behind the 12 vertices of
  // the first two draws they must still reach its own corners, or the blue quarter would be
  // missing.
  const uint16_t c_indices[6] = {0, 1, 2, 1, 3, 2};
  const std::vector<dvh_vk_vertex_t> d = rectangle(16, 16, 32, 32, 0.5f, 0xFFFFFFFFu);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, a.data(), 6, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, b.data(), 6, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, c.data(), 4, c_indices, nullptr, 6), 0u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &blended, 4, d.data(), 6, nullptr, nullptr, 0), 0u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  dvh_vk_renderer_stats stats{};
  dvh_vk_renderer_get_stats(r, &stats);
  // batch_draws counts what was sent after merging, draws_recorded the calls that were made.
  EXPECT_EQ(stats.batch_draws, 2u) << "three plain draws, then a blended one";
  EXPECT_EQ(stats.draws_recorded, 4u);
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  ASSERT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
  stbi_write_png((golden_folder() + "/batched_quarters.png").c_str(), kSize, kSize, 4, pixels.data(),
                 kSize * 4);
  const Probe probes[] = {
      {4, 4, 0xFFFF0000u}, {20, 4, 0xFF00FF00u}, {4, 20, 0xFF0000FFu}, {20, 20, 0xFFFFFFFFu}};
  for (const Probe &p : probes)
    EXPECT_TRUE(near_colour(&pixels[(p.y * kSize + p.x) * 4], p.rgba)) << p.x << "," << p.y;
  destroy(r);
}

}  // namespace

namespace {

// A 160x120 Vulkan window of SDL's for a renderer, gone with the case.
class RendererOnAWindow : public Renderer {
 protected:
  // The base set-up goes first so that the hooks and the validation setting are in place. A skip
  // returns from here, but TearDown still runs, then with no window.
  void SetUp() override {
    Renderer::SetUp();
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display: the test command runs this under Xvfb";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    window = SDL_CreateWindow("renderer test", 160, 120, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
  }
  // Undoes SetUp in reverse. The window goes before SDL does, and the renderer must already be
  // gone by then because its surface belongs to the window; that is why each case ends with
  // destroy().
  void TearDown() override {
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    Renderer::TearDown();
  }
  // With a window in the options the renderer presents through a swapchain instead of an offscreen
  // image. It can return null after noting the failure, so callers assert on the result.
  dvh_vk_renderer *create_on_window(uint32_t msaa) {
    dvh_vk_renderer_options_t o = options(160, 120, msaa);
    o.window = window;
    char error[256] = "";
    dvh_vk_renderer *r = dvh_vk_renderer_create(&o, error, sizeof error);
    EXPECT_NE(r, nullptr) << error;
    return r;
  }
  SDL_Window *window = nullptr;
};

// Presents several frames at 4 samples, then reads the scene back in its two formats and checks
// when a readback is refused.
TEST_F(RendererOnAWindow, FramesPresent) {
  dvh_vk_renderer *r = create_on_window(4);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(dvh_vk_renderer_swapchain_format(r), 0u);
  const dvh_vk_draw_state_t state = solid_state();
  const std::vector<dvh_vk_vertex_t> v = rectangle(20, 20, 140, 100, 0.5f, 0xFF3080C0u);
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u) << frame;
    EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u) << frame;
  }
  std::vector<uint8_t> pixels(4);
  EXPECT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 0)
      << "a window has no offscreen image";
  // The scene of the last frame instead, whole and sampled down.
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> scene(160 * 120 * 4);
  // One byte less than 160 * 120 * 4 must already be refused.
  EXPECT_EQ(dvh_vk_renderer_readback_rgba(r, scene.data(), &width, &height, scene.size() - 1), 0u)
      << "too small";
  ASSERT_EQ(dvh_vk_renderer_readback_rgba(r, scene.data(), &width, &height, scene.size()), 1u);
  EXPECT_EQ(width, 160u);
  EXPECT_EQ(height, 120u);
  // The middle of the rectangle and a point outside it are compared exactly, without the tolerance
  // of near_colour.
  EXPECT_EQ(argb_at(scene, 160, 80, 60), 0xFF3080C0u);
  EXPECT_EQ(argb_at(scene, 160, 5, 5), kBlack);
  // A tenth of the scene's size each way, so the small pixel (8, 6) stands for the block that
  // starts at (80, 60), inside the rectangle, and the pixel (0, 0) for the black corner.
  uint16_t small[16 * 12] = {};
  ASSERT_EQ(dvh_vk_renderer_readback_rgb565(r, small, 16, 12), 1u);
  // Each channel is scaled to its bits and rounded to nearest: 0x30 gives (48 * 31 + 127) / 255 =
  // 6, 0x80 gives 32 and 0xC0 gives 23, together 0x3417.
  EXPECT_EQ(small[6 * 16 + 8],
            ((0x30 * 31 + 127) / 255) << 11 | ((0x80 * 63 + 127) / 255) << 5 | ((0xC0 * 31 + 127) / 255));
  EXPECT_EQ(small[0], 0u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // Readback is refused while a frame is open, and the frame must still end normally afterwards.
  EXPECT_EQ(dvh_vk_renderer_readback_rgba(r, scene.data(), &width, &height, scene.size()), 0u)
      << "inside a frame";
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  destroy(r);
}

// The last frame's scene, read back, shows the rectangle the window tests draw.
void expect_the_rectangle(dvh_vk_renderer *r) {
  // Sized for the scene, which stays 160 x 120 even after a test has made the window larger.
  std::vector<uint8_t> scene(160 * 120 * 4);
  uint32_t width = 0, height = 0;
  ASSERT_EQ(dvh_vk_renderer_readback_rgba(r, scene.data(), &width, &height, scene.size()), 1u);
  EXPECT_EQ(argb_at(scene, 160, 80, 60), 0xFF3080C0u);
}

// A video frame of one colour in the top left corner: its final pass draws into the present
// render pass.
struct TinyVideo {
  // Every pixel holds the same index and all 65536 table entries hold the same colour, so the
  // picture has one colour whichever entry is looked up.
  std::vector<uint16_t> pixels = std::vector<uint16_t>(16 * 12, 0x0101);
  std::vector<uint32_t> table = std::vector<uint32_t>(65536, 0xFF204060u);
  // Points into the two vectors above, so the TinyVideo has to outlive every draw that uses its
  // frame.
  dvh_vk_video_frame_t frame{};
  TinyVideo() {
    frame.pixels = pixels.data();
    // The stride is in bytes: 16 pixels of 2 bytes.
    frame.stride = 16 * 2;
    frame.colour_table = table.data();
    frame.colour_table_changed = 1;
    frame.width = 16, frame.source_rows = 12, frame.height = 12;
    frame.strength[0] = frame.strength[1] = 1.0f;
    // Only the size is set; the position stays at 0, 0. The 40 x 30 picture therefore keeps clear
    // of the middle of the 160 x 120 screen.
    frame.rect[2] = 40, frame.rect[3] = 30;
    frame.screen[0] = 160, frame.screen[1] = 120;
    frame.flags[0] = 1;
  }
};

// As if the surface had offered another format before: the rebuild that the window's new size
// calls for brings the driver's format back, with a new present render pass.
void change_the_surface_format(dvh_vk_renderer *r, SDL_Window *window) {
  // Only the renderer's record of the format changes, not the swapchain itself, so the next
  // rebuild compares the driver's format with a different one and sees a change.
  r->swapchain.format =
      r->swapchain.format == VK_FORMAT_R8G8B8A8_UNORM ? VK_FORMAT_B8G8R8A8_UNORM : VK_FORMAT_R8G8B8A8_UNORM;
  SDL_SetWindowSize(window, 200, 150);
  // Waits until the new window size has taken effect, so that the renderer is not told of a size
  // that the surface does not have yet.
  SDL_SyncWindow(window);
  dvh_vk_renderer_on_resize(r, 200, 150);
}

// Draws the same frame before and after a change of format and counts the pipelines made in
// between. Those tied to the present render pass must be made again, and no others.
TEST_F(RendererOnAWindow, ASwapchainOfAnotherFormatRemakesThePresentPipelines) {
  dvh_vk_renderer *r = create_on_window(1);
  ASSERT_NE(r, nullptr);
  const dvh_vk_draw_state_t state = solid_state();
  const std::vector<dvh_vk_vertex_t> v = rectangle(20, 20, 140, 100, 0.5f, 0xFF3080C0u);
  TinyVideo video;
  // This first frame also makes the keyed pipeline and the video's pipelines, so they are already
  // counted in `before`.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dvh_vk_renderer_video_draw(r, &video.frame), 1u);
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const uint32_t real = r->swapchain.format;
  dvh_vk_renderer_stats before{}, after{};
  dvh_vk_renderer_get_stats(r, &before);
  change_the_surface_format(r, window);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dvh_vk_renderer_video_draw(r, &video.frame), 1u);
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  dvh_vk_renderer_get_stats(r, &after);
  EXPECT_EQ(r->swapchain.format, real);
  // The draw is the same in both frames, so its keyed pipeline would add one more here if it were
  // thrown away with the present pipelines. The extra 1 is the video's final pass.
  EXPECT_EQ(after.pipelines_created - before.pipelines_created, uint64_t(dvh_vk::k_quad_pipeline_count) + 1)
      << "the present pipeline, the quad pipelines and the video's final pipeline, once each";
  expect_the_rectangle(r);
  destroy(r);
}

// Image acquisition that answers VK_ERROR_SURFACE_LOST_KHR as many times as asked.
PFN_vkAcquireNextImageKHR g_driver_acquire;
// How many of the next acquisitions fail; each failure takes one off.
int g_surface_losses = 0;

// While losses remain, it answers without touching the semaphore, the fence or the index, so
// nothing has been signalled when the caller tries again.
VKAPI_ATTR VkResult VKAPI_CALL lose_surface(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                            VkSemaphore semaphore, VkFence fence, uint32_t *index) {
  if (g_surface_losses > 0) {
    --g_surface_losses;
    return VK_ERROR_SURFACE_LOST_KHR;
  }
  return g_driver_acquire(device, swapchain, timeout, semaphore, fence, index);
}

// A lost surface is made again on the window with its swapchain and present pipelines, and the
// frame goes on.
TEST_F(RendererOnAWindow, ALostSurfaceIsMadeAgainAndTheFrameGoesOn) {
  // The counter is a global and is reset here, in case an earlier run stopped before using it up.
  g_surface_losses = 0;
  // Patched from the hook, where the function table is already filled, so the driver's entry can
  // be saved first.
  g_hooks.patch = [](dvh_vk_context_t *c) {
    g_driver_acquire = c->vk.vkAcquireNextImageKHR;
    c->vk.vkAcquireNextImageKHR = lose_surface;
  };
  dvh_vk_renderer *r = create_on_window(1);
  ASSERT_NE(r, nullptr);
  const dvh_vk_draw_state_t state = solid_state();
  const std::vector<dvh_vk_vertex_t> v = rectangle(20, 20, 140, 100, 0.5f, 0xFF3080C0u);
  // Returns false without drawing when the frame does not open, so the caller reports one clear
  // failure.
  auto frame = [&] {
    if (dvh_vk_renderer_begin_frame(r) != 1u) return false;
    EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
    return dvh_vk_renderer_end_and_present(r) == 1u;
  };
  // A frame without a loss comes first, so the draw's keyed pipeline exists before the counts are
  // taken.
  ASSERT_TRUE(frame());
  dvh_vk_renderer_stats stats_before{}, stats_after{};
  dvh_vk_renderer_get_stats(r, &stats_before);
  g_surface_losses = 1;
  EXPECT_TRUE(frame()) << "the surface was made again within the frame's begin";
  dvh_vk_renderer_get_stats(r, &stats_after);
  // The loss was used up, so the frame really did meet it and did not succeed by skipping the
  // acquisition.
  EXPECT_EQ(g_surface_losses, 0);
  EXPECT_NE(r->context.surface, VK_NULL_HANDLE);
  // One less than in the test of the changed format, because no video was drawn here and there is
  // no final pass to make again.
  EXPECT_EQ(stats_after.pipelines_created - stats_before.pipelines_created,
            uint64_t(dvh_vk::k_quad_pipeline_count))
      << "the present pipeline and the quad pipelines over the new present pass";
  EXPECT_EQ(dvh_vk_renderer_is_device_lost(r), 0u);
  EXPECT_TRUE(frame());
  expect_the_rectangle(r);
  destroy(r);
}

// Pipeline creation that fails for the video filter's pipelines once asked to.
PFN_vkCreateGraphicsPipelines g_driver_create_pipelines;
// The layout whose pipelines are to fail; a null handle lets every pipeline through.
VkPipelineLayout g_failing_layout = VK_NULL_HANDLE;

// Recognises the video's pipelines by their layout and looks only at the first entry of a call.
// The others reach the driver, so the rest of the rebuild succeeds.
VKAPI_ATTR VkResult VKAPI_CALL fail_for_layout(VkDevice device, VkPipelineCache cache, uint32_t count,
                                               const VkGraphicsPipelineCreateInfo *infos,
                                               const VkAllocationCallbacks *callbacks,
                                               VkPipeline *pipelines) {
  if (g_failing_layout && infos[0].layout == g_failing_layout) return VK_ERROR_OUT_OF_HOST_MEMORY;
  return g_driver_create_pipelines(device, cache, count, infos, callbacks, pipelines);
}

// A video filter whose final pass cannot be made for the new format is turned off, with its line;
// the frames go on.
TEST_F(RendererOnAWindow, AVideoFilterThatCannotFollowAFormatChangeIsTurnedOff) {
  // Cleared first because a handle from an earlier device could happen to equal one of the new
  // renderer's.
  g_failing_layout = VK_NULL_HANDLE;
  g_hooks.patch = [](dvh_vk_context_t *c) {
    g_driver_create_pipelines = c->vk.vkCreateGraphicsPipelines;
    c->vk.vkCreateGraphicsPipelines = fail_for_layout;
  };
  dvh_vk_renderer *r = create_on_window(1);
  ASSERT_NE(r, nullptr);
  TinyVideo video;
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_video_draw(r, &video.frame), 1u);
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  EXPECT_EQ(log_.find("video pass resources could not be created"), std::string::npos);
  // Set only after a video frame has been drawn, so the filter is known to work and its layout
  // exists. From here on just the rebuilding of its pipelines fails.
  g_failing_layout = r->video.layout;
  change_the_surface_format(r, window);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // Only the video draw is refused. The frame around it still opens and presents, and the device
  // does not count as lost.
  EXPECT_EQ(dvh_vk_renderer_video_draw(r, &video.frame), 0u) << "the filter is off";
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_is_device_lost(r), 0u);
  EXPECT_NE(log_.find("video pass resources could not be created"), std::string::npos);
  // The layout goes away with the renderer, so the handle is dropped before that.
  g_failing_layout = VK_NULL_HANDLE;
  destroy(r);
}

}  // namespace
