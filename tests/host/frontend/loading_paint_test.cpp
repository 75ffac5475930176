// The loading screen's layout, scene comparison and painting.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend_test_support.h"
#include "ld_loading.h"

namespace {

// Corners are compared exactly, so an empty rectangle matches only the same four numbers; the
// zeroed rectangles in the cases below count on that.
bool same(fe_rect a, fe_rect b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

std::string str(fe_rect r) {
  return "(" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ", " + std::to_string(r.x1) + ", " +
         std::to_string(r.y1) + ")";
}

TEST(LoadingLayout, PanelLinesAndGaugesFollowTheCounts) {
  // The rectangles are in units of the 640x480 canvas. The panel always ends at y 444 and has 12
  // units of padding above and below; a line takes 18 units, a bar 36, and the last bar drops its
  // trailing gap of 8. Five bars and three lines are cut to four and two: 12 + 2 x 18 + 4 x 36 - 8
  // + 12 = 196, so the panel starts at 444 - 196 = 248.
  struct Case {
    int32_t bars, lines, kept_bars, kept_lines;
    fe_rect panel, first_line, first_label, first_gauge;
  } cases[] = {
      {1, 0, 1, 0, {130, 392, 510, 444}, {0, 0, 0, 0}, {152, 404, 488, 418}, {152, 422, 488, 432}},
      {0, 2, 0, 2, {130, 384, 510, 444}, {152, 396, 488, 410}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {5, 3, 4, 2, {130, 248, 510, 444}, {152, 260, 488, 274}, {152, 296, 488, 310}, {152, 314, 488, 324}},
      {-1, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    ld_layout l;
    // The layout is made for a 1920x1080 layer, yet the expected rectangles stay in canvas units;
    // scaling to pixels is left to the functions tested next.
    ld_layout_make(&l, 1920, 1080, c.bars, c.lines);
    SCOPED_TRACE("bars " + std::to_string(c.bars) + " lines " + std::to_string(c.lines));
    EXPECT_EQ(l.bar_count, c.kept_bars);
    EXPECT_EQ(l.line_count, c.kept_lines);
    EXPECT_TRUE(same(l.panel, c.panel)) << str(l.panel);
    // Entries past the kept counts are not looked at, so a case without lines or bars gives zeros
    // for them only as filler.
    if (c.kept_lines) {
      EXPECT_TRUE(same(l.lines[0], c.first_line)) << str(l.lines[0]);
    }
    if (c.kept_bars) {
      EXPECT_TRUE(same(l.labels[0], c.first_label)) << str(l.labels[0]);
      EXPECT_TRUE(same(l.gauges[0], c.first_gauge)) << str(l.gauges[0]);
    }
    // Frame, picture and plaque do not depend on the counts, so they must hold even in the case
    // where the panel is empty.
    EXPECT_TRUE(same(l.frame, {16, 10, 624, 470}));
    EXPECT_TRUE(same(l.picture, {24, 18, 616, 462}));
    EXPECT_TRUE(same(l.plaque, {160, 214, 480, 266}));
  }
  // Two lines sit at y 396 and 414 over a panel of two lines.
  ld_layout l;
  ld_layout_make(&l, 640, 480, 0, 2);
  EXPECT_EQ(l.lines[1].y0, 414);
}

TEST(LoadingLayout, FillEndsAtTheGaugeInsetAndClampsTheFraction) {
  ld_layout l;
  ld_layout_make(&l, 1280, 960, 1, 0);        // 2 pixels a canvas unit, no offset
  EXPECT_EQ(ld_fill_right(&l, 0, 0.f), 306);  // (152 + 1) x 2
  EXPECT_EQ(ld_fill_right(&l, 0, 2.f), 974);  // (488 - 1) x 2
  // A fraction below 0 or above 1 must stop at the inset; otherwise the fill would run over the
  // gauge's border or end left of its start.
  EXPECT_EQ(ld_fill_right(&l, 0, -1.f), 306);
  // NaN compares false with every number, so it can slip through a range check; here it has to
  // give an empty gauge.
  EXPECT_EQ(ld_fill_right(&l, 0, NAN), 306);
  // Halfway between the insets: 306 + (974 - 306) x 0.5 = 640.
  EXPECT_EQ(ld_fill_right(&l, 0, 0.5f), 640);
  // The layout has one bar, so index 1 is out of range and gives 0 instead of reading a gauge that
  // was never laid out.
  EXPECT_EQ(ld_fill_right(&l, 1, 0.5f), 0);
  // The gauge (152, 422, 488, 432) doubles to (304, 844, 976, 864), and the pixel rectangle takes
  // three more on each side. This is the area a progress repaint covers.
  EXPECT_TRUE(same(ld_gauge_pixels(&l, 0), {301, 841, 979, 867})) << str(ld_gauge_pixels(&l, 0));
  EXPECT_TRUE(fe_rect_empty(ld_gauge_pixels(&l, 1)));
  EXPECT_TRUE(fe_rect_empty(ld_gauge_pixels(&l, -1)));
}

// A loading scene with two bars and one line but no picture, which is enough for comparing scenes;
// the paint tests add the picture and replace the hash with one of its pixels.
ld_scene two_bars(int32_t w, int32_t h) {
  ld_scene s{};
  s.kind = LD_KIND_LOADING, s.width = w, s.height = h, s.hash = 7;
  s.bar_count = 2;
  // Each bar is its fraction, fill colour, label colour and label, with the colours as 0xRRGGBB.
  s.bars[0] = {0.25f, 0xFF4100, 0xFFFFFF, "Loading world"};
  s.bars[1] = {0.5f, 0x3080FF, 0xE0E0A0, "Loading creatures"};
  s.line_count = 1;
  std::strcpy(s.lines[0], "Isla Dravena");
  s.line_colours[0] = 0xFFD080;
  return s;
}

// The comparison returns 0 for nothing to paint, 1 for moved gauges only, with their rectangle in
// dirty, and 2 for a full repaint.
TEST(LoadingDiff, RepaintsAllOnIdentityOnlyTheMovedGaugeOnProgress) {
  ld_scene a = two_bars(1280, 960);
  ld_layout l;
  ld_layout_scene(&l, &a);
  fe_rect dirty;
  // With no earlier scene there is nothing to keep on the layer, so the first comparison asks for
  // a full paint.
  EXPECT_EQ(ld_scene_diff(nullptr, &a, &l, &dirty), 2);
  ld_scene b = a;
  EXPECT_EQ(ld_scene_diff(&a, &b, &l, &dirty), 0);
  EXPECT_TRUE(fe_rect_empty(dirty));
  // 0.0005 x 668 is about 0.33 of a pixel, so the fill still ends at pixel 640. Comparing the
  // pixel ends and not the fractions is what avoids a repaint that would change nothing.
  b.bars[1].fraction += 0.0005f;  // well under one of the 668 pixels of fill
  EXPECT_EQ(ld_scene_diff(&a, &b, &l, &dirty), 0);
  b.bars[1].fraction = 0.75f;
  EXPECT_EQ(ld_scene_diff(&a, &b, &l, &dirty), 1);
  EXPECT_TRUE(same(dirty, ld_gauge_pixels(&l, 1))) << str(dirty);
  b.bars[0].fraction = 1.f;
  EXPECT_EQ(ld_scene_diff(&a, &b, &l, &dirty), 1);
  // The comparison is still against a, so the second gauge counts as moved too and dirty has to
  // span both.
  EXPECT_TRUE(same(dirty, fe_rect_union(ld_gauge_pixels(&l, 0), ld_gauge_pixels(&l, 1)))) << str(dirty);
  // Any change of identity, text or colour repaints everything.
  const auto changed = [&](auto edit) {
    // Each edit starts from a fresh copy of a, so the result comes from that one change and not
    // from earlier ones.
    ld_scene c = a;
    edit(c);
    return ld_scene_diff(&a, &c, &l, &dirty);
  };
  EXPECT_EQ(changed([](ld_scene &c) { c.hash = 8; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { c.bars[0].label[0] = 'l'; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { c.bars[1].colour = 1; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { c.bars[1].label_colour = 1; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { c.line_colours[0] = 1; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { c.lines[0][0] = 'i'; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { c.bar_count = 1; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { c.width = 1281; }), 2);
  EXPECT_EQ(changed([](ld_scene &c) { std::strcpy(c.title, "x"); }), 2);
  // A line past the count is not compared.
  EXPECT_EQ(changed([](ld_scene &c) { c.lines[1][0] = 'z'; }), 0);
}

// A 640x480 test picture: sky, sea and an island, with some speckle.
std::vector<uint16_t> island_picture() {
  // Pixels are RGB565: red and blue go up to 31, green up to 63. The formulas stay inside these
  // ranges, as a larger value would spill into the neighbouring channel when packed.
  std::vector<uint16_t> px(size_t(640) * 480);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) {
      uint32_t r, g, b;
      const double dx = (x - 360) / 170.0, dy = (y - 300) / 70.0;
      if (y < 240)
        r = 8 + uint32_t(y / 30), g = 30 + uint32_t(y / 12), b = 28;
      else if (dx * dx + dy * dy < 1)
        r = 10 + uint32_t(y / 60), g = 36 - uint32_t(y / 40), b = 6;
      else
        r = 2, g = 20, b = 18 + uint32_t((x + y) % 7 == 0);
      // No two of these pixels touch: a step to any of the eight neighbours changes the sum by 6,
      // 7, 13 or 20, never by a multiple of 97.
      if ((x * 7 + y * 13) % 97 == 0)
        r = 31, g = 63, b = 31;  // single bright pixels: unlike all neighbours, the cleaning keeps them
      px[size_t(y) * 640 + size_t(x)] = uint16_t(r << 11 | g << 5 | b);
    }
  return px;
}

void write_png(const std::vector<uint32_t> &layer, int32_t w, int32_t h, const char *name) {
  std::vector<uint8_t> rgb(layer.size() * 3);
  // The layer holds 0xAARRGGBB; the shifts 16, 8 and 0 pick red, green and blue in the order PNG
  // wants, and alpha is dropped.
  for (size_t i = 0; i < layer.size(); ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + size_t(c)] = uint8_t(layer[i] >> (16 - 8 * c));
  const std::filesystem::path out = std::filesystem::path(DVH_TEST_BINARY_DIR) / "host" / "frontend";
  std::filesystem::create_directories(out);
  EXPECT_NE(stbi_write_png((out / name).c_str(), w, h, 3, rgb.data(), w * 3), 0);
}

// The first paint, picture preparation included, on one thread and spread over two and eight.
TEST(LoadingPaint, FirstPaintIsTheSameOnOneTwoAndEightThreads) {
  const std::vector<uint16_t> picture = island_picture();
  ld_scene s = two_bars(2560, 1440);
  s.picture = picture.data(), s.picture_width = 640, s.picture_height = 480, s.stride = 640;
  s.hash = fe_hash_pixels(picture.data(), 640, 480, 640, 7);
  // The two layers start with different fill values, so a pixel that a paint leaves out shows up
  // as a difference instead of matching by chance.
  std::vector<uint32_t> one(size_t(2560) * 1440, 0xDEADBEEF);
  Painter a = make_painter(2560, 1440);
  ASSERT_EQ(fe_paint_loading(a.get(), &s, one.data(), 2560, {0, 0, 2560, 1440}, 1), 1);
  // The prepared picture is twice the source in each direction, 1280x960 for 640x480, whatever the
  // layer's size.
  const std::vector<uint32_t> enlarged(a->loading_picture, a->loading_picture + size_t(1280) * 960);
  for (int32_t threads : {2, 8}) {
    std::vector<uint32_t> many(one.size(), 0x12345678);
    // A new painter for each thread count makes the picture be prepared again, so the preparation
    // is compared as well as the final layer.
    Painter b = make_painter(2560, 1440);
    ASSERT_EQ(fe_paint_loading(b.get(), &s, many.data(), 2560, {0, 0, 2560, 1440}, threads), 1);
    EXPECT_TRUE(std::equal(enlarged.begin(), enlarged.end(), b->loading_picture)) << threads << " threads";
    // The grid is compared byte by byte: sums split differently between threads could differ in
    // the last bit of a float, and that already counts as a failure.
    EXPECT_EQ(std::memcmp(a->loading_grid, b->loading_grid, sizeof(float) * 80 * 60 * 3), 0) << threads;
    EXPECT_TRUE(many == one) << threads << " threads";
  }
}

TEST(LoadingPaint, SameScenePaintsTheSamePixelsOnOneAndEightThreads) {
  const std::vector<uint16_t> picture = island_picture();
  ld_scene s = two_bars(1920, 1080);
  s.picture = picture.data(), s.picture_width = 640, s.picture_height = 480, s.stride = 640;
  s.hash = fe_hash_pixels(picture.data(), 640, 480, 640, 7);
  std::vector<uint32_t> one(size_t(1920) * 1080, 0xDEADBEEF), eight(one.size(), 0x12345678);
  Painter a = make_painter(1920, 1080), b = make_painter(1920, 1080);
  ASSERT_EQ(fe_paint_loading(a.get(), &s, one.data(), 1920, {0, 0, 1920, 1080}, 1), 1);
  ASSERT_EQ(fe_paint_loading(b.get(), &s, eight.data(), 1920, {0, 0, 1920, 1080}, 8), 1);
  EXPECT_TRUE(one == eight);
  EXPECT_TRUE(a->loading_valid);
  EXPECT_EQ(a->loading_w, 1280);
  EXPECT_EQ(a->loading_h, 960);
  // Opaque everywhere: the backdrop covers the whole layer.
  size_t clear = 0;
  for (uint32_t v : one) clear += (v >> 24) != 255;
  EXPECT_EQ(clear, 0u);
  write_png(one, 1920, 1080, "loading_hd_be.png");

  // A repaint of one moved gauge changes only that gauge's rectangle and matches a full paint.
  ld_layout l;
  ld_layout_scene(&l, &s);
  // The copy keeps the hash and the picture, so only the fraction differs and the comparison can
  // answer 1.
  ld_scene moved = s;
  moved.bars[1].fraction = 0.9f;
  fe_rect dirty;
  ASSERT_EQ(ld_scene_diff(&s, &moved, &l, &dirty), 1);
  // The partial paint goes over a copy of the finished layer, as it fills only the dirty rectangle
  // and relies on the rest being there already.
  std::vector<uint32_t> partial = one;
  ASSERT_EQ(fe_paint_loading(a.get(), &moved, partial.data(), 1920, dirty, 4), 1);
  std::vector<uint32_t> full(one.size());
  ASSERT_EQ(fe_paint_loading(b.get(), &moved, full.data(), 1920, {0, 0, 1920, 1080}, 4), 1);
  EXPECT_TRUE(partial == full);
  size_t changed_outside = 0, changed_inside = 0;
  for (int32_t y = 0; y < 1080; ++y)
    for (int32_t x = 0; x < 1920; ++x) {
      const size_t i = size_t(y) * 1920 + size_t(x);
      if (one[i] != partial[i]) (fe_rect_contains(dirty, x, y) ? changed_inside : changed_outside)++;
    }
  EXPECT_EQ(changed_outside, 0u);
  // At 1920x1080 a canvas unit is 2.25 pixels, so going from 0.5 to 0.9 moves the fill by 334 x
  // 2.25 x 0.4, about 300 columns. The bound rules out a paint that changed almost nothing.
  EXPECT_GT(changed_inside, 1000u);
  write_png(partial, 1920, 1080, "loading_hd_be_progress.png");
  // Nothing dirty paints nothing.
  std::vector<uint32_t> untouched(one.size(), 5);
  // An empty rectangle is a success and not an error, and the layer keeps its old contents.
  EXPECT_EQ(fe_paint_loading(a.get(), &moved, untouched.data(), 1920, {0, 0, 0, 0}, 4), 1);
  EXPECT_EQ(untouched[0], 5u);
}

TEST(LoadingPaint, UniformPictureStaysUniformThroughCleaningAndEnlarging) {
  const struct { uint16_t r, g, b; } colours[] = {{0, 0, 0}, {31, 63, 31}, {12, 40, 5}, {1, 1, 30}};
  for (const auto &c : colours) {
    // Rows are 700 pixels apart while the picture is 640 wide, so a stride larger than the width
    // is accepted here.
    std::vector<uint16_t> picture(size_t(700) * 480, uint16_t(c.r << 11 | c.g << 5 | c.b));
    ld_scene s{};
    s.kind = LD_KIND_LOADING, s.width = 1280, s.height = 960;
    s.picture = picture.data(), s.picture_width = 640, s.picture_height = 480, s.stride = 700;
    // Adding 1 gives each colour its own hash and keeps black from having hash 0.
    s.hash = uint32_t(c.r << 11 | c.g << 5 | c.b) + 1;
    Painter p = make_painter(1280, 960);
    std::vector<uint32_t> layer(size_t(1280) * 960);
    ASSERT_EQ(fe_paint_loading(p.get(), &s, layer.data(), 1280, {0, 0, 1280, 960}, 2), 1);
    // Each channel is scaled to 255 and rounded: (12, 40, 5) becomes (99, 162, 41), that is
    // 0x63A229. The prepared pixels carry no alpha, so the top byte is zero.
    const uint32_t want = uint32_t(std::lround(c.r * 255.0 / 31)) << 16 |
                          uint32_t(std::lround(c.g * 255.0 / 63)) << 8 |
                          uint32_t(std::lround(c.b * 255.0 / 31));
    size_t off = 0;
    for (int32_t i = 0; i < 1280 * 960; ++i) off += p->loading_pixels[i] != want;
    EXPECT_EQ(off, 0u) << std::hex << "want " << want << " got " << p->loading_pixels[0];
  }
}

// The enlargement of a speckled picture, against the cleaning and the bicubic rule summed one
// term at a time in the order the painter sums them: the same bits.
TEST(LoadingPaint, EnlargementIsTheCleanedPictureResampledBicubically) {
  // A small picture with odd sides and a wider stride puts many pixels at the edges and shows up
  // any mix-up of width, height and stride.
  constexpr int32_t w = 23, h = 17, stride = 29;
  std::vector<uint16_t> picture(size_t(stride) * h);
  uint32_t state = 99;
  for (uint16_t &v : picture) {
    // A fixed start value and wrapping 32-bit arithmetic give the same speckle on every run.
    state = state * 1664525u + 1013904223u;
    v = uint16_t(state >> 16);
    if (state & 0x100)  // near one colour, so that neighbours are averaged in
      v = uint16_t((15 + (state >> 9 & 1)) << 11 | (31 + (state >> 10 & 1)) << 5 | (15 + (state >> 11 & 1)));
  }
  // Coordinates outside the picture are moved to the nearest edge pixel, for the cleaning as well
  // as the resampling.
  const auto at = [](int32_t v, int32_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
  std::vector<float> unpacked(size_t(w) * h * 3), cleaned(unpacked.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t v = picture[size_t(y) * stride + size_t(x)];
      float *o = &unpacked[(size_t(y) * w + size_t(x)) * 3];
      o[0] = float(v >> 11) / 31.f, o[1] = float((v >> 5) & 63) / 63.f, o[2] = float(v & 31) / 31.f;
    }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const float *m = &unpacked[(size_t(y) * w + size_t(x)) * 3];
      // The pixel starts with weight 2 and the loop adds it once more at offset (0, 0), so away
      // from the edges it weighs 3 against 1 for each near neighbour. At a corner clamping makes
      // the loop meet it four times, for a weight of 6.
      double sum[3] = {2.0 * m[0], 2.0 * m[1], 2.0 * m[2]}, weight = 2;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const float *q = &unpacked[(size_t(at(y + dy, h)) * w + size_t(at(x + dx, w))) * 3];
          // All three channels must be within 0.07. One step of red or blue is 1/31, about 0.03,
          // so small noise is averaged while a real edge is left alone.
          bool near = true;
          for (int k = 0; k < 3; ++k) near = near && std::fabs(q[k] - m[k]) <= 0.07f;
          if (!near) continue;
          for (int k = 0; k < 3; ++k) sum[k] += q[k];
          weight += 1;
        }
      // The sum is kept in double and rounded to float only here; rounding at another point would
      // change the last bits and break the exact comparison.
      for (int k = 0; k < 3; ++k) cleaned[(size_t(y) * w + size_t(x)) * 3 + size_t(k)] = float(sum[k] / weight);
    }
  // The cubic is 1 at distance 0 and 0 at distances 1 and 2, so four source pixels in a row are
  // enough for each output pixel.
  const auto cubic = [](double t) {
    t = std::fabs(t);
    return t < 1 ? 1.5 * t * t * t - 2.5 * t * t + 1 : t < 2 ? -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2 : 0;
  };
  std::vector<double> across(size_t(2 * w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < 2 * w; ++x) {
      // Pixel centres are mapped, not corners: output x 0 lies at source -0.25 and x 1 at 0.25.
      // For x 0 the floor is -1, so the four samples -2 to 1 are clamped to 0, 0, 0 and 1.
      const double sx = (x + 0.5) * 0.5 - 0.5, fx = std::floor(sx);
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        for (int32_t i = -1; i <= 2; ++i)
          v += cubic(sx - (fx + i)) * cleaned[(size_t(y) * w + size_t(at(int32_t(fx) + i, w))) * 3 + size_t(k)];
        across[(size_t(y) * 2 * w + size_t(x)) * 3 + size_t(k)] = v;
      }
    }
  ld_scene s{};
  s.kind = LD_KIND_LOADING, s.width = 640, s.height = 480, s.hash = 5;
  s.picture = picture.data(), s.picture_width = w, s.picture_height = h, s.stride = stride;
  Painter p = make_painter(640, 480);
  std::vector<uint32_t> layer(size_t(640) * 480);
  ASSERT_EQ(fe_paint_loading(p.get(), &s, layer.data(), 640, {0, 0, 640, 480}, 3), 1);
  ASSERT_EQ(p->loading_w, 2 * w);
  ASSERT_EQ(p->loading_h, 2 * h);
  size_t differ = 0, averaged = 0;
  for (int32_t y = 0; y < 2 * h; ++y) {
    // The second pass runs down the columns of the widened rows; the order across, then down, is
    // part of what the bits depend on.
    const double sy = (y + 0.5) * 0.5 - 0.5, fy = std::floor(sy);
    for (int32_t x = 0; x < 2 * w; ++x) {
      uint32_t want = 0;
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        for (int32_t j = -1; j <= 2; ++j)
          v += cubic(sy - (fy + j)) * across[(size_t(at(int32_t(fy) + j, h)) * 2 * w + size_t(x)) * 3 + size_t(k)];
        // The cubic has negative weights, so a result can overshoot 0 or 255 beside a bright pixel
        // and has to be clamped before it is packed.
        const double b = std::floor(v * 255 + 0.5);
        want = want << 8 | uint32_t(b < 0 ? 0 : b > 255 ? 255 : b);
      }
      differ += p->loading_pixels[size_t(y) * 2 * w + size_t(x)] != want;
    }
  }
  // This counts channel values, 23 x 17 x 3 = 1,173 in all. Without it the comparison could pass
  // on a picture the cleaning leaves as it was.
  for (size_t i = 0; i < cleaned.size(); ++i) averaged += cleaned[i] != unpacked[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(averaged, 50u);  // the cleaning did change pixels
}

TEST(LoadingPaint, RefusesPicturesItCannotPrepare) {
  // The buffer really holds 2,100 columns, so the first refusal is about the width limit and not
  // about missing pixels.
  std::vector<uint16_t> picture(size_t(2100) * 480);
  ld_scene s{};
  s.kind = LD_KIND_LOADING, s.width = 1280, s.height = 960, s.picture = picture.data();
  s.picture_width = 2100, s.picture_height = 480, s.stride = 2100;
  Painter p = make_painter(1280, 960);
  std::vector<uint32_t> layer(size_t(1280) * 960);
  EXPECT_EQ(fe_paint_loading(p.get(), &s, layer.data(), 1280, {0, 0, 1280, 960}, 1), 0);  // wider than 2,048
  // The width is back within the limit, which leaves the stride, shorter than a row, as the reason
  // for this refusal.
  s.picture_width = 640, s.stride = 600;
  EXPECT_EQ(fe_paint_loading(p.get(), &s, layer.data(), 1280, {0, 0, 1280, 960}, 1),
            0);  // wider than its stride
  s.stride = 640, s.picture_width = 0;
  EXPECT_EQ(fe_paint_loading(p.get(), &s, layer.data(), 1280, {0, 0, 1280, 960}, 1), 0);
  s.kind = 0;
  EXPECT_EQ(fe_paint_loading(p.get(), &s, layer.data(), 1280, {0, 0, 1280, 960}, 1), 0);
  EXPECT_EQ(fe_paint_loading(nullptr, &s, layer.data(), 1280, {0, 0, 1280, 960}, 1), 0);
}

// The plaque's painted columns along its middle row.
int32_t plaque_width(const char *title, const char *png) {
  // The scene is zeroed, so a plaque is painted without picture, bars or lines. The title is
  // copied without a length check and must fit the scene's field.
  ld_scene s{};
  s.kind = LD_KIND_PLAQUE, s.width = 1280, s.height = 960;
  std::strcpy(s.title, title);
  Painter p = make_painter(1280, 960);
  std::vector<uint32_t> layer(size_t(1280) * 960);
  // -1 marks a failed paint, apart from 0 for a paint that succeeded but left no opaque pixel in
  // the row.
  if (fe_paint_loading(p.get(), &s, layer.data(), 1280, {0, 0, 1280, 960}, 4) != 1) return -1;
  if (png) write_png(layer, 1280, 960, png);
  int32_t first = -1, last = -1;
  const int32_t y = 480 + 10;  // below the text, above the shadow's offset end
  // Only alpha 255 counts, which leaves the translucent shadow out of the width. The first and
  // last such columns are enough, whatever lies between them.
  for (int32_t x = 0; x < 1280; ++x)
    if ((layer[size_t(y) * 1280 + size_t(x)] >> 24) == 255) {
      if (first < 0) first = x;
      last = x;
    }
  return first < 0 ? 0 : (last + 1 - first) / 2;  // canvas units at 2 pixels each
}

TEST(LoadingPaint, PlaqueIsTwoHundredToSixHundredUnitsWide) {
  EXPECT_EQ(plaque_width("", nullptr), 0);  // no title: nothing is painted
  // A short title gets the least width of 200 units, 400 pixels here; the 3 units of tolerance
  // allow for the plate's edges and the halving.
  EXPECT_NEAR(plaque_width("Hi", nullptr), 200, 3);
  EXPECT_NEAR(plaque_width("A message far too long for any plaque of the game to hold on one line", nullptr),
              600, 3);
  // A title of middling length must lie strictly between the two limits, which shows that the
  // width follows the text and does not just switch between them.
  const int32_t mid = plaque_width("Your game was saved", "loading_hd_plaque.png");
  EXPECT_GT(mid, 200);
  EXPECT_LT(mid, 600);
}

}  // namespace
