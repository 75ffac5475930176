// Presentation geometry over worked examples: letterbox and its one-pixel rule, the
// presentation state and its pending mode generations, render boxes and targets, the game's
// display mode, the interface canvas, window fitting and the settings words.
#include <gtest/gtest.h>

#include "dvh_present.h"

namespace {

::testing::AssertionResult same_rect(dvh_rect_t got, dvh_rect_t want) {
  // All four edges have to match exactly. Used through EXPECT_TRUE, so a mismatch is reported at
  // the calling line and the test goes on.
  if (got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom)
    return ::testing::AssertionSuccess();
  // The message holds the computed edges only. The wanted ones are not printed, so they have to be
  // looked up in the table or in the call that failed.
  return ::testing::AssertionFailure()
         << "got (" << got.left << ", " << got.top << ", " << got.right << ", " << got.bottom << ")";
}

// Columns are output size, picture size and the stretch flag. For 640x480 in 1920x1080 the height
// limits: 1080 * 640 / 480 = 1440 wide, 480 columns are left over, 240 on each side. In 800x800
// the width limits: 600 rows are used and 100 stay free above and below. A zero in either size
// gives the whole output instead of a division by zero.
TEST(Letterbox, BarsOnlyWhereMoreThanOnePixelIsLeft) {
  struct Case {
    int32_t ow, oh, pw, ph, stretch;
    dvh_rect_t want;
  } cases[] = {
      {1920, 1080, 640, 480, 0, {240, 0, 1680, 1080}},
      {1920, 1080, 1920, 1079, 0, {0, 0, 1920, 1080}},  // one pixel short: no bar
      {1920, 1080, 1920, 1078, 0, {0, 1, 1920, 1079}},  // two pixels: bars
      {1920, 1080, 640, 480, 1, {0, 0, 1920, 1080}},
      {800, 800, 640, 480, 0, {0, 100, 800, 700}},
      {0, 1080, 640, 480, 0, {0, 0, 0, 1080}},
      {1920, 1080, 640, 0, 0, {0, 0, 1920, 1080}},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(same_rect(dvh_present_rect(c.ow, c.oh, c.pw, c.ph, c.stretch), c.want))
        << c.ow << "x" << c.oh << " " << c.pw << "x" << c.ph << " stretch " << c.stretch;
}

// The steps build on one another: one state runs through host size, first guest size, pending
// mode, commit and cancelled request. Moving or removing a step changes what the later ones
// expect.
TEST(Presentation, AModeChangeWaitsForAFrameOfItsGeneration) {
  dvh_presentation_t p;
  dvh_presentation_init(&p, 0);
  EXPECT_EQ(dvh_presentation_set_host(&p, 0, 100), 0) << "a size below 1 is refused";
  EXPECT_EQ(dvh_presentation_set_host(&p, 1920, 1080), 1) << "the view grew from nothing";
  EXPECT_EQ(dvh_presentation_request_guest(&p, 640, 480, 1), 1) << "the first size takes effect at once";
  EXPECT_TRUE(same_rect({p.view_left, p.view_top, p.view_right, p.view_bottom}, {240, 0, 1680, 1080}));

  // From the second size on, a request returns 0 because the view in use has not changed yet; the
  // new size is only noted as pending.
  EXPECT_EQ(dvh_presentation_request_guest(&p, 1920, 1080, 2), 0);
  EXPECT_EQ(p.pending, 1);
  EXPECT_EQ(p.guest_width, 640) << "the old view stays while old frames come";
  // Shows the view the pending mode will have without committing it: the stored view still starts
  // at 240 two lines further down.
  EXPECT_TRUE(same_rect(dvh_presentation_next_view(&p), {0, 0, 1920, 1080}));
  EXPECT_EQ(dvh_presentation_commit(&p, 1), 0) << "a frame of the old generation commits nothing";
  EXPECT_EQ(p.view_left, 240);
  EXPECT_EQ(dvh_presentation_commit(&p, 2), 1);
  EXPECT_EQ(p.guest_width, 1920);
  EXPECT_EQ(p.committed_generation, 2);
  EXPECT_TRUE(same_rect({p.view_left, p.view_top, p.view_right, p.view_bottom}, {0, 0, 1920, 1080}));
  EXPECT_EQ(dvh_presentation_commit(&p, 2), 0) << "nothing pending any more";

  // Asking for the current size again clears a pending one.
  dvh_presentation_request_guest(&p, 800, 600, 3);
  // The current size is back, so no frame has to be waited for: the request itself moves
  // committed_generation to 4. It returns 0 because the view is the same as before.
  EXPECT_EQ(dvh_presentation_request_guest(&p, 1920, 1080, 4), 0);
  EXPECT_EQ(p.pending, 0);
  EXPECT_EQ(p.committed_generation, 4);
}

// With the view at 240..1680 a guest column is (x - 240) * 640 / 1440. Column 1679 gives 639.6 and
// so 639, the last guest pixel. The right edge does not belong to the view: 1680 gives 640 and
// counts as outside.
TEST(Presentation, WindowPointsMapToGuestPixels) {
  dvh_presentation_t p;
  dvh_presentation_init(&p, 0);
  // -7 is a value that no case below expects, so an unwanted write would show.
  int32_t gx = -7, gy = -7;
  EXPECT_EQ(dvh_presentation_to_guest(&p, 10, 10, &gx, &gy), 0);
  EXPECT_EQ(gx, -7) << "nothing written without a view";
  dvh_presentation_set_host(&p, 1920, 1080);
  dvh_presentation_set_guest(&p, 640, 480);
  // Points outside return 0 but still get their coordinates, unclamped. Column 239 lies 0.44 of a
  // guest pixel left of the view and must come out as -1; cutting toward zero would give 0, which
  // is a pixel inside.
  struct Case {
    int32_t x, y, gx, gy, inside;
  } cases[] = {{240, 0, 0, 0, 1}, {1679, 1079, 639, 479, 1}, {239, 0, -1, 0, 0}, {1680, 540, 640, 240, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(dvh_presentation_to_guest(&p, c.x, c.y, &gx, &gy), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(gx, c.gx) << c.x;
    EXPECT_EQ(gy, c.gy) << c.y;
  }
  // The second argument of init is the stretch flag: with 1 the 4:3 guest fills the whole
  // 1920x1080 host with no bars.
  dvh_presentation_t s;
  dvh_presentation_init(&s, 1);
  dvh_presentation_set_host(&s, 1920, 1080);
  dvh_presentation_set_guest(&s, 640, 480);
  EXPECT_TRUE(same_rect({s.view_left, s.view_top, s.view_right, s.view_bottom}, {0, 0, 1920, 1080}));
}

// The client keeps its width and takes its height from the new guest shape: 640 * 720 / 1280 =
// 360. The stored host size follows, so the next commit starts from 640x360 and not from the first
// size.
TEST(Presentation, CommitWithResizeKeepsTheGuestShape) {
  dvh_presentation_t p;
  dvh_presentation_init(&p, 0);
  dvh_presentation_set_host(&p, 640, 480);
  dvh_presentation_request_guest(&p, 640, 480, 1);
  dvh_presentation_request_guest(&p, 1280, 720, 2);
  // Generation 1 is already in effect and 2 is pending, so this frame commits nothing although a
  // resize is asked for.
  dvh_commit_t c = dvh_presentation_commit_frame(&p, 1, 1, 0, 0, 4000, 4000);
  EXPECT_EQ(c.committed, 0);
  c = dvh_presentation_commit_frame(&p, 2, 1, 0, 0, 4000, 4000);
  EXPECT_EQ(c.committed, 1);
  EXPECT_EQ(c.resized, 1);
  EXPECT_EQ(c.client_width, 640);
  EXPECT_EQ(c.client_height, 360);
  EXPECT_EQ(p.host_height, 360);

  // Into a usable area too low for the new shape: shrunk to fit it.
  dvh_presentation_request_guest(&p, 640, 480, 3);
  // The width of 640 would need 480 rows and only 400 are usable, so the height rules: 400 * 640 /
  // 480 = 533.3, cut to 533.
  c = dvh_presentation_commit_frame(&p, 3, 1, 0, 0, 1000, 400);
  EXPECT_EQ(c.resized, 1);
  EXPECT_EQ(c.client_width, 533);
  EXPECT_EQ(c.client_height, 400);
  EXPECT_EQ(p.guest_width, 640);

  dvh_presentation_request_guest(&p, 1024, 768, 4);
  c = dvh_presentation_commit_frame(&p, 4, 0, 0, 0, 0, 0);
  EXPECT_EQ(c.committed, 1);
  EXPECT_EQ(c.resized, 0) << "no resize unless asked";

  // The same sizing without a presentation state. Zeros in the last two arguments set no limit, so
  // 800 wide gives 600 high. With 700x2000 the width is limited first, and 700 * 480 / 640 = 525.
  const dvh_size_t a = dvh_auto_client({800, 800}, {640, 480}, 0, 0, 0, 0);
  EXPECT_EQ(a.width, 800);
  EXPECT_EQ(a.height, 600);
  const dvh_size_t b = dvh_auto_client({800, 800}, {640, 480}, 0, 0, 700, 2000);
  EXPECT_EQ(b.width, 700);
  EXPECT_EQ(b.height, 525);
}

// Columns are preset, aspect and display size, then the wanted box. Preset 2 starts from
// 1920x1080: the narrower aspects 0 and 2 keep the width and grow in height, the wider 3 and 4
// keep the height and grow in width. Preset 5 takes the display size, odd widths included. An
// unknown aspect such as 9 counts as 0, while an unknown preset such as 6 gives no box.
TEST(RenderSize, BoxesOfPresetsAndAspects) {
  struct Case {
    int32_t preset, aspect, w, h, want_w, want_h;
  } cases[] = {
      {2, 1, 2560, 1440, 1920, 1080}, {2, 0, 2560, 1440, 1920, 1440}, {2, 2, 2560, 1440, 1920, 1200},
      {2, 3, 2560, 1440, 2560, 1080}, {2, 4, 2560, 1440, 3840, 1080}, {0, 1, 2560, 1440, 0, 0},
      {6, 1, 2560, 1440, 0, 0},       {5, 1, 1366, 768, 1366, 768},   {5, 1, 1365, 768, 1365, 768},
      {5, 1, 0, 768, 0, 0},           {4, 4, 100, 100, 7680, 2160},   {1, 9, 100, 100, 1280, 960},
  };
  for (const Case &c : cases) {
    const dvh_size_t got = dvh_render_box(c.preset, c.aspect, c.w, c.h);
    EXPECT_EQ(got.width, c.want_w) << c.preset << "/" << c.aspect << " " << c.w << "x" << c.h;
    EXPECT_EQ(got.height, c.want_h) << c.preset << "/" << c.aspect << " " << c.w << "x" << c.h;
  }
  // The target is the largest size of the guest's shape inside the box. 640x480 is limited by the
  // height (1080 * 4 / 3 = 1440), 1920x1080 in a 1440 wide box by the width (1440 * 1080 / 1920 =
  // 810).
  const dvh_size_t t1 = dvh_render_target({1920, 1080}, 640, 480);
  EXPECT_EQ(t1.width, 1440);
  EXPECT_EQ(t1.height, 1080);
  const dvh_size_t t2 = dvh_render_target({1920, 1080}, 1280, 720);
  EXPECT_EQ(t2.width, 1920);
  EXPECT_EQ(t2.height, 1080);
  const dvh_size_t t3 = dvh_render_target({1440, 1080}, 1920, 1080);
  EXPECT_EQ(t3.width, 1440);
  EXPECT_EQ(t3.height, 810);
}

TEST(RenderSize, GameplayModeMsaaAndScale) {
  // With the last argument 1 the target itself becomes the mode, held here to 3840x2160. With 0
  // the second argument picks a mode from a table, and an index outside it, such as 9, still gives
  // a usable mode.
  const dvh_size_t big = dvh_gameplay_mode({5120, 2880}, 1, 1);
  EXPECT_EQ(big.width, 3840);
  EXPECT_EQ(big.height, 2160);
  const dvh_size_t off = dvh_gameplay_mode({5120, 2880}, 1, 0);
  EXPECT_EQ(off.width, 1024);
  EXPECT_EQ(off.height, 576);
  const dvh_size_t odd = dvh_gameplay_mode({1920, 1080}, 9, 0);
  EXPECT_EQ(odd.width, 800);
  const dvh_size_t small = dvh_gameplay_mode({300, 1080}, 2, 1);
  EXPECT_EQ(small.width, 960) << "below 320 wide the table's mode";
  // Bit n stands for n samples, so this mask offers 2 and 4. The pick is the highest offered count
  // not above the request, and 1 when there is none.
  const uint32_t mask = (1u << 2) | (1u << 4);
  EXPECT_EQ(dvh_msaa_pick(8, mask), 4);
  EXPECT_EQ(dvh_msaa_pick(3, mask), 2);
  EXPECT_EQ(dvh_msaa_pick(1, 0xFFFF), 1);
  EXPECT_EQ(dvh_msaa_pick(8, 0), 1);
  EXPECT_DOUBLE_EQ(dvh_hor_plus_scale(1920, 1080), (1920.0 / 1080.0) / (4.0 / 3.0));
  // A size of zero has no aspect, so the neutral factor 1.0 comes back.
  EXPECT_DOUBLE_EQ(dvh_hor_plus_scale(0, 1080), 1.0);
  EXPECT_EQ(dvh_gameplay_host_bytes({3840, 2160}), uint64_t(3840) * 2160 * 14);
  EXPECT_EQ(dvh_title_size({0, 600}, {640, 480}, 1).width, 640);
  // Too wide by 640 columns: the width is cut to 1280 and the height follows the shape, 1280 *
  // 1080 / 1920 = 720.
  const dvh_size_t fit = dvh_fit_window({1920, 1080}, 0, 0, 1280, 1024);
  EXPECT_EQ(fit.width, 1280);
  EXPECT_EQ(fit.height, 720);
  EXPECT_EQ(dvh_fit_window({800, 600}, 0, 0, 1280, 1024).width, 800) << "fits already";
}

// The canvas is 640x480 scaled by 1080 / 480 = 2.25, which makes it 1440 wide and leaves 240
// columns on each side.
TEST(Canvas, TheInterfaceCanvasBothWays) {
  dvh_ui_canvas_t c;
  dvh_ui_canvas(&c, 1920, 1080);
  EXPECT_DOUBLE_EQ(c.scale, 2.25);
  EXPECT_EQ(c.left, 240);
  EXPECT_EQ(c.right - c.left, 1440);
  EXPECT_EQ(c.bottom - c.top, 1080);
  int32_t cx = -1, cy = -1;
  EXPECT_EQ(dvh_ui_to_canvas(&c, 240, 0, &cx, &cy), 1);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);
  // Unlike dvh_presentation_to_guest, which reports -1 for such a point, the canvas mapping clamps
  // to the nearest edge. Only the return value tells that the point was outside.
  EXPECT_EQ(dvh_ui_to_canvas(&c, 239, 0, &cx, &cy), 0);
  EXPECT_EQ(cx, 0) << "clamped";
  EXPECT_EQ(dvh_ui_to_canvas(&c, 1679, 1079, &cx, &cy), 1);
  EXPECT_EQ(cx, 639);
  EXPECT_EQ(cy, 479);
  int32_t x = 0, y = 0;
  // A canvas point maps into the middle of its scaled pixel, not to its corner: 240 + 2.25 / 2 =
  // 241.1, so 241.
  dvh_ui_to_frame(&c, 0, 0, &x, &y);
  EXPECT_EQ(x, 241);
  EXPECT_EQ(y, 1);
  // Rectangles are rounded outward so that they cover every frame pixel they touch: the right edge
  // 240 + 2.25 becomes 243 and the bottom edge 2.25 becomes 3.
  const dvh_rect_t r = dvh_ui_rect_to_frame(&c, {0, 0, 1, 1});
  EXPECT_TRUE(same_rect(r, {240, 0, 243, 3}));
  float ndc[4];
  // Order is left, top, right, bottom, with y pointing up: 240 / 1920 * 2 - 1 = -0.75, and the top
  // edge is +1.
  dvh_ui_canvas_ndc(&c, 1920, 1080, ndc);
  EXPECT_FLOAT_EQ(ndc[0], -0.75f);
  EXPECT_FLOAT_EQ(ndc[1], 1.0f);
  EXPECT_FLOAT_EQ(ndc[2], 0.75f);
  EXPECT_FLOAT_EQ(ndc[3], -1.0f);
  dvh_ui_canvas_t none;
  dvh_ui_canvas(&none, 0, 480);
  EXPECT_EQ(dvh_ui_to_canvas(&none, 1, 1, &cx, &cy), 0);
  // Text grows in whole steps: at 1200 rows the canvas scale would be 2.5, yet 16 becomes 32 and
  // not 40.
  EXPECT_EQ(dvh_ui_text_height(16, 1200), 32);
  EXPECT_EQ(dvh_ui_text_height(16, 600), 16);
}

// Unknown words are answered in two ways: an aspect falls back to index 0, a render preset gives
// -1, which the caller can tell from a real index.
TEST(Words, AspectsPresetsSizesAndMonitors) {
  EXPECT_EQ(dvh_aspect_index("21:9"), 3);
  EXPECT_EQ(dvh_aspect_index("16:9 "), 0);
  EXPECT_EQ(dvh_aspect_index(nullptr), 0);
  EXPECT_EQ(dvh_render_preset_index("4K"), 4);
  EXPECT_EQ(dvh_render_preset_index("Native"), 5);
  EXPECT_EQ(dvh_render_preset_index("8k"), -1);
  EXPECT_EQ(dvh_render_preset_index(nullptr), -1);
  struct Case {
    const char *text;
    int32_t ok, w, h;
  } sizes[] = {{"1280x720", 1, 1280, 720},  {"1280x720 ", 0, 0, 0},           {"319x240", 0, 0, 0},
               {"1280x239", 0, 0, 0},       {"16384x16384", 1, 16384, 16384}, {"x720", 0, 0, 0},
               {"99999999999x720", 0, 0, 0}};
  for (const Case &c : sizes) {
    // Cleared for each case, since a refused text is expected to leave both at 0. The whole text
    // must be a size: a trailing blank, a missing width or a number too large for 32 bits is
    // refused, and so are 319 wide and 239 high.
    int32_t w = 0, h = 0;
    EXPECT_EQ(dvh_parse_size(c.text, &w, &h), c.ok) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
  // Monitor numbers count from 1 and indices from 0. A number outside 1..count gives index 0, the
  // first monitor.
  EXPECT_EQ(dvh_monitor_index(2, 2), 1);
  EXPECT_EQ(dvh_monitor_index(3, 2), 0);
  EXPECT_EQ(dvh_monitor_index(0, 2), 0);
}

// One state goes through window, target, frame and loss of the target, so the order of the calls
// is what is tested. A frame reported before the target exists is not recorded and leaves the
// window black.
TEST(SurfaceState, BlackUntilAFrameOnATarget) {
  dvh_surface_state_t s;
  dvh_surface_init(&s);
  EXPECT_EQ(dvh_surface_paints_black(&s), 0);
  dvh_surface_window_created(&s);
  EXPECT_EQ(dvh_surface_paints_black(&s), 1);
  dvh_surface_frame_presented(&s);
  EXPECT_EQ(s.frame_presented, 0u) << "no target yet";
  dvh_surface_target_created(&s);
  EXPECT_EQ(dvh_surface_shown(&s, 1, 0), 4);
  dvh_surface_frame_presented(&s);
  EXPECT_EQ(dvh_surface_paints_black(&s), 0);
  // Two things differ from the call that gave 4: a frame has been presented since, and the first
  // argument is 0.
  EXPECT_EQ(dvh_surface_shown(&s, 0, 0), 3);
  dvh_surface_target_lost(&s);
  EXPECT_EQ(dvh_surface_shown(&s, 1, 0), 2);
  EXPECT_EQ(dvh_surface_source_allowed(4), 1);
  EXPECT_EQ(dvh_surface_source_allowed(1), 0);
}

}  // namespace
