// The stand-in's Direct3D scenario in a Vulkan window on the X server, its device lost at frame
// 50 through the loader table: present answers VK_ERROR_DEVICE_LOST from then on. The loss is
// logged once with where it was met, the player gets the graphics notice, and the frames go on
// through SDL's renderer. The run's log and the first picture SDL showed are left in the test
// folder as "device_lost.log" and "device_lost_window.png".
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "../../gamepad/log_capture.h"
#include "dvh_vk_context.h"
#include "dvh_vk_readback.h"
#include "lx_sdl.h"
#include "lx_vk_bridge.h"
#include "sdl_standin.h"

namespace {

constexpr int kLostAt = 50, kFrames = 80;

VKAPI_ATTR VkResult VKAPI_CALL lost_present(VkQueue, const VkPresentInfoKHR *) {
  return VK_ERROR_DEVICE_LOST;
}

struct Seen {
  int frames = 0;
  bool patched = false;
  int vulkan_frames = 0, sdl_frames = 0;  // presented frames seen with each renderer
  std::vector<uint16_t> scene;  // the renderer's last scene before the loss, 640 x 480 RGB565
  int width = 0, height = 0;
  std::vector<uint8_t> last_sdl;  // the last RGB24 picture SDL showed
};

// The window's picture as SDL's renderer holds it, RGB24; empty without one.
std::vector<uint8_t> read_sdl(int *width, int *height) {
  std::vector<uint8_t> out;
  SDL_Renderer *r = static_cast<SDL_Renderer *>(lx_sdl_renderer());
  SDL_Surface *raw = r ? SDL_RenderReadPixels(r, nullptr) : nullptr;
  SDL_Surface *rgb = raw ? SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGB24) : nullptr;
  if (rgb) {
    *width = rgb->w, *height = rgb->h;
    for (int y = 0; y < rgb->h; ++y) {
      const auto *row = static_cast<const uint8_t *>(rgb->pixels) + y * rgb->pitch;
      out.insert(out.end(), row, row + rgb->w * 3);
    }
  }
  SDL_DestroySurface(rgb);
  SDL_DestroySurface(raw);
  return out;
}

void each_frame(void *data) {
  Seen *run = static_cast<Seen *>(data);
  ++run->frames;
  if (dvh_vk_renderer *r = lx_vk_renderer()) {
    ++run->vulkan_frames;
    if (run->frames == kLostAt) {
      run->scene.assign(640 * 480, 0);
      if (!dvh_vk_renderer_read_last_frame_rgb565(r, run->scene.data(), 640, 480, 640)) run->scene.clear();
      dvh_vk_renderer_context(r)->vk.vkQueuePresentKHR = lost_present;
      run->patched = true;
    }
    return;
  }
  std::vector<uint8_t> picture = read_sdl(&run->width, &run->height);
  if (picture.empty()) return;
  ++run->sdl_frames;
  run->last_sdl = std::move(picture);
}

TEST(SdlDeviceLost, TheLossIsToldOnceAndTheFramesGoOnThroughSdl) {
  const char *driver = std::getenv("SDL_VIDEO_DRIVER");
  if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "a Vulkan window needs the X server";
  LogCapture log;
  lx_sdl_message_boxes(0);
  Seen run;
  std::string message;
  testing::internal::CaptureStderr();
  const int status = boot_standin_on_sdl("d3d", each_frame, &run, &message, kFrames, nullptr, 1);
  const std::string told = testing::internal::GetCapturedStderr();
  lx_sdl_message_boxes(1);
  const std::string text = log.text();
  std::ofstream(std::string(DVH_TEST_BINARY_DIR) + "/device_lost.log") << text;
  EXPECT_EQ(status, LX_BOOT_FRAME_PRESENTED) << message << "\n" << text;
  ASSERT_TRUE(run.patched) << "the renderer presented " << run.vulkan_frames << " frames\n" << text;

  EXPECT_EQ(log.count("Vulkan device lost while "), 1) << text;
  EXPECT_NE(text.find("Vulkan device lost while presenting the 3D scene; DirectDraw frames go on through "
                      "SDL's renderer, the 3D view stops"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" presents from now on"), std::string::npos) << text;
  EXPECT_NE(told.find("dravenholt_vozeva: The Vulkan device was lost while presenting the 3D scene. The "
                      "game's 3D view needs it: restart the game.\n\nYour renderer setting was not changed."),
            std::string::npos)
      << told;
  EXPECT_FALSE(lx_vk_active());
  EXPECT_STREQ(lx_vk_decision()->reason, "Vulkan device lost while presenting the 3D scene");

  // Frame 51 was the scene the device could not show; SDL's renderer had the window from then on.
  EXPECT_EQ(run.vulkan_frames, kLostAt);
  EXPECT_EQ(run.frames, kFrames);
  EXPECT_EQ(run.sdl_frames, kFrames - kLostAt);
  // The game's frames after the loss hold the scene its last Lock read back, the one the renderer
  // showed before: SDL's picture is that scene, pixel for pixel.
  ASSERT_FALSE(run.last_sdl.empty());
  ASSERT_EQ(run.width, 640);
  ASSERT_EQ(run.height, 480);
  ASSERT_EQ(run.scene.size(), size_t(640 * 480)) << "the last scene was not read";
  int differ = 0, colours = 0;
  uint16_t previous = 0;
  for (int y = 4; y < 480; y += 8)
    for (int x = 4; x < 640; x += 8) {
      const uint16_t v = run.scene[size_t(y) * 640 + size_t(x)];
      const uint32_t r = v >> 11, g = v >> 5 & 63, b = v & 31;
      const int want[3] = {int(r << 3 | r >> 2), int(g << 2 | g >> 4), int(b << 3 | b >> 2)};
      const uint8_t *got = run.last_sdl.data() + (size_t(y) * 640 + size_t(x)) * 3;
      for (int c = 0; c < 3; ++c) differ += std::abs(int(got[c]) - want[c]) > 3;
      colours += v != previous;
      previous = v;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(colours, 20) << "the scene has its quads, not one colour";
  EXPECT_EQ(stbi_write_png((std::string(DVH_TEST_BINARY_DIR) + "/device_lost_window.png").c_str(), run.width,
                           run.height, 3, run.last_sdl.data(), run.width * 3),
            1);
}

}  // namespace
