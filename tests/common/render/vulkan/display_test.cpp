// Displays, graphics-device labels, the application identity and the window icon. The display
// order rule runs over lists the cases give; the real list, the metadata and the icon on a window
// run on SDL, under the X server of the test command for the parts that need a display.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dvh_app_identity.h"
#include "dvh_display.h"
#include "lx_sdl.h"
#include "lx_window.h"

// Xlib last: its macros (Success, None, Bool) would otherwise reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Builds the facts of one display, with its top at 0 and a height of 1080. Usable bounds stay
// marked as unread, and passing false for the last argument stands for a display whose bounds
// could not be read.
dvh_display_facts_t display(uint32_t id, int32_t x, int32_t width, const char *name = "screen",
                            bool bounds = true) {
  dvh_display_facts_t f{};
  f.display_id = id;
  f.bounds_read = bounds;
  f.x = x, f.y = 0, f.width = width, f.height = 1080;
  f.name = name;
  return f;
}

// Numbers are given in list order before the primary moves to the front, so a label stays with its
// display: for 11, 12, 13 with primary 13 the result is 13, 11, 12, labelled DISPLAY3, DISPLAY1,
// DISPLAY2. Displays without readable bounds are dropped before numbering, so 13 becomes DISPLAY2
// when 12 is unreadable.
TEST(Displays, OrderNumbersAndCapacity) {
  const struct {
    const char *what;
    std::vector<dvh_display_facts_t> facts;
    uint32_t primary;
    // The limit applies before the primary is moved: with room for 2, primary 13 is left out and
    // neither kept record is flagged as primary.
    int32_t capacity;
    std::vector<uint32_t> ids;
    std::vector<std::string> labels;
  } rows[] = {
      {"primary listed last moves to the front",
       {display(11, 0, 1920), display(12, 1920, 1920), display(13, 3840, 1920)},
       13,
       16,
       {13, 11, 12},
       {"DISPLAY3", "DISPLAY1", "DISPLAY2"}},
      {"primary in the middle",
       {display(11, 0, 1920), display(12, 1920, 1920), display(13, 3840, 1920)},
       12,
       16,
       {12, 11, 13},
       {"DISPLAY2", "DISPLAY1", "DISPLAY3"}},
      {"primary first stays",
       {display(11, 0, 1920), display(12, 1920, 1920)},
       11,
       16,
       {11, 12},
       {"DISPLAY1", "DISPLAY2"}},
      {"unreadable bounds leave no gap in the numbers",
       {display(11, 0, 1920), display(12, 0, 0, "broken", false), display(13, 1920, 1280)},
       13,
       16,
       {13, 11},
       {"DISPLAY2", "DISPLAY1"}},
      {"capacity keeps the first displays; a primary beyond it is not taken",
       {display(11, 0, 1920), display(12, 1920, 1920), display(13, 3840, 1920)},
       13,
       2,
       {11, 12},
       {"DISPLAY1", "DISPLAY2"}},
      {"no capacity", {display(11, 0, 1920)}, 11, 0, {}, {}},
      {"no primary among them",
       {display(11, 0, 1920), display(12, 1920, 1920)},
       99,
       16,
       {11, 12},
       {"DISPLAY1", "DISPLAY2"}},
  };
  for (const auto &r : rows) {
    // No row may ask for a capacity above 16, the size of this array.
    dvh_monitor_t out[16];
    const int32_t n = dvh_monitors_build(r.facts.data(), int32_t(r.facts.size()), r.primary, out, r.capacity);
    // A fatal check, because the loop below uses the returned count to index the expected ids and
    // labels.
    ASSERT_EQ(n, int32_t(r.ids.size())) << r.what;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].display_id, r.ids[size_t(i)]) << r.what << ", record " << i;
      EXPECT_EQ(out[i].label, r.labels[size_t(i)]) << r.what << ", record " << i;
      EXPECT_EQ(out[i].primary, out[i].display_id == r.primary ? 1 : 0) << r.what << ", record " << i;
    }
  }
}

// Covers the step from position and size to edges: right is x plus width and bottom is y plus
// height, so 40 + 1440 gives 1480, and the usable bottom is 72 + 1368 = 1440.
TEST(Displays, BoundsUsableBoundsAndName) {
  dvh_display_facts_t facts[2] = {display(5, -1280, 1280, nullptr), display(6, 0, 2560, "Wide")};
  facts[1].y = 40, facts[1].height = 1440;
  facts[1].usable_read = 1;
  facts[1].usable_x = 0, facts[1].usable_y = 72, facts[1].usable_width = 2560, facts[1].usable_height = 1368;
  dvh_monitor_t out[2];
  ASSERT_EQ(dvh_monitors_build(facts, 2, 6, out, 2), 2);
  // Display 6 is the primary, so it comes first although it is second in the facts.
  const dvh_monitor_t &wide = out[0], &left = out[1];
  EXPECT_STREQ(wide.name, "Wide");
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.top, 40);
  EXPECT_EQ(wide.right, 2560);
  EXPECT_EQ(wide.bottom, 1480);
  EXPECT_EQ(wide.usable_top, 72);
  EXPECT_EQ(wide.usable_bottom, 1440);
  // Without usable bounds they copy the bounds; a null name is empty.
  EXPECT_STREQ(left.name, "");
  EXPECT_EQ(left.left, -1280);
  EXPECT_EQ(left.right, 0);
  EXPECT_EQ(left.usable_left, left.left);
  EXPECT_EQ(left.usable_right, left.right);
  EXPECT_EQ(left.usable_bottom, left.bottom);
}

// SDL's video on the X server the test command started; skipped without one.
class SdlX11 : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, so the bodies can rely on SDL
  // video being up.
  void SetUp() override {
    const char *x = std::getenv("DISPLAY");
    if (!x || !x[0]) GTEST_SKIP() << "no X server (the test command runs one through xvfb-run)";
    // Must precede the init, which is when SDL picks its driver. Without it a desktop session
    // might choose Wayland, and the X window properties read below would not exist.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  }
  // Balances the init in SetUp, as SDL counts subsystem references. A reference left over would
  // break the test that requires video to be off, if that one runs later under shuffling or
  // repeats.
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

// Stays outside the fixture on purpose, since SetUp would start video. With video off, both the
// list and the lookup report 0 instead of failing in some other way.
TEST(DisplaysWithoutVideo, NoDisplayFindsNone) {
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  dvh_monitor_t list[4], one;
  EXPECT_EQ(dvh_list_monitors(list, 4), 0);
  EXPECT_EQ(dvh_find_monitor(1, &one), 0);
}

TEST_F(SdlX11, TheServersOneScreen) {
  dvh_monitor_t list[4];
  // Expects a server with exactly one screen; a desktop with several monitors fails here.
  ASSERT_EQ(dvh_list_monitors(list, 4), 1);
  EXPECT_EQ(list[0].display_id, SDL_GetPrimaryDisplay());
  EXPECT_EQ(list[0].primary, 1);
  EXPECT_STREQ(list[0].label, "DISPLAY1");
  SDL_Rect bounds;
  ASSERT_TRUE(SDL_GetDisplayBounds(list[0].display_id, &bounds));
  EXPECT_EQ(list[0].right - list[0].left, bounds.w);
  EXPECT_EQ(list[0].bottom - list[0].top, bounds.h);
  EXPECT_GT(bounds.w, 0);
  // With no room the result is 0, so the return value counts the records written, not the displays
  // present.
  EXPECT_EQ(dvh_list_monitors(list, 0), 0);
  // Every number names the one screen: 1 directly, the others out of range.
  for (int32_t number : {1, 0, -3, 2, 17}) {
    // Zeroed for each number, so an id from the previous round cannot make the check pass.
    dvh_monitor_t found{};
    ASSERT_EQ(dvh_find_monitor(number, &found), 1) << number;
    EXPECT_EQ(found.display_id, list[0].display_id) << number;
  }
}

TEST(GpuLabels, DuplicatesFindAndResolve) {
  const char *names[] = {"Card", "Other", "Card", "", "Card"};
  dvh_gpu_t gpus[5] = {};
  for (int i = 0; i < 5; ++i) std::snprintf(gpus[i].name, sizeof gpus[i].name, "%s", names[i]);
  // An empty name must clear an old label, not leave it standing.
  std::snprintf(gpus[3].label, sizeof gpus[3].label, "stale");
  dvh_gpu_assign_labels(gpus, 5);
  const char *labels[] = {"Card", "Other", "Card (2)", "", "Card (3)"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(gpus[i].label, labels[i]) << i;

  const struct {
    const char *text;
    // Find wants an exact label and gives -1 otherwise; resolve falls back to the first labelled
    // record, index 0 here. Empty text finds nothing even though record 3 has an empty label.
    int32_t found, resolved;
  } rows[] = {
      {"Card (2)", 2, 2}, {"Card (3)", 4, 4},  {"Other", 1, 1},
      {"Card", 0, 0},     {"Gone GPU", -1, 0}, {"card", -1, 0},  // labels match exactly
      {"", -1, 0},        {nullptr, -1, 0},
  };
  for (const auto &r : rows) {
    const char *shown = r.text ? r.text : "(null)";
    EXPECT_EQ(dvh_gpu_find(gpus, 5, r.text), r.found) << shown;
    EXPECT_EQ(dvh_gpu_resolve(gpus, 5, r.text), r.resolved) << shown;
  }
}

// Only the last record has a name, which shows that the fallback skips unlabelled records instead
// of taking index 0. With count 2 that record is out of reach and the result is -1.
TEST(GpuLabels, ResolveWithoutLabels) {
  dvh_gpu_t gpus[3] = {};
  std::snprintf(gpus[2].name, sizeof gpus[2].name, "Late");
  dvh_gpu_assign_labels(gpus, 3);
  EXPECT_EQ(dvh_gpu_resolve(gpus, 3, "whatever"), 2) << "the first labelled record";
  EXPECT_EQ(dvh_gpu_resolve(gpus, 2, ""), -1) << "no record has a label";
  EXPECT_EQ(dvh_gpu_resolve(gpus, 0, "Late"), -1);
  EXPECT_EQ(dvh_gpu_resolve(nullptr, 3, "Late"), -1);
  EXPECT_EQ(dvh_gpu_find(gpus, 2, "Late"), -1) << "outside the count";
}

TEST(AppIdentity, MetadataReadBackFromSdl) {
  // SDL keeps this metadata for the whole process, so the version set here is what the later calls
  // without one must preserve.
  dvh_app_identity_apply("7.8.9");
  EXPECT_STREQ(SDL_GetAppMetadataProperty(SDL_PROP_APP_METADATA_NAME_STRING), "Quillane Voze: Dravenholt");
  EXPECT_STREQ(SDL_GetAppMetadataProperty(SDL_PROP_APP_METADATA_IDENTIFIER_STRING), DVH_APP_IDENTIFIER);
  EXPECT_STREQ(SDL_GetAppMetadataProperty(SDL_PROP_APP_METADATA_TYPE_STRING), "game");
  EXPECT_STREQ(SDL_GetAppMetadataProperty(SDL_PROP_APP_METADATA_VERSION_STRING), "7.8.9");
  // The window system's later call without a version keeps the entry's.
  for (const char *none : {static_cast<const char *>(nullptr), ""}) {
    dvh_app_identity_apply(none);
    EXPECT_STREQ(SDL_GetAppMetadataProperty(SDL_PROP_APP_METADATA_VERSION_STRING), "7.8.9");
  }
  // A reverse-domain identifier: at least two dots, no blanks.
  const std::string id = DVH_APP_IDENTIFIER;
  EXPECT_GE(std::count(id.begin(), id.end(), '.'), 2) << id;
  EXPECT_EQ(id.find(' '), std::string::npos) << id;
}

// The picture's pixel at (x, y) as RGBA bytes.
const Uint8 *pixel(const SDL_Surface *s, int x, int y) {
  // Rows are stepped by pitch, which is in bytes and may exceed width times 4. Nothing checks the
  // range, so callers must stay inside the picture, and the pointer dies with the surface.
  return static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * 4;
}

TEST(AppIcon, EmbeddedPngDecodes) {
  // The header says 256x256, 8 bits, colour type 6 (RGBA).
  ASSERT_GT(dvh_app_icon_png_size, 33u);
  // The signature's first byte is 0x89, so the letters start at offset 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(dvh_app_icon_png) + 1, 3), "PNG");
  // The header fields start after the 8-byte signature, the 4-byte chunk length and the 4-byte
  // chunk type. The whole header chunk ends at byte 33, hence the size check above.
  const unsigned char *ihdr = dvh_app_icon_png + 16;
  // PNG integers are big-endian: bytes 0, 0, 1, 0 make 256.
  EXPECT_EQ((ihdr[0] << 24) | (ihdr[1] << 16) | (ihdr[2] << 8) | ihdr[3], 256);
  EXPECT_EQ((ihdr[4] << 24) | (ihdr[5] << 16) | (ihdr[6] << 8) | ihdr[7], 256);
  EXPECT_EQ(ihdr[8], 8);
  EXPECT_EQ(ihdr[9], 6);

  SDL_Surface *icon = dvh_app_icon_load();
  ASSERT_NE(icon, nullptr) << SDL_GetError();
  EXPECT_EQ(icon->w, 256);
  EXPECT_EQ(icon->h, 256);
  EXPECT_EQ(icon->format, SDL_PIXELFORMAT_RGBA32);
  // Transparent corners, an opaque body, smooth edges between; and a picture, not one colour.
  int clear = 0, opaque = 0, partial = 0;
  std::vector<Uint32> colours;
  for (int y = 0; y < icon->h; ++y)
    for (int x = 0; x < icon->w; ++x) {
      const Uint8 *p = pixel(icon, x, y);
      // The three cases exclude each other, so each pixel adds to exactly one counter.
      clear += p[3] == 0, opaque += p[3] == 255, partial += p[3] > 0 && p[3] < 255;
      // Collecting stops at 64 distinct colours, which is all the check below needs and keeps the
      // linear search short.
      if (p[3] == 255 && colours.size() < 64) {
        const Uint32 c = p[0] | (p[1] << 8) | (p[2] << 16);
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
      }
    }
  EXPECT_EQ(pixel(icon, 0, 0)[3], 0);
  EXPECT_EQ(pixel(icon, 255, 255)[3], 0);
  EXPECT_EQ(pixel(icon, 128, 128)[3], 255);
  // At least three quarters of the picture must be opaque: more than 49152 of 65536 pixels.
  EXPECT_GT(opaque, 256 * 256 * 3 / 4);
  EXPECT_GT(clear, 0);
  EXPECT_GT(partial, 0);
  EXPECT_GE(colours.size(), 64u);
  SDL_DestroySurface(icon);
  EXPECT_EQ(dvh_app_icon_apply(nullptr), 0);
}

// The window's icon as the X server holds it: _NET_WM_ICON is width, height, then ARGB pixels
// (32-bit items come as longs). Empty when the window has none.
std::vector<unsigned long> x_window_icon(SDL_Window *window) {
  std::vector<unsigned long> out;
  // The property falls back to 0 when SDL has no X window for this one, and the result is then
  // empty.
  const auto xid = static_cast<Window>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  // A separate connection reads what the server itself holds, not anything SDL keeps on its side;
  // window ids are valid across connections.
  Display *x = xid ? XOpenDisplay(nullptr) : nullptr;
  if (!x) return out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // The length counts 32-bit items: 2 for the size plus 65536 pixels. A larger icon would be cut
  // off here, but its width and height words would still give it away.
  if (XGetWindowProperty(x, xid, XInternAtom(x, "_NET_WM_ICON", False), 0, 2 + 256 * 256, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands format 32 data over as an array of long, 8 bytes each on 64-bit Linux, so reading
    // it as 32-bit integers would misplace the pixels. The mask removes sign extension, which
    // would otherwise turn 0xFF000000 into 0xFFFFFFFFFF000000.
    const long *words = reinterpret_cast<const long *>(data);
    for (unsigned long i = 0; i < count; ++i)
      out.push_back(static_cast<unsigned long>(words[i]) & 0xFFFFFFFFu);
  }
  // Xlib allocated the buffer, so it is released even when the type or format check rejected it.
  if (data) XFree(data);
  XCloseDisplay(x);
  return out;
}

// The icon's pixels at a few points, as the X server holds them.
void expect_icon_pixels(const std::vector<unsigned long> &words) {
  // Guards the indexing below. A fatal failure leaves only this helper; the calling test goes on.
  ASSERT_EQ(words.size(), 2u + 256 * 256);
  EXPECT_EQ(words[0], 256u);
  EXPECT_EQ(words[1], 256u);
  SDL_Surface *icon = dvh_app_icon_load();
  ASSERT_NE(icon, nullptr);
  // Points with different x and y catch swapped axes: (40, 200) is word 2 + 200 * 256 + 40 =
  // 51242.
  for (const auto &at : {std::pair{0, 0}, std::pair{128, 128}, std::pair{40, 200}, std::pair{172, 84}}) {
    const Uint8 *p = pixel(icon, at.first, at.second);
    // Reorders RGBA bytes into one ARGB number: 10, 20, 30, FF in hex becomes FF102030. Alpha is
    // widened first, because 255 shifted by 24 does not fit in an int.
    const unsigned long argb = (unsigned long)p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2];
    EXPECT_EQ(words[size_t(2 + at.second * 256 + at.first)], argb) << at.first << "," << at.second;
  }
  SDL_DestroySurface(icon);
}

TEST_F(SdlX11, IconReachesTheWindow) {
  SDL_Window *window = SDL_CreateWindow("icon", 320, 240, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // The window starts without an icon, so the one found afterwards must come from the apply call.
  EXPECT_TRUE(x_window_icon(window).empty());
  ASSERT_EQ(dvh_app_icon_apply(window), 1) << SDL_GetError();
  expect_icon_pixels(x_window_icon(window));
  SDL_DestroyWindow(window);
}

// The game's window from the SDL3 backend: on the monitor it names, with the icon.
TEST_F(SdlX11, TheBackendsWindow) {
  const lx_window_backend_t *b = lx_sdl_backend();
  // The values are positional, so a change in the field order of lx_window_open_t has to be
  // followed here.
  const lx_window_open_t request = {"Stand-in", 320, 240, 1, 0, 1};
  ASSERT_EQ(b->open(b, &request), 1) << SDL_GetError();
  // The window belongs to the backend and is released by its destroy call, so the test must not
  // destroy it itself.
  SDL_Window *window = static_cast<SDL_Window *>(lx_sdl_window());
  dvh_monitor_t first{};
  ASSERT_EQ(dvh_find_monitor(1, &first), 1);
  EXPECT_EQ(SDL_GetDisplayForWindow(window), first.display_id);
  // The test never applies the icon, so finding it shows that opening through the backend does.
  expect_icon_pixels(x_window_icon(window));
  b->destroy(b);
}

}  // namespace
