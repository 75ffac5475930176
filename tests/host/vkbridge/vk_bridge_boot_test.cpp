// The stand-in's DirectDraw scenario booted in-process on a window backend of the test's own whose
// presents go through the Vulkan bridge to a renderer made without a window: its first flip is
// read back from the offscreen image. On the virtual backend the same boot makes no renderer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "advapi32.h"
#include "dvh_temp_folder.h"
#include "dvh_vk_readback.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "lx_boot.h"
#include "lx_gpu_ops.h"
#include "lx_log.h"
#include "lx_vk_bridge.h"
#include "lx_window.h"
#include "standin_ddraw.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

// The test backend's "window": 960x540, so the 640x480 screen is letterboxed to 720x540.
constexpr int32_t kWidth = 960, kHeight = 540;

lx_window_backend_t g_offscreen;
// The renderer's validation errors when the boot closed the window; -1 before.
int64_t g_errors_at_close = -1;

int32_t offscreen_open(const lx_window_backend_t *, const lx_window_open_t *request) {
  const lx_window_backend_t *v = lx_virtual_backend();
  if (!v->open(v, request)) return 0;
  return lx_vk_attach_headless(kWidth, kHeight) ? 1 : 0;
}

void offscreen_close(const lx_window_backend_t *) {
  if (dvh_vk_renderer *r = lx_vk_renderer())
    g_errors_at_close = int64_t(dvh_vk_renderer_validation_errors(r));
  lx_vk_shutdown();
  lx_virtual_backend()->close(lx_virtual_backend());
}

void offscreen_client_size(const lx_window_backend_t *, int32_t *width, int32_t *height) {
  *width = kWidth;
  *height = kHeight;
}

void offscreen_present(const lx_window_backend_t *, const lx_frame_t *frame) {
  lx_vk_present_frame(frame);
}

void offscreen_present_scene(const lx_window_backend_t *, const lx_scene_frame_t *scene) {
  lx_vk_present_scene(scene);
}

const lx_window_backend_t *offscreen_backend() {
  g_offscreen = *lx_virtual_backend();
  g_offscreen.name = "offscreen GPU";
  g_offscreen.open = offscreen_open;
  g_offscreen.close = offscreen_close;
  g_offscreen.client_size = offscreen_client_size;
  g_offscreen.present = offscreen_present;
  g_offscreen.present_scene = offscreen_present_scene;
  return &g_offscreen;
}

// What the frame hook saw.
struct Seen {
  int frames = 0;
  bool renderer = false, available = false, read = false;
  uint32_t use_d3d = 0xFFFFFFFFu;  // the registry's "Use D3D" as the game reads it
  std::vector<uint8_t> rgba;
};

// The game key's DWORD value `name`, read as the game reads it; ~0 when the read fails.
uint32_t registry_dword(const char *name) {
  const uint32_t area = guest_scratch(3, 64);
  if (!area) return 0xFFFFFFFFu;
  const uint32_t name_at = area, type = area + 32, data = area + 36, size = area + 40;
  std::memcpy(gm_ptr(name_at, 32), name, std::strlen(name) + 1);
  guest_write32(size, 4);
  if (a_reg_query_value(A_GAME_KEY, a_gptr(name_at), a_gptr(0), a_gptr(type), a_gptr(data), a_gptr(size)) !=
      A_ERROR_SUCCESS)
    return 0xFFFFFFFFu;
  uint32_t value = 0;
  return guest_read32(data, &value) ? value : 0xFFFFFFFFu;
}

void look(void *data) {
  Seen *seen = static_cast<Seen *>(data);
  if (seen->frames++) return;
  seen->available = k_gpu_ops.available();
  seen->use_d3d = registry_dword("Use D3D");
  dvh_vk_renderer *r = lx_vk_renderer();
  seen->renderer = r != nullptr;
  if (!r) return;
  seen->rgba.assign(size_t(kWidth) * kHeight * 4, 0);
  seen->read = dvh_vk_renderer_readback(r, seen->rgba.data(), seen->rgba.size()) == 1;
}

class VkBridgeBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DVH_VK_VALIDATION", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    temp = std::make_unique<TempFolder>("dvh-vk-boot");
    ASSERT_FALSE(temp->path().empty());
    install_standin(fs::path(temp->path()) / "game");
    lx_vk_set_env_renderer(nullptr);
    lx_vk_set_cli_overrides(nullptr, nullptr);
    lx_log_quiet(1);
  }
  void TearDown() override {
    unsetenv("DVH_STANDIN_SCENARIO");
    lx_log_quiet(0);
    lx_vk_shutdown();
    temp.reset();
  }
  int boot(const lx_window_backend_t *backend, Seen *seen) {
    setenv("DVH_STANDIN_SCENARIO", "ddraw", 1);
    lx_boot_options_t o;
    const std::string g = temp->path() + "/game", u = temp->path() + "/user";
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, backend, 0);
    o.frame_hook = look;
    o.frame_hook_data = seen;
    return lx_boot_headless(&o, &result);
  }
  std::unique_ptr<TempFolder> temp;
  lx_boot_result_t result{};
};

TEST_F(VkBridgeBoot, TheFirstFlipIsTheRenderersLetterboxedPicture) {
  Seen seen;
  ASSERT_EQ(boot(offscreen_backend(), &seen), LX_BOOT_FRAME_PRESENTED) << result.message;
  EXPECT_EQ(lx_vk_decision()->chosen, uint32_t(DVH_RENDERER_VULKAN)) << lx_vk_decision()->reason;
  EXPECT_TRUE(seen.available) << "a backend other than the virtual one shows the GPU's picture";
  EXPECT_EQ(seen.use_d3d, 1u) << "the registry tells the game the hardware renderer is on";
  ASSERT_TRUE(seen.renderer);
  ASSERT_TRUE(seen.read);
  const std::string folder = std::string(DVH_TEST_BINARY_DIR) + "/vk_golden";
  fs::create_directories(folder);
  EXPECT_NE(stbi_write_png((folder + "/bridge_ddraw_boot_960x540.png").c_str(), kWidth, kHeight, 4,
                           seen.rgba.data(), kWidth * 4),
            0);
  auto near = [&seen](int x, int y, std::array<int, 3> want) {
    const uint8_t *p = &seen.rgba[(size_t(y) * kWidth + size_t(x)) * 4];
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(p[c]) - want[size_t(c)]) > 3) return false;
    return p[3] == 255;
  };
  // Guest points in the 720x540 picture at x = 120.
  auto gx = [](int x) { return 120 + x * 9 / 8; };
  auto gy = [](int y) { return y * 9 / 8; };
  const std::array<int, 3> black{0, 0, 0}, fill{41, 40, 41};
  for (int y : {2, 270, 537}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(near(2, y, black));
    EXPECT_TRUE(near(117, y, black));
    EXPECT_TRUE(near(123, y, fill));
    EXPECT_TRUE(near(836, y, fill));
    EXPECT_TRUE(near(843, y, black));
    EXPECT_TRUE(near(957, y, black));
  }
  // The stretched sprite's centre, sprite(32, 32) = 16, 32, 15 widened, and its keyed corner
  // copied without the key; the first frame's keyed sprite at (32, 32) lets the fill through.
  EXPECT_TRUE(near(gx(STANDIN_DDRAW_STRETCH_X + 64), gy(STANDIN_DDRAW_STRETCH_Y + 64), {132, 130, 123}));
  EXPECT_TRUE(near(gx(STANDIN_DDRAW_STRETCH_X + 2), gy(STANDIN_DDRAW_STRETCH_Y + 2), {255, 0, 255}));
  EXPECT_TRUE(near(gx(33), gy(33), fill));
  EXPECT_EQ(g_errors_at_close, 0) << "the boot's end closes the window and its renderer";
  EXPECT_EQ(lx_vk_renderer(), nullptr);
}

TEST_F(VkBridgeBoot, TheVirtualBackendKeepsNoGpu) {
  Seen seen;
  ASSERT_EQ(boot(nullptr, &seen), LX_BOOT_FRAME_PRESENTED) << result.message;
  EXPECT_EQ(seen.frames, 1);
  EXPECT_TRUE(lx_vk_active()) << "Vulkan is chosen on lavapipe";
  EXPECT_FALSE(seen.available);
  EXPECT_EQ(seen.use_d3d, 0u) << "the software path";
  EXPECT_FALSE(seen.renderer);
  EXPECT_EQ(lx_virtual_state()->presents, 1u) << "the frame went the software way";
}

}  // namespace
