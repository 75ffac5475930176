// The stand-in's DirectDraw scenario on the SDL3 backend's software path: its first flipped
// frame on the desktop window, written as "ddraw_window.png" into the test folder to be looked at.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>

#include "lx_sdl.h"
#include "sdl_standin.h"
#include "standin_ddraw.h"

namespace {

struct Shot {
  int taken = 0, width = 0, height = 0;
  Uint8 fill[3] = {0, 0, 0}, stretched[3] = {0, 0, 0}, keyed[3] = {0, 0, 0};
};

void take_shot(void *data) {
  Shot *shot = static_cast<Shot *>(data);
  if (shot->taken) return;
  SDL_Renderer *r = static_cast<SDL_Renderer *>(lx_sdl_renderer());
  SDL_Surface *raw = r ? SDL_RenderReadPixels(r, nullptr) : nullptr;
  SDL_Surface *rgb = raw ? SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGB24) : nullptr;
  if (rgb) {
    const std::string path = std::string(DVH_TEST_BINARY_DIR) + "/ddraw_window.png";
    stbi_write_png(path.c_str(), rgb->w, rgb->h, 3, rgb->pixels, rgb->pitch);
    shot->width = rgb->w, shot->height = rgb->h;
    // Guest points scaled to the window (the picture fills a 4:3 window).
    auto at = [rgb](int gx, int gy, Uint8 out[3]) {
      const int x = gx * rgb->w / 640, y = gy * rgb->h / 480;
      const Uint8 *p = static_cast<const Uint8 *>(rgb->pixels) + y * rgb->pitch + 3 * x;
      out[0] = p[0], out[1] = p[1], out[2] = p[2];
    };
    at(8, 8, shot->fill);
    at(STANDIN_DDRAW_STRETCH_X + 64, STANDIN_DDRAW_STRETCH_Y + 64, shot->stretched);
    at(32 + 1, 32 + 1, shot->keyed);  // a sprite corner: the key lets the fill through
    shot->taken = 1;
  }
  SDL_DestroySurface(rgb);
  SDL_DestroySurface(raw);
}

TEST(SdlDDraw, TheFirstFlipOnTheDesktopWindow) {
  Shot shot;
  std::string message;
  EXPECT_EQ(boot_standin_on_sdl("ddraw", take_shot, &shot, &message), LX_BOOT_FRAME_PRESENTED) << message;
  ASSERT_EQ(shot.taken, 1);
  EXPECT_EQ(shot.width * 3, shot.height * 4) << shot.width << "x" << shot.height;
  // The fill 0x2945 widened: 41, 40, 41.
  EXPECT_NEAR(shot.fill[0], 41, 3);
  EXPECT_NEAR(shot.fill[1], 40, 3);
  EXPECT_NEAR(shot.fill[2], 41, 3);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(shot.keyed[c], shot.fill[c], 3) << "keyed through, channel " << c;
  // The sprite's centre, sprite(32, 32) = 16, 32, 15 widened: 132, 130, 123.
  EXPECT_NEAR(shot.stretched[0], 132, 3);
  EXPECT_NEAR(shot.stretched[1], 130, 3);
  EXPECT_NEAR(shot.stretched[2], 123, 3);
}

}  // namespace
