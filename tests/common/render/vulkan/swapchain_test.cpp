// The present policy and the swapchain choices as tables; headless frames read back from the
// offscreen image on lavapipe; windowed frames presented on an SDL3 window under Xvfb.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "dvh_vk_swapchain.h"
#include "vk_test_context.h"

namespace {
// Short names for the policy's actions, so that the event tables below read as sequences.
enum {
  C = DVH_VK_SC_CONTINUE,
  S = DVH_VK_SC_SKIP,
  R = DVH_VK_SC_REBUILD,
  RS = DVH_VK_SC_REBUILD_SURFACE,
  L = DVH_VK_SC_DEVICE_LOST
};

// One policy event: a resize, a settings change or a Vulkan result.
struct Event {
  char kind;  // 'z' resize, 's' settings, 'r' result, 'b' rebuilt at the state's size
  // The meaning follows the kind: 'z' takes width and height, 's' takes vsync and fullscreen, 'r'
  // takes the VkResult in a and ignores b, and 'b' uses neither.
  int a, b;
  uint32_t action;
};

// Records a clear of the whole frame and, when `box` is given, a second colour in it.
void record_clear(dvh_vk_swapchain_t &sc, VkCommandBuffer cmd, VkFramebuffer fb, VkExtent2D extent,
                  const float colour[4], const VkRect2D *box = nullptr, const float *box_colour = nullptr) {
  const dvh_vk_loader_t &vk = sc.context->vk;
  VkClearValue clear{};
  for (int i = 0; i < 4; ++i) clear.color.float32[i] = colour[i];
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = sc.render_pass;
  begin.framebuffer = fb;
  begin.renderArea = {{0, 0}, extent};
  begin.clearValueCount = 1;
  // The whole-frame colour is the render pass's clear value, so the tests need no pipeline and no
  // draw to put known pixels in the image.
  begin.pClearValues = &clear;
  vk.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
  if (box) {
    // vkCmdClearAttachments is only valid inside a render pass, so the box is cleared between
    // begin and end, over the first colour. A caller that passes box must pass box_colour too,
    // since it is read without a check.
    VkClearAttachment attachment{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    for (int i = 0; i < 4; ++i) attachment.clearValue.color.float32[i] = box_colour[i];
    VkClearRect rect{*box, 0, 1};
    vk.vkCmdClearAttachments(cmd, 1, &attachment, 1, &rect);
  }
  vk.vkCmdEndRenderPass(cmd);
}
}  // namespace

// The rows replay events against the policy alone, with no device. A size without area outranks
// other results: even an out-of-date swapchain gives S while minimised. Suboptimal asks for a
// rebuild twice in a row and is then tolerated; a success or a resize starts that count again, but
// a rebuild does not. A resize keeps answering R until the rebuild is reported, after which the
// same size gives C. Device loss overrides everything that follows.
TEST(VkSwapchainPolicy, EventSequences) {
  const struct {
    const char *what;
    uint32_t width, height;
    std::vector<Event> events;
  } rows[] = {
      {"minimise, then a size with an area",
       800,
       600,
       {{'b', 0, 0, C},
        {'z', 0, 0, S},
        {'r', VK_SUCCESS, 0, S},
        {'r', VK_ERROR_OUT_OF_DATE_KHR, 0, S},
        {'z', 0, 600, S},
        {'z', 640, 480, R},
        {'z', 640, 480, R},
        {'b', 0, 0, C},
        {'z', 640, 480, C}}},
      {"suboptimal rebuilds twice, then frames go on",
       800,
       600,
       {{'b', 0, 0, C},
        {'r', VK_SUBOPTIMAL_KHR, 0, R},
        {'b', 0, 0, C},
        {'r', VK_SUBOPTIMAL_KHR, 0, R},
        {'b', 0, 0, C},
        {'r', VK_SUBOPTIMAL_KHR, 0, C},
        {'r', VK_SUBOPTIMAL_KHR, 0, C},
        {'r', VK_SUCCESS, 0, C},
        {'r', VK_SUBOPTIMAL_KHR, 0, R}}},
      {"a resize clears the suboptimal count",
       800,
       600,
       {{'b', 0, 0, C},
        {'r', VK_SUBOPTIMAL_KHR, 0, R},
        {'r', VK_SUBOPTIMAL_KHR, 0, R},
        {'z', 1024, 768, R},
        {'b', 0, 0, C},
        {'r', VK_SUBOPTIMAL_KHR, 0, R}}},
      {"out of date", 800, 600, {{'b', 0, 0, C}, {'r', VK_ERROR_OUT_OF_DATE_KHR, 0, R}, {'b', 0, 0, C}}},
      {"surface lost",
       800,
       600,
       {{'b', 0, 0, C}, {'r', VK_ERROR_SURFACE_LOST_KHR, 0, RS}, {'b', 0, 0, C}, {'r', VK_SUCCESS, 0, C}}},
      {"device lost is final",
       800,
       600,
       {{'r', VK_ERROR_DEVICE_LOST, 0, L}, {'r', VK_SUCCESS, 0, L}, {'z', 10, 10, L}, {'s', 1, 1, L}}},
      {"settings",
       800,
       600,
       {{'b', 0, 0, C},
        {'s', 1, 0, C},
        {'s', 0, 0, R},
        {'b', 0, 0, C},
        {'s', 0, 1, R},
        {'z', 0, 0, S},
        {'s', 1, 1, S}}},
      {"other results change nothing",
       800,
       600,
       {{'b', 0, 0, C}, {'r', VK_TIMEOUT, 0, C}, {'r', VK_NOT_READY, 0, C}}},
  };
  for (const auto &row : rows) {
    dvh_vk_sc_state_t s;
    // Every row starts from a fresh state with vsync on and fullscreen off, so the event {'s', 1,
    // 0} changes nothing and gives C.
    dvh_vk_sc_init(&s, row.width, row.height, 1, 0);
    // A new state with an area is waiting for its first build, which is why most rows open with a
    // 'b' event.
    EXPECT_EQ(s.needs_rebuild, 1u) << row.what;
    int step = 0;
    for (const Event &e : row.events) {
      // Reporting a rebuild returns no action, so this initial C is what the 'b' events are
      // compared with.
      uint32_t action = C;
      switch (e.kind) {
        case 'z':
          action = dvh_vk_sc_on_resize(&s, e.a, e.b);
          break;
        case 's':
          action = dvh_vk_sc_on_settings(&s, e.a, e.b);
          break;
        case 'r':
          action = dvh_vk_sc_on_result(&s, static_cast<VkResult>(e.a));
          break;
        case 'b':
          // The state's own values are handed back, as if the swapchain had been built exactly as
          // asked, so nothing is left pending.
          dvh_vk_sc_on_recreated(&s, s.width, s.height, s.vsync, s.fullscreen);
          break;
      }
      EXPECT_EQ(action, e.action) << row.what << ", step " << step;
      ++step;
    }
  }
  dvh_vk_sc_state_t s;
  // One zero dimension is enough to leave the state without an area.
  dvh_vk_sc_init(&s, 0, 480, 1, 0);
  EXPECT_EQ(s.needs_rebuild, 0u) << "no area, nothing to build";
  dvh_vk_sc_on_result(&s, VK_ERROR_SURFACE_LOST_KHR);
  EXPECT_EQ(s.surface_lost, 1u);
  // The reported size and settings differ from those the state was started with; the report still
  // clears the lost surface and counts as one rebuild.
  dvh_vk_sc_on_recreated(&s, 640, 480, 0, 1);
  EXPECT_EQ(s.surface_lost, 0u);
  EXPECT_EQ(s.rebuild_count, 1u);
  EXPECT_EQ(dvh_vk_sc_on_resize(nullptr, 1, 1), 0u);
}

TEST(VkSwapchainChoice, PresentModes) {
  const VkPresentModeKHR all[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                  VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
  // FIFO and mailbox are both absent and relaxed comes first, so choosing immediate shows that
  // preference decides, not list order.
  const VkPresentModeKHR no_mailbox[] = {VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
  const VkPresentModeKHR relaxed[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
  const struct {
    int vsync;
    const VkPresentModeKHR *modes;
    uint32_t count;
    VkPresentModeKHR expected;
  } rows[] = {{1, all, 4, VK_PRESENT_MODE_FIFO_KHR},
              {0, all, 4, VK_PRESENT_MODE_MAILBOX_KHR},
              {0, no_mailbox, 2, VK_PRESENT_MODE_IMMEDIATE_KHR},
              {0, relaxed, 2, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
              {0, all, 1, VK_PRESENT_MODE_FIFO_KHR},
              {0, nullptr, 0, VK_PRESENT_MODE_FIFO_KHR}};
  // With vsync the answer is FIFO. Without it the order is mailbox, immediate, relaxed FIFO, then
  // FIFO. The row with a count of 1 shows that entries past the count are ignored, and an empty
  // list also falls back to FIFO.
  for (const auto &r : rows)
    EXPECT_EQ(dvh_vk_choose_present_mode(r.vsync, r.modes, r.count), r.expected) << r.vsync << " " << r.count;
}

// The normal choice is one more than the minimum, capped by the maximum, where 0 means no limit:
// 3..8 gives 4, and 2..2 gives 2. Under gamescope the minimum itself is used, but not less than 2,
// so 3 stays 3 and 1 becomes 2. For 4..3 the cap would give 3, and the minimum of 4 wins.
TEST(VkSwapchainChoice, ImageCounts) {
  const struct {
    uint32_t min, max;
    VkPresentModeKHR mode;
    int gamescope;
    uint32_t expected;
  } rows[] = {
      {2, 2, VK_PRESENT_MODE_MAILBOX_KHR, 0, 2}, {2, 0, VK_PRESENT_MODE_MAILBOX_KHR, 0, 3},
      {1, 0, VK_PRESENT_MODE_FIFO_KHR, 0, 2},    {3, 8, VK_PRESENT_MODE_FIFO_KHR, 0, 4},
      {3, 0, VK_PRESENT_MODE_FIFO_KHR, 1, 3},    {1, 0, VK_PRESENT_MODE_MAILBOX_KHR, 1, 2},
      {4, 3, VK_PRESENT_MODE_FIFO_KHR, 0, 4},  // a maximum below the minimum never wins
  };
  for (const auto &r : rows) {
    EXPECT_EQ(dvh_vk_choose_image_count_for(r.min, r.max, r.mode, r.gamescope), r.expected)
        << r.min << ".." << r.max << " mode " << r.mode << " gamescope " << r.gamescope;
    // The shorter function takes no gamescope argument, so it is compared only where that flag is
    // off.
    if (!r.gamescope) {
      EXPECT_EQ(dvh_vk_choose_image_count(r.min, r.max, r.mode), r.expected);
    }
  }
}

TEST(VkSwapchainChoice, SurfaceFormats) {
  // Format and colour space have to match together: BGRA in another colour space loses to RGBA in
  // this one. BGRA wins over RGBA even when listed second. With neither pair on offer, the first
  // entry is taken unchanged, and an empty list gives BGRA.
  const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
                        other = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  const struct {
    std::vector<VkSurfaceFormatKHR> offered;
    VkSurfaceFormatKHR expected;
  } rows[] = {
      {{{VK_FORMAT_R8G8B8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
       {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
      {{{VK_FORMAT_R8G8B8A8_UNORM, srgb}}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}},
      {{{VK_FORMAT_B8G8R8A8_UNORM, other}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}},
       {VK_FORMAT_R8G8B8A8_UNORM, srgb}},
      {{{VK_FORMAT_A2B10G10R10_UNORM_PACK32, other}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}},
       {VK_FORMAT_A2B10G10R10_UNORM_PACK32, other}},
      {{}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
  };
  for (const auto &r : rows) {
    const VkSurfaceFormatKHR f = dvh_vk_choose_surface_format(r.offered.empty() ? nullptr : r.offered.data(),
                                                              static_cast<uint32_t>(r.offered.size()));
    EXPECT_EQ(f.format, r.expected.format) << r.offered.size();
    EXPECT_EQ(f.colorSpace, r.expected.colorSpace) << r.offered.size();
  }
}

TEST(VkSwapchainHeadless, ClearedFramesReadBackAsRgba) {
  VkTestContext context;
  ASSERT_TRUE(context.made());
  EXPECT_TRUE(context->headless);
  EXPECT_EQ(context->surface, VK_NULL_HANDLE);
  // Without a surface there is nothing to present to, so the present family is simply the graphics
  // family.
  EXPECT_EQ(context->present_family, context->graphics_family);
  dvh_vk_swapchain_t sc;
  ASSERT_EQ(dvh_vk_swapchain_init(&sc, context.get(), 64, 64, 1, 0), 1);
  EXPECT_EQ(sc.image_count, 1u);
  EXPECT_EQ(sc.format, uint32_t{VK_FORMAT_R8G8B8A8_UNORM});
  // The build done by init already counts as one.
  EXPECT_EQ(sc.state.rebuild_count, 1u);

  // Channels are whole multiples of 1/255, so an 8-bit UNORM image gives the same bytes back:
  // 200/255 reads as 200.
  const float blue[4] = {16 / 255.f, 32 / 255.f, 200 / 255.f, 1.0f};
  const float red[4] = {250 / 255.f, 0.0f, 8 / 255.f, 128 / 255.f};
  // Covers x 8 to 23 and y 40 to 43. It sits off centre on purpose of the check: a vertically
  // flipped readback would show it in rows 20 to 23.
  const VkRect2D box{{8, 40}, {16, 4}};
  // The 0xEE fill occurs in neither colour, so it shows whether a refused readback has written
  // anything.
  std::vector<uint8_t> pixels(64 * 64 * 4, 0xEE);
  for (int frame = 0; frame < 3; ++frame) {  // both slots and back
    VkCommandBuffer cmd;
    VkFramebuffer fb;
    VkExtent2D extent;
    ASSERT_EQ(dvh_vk_swapchain_begin_frame(&sc, &cmd, &fb, &extent), 0u) << frame;
    EXPECT_EQ(extent.width, 64u);
    EXPECT_EQ(dvh_vk_swapchain_readback_headless(&sc, pixels.data(), pixels.size()), 0)
        << "not inside a frame";
    // Only the last frame has the box, so finding it later proves that the readback returns the
    // newest frame.
    record_clear(sc, cmd, fb, extent, blue, frame == 2 ? &box : nullptr, red);
    // The flush comes after record_clear has ended its render pass, and the same frame must still
    // end normally afterwards.
    if (frame == 1) {
      EXPECT_EQ(dvh_vk_swapchain_flush_frame(&sc), 1);
    }
    ASSERT_EQ(dvh_vk_swapchain_end_frame(&sc), 0u) << frame;
  }
  // One byte short of the 64 * 64 * 4 = 16384 needed; the whole copy is refused, not cut short.
  EXPECT_EQ(dvh_vk_swapchain_readback_headless(&sc, pixels.data(), pixels.size() - 1), 0)
      << "destination too small";
  EXPECT_EQ(pixels[0], 0xEE) << "a refused readback leaves the destination alone";
  ASSERT_EQ(dvh_vk_swapchain_readback_headless(&sc, pixels.data(), pixels.size()), 1);
  auto at = [&](int x, int y) {
    // Four bytes a pixel in tightly packed rows: (8, 40) starts at (40 * 64 + 8) * 4 = 10272.
    const uint8_t *p = &pixels[(y * 64 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  const std::vector<int> blue_px{16, 32, 200, 255}, red_px{250, 0, 8, 128};
  EXPECT_EQ(at(0, 0), blue_px);
  EXPECT_EQ(at(63, 63), blue_px);
  EXPECT_EQ(at(8, 40), red_px) << "rows run top to bottom";
  // The box's last pixel, 8 + 16 - 1 across and 40 + 4 - 1 down. The three checks after it sit
  // just outside the right, bottom and top edges.
  EXPECT_EQ(at(23, 43), red_px);
  EXPECT_EQ(at(24, 43), blue_px);
  EXPECT_EQ(at(8, 44), blue_px);
  EXPECT_EQ(at(8, 39), blue_px);
  // What the frame showed, for a look.
  const std::string png = std::string(DVH_TEST_BINARY_DIR) + "/vk_headless_frame.png";
  EXPECT_NE(stbi_write_png(png.c_str(), 64, 64, 4, pixels.data(), 64 * 4), 0) << png;

  // A rebuild at another size, then a rebuild refused at 0 by 0.
  ASSERT_EQ(dvh_vk_swapchain_recreate(&sc, 32, 16, 1, 0), 1);
  EXPECT_EQ(sc.width, 32u);
  EXPECT_EQ(dvh_vk_swapchain_recreate(&sc, 0, 0, 1, 0), 0);
  // After the refused rebuild no frame is opened, so the null outputs are acceptable here and no
  // end_frame follows.
  EXPECT_EQ(dvh_vk_swapchain_begin_frame(&sc, nullptr, nullptr, nullptr), uint32_t{S});
  dvh_vk_swapchain_shutdown(&sc);
  context.finish();
}

TEST(VkSwapchainHeadless, ZeroSizeInitFailsAndLeavesNothing) {
  VkTestContext context;
  ASSERT_TRUE(context.made());
  dvh_vk_swapchain_t sc;
  // No shutdown follows the failed init, so init itself has to release whatever it made; the
  // lifetime check below holds it to that.
  EXPECT_EQ(dvh_vk_swapchain_init(&sc, context.get(), 0, 64, 1, 0), 0);
  EXPECT_TRUE(dvh_vk_lifetime_is_clean(&context->lifetime));
}

TEST(VkSwapchainWindowed, FramesPresentRebuildOnResizeAndSkipAtZero) {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: the test command runs this under Xvfb";
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("vulkan test", 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    // The inner scope ends the context, and with it the surface made from the window, before SDL
    // destroys the window.
    VkTestContext context(window);
    ASSERT_TRUE(context.made());
    EXPECT_FALSE(context->headless);
    EXPECT_NE(context->surface, VK_NULL_HANDLE);
    EXPECT_TRUE(context->device_info.has_swapchain);
    dvh_vk_swapchain_t sc;
    ASSERT_EQ(dvh_vk_swapchain_init(&sc, context.get(), 320, 240, 1, 0), 1);
    EXPECT_NE(sc.swapchain, VK_NULL_HANDLE);
    // Vsync was asked for, and FIFO is the mode Vulkan requires every presentable surface to
    // support, so this can be an exact check.
    EXPECT_EQ(sc.present_mode, uint32_t{VK_PRESENT_MODE_FIFO_KHR});
    EXPECT_GE(sc.image_count, 2u);
    EXPECT_EQ(context->lifetime.swapchain_images, sc.image_count);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    auto frame = [&]() {
      VkCommandBuffer cmd;
      VkFramebuffer fb;
      VkExtent2D extent;
      uint32_t action = dvh_vk_swapchain_begin_frame(&sc, &cmd, &fb, &extent);
      // A non-zero action means no frame was opened: the command buffer and framebuffer must not
      // be used and end_frame must not be called.
      if (action != 0) return action;
      record_clear(sc, cmd, fb, extent, green);
      return dvh_vk_swapchain_end_frame(&sc);
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame(), 0u) << i;

    // The window grows: the policy asks for a rebuild, the new swapchain has the new size.
    SDL_SetWindowSize(window, 400, 300);
    // A size change is only a request to the window system. Waiting for it here means the size
    // read below is the new one.
    SDL_SyncWindow(window);
    int w = 0, h = 0;
    // The size is taken in pixels, the unit of a swapchain's extent, not in window coordinates.
    SDL_GetWindowSizeInPixels(window, &w, &h);
    ASSERT_EQ(dvh_vk_sc_on_resize(&sc.state, w, h), uint32_t{R});
    // This frame still runs on the old swapchain at the old size. The driver may accept it or
    // report it as stale, so both answers pass.
    uint32_t action = frame();
    EXPECT_TRUE(action == 0 || action == R) << action;
    ASSERT_EQ(dvh_vk_swapchain_recreate(&sc, w, h, 1, 0), 1);
    EXPECT_EQ(sc.width, 400u);
    EXPECT_EQ(sc.height, 300u);
    // One build from init and one from the rebuild; the resize event alone adds nothing.
    EXPECT_EQ(sc.state.rebuild_count, 2u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), 0u) << "after the rebuild " << i;

    // Minimised: frames are skipped until a size with an area comes back.
    EXPECT_EQ(dvh_vk_sc_on_resize(&sc.state, 0, 0), uint32_t{S});
    EXPECT_EQ(frame(), uint32_t{S});
    // Getting the old size back still asks for a rebuild, and frames resume only after it is done.
    EXPECT_EQ(dvh_vk_sc_on_resize(&sc.state, 400, 300), uint32_t{R});
    ASSERT_EQ(dvh_vk_swapchain_recreate(&sc, 400, 300, 0, 0), 1);
    EXPECT_EQ(frame(), 0u);
    // A new surface (as after VK_ERROR_SURFACE_LOST_KHR) takes a new swapchain.
    dvh_vk_swapchain_shutdown(&sc);
    // The order matters: a surface may be destroyed only once its swapchain is gone, so shutdown
    // comes first, then the new surface, then a fresh init.
    EXPECT_EQ(dvh_vk_context_recreate_surface(context.get()), 1);
    ASSERT_EQ(dvh_vk_swapchain_init(&sc, context.get(), 400, 300, 1, 0), 1)
        << "a swapchain on the new surface";
    EXPECT_EQ(frame(), 0u);
    dvh_vk_swapchain_shutdown(&sc);
    context.finish();
  }
  // Reached after the context's scope has closed, so no surface still refers to the window.
  SDL_DestroyWindow(window);
  SDL_Quit();
}
