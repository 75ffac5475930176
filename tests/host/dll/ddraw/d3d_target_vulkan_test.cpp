// The render target on the real Vulkan bridge over lavapipe, headless: a clear, a textured draw
// and a colour-keyed one, CPU pixels written under a write-only lock and composited, a reading
// lock, and the GPU-presented flip, checked at golden pixels with the validation layer on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "d3d_target_fixture.h"
#include "dvh_settings.h"
#include "lx_vk_bridge.h"

namespace {

using namespace d3dtest;

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF;

class D3DTargetVulkan : public D3DTargetFixture {
 protected:
  void install_gpu() override {
    ::setenv("DVH_VK_VALIDATION", "1", 1);
    lx_vk_set_env_renderer(nullptr);
    lx_vk_set_cli_overrides(nullptr, nullptr);
    dvh_config_t settings;
    dvh_config_defaults(&settings);
    settings.renderer = DVH_RENDERER_VULKAN;
    settings.msaa = 1;
    settings.ambient_occlusion = DVH_AO_OFF;
    settings.texture_filter = DVH_FILTER_NEAREST;
    settings.render_preset = 0;  // the guest's size
    lx_vk_configure(&settings, nullptr);
    ASSERT_TRUE(lx_vk_active()) << lx_vk_decision()->reason;
    ASSERT_TRUE(lx_vk_attach_headless(640, 480));
    ASSERT_NE(lx_d3d_gpu(), nullptr);
  }
  void TearDown() override {
    if (dvh_vk_renderer *r = lx_vk_renderer()) {
      EXPECT_EQ(dvh_vk_renderer_validation_errors(r), 0u);
    }
    D3DTargetFixture::TearDown();
    lx_vk_shutdown();
  }
  // The initial states with both sides of a quad drawn and clamped texture coordinates.
  void opaque_states() {
    device.render_states[D3DRENDERSTATE_CULLMODE] = 1;
    uint32_t *ts = device.stage_states[0];
    ts[d3d::D3DTSS_ADDRESSU] = ts[d3d::D3DTSS_ADDRESSV] = 3;
  }
  // A 64 x 64 RGB565 texture: its left half red, its right half the key colour white.
  int32_t keyed_texture() {
    uint32_t face = 0;
    const int32_t slot = texture_surface(64, 64, &face);
    uint32_t pitch = 0;
    const uint32_t at = lock(face, &pitch);
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) set16(at, pitch, x, y, x < 32 ? kRed : kWhite);
    EXPECT_EQ(m(face, S_UNLOCK, {0}), DD_OK);
    const uint32_t key[2] = {kWhite, kWhite};
    EXPECT_EQ(m(face, S_SETCOLORKEY, {8, put(key, 8)}), DD_OK);  // DDCKEY_SRCBLT
    return slot;
  }
};

TEST_F(D3DTargetVulkan, GoldenPixelsOfAFrameDrawnThroughTheTarget) {
  opaque_states();
  const int32_t whole[4] = {0, 0, 640, 480};
  ASSERT_EQ(lx_target_clear(back_slot, 1, whole, 1 | 2, 0xFF0000FFu, 1.0f), 0u);
  ASSERT_EQ(draw_box(0, 0, 320, 480, 0xFF00FF00u), 0u);  // green left half
  device.textures[0] = keyed_texture();
  device.render_states[D3DRENDERSTATE_COLORKEYENABLE] = 1;
  device.render_states[D3DRENDERSTATE_ALPHATESTENABLE] = 1;
  device.render_states[D3DRENDERSTATE_ALPHAFUNC] = 5;  // GREATER than 0: keyed texels vanish
  ASSERT_EQ(draw_box(400, 100, 528, 228, 0xFFFFFFFFu), 0u);
  device.textures[0] = -1;

  lx_d3d_set_lock_caller([] { return 0x401000u; });
  const int32_t patch[4] = {600, 400, 608, 408};
  uint32_t pitch = 0;
  const uint32_t at = lock_rect(back, patch, kWait | kWriteOnly, &pitch);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) set16(at, pitch, x, y, kWhite);
  ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
  ASSERT_EQ(draw_box(0, 470, 10, 480, 0xFF00FF00u), 0u);  // brings the patch over first

  const uint32_t pixels = lock(back, &pitch);  // reads the scene back
  const struct {
    uint32_t x, y;
    uint16_t want;
    const char *what;
  } golden[] = {{100, 240, kGreen, "drawn"},      {500, 50, kBlue, "cleared"},
                {420, 160, kRed, "texel"},        {500, 160, kBlue, "keyed texel"},
                {603, 403, kWhite, "CPU pixels"}, {598, 403, kBlue, "beside them"}};
  for (const auto &g : golden) EXPECT_EQ(px16(pixels, pitch, g.x, g.y), g.want) << g.what;
  ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);
  const lx_d3d_counters_t &c = *lx_target_stats();
  EXPECT_EQ(c.readbacks, 1u);
  EXPECT_EQ(c.composites, 1u);
  EXPECT_EQ(c.texture_uploads, 1u);

  ASSERT_EQ(m(front, S_FLIP, {0, 0}), DD_OK);
  EXPECT_EQ(c.gpu_frames, 1u) << "the flip presents the GPU scene";
  lx_scene_frame_t frame{640, 480, nullptr, 0, 0};
  lx_vk_present_scene(&frame);  // what the window backend does with it
  std::vector<uint8_t> out(size_t{640} * 480 * 4);
  ASSERT_EQ(dvh_vk_renderer_readback(lx_vk_renderer(), out.data(), out.size()), 1);
  const std::string folder = std::string(DVH_TEST_BINARY_DIR) + "/vk_golden";
  std::filesystem::create_directories(folder);
  EXPECT_NE(stbi_write_png((folder + "/d3d_target_640x480.png").c_str(), 640, 480, 4, out.data(), 640 * 4),
            0);
  auto rgb = [&](uint32_t x, uint32_t y) {
    const uint8_t *p = &out[(size_t(y) * 640 + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(rgb(100, 240), 0x00FF00u);
  EXPECT_EQ(rgb(420, 160), 0xFF0000u);
  EXPECT_EQ(rgb(500, 160), 0x0000FFu);
  EXPECT_EQ(rgb(603, 403), 0xFFFFFFu);
}

}  // namespace
