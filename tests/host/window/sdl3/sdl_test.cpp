// The SDL3 backend on a real SDL window: the offscreen driver unless the test command chose
// another (the x11 driver under Xvfb). Frames are read back from the renderer, events pushed
// into SDL's queue come out as window events; with Vulkan chosen the window is the renderer's
// under x11 and falls back to software on the offscreen driver, which has no Vulkan surface.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../gamepad/log_capture.h"
#include "dvh_temp_folder.h"
#include "lx_boot.h"
#include "lx_log.h"
#include "lx_sdl.h"
#include "lx_vk_bridge.h"
#include "lx_window.h"
#include "sdl_standin.h"
#include "standin_files.h"

namespace {

// Gives each case one open, shown 320x240 window with an empty event queue. SetUp builds it and
// TearDown destroys the backend, so no window or leftover mouse fraction passes from one case to
// the next.
class Sdl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SDL picks its video driver when the video part starts, so the variable has to be set before
    // the first open. A value already there is kept.
    if (!std::getenv("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  }
  void SetUp() override {
    // These cases read the SDL renderer back: the software path.
    lx_vk_set_cli_overrides("software", nullptr);
    // The override stands only around this call: the renderer is decided here, and the override is
    // cleared right after so that it does not linger for a later configure.
    lx_vk_configure(nullptr, nullptr);
    lx_vk_set_cli_overrides(nullptr, nullptr);
    b = lx_sdl_backend();
    // The last field is the monitor. The cases that need another one open their own window.
    lx_window_open_t request = {"Stand-in", 320, 240, 1, 0, 0};
    ASSERT_EQ(b->open(b, &request), 1) << SDL_GetError();
    b->set_visible(b, 1);
    SDL_Event e;
    // Opening and showing the window can queue SDL events of their own. They are thrown away here
    // because the cases compare events by index, starting at 0.
    while (SDL_PollEvent(&e)) {
    }
  }
  void TearDown() override { b->destroy(b); }
  // Returns what the backend makes of the queued SDL events, in order. An SDL event that maps to
  // nothing leaves no entry, so the size counts window events, not pushed ones.
  std::vector<lx_window_event_t> drain() {
    std::vector<lx_window_event_t> out;
    lx_window_event_t e;
    while (b->next_event(b, 0, &e)) out.push_back(e);
    return out;
  }
  const lx_window_backend_t *b = nullptr;
};

TEST(SdlKeys, ScancodesMapToVirtualKeys) {
  // Pairs of SDL scancode and Windows virtual key. Zero is the odd one in both digit rows:
  // scancode 39 follows 9, yet its key 0x30 comes before 1, so counting on from 30 would give
  // 0x3A. Keypad 98 likewise gives 0x60 and not 0x6A. A result of 0 means the key has no mapping.
  const int32_t cases[][2] = {{4, 0x41},  {29, 0x5A}, {30, 0x31}, {39, 0x30},  {58, 0x70},  {69, 0x7B},
                              {88, 0x0D}, {40, 0x0D}, {98, 0x60}, {224, 0x11}, {229, 0x10}, {230, 0x12},
                              {50, 0},    {70, 0},    {227, 0},   {83, 0},
                              {38, 0x39}, {89, 0x61}, {97, 0x69}};  // each range's ends
  for (const auto &c : cases) EXPECT_EQ(lx_sdl_virtual_key(c[0]), c[1]) << c[0];
}

TEST_F(Sdl, PresentedFrameReachesTheWindow) {
  std::vector<uint16_t> px(320 * 240, 0xF800);  // red
  // A green line on the left half of row 120 only. The pixel checked below lies in the right half
  // at a quarter of the height, (170, 60) in a 320x240 picture, so it must be red.
  for (int x = 0; x < 160; ++x) px[size_t(120 * 320 + x)] = 0x07E0;
  // The fourth number is the row length in bytes: 320 pixels of 2 bytes make 640.
  const lx_frame_t f = {px.data(), 320, 240, 640, 0, 0};
  b->present(b, &f);
  b->present(b, &f);
  SDL_Renderer *r = static_cast<SDL_Renderer *>(lx_sdl_renderer());
  ASSERT_NE(r, nullptr);
  b->present(b, &f);
  SDL_Surface *shot = SDL_RenderReadPixels(r, nullptr);
  ASSERT_NE(shot, nullptr) << SDL_GetError();
  const std::string path = std::string(DVH_TEST_BINARY_DIR) + "/sdl_window_screenshot.bmp";
  SDL_SaveBMP(shot, path.c_str());  // for a person to look at
  Uint8 red = 0, green = 0, blue = 0, alpha = 0;
  ASSERT_TRUE(SDL_ReadSurfacePixel(shot, shot->w / 2 + 10, shot->h / 4, &red, &green, &blue, &alpha));
  // Full red widens to 255 and green to 0; the wide limits leave room for a driver that scales or
  // converts the picture.
  EXPECT_GT(red, 200);
  EXPECT_LT(green, 40);
  SDL_DestroySurface(shot);
  int32_t w = 0, h = 0;
  b->client_size(b, &w, &h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}

// Five SDL events go in and four window events are expected, in the order pushed: the Print Screen
// key in the middle must vanish without shifting the others wrongly.
TEST_F(Sdl, KeyTextWheelAndQuitEvents) {
  SDL_Window *win = static_cast<SDL_Window *>(lx_sdl_window());
  SDL_Event e = {};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.windowID = SDL_GetWindowID(win);
  e.key.scancode = SDL_SCANCODE_A;
  e.key.down = true;
  // SDL copies the event into its queue, so the same variable can be changed and pushed again.
  SDL_PushEvent(&e);
  e.key.scancode = SDL_SCANCODE_F4;
  // Window id and the down flag still stand from the A key; only the scancode and the modifier
  // differ.
  e.key.mod = SDL_KMOD_LALT;
  SDL_PushEvent(&e);
  // SDL_Event is a union: without clearing it, bytes of the key event would be read as wheel
  // fields.
  e = {};
  e.type = SDL_EVENT_MOUSE_WHEEL;
  e.wheel.windowID = SDL_GetWindowID(win);
  // Half a notch. A full notch is 120 in Windows units, so 0.5 has to arrive as 60, not be rounded
  // away to 0.
  e.wheel.y = 0.5f;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_EVENT_KEY_UP;
  e.key.scancode = SDL_SCANCODE_PRINTSCREEN;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.button = SDL_BUTTON_X1;
  e.button.down = true;
  SDL_PushEvent(&e);
  const std::vector<lx_window_event_t> got = drain();
  // Stops the case before an index runs past the end. Further events from the driver after these
  // four do no harm.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0].kind, LX_EV_KEY);
  EXPECT_EQ(got[0].code, 0x41);
  EXPECT_EQ(got[0].scan, 4);
  EXPECT_EQ(got[0].down, 1);
  EXPECT_EQ(got[1].kind, LX_EV_QUIT) << "Alt+F4 is a quit, not a key";
  EXPECT_EQ(got[1].code, 1);
  EXPECT_EQ(got[2].kind, LX_EV_WHEEL);
  EXPECT_EQ(got[2].y, 60);
  EXPECT_EQ(got[3].kind, LX_EV_BUTTON) << "an unmapped key gives nothing";
  EXPECT_EQ(got[3].code, 4);
}

// The first text is one accented letter as two UTF-8 bytes, both outside ASCII, and gives no
// event. The second gives 'a' and drops 'b', so a single event remains.
TEST_F(Sdl, TextGivesItsFirstPrintableCharacterOnly) {
  SDL_Event e = {};
  e.type = SDL_EVENT_TEXT_INPUT;
  // The event holds a pointer and the queue copies only that, so the text must live until it is
  // drained; a string literal does.
  e.text.text = "\xC3\xA9";
  SDL_PushEvent(&e);
  e.text.text = "ab";
  SDL_PushEvent(&e);
  const std::vector<lx_window_event_t> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, LX_EV_CHAR);
  EXPECT_EQ(got[0].code, 'a');
}

TEST_F(Sdl, RelativeMotionCarriesFractions) {
  b->set_relative_mouse(b, 1);
  // The mode must really be on first, or the motions below would come out as pointer positions and
  // not as counts.
  ASSERT_EQ(lx_sdl_relative(), 1);
  SDL_Event e = {};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.xrel = 0.4f;
  // The backend adds the fractions up: 0.4, 0.8, then 1.2. Only the third motion passes a whole
  // count; it gives dx 1 and leaves 0.2 for later.
  for (int i = 0; i < 3; ++i) SDL_PushEvent(&e);
  std::vector<lx_window_event_t> got = drain();
  ASSERT_EQ(got.size(), 1u) << "two motions of 0.4 give no whole count";
  EXPECT_EQ(got[0].relative, 1);
  EXPECT_EQ(got[0].dx, 1.0f);
  b->set_relative_mouse(b, 0);
  b->set_relative_mouse(b, 1);
  // Two more motions add up to 0.8 and stay below a count. Had the 0.2 survived the switch, the
  // sum would reach 1 and an event would come out.
  SDL_PushEvent(&e);
  SDL_PushEvent(&e);
  EXPECT_TRUE(drain().empty()) << "switching the mode cleared the 0.2 left over";
  b->set_relative_mouse(b, 0);
}

TEST(SdlMonitor, AChosenMonitorOpensTheWindowOnIt) {
  if (!std::getenv("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  const lx_window_backend_t *b = lx_sdl_backend();
  // The offscreen driver has a single display, so 16 names none there; the open has to succeed all
  // the same.
  for (int32_t monitor : {1, 16}) {
    lx_window_open_t request = {"Monitor", 200, 100, 1, 0, monitor};
    ASSERT_EQ(b->open(b, &request), 1) << monitor << ": " << SDL_GetError();
    // Closing gives up the window but keeps the backend usable for the next open; destroy comes
    // once, after the loop.
    b->close(b);
  }
  b->destroy(b);
}

TEST_F(Sdl, RelativeModeSwitches) {
  b->set_relative_mouse(b, 1);
  EXPECT_EQ(lx_sdl_relative(), 1);
  b->set_relative_mouse(b, 0);
  EXPECT_EQ(lx_sdl_relative(), 0);
  // The cursor calls leave nothing to compare here; the case only makes sure both directions run
  // on a live window.
  b->set_cursor_visible(b, 0);
  b->set_cursor_visible(b, 1);
}

// What is expected depends on the video driver: under x11 a Vulkan window without any notice,
// under the dummy driver a second window without Vulkan, otherwise the same window with SDL's
// renderer. Log, notice and renderer pointers must agree in each branch.
TEST(SdlVulkan, TheWindowIsTheRenderersOrFallsBackWithTheNotice) {
  if (!std::getenv("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  const bool x11 = std::string(std::getenv("SDL_VIDEO_DRIVER")) == "x11";
  LogCapture quiet;
  // A log whose name holds control bytes: the notice shows its path escaped.
  TempFolder folder("dvh-vknotice");
  // ESC ]0; up to BEL is the sequence that sets a terminal's title. Printed raw, the path would
  // act on the terminal instead of being shown, and its newline would split the message.
  const std::string log_path = folder.path() + "/run\x1b]0;t\x07\n.log";
  const std::string shown_path = folder.path() + "/run\\x1b]0;t\\x07\\n.log";
  // Any log still open is closed first, so that the lines of this case land in the file named
  // here.
  lx_log_close();
  ASSERT_TRUE(lx_log_open(nullptr, log_path.c_str()));
  // Reads the file afresh on each call while the log is still open, so lines written after an
  // earlier read are seen too.
  const auto log_text = [&] {
    std::ifstream in(log_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  lx_vk_set_cli_overrides(nullptr, nullptr);
  lx_vk_configure(nullptr, nullptr);
  // With no override and no setting the automatic choice must be Vulkan. If it is not, the
  // branches below would test nothing, so the case stops with the reason.
  ASSERT_TRUE(lx_vk_active()) << lx_vk_decision()->reason;
  const lx_window_backend_t *b = lx_sdl_backend();
  lx_window_open_t request = {"Vulkan", 320, 240, 1, 0, 0};
  // Only the open is captured, as the notice is printed while the window is being made.
  testing::internal::CaptureStderr();
  ASSERT_EQ(b->open(b, &request), 1) << log_text();
  const std::string told = testing::internal::GetCapturedStderr();
  b->set_visible(b, 1);
  const std::string text = log_text();
  // Under x11 there is no notice and this is passed over; the other branches demand the notice
  // themselves.
  if (!told.empty()) {
    EXPECT_NE(told.find("Details: " + shown_path + "\n"), std::string::npos) << told;
    EXPECT_EQ(told.find('\x1b'), std::string::npos) << told;
  }
  if (x11) {
    EXPECT_NE(text.find("SDL3 window 320x240, renderer Vulkan, video driver x11"), std::string::npos) << text;
    EXPECT_EQ(lx_sdl_renderer(), nullptr) << "no SDL renderer beside Vulkan";
    ASSERT_NE(lx_vk_renderer(), nullptr);
    EXPECT_EQ(told, "");
    // Both presents reach the renderer; its last frame is the scene's.
    std::vector<uint16_t> px(320 * 240, 0x07E0);
    const lx_frame_t f = {px.data(), 320, 240, 640, 0, 0};
    b->present(b, &f);
    const lx_scene_frame_t scene = {320, 240, nullptr, 0, 0};
    b->present_scene(b, &scene);
    dvh_vk_renderer_stats stats{};
    dvh_vk_renderer_get_stats(lx_vk_renderer(), &stats);
    // One frame from present and one from present_scene; a scene with null data still ends a
    // frame.
    EXPECT_EQ(stats.frames_ended, 2u);
    // A new size reaches the renderer through the window's size events; hiding gives it 0, 0.
    SDL_Window *win = static_cast<SDL_Window *>(lx_sdl_window());
    SDL_SetWindowSize(win, 400, 300);
    // A window system may carry out the size change later. The wait comes first, then the event
    // loop, because the backend hands the size on while it takes events.
    SDL_SyncWindow(win);
    lx_window_event_t e;
    while (b->next_event(b, 0, &e)) {
    }
    dvh_vk_geometry_t g{};
    dvh_vk_renderer_get_geometry(lx_vk_renderer(), &g);
    EXPECT_EQ(g.window_width, 400u);
    EXPECT_EQ(g.window_height, 300u);
    b->set_visible(b, 0);
    SDL_SyncWindow(win);
    while (b->next_event(b, 0, &e)) {
    }
    dvh_vk_renderer_get_geometry(lx_vk_renderer(), &g);
    EXPECT_EQ(g.window_width, 0u);
    b->set_visible(b, 1);
    SDL_SyncWindow(win);
    while (b->next_event(b, 0, &e)) {
    }
    dvh_vk_renderer_get_geometry(lx_vk_renderer(), &g);
    // Showing the window again must bring back 400, the size it had when hidden, not the 320 it
    // was opened with.
    EXPECT_EQ(g.window_width, 400u);
    // Full screen needs a window manager (Xvfb has none): only the presents around it are seen.
    b->toggle_fullscreen(b);
    b->toggle_fullscreen(b);
    b->present(b, &f);
    // Covers everything done above, resizing and hiding included. It has to be asked before close,
    // which ends the renderer.
    EXPECT_EQ(dvh_vk_renderer_validation_errors(lx_vk_renderer()), 0u);
    b->close(b);
    EXPECT_EQ(lx_vk_renderer(), nullptr) << "closing the window shuts the renderer down";
    EXPECT_TRUE(lx_vk_active()) << "the choice stays for the next window";
  } else if (std::string(std::getenv("SDL_VIDEO_DRIVER")) == "dummy") {
    // The dummy driver makes no Vulkan window: the window is made again without Vulkan.
    EXPECT_NE(text.find("SDL3 Vulkan window failed ("), std::string::npos) << text;
    EXPECT_NE(text.find("); retrying Software window"), std::string::npos) << text;
    EXPECT_NE(text.find("SDL3 window 320x240, renderer "), std::string::npos) << text;
    EXPECT_EQ(text.find("renderer Vulkan"), std::string::npos) << text;
    EXPECT_NE(lx_sdl_renderer(), nullptr);
    EXPECT_EQ(lx_vk_renderer(), nullptr);
    // A failed start withdraws the choice itself, while closing a working Vulkan window leaves it
    // standing.
    EXPECT_FALSE(lx_vk_active());
    EXPECT_NE(told.find("dravenholt_vozeva: Vulkan could not start: "), std::string::npos) << told;
    std::vector<uint16_t> px(320 * 240, 0x07E0);
    const lx_frame_t f = {px.data(), 320, 240, 640, 0, 0};
    b->present(b, &f);  // through SDL's renderer
    b->close(b);
  } else {
    // SDL makes the window, but the offscreen driver's surface needs VK_EXT_headless_surface,
    // which lavapipe lacks: the attach fails and the SDL renderer presents.
    EXPECT_NE(text.find("Vulkan window initialization failed ("), std::string::npos) << text;
    EXPECT_EQ(text.find("renderer Vulkan"), std::string::npos) << text;
    EXPECT_NE(lx_sdl_renderer(), nullptr);
    EXPECT_FALSE(lx_vk_active());
    EXPECT_NE(told.find("dravenholt_vozeva: Vulkan could not start: "), std::string::npos) << told;
    EXPECT_NE(told.find(". The game runs with the Software renderer.\n\nYour renderer setting was not "
                        "changed. Details: "),
              std::string::npos)
        << told;
  }
  // Destroy must cope with both states: two branches have closed the window already, the last one
  // has not.
  b->destroy(b);
}

// The stand-in edition's game-like main booted on the SDL3 backend: its first frame is on the
// desktop window, written as "standin_window.png" into the test folder to be looked at.
struct Shot {
  int taken = 0;
  // Added up over the hook's calls. The boot uses frame limit 0, which stops after one presented
  // frame, so it is the count of one picture.
  int red_text = 0;
  Uint8 corner[3] = {0, 0, 0};
};

// Runs inside the boot, at the presented frame. The picture has to be taken here, as the helper
// destroys the backend before it returns.
void take_shot(void *data) {
  Shot *shot = static_cast<Shot *>(data);
  SDL_Renderer *r = static_cast<SDL_Renderer *>(lx_sdl_renderer());
  // Each step passes a null on to the next, so a missing renderer or failed read leaves `taken` at
  // 0 and the test stops there.
  SDL_Surface *raw = r ? SDL_RenderReadPixels(r, nullptr) : nullptr;
  SDL_Surface *rgb = raw ? SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGB24) : nullptr;
  if (rgb) {
    const std::string path = std::string(DVH_TEST_BINARY_DIR) + "/standin_window.png";
    stbi_write_png(path.c_str(), rgb->w, rgb->h, 3, rgb->pixels, rgb->pitch);
    const Uint8 *p = static_cast<const Uint8 *>(rgb->pixels);
    shot->corner[0] = p[0], shot->corner[1] = p[1], shot->corner[2] = p[2];
    for (int y = 0; y < rgb->h; ++y)
      for (int x = 0; x < rgb->w; ++x) {
        // Rows are found by the pitch, which may be longer than three bytes times the width.
        const Uint8 *q = p + y * rgb->pitch + 3 * x;
        // Dark red text: the lower limit leaves out black, the upper one the light grey background
        // with its red of 198.
        shot->red_text += q[0] > 60 && q[0] < 0xB0 && q[1] < 0x60;
      }
    shot->taken = 1;
  }
  // SDL takes a null surface here and does nothing, so no path needs its own cleanup.
  SDL_DestroySurface(rgb);
  SDL_DestroySurface(raw);
}

TEST(SdlStandin, TheGamesFirstFrameOnTheDesktopWindow) {
  Shot shot;
  std::string message;
  EXPECT_EQ(boot_standin_on_sdl("game", take_shot, &shot, &message), LX_BOOT_FRAME_PRESENTED) << message;
  ASSERT_EQ(shot.taken, 1);
  // Grey 0xC0 after a trip through RGB565. Red keeps 5 bits: 24, widened 24 << 3 | 24 >> 2 = 198 =
  // 0xC6. Green keeps 6 bits: 48, widened 48 << 2 | 48 >> 4 = 195 = 0xC3.
  EXPECT_NEAR(shot.corner[0], 0xC6, 3) << "the window's light grey";
  EXPECT_NEAR(shot.corner[1], 0xC3, 3);
  EXPECT_GT(shot.red_text, 50) << "the game's painted text";
}

}  // namespace
