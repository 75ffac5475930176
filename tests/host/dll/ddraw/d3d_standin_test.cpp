// The stand-in's Direct3D scenario booted over a window backend whose window is the Vulkan
// bridge's offscreen image (lavapipe here): the scenario's scene as the renderer presents it, at
// sample pixels computed from the scenario's description, and the run's Direct3D lines. The
// picture is left as d3d_standin_frame.png in the build folder's tests/host/dll/ddraw for looking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ddraw_d3d.h"
#include "dvh_temp_folder.h"
#include "dvh_vk_renderer.h"
#include "log_capture.h"
#include "lx_boot.h"
#include "lx_vk_bridge.h"
#include "lx_window.h"
#include "standin_d3d.h"
#include "standin_files.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;

// The virtual backend under another name, so the bridge's table counts as available, with the
// renderer attached to the window's size offscreen and the GPU scene presented through it.
const lx_window_backend_t *virt() {
  return lx_virtual_backend();
}
lx_window_backend_t offscreen_backend() {
  lx_window_backend_t b = *virt();
  b.name = "offscreen";
  b.open = [](const lx_window_backend_t *, const lx_window_open_t *request) -> int32_t {
    return virt()->open(virt(), request) && lx_vk_attach_headless(request->width, request->height) ? 1 : 0;
  };
  b.present = [](const lx_window_backend_t *, const lx_frame_t *frame) {
    virt()->present(virt(), frame);
    lx_vk_present_frame(frame);
  };
  b.present_scene = [](const lx_window_backend_t *, const lx_scene_frame_t *scene) {
    lx_vk_present_scene(scene);
  };
  return b;
}

// What the frame hook saw of the presented pictures.
struct Seen {
  std::vector<uint8_t> rgba;  // the last picture, 640 x 480
  uint32_t frames = 0, validation_errors = 0;
  bool read = false;
};
Seen g_seen;

void capture(void *) {
  dvh_vk_renderer *r = lx_vk_renderer();
  ++g_seen.frames;
  if (!r) return;
  g_seen.validation_errors = uint32_t(dvh_vk_renderer_validation_errors(r));
  g_seen.rgba.assign(640 * 480 * 4, 0);
  g_seen.read = dvh_vk_renderer_readback(r, g_seen.rgba.data(), g_seen.rgba.size()) > 0;
}

class D3DStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_folder("dvh-d3d-standin");
    ASSERT_FALSE(root.empty());
    install_standin(root / "game");
    setenv("DVH_STANDIN_SCENARIO", "d3d", 1);
    setenv("DVH_VK_VALIDATION", "1", 1);
    g_seen = Seen{};
    backend = offscreen_backend();
  }
  void TearDown() override {
    lx_vk_shutdown();
    unsetenv("DVH_STANDIN_SCENARIO");
    unsetenv("DVH_VK_VALIDATION");
    fs::remove_all(root);
  }
  int boot(int32_t frames, const std::string &settings) {
    const fs::path ini = root / "settings.ini";
    std::ofstream(ini) << settings;
    const std::string g = (root / "game").string(), u = (root / "user").string(), s = ini.string();
    lx_boot_options_t o;
    lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, &backend, 0);
    o.settings_file = s.c_str();
    o.features = 1;
    o.frame_limit = frames;
    o.frame_hook = capture;
    return lx_boot_headless(&o, &result);
  }
  // The presented pixel at (x, y) as 0xRRGGBB.
  static uint32_t pixel(uint32_t x, uint32_t y) {
    const uint8_t *p = g_seen.rgba.data() + (size_t(y) * 640 + x) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }

  fs::path root;
  lx_window_backend_t backend{};
  lx_boot_result_t result{};
};

// Each channel within 3 of the expected one.
::testing::AssertionResult near(uint32_t got, uint32_t want) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 3)
      return ::testing::AssertionFailure() << "got 0x" << std::hex << got << ", want 0x" << want;
  return ::testing::AssertionSuccess();
}

// The colour of texel (x, y) as 0xRRGGBB, the channels widened by bit replication.
uint32_t texel_rgb(uint32_t x, uint32_t y) {
  const uint16_t v = standin_d3d_texel(x, y);
  const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}
// Half the quad's colour over what lies beneath, as the source alpha 0x80 weighs them.
uint32_t blend(uint32_t top, uint32_t beneath) {
  const double a = double(STANDIN_D3D_QUAD_ALPHA) / 255.0;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double c = ((top >> shift) & 0xFF) * a + ((beneath >> shift) & 0xFF) * (1.0 - a);
    out |= uint32_t(std::lround(c)) << shift;
  }
  return out;
}

TEST_F(D3DStandin, TheSceneIsPresentedThroughTheRendererAtOneSample) {
  LogCapture log;
  ASSERT_EQ(
      boot(3, "msaa = 1\nambient_occlusion = off\ntexture_filter = nearest\nrender_resolution = 640x480\n"),
      LX_BOOT_FRAME_PRESENTED)
      << result.message << log.text();
  ASSERT_TRUE(g_seen.read);
  EXPECT_EQ(g_seen.validation_errors, 0u);
  const std::string png = DVH_TEST_BINARY_DIR "/host/dll/ddraw/d3d_standin_frame.png";
  EXPECT_NE(stbi_write_png(png.c_str(), 640, 480, 4, g_seen.rgba.data(), 640 * 4), 0) << png;

  const uint32_t clear = STANDIN_D3D_CLEAR & 0xFFFFFF;
  auto square = [](uint32_t x, uint32_t y) {
    return texel_rgb((x - STANDIN_D3D_SQUARE_X) / 4, (y - STANDIN_D3D_SQUARE_Y) / 4);
  };
  auto quad = [](uint32_t x, uint32_t y) {
    return texel_rgb((x - STANDIN_D3D_QUAD_X) / 4, (y - STANDIN_D3D_QUAD_Y) / 4);
  };
  const struct {
    const char *what;
    uint32_t x, y, want;
  } samples[] = {
      {"clear", 10, 10, clear},
      {"square, red quarter", 82, 110, square(82, 110)},
      {"square, blue quarter", 82, 330, square(82, 330)},
      {"square's key hole", 170, 202, clear},
      {"quad over the clear", 402, 390, blend(quad(402, 390), clear)},
      {"quad over the square", 250, 202, blend(quad(250, 202), square(250, 202))},
      {"quad's key hole over the square", 302, 282, square(302, 282)},
  };
  for (const auto &s : samples) EXPECT_TRUE(near(pixel(s.x, s.y), s.want)) << s.what;

  for (const char *line : {"CreateDevice: IDirect3DDevice3 at guest 0x",
                           "draws into a 640x480 surface with its z-buffer through Vulkan",
                           "water refraction: on, enhanced sky: on (Vulkan)", "Direct3D scene presented"})
    EXPECT_EQ(log.count(line), 1) << line << "\n" << log.text();
  EXPECT_EQ(log.count("warning: "), 0) << log.text();
  EXPECT_EQ(log.count(" draws (0 skipped), "), 1) << log.text();
}

TEST_F(D3DStandin, TheDefaultSettingsDrawWithoutValidationErrors) {
  LogCapture log;
  ASSERT_EQ(boot(3, ""), LX_BOOT_FRAME_PRESENTED) << result.message << log.text();
  ASSERT_TRUE(g_seen.read);
  EXPECT_EQ(g_seen.validation_errors, 0u);
  EXPECT_EQ(g_seen.frames, 3u);
  // Far from the geometry neither the samples nor the occlusion change the clear colour; inside
  // the square the texel's colour stands.
  EXPECT_TRUE(near(pixel(10, 10), STANDIN_D3D_CLEAR & 0xFFFFFF));
  EXPECT_TRUE(near(pixel(82, 110), texel_rgb(4, 3)));
}

}  // namespace
