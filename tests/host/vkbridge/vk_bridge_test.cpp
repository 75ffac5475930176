// The Vulkan bridge on the pinned driver: the renderer choice with its log lines and notice, and
// the GPU operations over a renderer made without a window (its picture in the offscreen image).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "../gamepad/log_capture.h"
#include "ddraw_d3d.h"
#include "dvh_vk_context.h"
#include "dvh_vk_loader.h"
#include "lx_gpu_ops.h"
#include "lx_vk_bridge.h"

#if defined(__SANITIZE_ADDRESS__)
// A case asks for more memory than there is: the allocator answers null, as libc's does.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace {

constexpr uint32_t kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

dvh_vk_draw_state_t solid_state() {
  dvh_vk_draw_state_t s{};
  s.depth_func = 4;  // less-equal
  s.cull_mode = 1;   // none
  s.fill_mode = 3;   // solid
  s.src_blend = 2;   // one
  s.dst_blend = 1;   // zero
  s.alpha_func = 8;  // always
  return s;
}

std::vector<dvh_vk_vertex_t> rectangle(float x0, float y0, float x1, float y1, uint32_t colour) {
  auto v = [colour](float x, float y) {
    return dvh_vk_vertex_t{x, y, 0.5f, 1.0f, colour, 0xFF000000u, 0, 0};
  };
  return {v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y0), v(x1, y1), v(x0, y1)};
}

void missing_loader(bool missing) {
  if (missing)
    dvh_vk_loader_set_library_names("libdvh-no-such-vulkan.so.1", "libdvh-no-such-vulkan.so");
  else
    dvh_vk_loader_set_library_names(nullptr, nullptr);
}

class VkBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DVH_VK_VALIDATION", "1", 1);
    lx_vk_set_env_renderer(nullptr);
    lx_vk_set_cli_overrides(nullptr, nullptr);
    dvh_config_defaults(&settings_);
  }
  void TearDown() override {
    if (dvh_vk_renderer *r = lx_vk_renderer()) {
      EXPECT_EQ(dvh_vk_renderer_validation_errors(r), 0u);
    }
    lx_vk_shutdown();
    missing_loader(false);
    lx_window_set_backend(nullptr);
  }
  // Chooses Vulkan and attaches a renderer of that window size.
  void attach(int32_t width, int32_t height) {
    lx_vk_configure(&settings_, nullptr);
    ASSERT_TRUE(lx_vk_active()) << lx_vk_decision()->reason;
    ASSERT_TRUE(lx_vk_attach_headless(width, height)) << log_.text();
  }
  dvh_config_t settings_{};
  LogCapture log_;
};

struct Choice {
  const char *env, *cli;
  bool loader_missing;
  uint32_t chosen;
  const char *selection;  // part of the "renderer selection" line
  const char *decision;   // part of the "requested=... chosen=..." line
  bool notice;
};

TEST_F(VkBridge, RendererChoiceLogsItsInputsAndFallsBackWithTheNotice) {
  const Choice cases[] = {
      {nullptr, nullptr, false, DVH_RENDERER_VULKAN,
       "renderer selection: ini=unset, env(DRAVENHOLT_RENDERER)=unset, cli=unset -> requested=auto "
       "(source=default)",
       "requested=auto chosen=vulkan (", false},
      {"vulkan", "software", false, DVH_RENDERER_SOFTWARE,
       "env(DRAVENHOLT_RENDERER)=vulkan [ignored], cli=software -> requested=software (source=cli)",
       "requested=software chosen=software (", false},
      // No probe for software: a missing loader changes nothing.
      {nullptr, "software", true, DVH_RENDERER_SOFTWARE, "cli=software -> requested=software (source=cli)",
       "requested=software chosen=software (", false},
      {"banana", nullptr, false, DVH_RENDERER_VULKAN,
       "env(DRAVENHOLT_RENDERER)=banana [invalid, ignored], cli=unset", "chosen=vulkan", false},
      {"VULKAN", nullptr, false, DVH_RENDERER_VULKAN,
       "env(DRAVENHOLT_RENDERER)=VULKAN, cli=unset -> requested=vulkan (source=env)", "chosen=vulkan", false},
      {nullptr, nullptr, true, DVH_RENDERER_SOFTWARE, "-> requested=auto (source=default)",
       "requested=auto chosen=software [fallback] (", true},
  };
  lx_window_backend_t test_backend = *lx_virtual_backend();
  test_backend.name = "test";
  for (const Choice &c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + " / " + (c.cli ? c.cli : "-"));
    lx_vk_set_env_renderer(c.env);
    lx_vk_set_cli_overrides(c.cli, nullptr);
    missing_loader(c.loader_missing);
    lx_vk_configure(nullptr, nullptr);
    missing_loader(false);
    const std::string text = log_.text();
    EXPECT_NE(text.find(c.selection), std::string::npos) << text;
    EXPECT_NE(text.find(c.decision), std::string::npos) << text;
    EXPECT_EQ(lx_vk_decision()->chosen, c.chosen);
    const bool vulkan = c.chosen == DVH_RENDERER_VULKAN;
    EXPECT_EQ(lx_vk_active(), vulkan);
    EXPECT_EQ(lx_d3d_gpu(), vulkan ? &k_gpu_ops : nullptr);
    const std::string notice = lx_vk_graphics_notice();
    if (c.notice) {
      EXPECT_EQ(notice.rfind("Vulkan could not start: ", 0), 0u) << notice;
      EXPECT_GT(notice.size(),
                std::string("Vulkan could not start: . The game runs with the Software renderer.").size());
      EXPECT_NE(notice.find(". The game runs with the Software renderer."), std::string::npos) << notice;
    } else {
      EXPECT_EQ(notice, "");
    }
    // Available only over a window backend that can show the GPU's picture.
    lx_window_set_backend(nullptr);
    EXPECT_FALSE(k_gpu_ops.available());
    lx_window_set_backend(&test_backend);
    EXPECT_EQ(k_gpu_ops.available(), vulkan);
    lx_window_set_backend(nullptr);
  }
  // Without a window the attach changes nothing.
  lx_vk_configure(nullptr, nullptr);
  EXPECT_FALSE(lx_vk_attach_window(nullptr, 640, 480, 0));
  EXPECT_TRUE(lx_vk_active());
}

TEST_F(VkBridge, CreateFailureAndWindowFailureFallBackToSoftware) {
  lx_vk_configure(&settings_, nullptr);
  ASSERT_TRUE(lx_vk_active());
  missing_loader(true);
  EXPECT_FALSE(lx_vk_attach_headless(640, 480));
  missing_loader(false);
  EXPECT_EQ(log_.count("Vulkan window initialization failed ("), 1) << log_.text();
  EXPECT_EQ(log_.count("); falling back to Software"), 1);
  EXPECT_FALSE(lx_vk_active());
  EXPECT_EQ(lx_d3d_gpu(), nullptr);
  EXPECT_EQ(lx_vk_decision()->chosen, uint32_t(DVH_RENDERER_SOFTWARE));
  EXPECT_EQ(lx_vk_decision()->fallback, 1u);
  EXPECT_EQ(std::string(lx_vk_decision()->reason).rfind("Vulkan window init failed: ", 0), 0u);
  EXPECT_EQ(std::string(lx_vk_graphics_notice()).rfind("Vulkan could not start: ", 0), 0u);
  // Inactive for the rest of the run.
  EXPECT_FALSE(lx_vk_attach_headless(640, 480));

  lx_vk_configure(&settings_, nullptr);
  ASSERT_TRUE(lx_vk_active());
  lx_vk_window_failed("no Vulkan surface");
  EXPECT_EQ(log_.count("Vulkan window initialization failed ("), 1);
  EXPECT_STREQ(lx_vk_decision()->reason, "Vulkan window init failed: no Vulkan surface");
  EXPECT_STREQ(lx_vk_graphics_notice(),
               "Vulkan could not start: no Vulkan surface. The game runs with the Software renderer.");
  EXPECT_EQ(lx_d3d_gpu(), nullptr);

  // A reason that is a sentence keeps one full stop.
  lx_vk_configure(&settings_, nullptr);
  ASSERT_TRUE(lx_vk_active());
  lx_vk_window_failed("the surface was lost.");
  EXPECT_STREQ(lx_vk_graphics_notice(),
               "Vulkan could not start: the surface was lost. The game runs with the Software renderer.");
}

TEST_F(VkBridge, BeginChoosesTheRenderSizeOnceAndKeepsTheFrame) {
  // A custom size with a zero width: the window's size at attach, the size class at the frame.
  settings_.render_preset = -1;
  settings_.render_width = 0;
  settings_.render_height = 720;
  attach(1920, 1080);
  uint32_t w = 0, h = 0;
  k_gpu_ops.target_size(&w, &h);
  EXPECT_EQ(w, 1920u);
  EXPECT_EQ(h, 1080u);
  ASSERT_TRUE(k_gpu_ops.begin(640, 480));
  k_gpu_ops.target_size(&w, &h);
  EXPECT_EQ(w, 1600u);
  EXPECT_EQ(h, 1200u);
  EXPECT_EQ(log_.count("3D render target 1600x1200 for a 640x480 screen"), 1) << log_.text();
  // A second begin finds the frame open and chooses nothing.
  EXPECT_TRUE(k_gpu_ops.begin(800, 600));
  k_gpu_ops.target_size(&w, &h);
  EXPECT_EQ(w, 1600u);
  lx_scene_frame_t scene{640, 480, nullptr, 0, 0};
  lx_vk_present_scene(&scene);
  ASSERT_TRUE(k_gpu_ops.begin(640, 480));
  EXPECT_EQ(log_.count("3D render target"), 1);
  lx_vk_present_scene(&scene);
}

TEST_F(VkBridge, TexturesAndTheGenerationFollowTheRenderer) {
  settings_.texture_filter = DVH_FILTER_ORIGINAL;
  lx_vk_configure(&settings_, nullptr);
  EXPECT_FALSE(k_gpu_ops.uses_mips());
  settings_.texture_filter = DVH_FILTER_NEAREST;
  const uint32_t before = k_gpu_ops.generation();
  attach(64, 48);
  EXPECT_TRUE(k_gpu_ops.uses_mips());
  EXPECT_EQ(k_gpu_ops.generation(), before + 1);

  const uint16_t texels[16] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  dvh_vk_texture_desc_t desc{};
  desc.width = desc.height = 4;
  desc.format = DVH_VK_TEX_RGB565;
  const uint64_t id = k_gpu_ops.texture_create(&desc, texels);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(k_gpu_ops.texture_alive(id));
  const int32_t rect[4] = {1, 1, 2, 2};
  EXPECT_TRUE(k_gpu_ops.texture_update(id, &desc, texels, rect));
  EXPECT_TRUE(k_gpu_ops.texture_update(id, &desc, texels, nullptr));
  k_gpu_ops.texture_destroy(0);
  EXPECT_TRUE(k_gpu_ops.texture_alive(id));
  k_gpu_ops.texture_destroy(id);
  EXPECT_FALSE(k_gpu_ops.texture_alive(id));
  const uint64_t kept = k_gpu_ops.texture_create(&desc, texels);
  ASSERT_NE(kept, 0u);

  lx_vk_shutdown();
  EXPECT_EQ(k_gpu_ops.generation(), before + 2);
  // Without a renderer every operation answers none.
  EXPECT_EQ(k_gpu_ops.texture_create(&desc, texels), 0u);
  EXPECT_FALSE(k_gpu_ops.texture_alive(kept));
  EXPECT_FALSE(k_gpu_ops.texture_update(kept, &desc, texels, nullptr));
  EXPECT_FALSE(k_gpu_ops.begin(640, 480));
  uint16_t pixel = 0;
  EXPECT_FALSE(k_gpu_ops.read_last(&pixel, 1, 1, 1));
  EXPECT_FALSE(k_gpu_ops.draw(nullptr, 4, nullptr, 0, nullptr, 0));
  // The choice stays.
  EXPECT_TRUE(lx_vk_active());
}

TEST_F(VkBridge, ClearScissorDrawOverlayAndBothReads) {
  attach(640, 480);
  ASSERT_TRUE(k_gpu_ops.begin(640, 480));
  k_gpu_ops.clear(true, kBlue, true, 1.0f);
  k_gpu_ops.scissor(1, 0, 0, 320, 480);
  const dvh_vk_draw_state_t state = solid_state();
  const std::vector<dvh_vk_vertex_t> quad = rectangle(0, 0, 640, 480, kGreen);
  EXPECT_TRUE(k_gpu_ops.draw(&state, 4, quad.data(), uint32_t(quad.size()), nullptr, 0));
  k_gpu_ops.scissor(0, 0, 0, 0, 0);
  std::vector<uint32_t> red(16 * 16, 0xFFFF0000u);  // B, G, R, A in memory
  const dvh_vk_rect_t patch{600, 10, 16, 16};
  EXPECT_TRUE(k_gpu_ops.overlay(red.data(), 16, &patch, 640, 480, 1));

  std::vector<uint16_t> scene(640 * 480, 0xDEAD);
  const dvh_vk_rect_t whole{0, 0, 640, 480};
  ASSERT_TRUE(k_gpu_ops.read_scene(&whole, 640, 480, scene.data(), 640));
  EXPECT_EQ(scene[240 * 640 + 100], 0x07E0);  // drawn inside the scissor
  EXPECT_EQ(scene[240 * 640 + 500], 0x001F);  // cleared only
  EXPECT_EQ(scene[15 * 640 + 605], 0xF800);   // the overlay
  lx_scene_frame_t frame{640, 480, nullptr, 0, 0};
  lx_vk_present_scene(&frame);

  std::vector<uint16_t> last(320 * 240, 0xDEAD);
  ASSERT_TRUE(k_gpu_ops.read_last(last.data(), 320, 240, 320));
  EXPECT_EQ(last[120 * 320 + 50], 0x07E0);
  EXPECT_EQ(last[120 * 320 + 250], 0x001F);
  // Draws outside a frame are refused.
  EXPECT_FALSE(k_gpu_ops.draw(&state, 4, quad.data(), uint32_t(quad.size()), nullptr, 0));
}

TEST_F(VkBridge, A640x480FrameIsLetterboxedIn1920x1080) {
  settings_.presentation = DVH_PRESENT_LETTERBOX;
  attach(1920, 1080);
  std::vector<uint16_t> frame(640 * 480, 0xF800);
  const lx_frame_t f{frame.data(), 640, 480, 640 * 2, 0, 0};
  lx_vk_present_frame(&f);
  std::vector<uint8_t> out(size_t{1920} * 1080 * 4);
  ASSERT_EQ(dvh_vk_renderer_readback(lx_vk_renderer(), out.data(), out.size()), 1);
  auto at = [&](int x, int y) {
    const uint8_t *p = &out[(size_t(y) * 1920 + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  // The picture a player sees, left in the build folder to be looked at.
  const std::string folder = std::string(DVH_TEST_BINARY_DIR) + "/vk_golden";
  std::filesystem::create_directories(folder);
  EXPECT_NE(stbi_write_png((folder + "/bridge_letterbox_1920x1080.png").c_str(), 1920, 1080, 4, out.data(),
                           1920 * 4),
            0);
  // Layer 3 covers (240/1920, 0)..(1680/1920, 1) over the black layer 1.
  for (int y : {0, 540, 1079}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(at(238, y), 0x000000FFu);
    EXPECT_EQ(at(242, y), 0xFF0000FFu);
    EXPECT_EQ(at(1677, y), 0xFF0000FFu);
    EXPECT_EQ(at(1682, y), 0x000000FFu);
  }
  // A 32-bit frame takes R, G, B from B, G, R, X memory.
  std::vector<uint32_t> xrgb(640 * 480, 0x0000FF00u);
  const lx_frame_t g{xrgb.data(), 640, 480, 640 * 4, 1, 0};
  lx_vk_present_frame(&g);
  ASSERT_EQ(dvh_vk_renderer_readback(lx_vk_renderer(), out.data(), out.size()), 1);
  EXPECT_EQ(at(960, 540), 0x00FF00FFu);
  EXPECT_EQ(at(100, 540), 0x000000FFu);
}

VKAPI_ATTR VkResult VKAPI_CALL no_image(VkDevice, const VkImageCreateInfo *, const VkAllocationCallbacks *,
                                        VkImage *) {
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A 2D frame that cannot be converted, or whose layer the renderer cannot take, is still ended
// and presented, with the last good picture or over the black backdrop, and each kind is logged
// once.
TEST_F(VkBridge, AFrameThatCannotBeShownKeepsTheLastGoodOneAndIsLoggedOnce) {
  attach(640, 480);
  dvh_vk_renderer *r = lx_vk_renderer();
  std::vector<uint16_t> red(640 * 480, 0xF800);
  const lx_frame_t good{red.data(), 640, 480, 640 * 2, 0, 0};
  lx_vk_present_frame(&good);
  std::vector<uint16_t> green(320 * 240, 0x07E0);
  const uint16_t one = 0x07E0;
  struct Case {
    const char *name;
    lx_frame_t frame;
    const char *line;
    uint32_t shown;  // the picture's centre afterwards
  };
  const Case cases[] = {
      // More bytes than any allocator gives; the pixels are never read.
      {"no memory for the conversion",
       {&one, INT32_MAX, INT32_MAX, 2, 0, 0},
       "a 2147483647x2147483647 frame cannot be converted (18446744056529682436 bytes not available); the "
       "last good frame stays",
       0xFF0000u},
      // A new size needs a new layer image, which the device refuses.
      {"no layer image", {green.data(), 320, 240, 320 * 2, 0, 0},
       "composition layer 3 (320x240) was refused; frames show without it", 0x000000u},
  };
  std::vector<uint8_t> out(size_t{640} * 480 * 4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.frame.width == 320) dvh_vk_renderer_context(r)->vk.vkCreateImage = no_image;
    for (int twice = 0; twice < 2; ++twice) {
      dvh_vk_renderer_stats before{}, after{};
      dvh_vk_renderer_get_stats(r, &before);
      lx_vk_present_frame(&c.frame);
      dvh_vk_renderer_get_stats(r, &after);
      EXPECT_EQ(after.frames_ended, before.frames_ended + 1) << "the frame is presented all the same";
      ASSERT_EQ(dvh_vk_renderer_readback(r, out.data(), out.size()), 1);
      const uint8_t *p = &out[(size_t{240} * 640 + 320) * 4];
      EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], c.shown);
    }
    EXPECT_EQ(log_.count(c.line), 1) << log_.text();
  }
  EXPECT_EQ(lx_vk_renderer(), r) << "a refused picture is no lost device";
}

VKAPI_ATTR VkResult VKAPI_CALL lost_submit(VkQueue, uint32_t, const VkSubmitInfo *, VkFence) {
  return VK_ERROR_DEVICE_LOST;
}

// A device lost at a present ends the renderer once, with its line, and the notice the window
// shows; the GPU operations go, and later presents do nothing. A game that drew in 3D is told to
// restart.
TEST_F(VkBridge, ALostDeviceIsToldOnceAndTheBridgeLetsTheWindowGo) {
  struct Case {
    const char *name;
    bool direct3d;
    const char *notice;
  } cases[] = {
      {"2D only", false,
       "The Vulkan device was lost while presenting a frame. The game runs on with the Software renderer."},
      {"after a 3D frame", true,
       "The Vulkan device was lost while presenting a frame. The game's 3D view needs it: restart the game."},
  };
  std::vector<uint16_t> red(64 * 48, 0xF800);
  const lx_frame_t frame{red.data(), 64, 48, 64 * 2, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int lines = log_.count("Vulkan device lost while presenting a frame");
    attach(640, 480);
    if (c.direct3d) {
      const lx_gpu_ops_t *ops = lx_d3d_gpu();
      ASSERT_NE(ops, nullptr);
      ASSERT_TRUE(ops->begin(640, 480));
    }
    lx_vk_present_frame(&frame);
    dvh_vk_renderer_context(lx_vk_renderer())->vk.vkQueueSubmit = lost_submit;
    lx_vk_present_frame(&frame);
    EXPECT_EQ(lx_vk_renderer(), nullptr);
    EXPECT_FALSE(lx_vk_active());
    EXPECT_EQ(lx_d3d_gpu(), nullptr);
    EXPECT_STREQ(lx_vk_graphics_notice(), c.notice);
    EXPECT_EQ(lx_vk_decision()->chosen, uint32_t(DVH_RENDERER_SOFTWARE));
    lx_vk_present_frame(&frame);
    EXPECT_EQ(log_.count("Vulkan device lost while presenting a frame"), lines + 1) << log_.text();
  }
}

}  // namespace
