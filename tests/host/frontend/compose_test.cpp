#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lx_frontend.h"

namespace {

struct ComposeTest : ::testing::Test {
  void SetUp() override { lx_frontend_reset(); }
  void TearDown() override { lx_frontend_reset(); }
};

struct Frame565 {
  std::vector<uint16_t> pixels;
  lx_frame_t frame{};
  Frame565(int32_t w, int32_t h, uint16_t fill) : pixels(static_cast<size_t>(w) * h, fill) {
    frame.pixels = pixels.data();
    frame.width = w;
    frame.height = h;
    frame.pitch = w * 2;
    frame.generation = 7;
  }
};

uint32_t at(const lx_frame_t &f, int32_t x, int32_t y) {
  return static_cast<const uint32_t *>(f.pixels)[static_cast<size_t>(y) * (f.pitch / 4) + x];
}

TEST(ComposePixels, WidensRgb565AndLaysPremultipliedOver) {
  struct Case {
    uint16_t in;
    uint32_t out;
  } widen[] = {{0xFFFF, 0xFFFFFFFF}, {0x0821, 0xFF080408}, {0x0000, 0xFF000000}, {0xF800, 0xFFFF0000},
               {0x07E0, 0xFF00FF00}, {0x001F, 0xFF0000FF}, {0x8410, 0xFF848284}};
  for (const Case &c : widen) EXPECT_EQ(lx_frontend_widen565(c.in), c.out) << std::hex << c.in;

  struct Over {
    uint32_t s, d, out;
  } over[] = {
      {0x80400000, 0xFFFFFFFF, 0xFFBF7F7F},  // half-transparent dark red over white
      {0x00123456, 0xFF654321, 0xFF654321},  // alpha 0 leaves the output
      {0xFF102030, 0xFFFFFFFF, 0xFF102030},  // alpha 255 replaces it
      {0x40FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // sums above 255 saturate
  };
  for (const Over &c : over) EXPECT_EQ(lx_frontend_over(c.s, c.d), c.out) << std::hex << c.s << " " << c.d;
}

TEST(ComposePixels, FourPixelPathEqualsScalarForEveryAlphaAndComponent) {
  // Every alpha against every destination value, colour components varied alongside.
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t d = 0; d < 256; d += 4) {
      uint32_t s[4], dst[4], expect[4];
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t c = (a * (k + 1) / 4) & 0xFF;  // premultiplied: never above alpha
        s[k] = (a << 24) | (c << 16) | ((a - c / 2) << 8) | (a / 3);
        dst[k] = 0xFF000000u | ((d + k) << 16) | ((255 - d - k) << 8) | ((d + k * 37) & 0xFF);
        expect[k] = lx_frontend_over(s[k], dst[k]);
      }
      lx_frontend_over4(s, dst);
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(dst[k], expect[k]) << "alpha " << a << " d " << d << " lane " << k;
    }
  }
  // Colours above their alpha (sums that saturate) and colour under alpha 0, in every lane.
  for (uint32_t a = 0; a < 256; a += 5)
    for (uint32_t c = 0; c < 256; c += 3) {
      uint32_t s[4], dst[4], expect[4];
      for (uint32_t k = 0; k < 4; ++k) {
        s[k] = (a << 24) | (c << 16) | (((c + 85 * k) & 0xFF) << 8) | (255 - c);
        dst[k] = 0xFF000000u | ((c * 7 + k) & 0xFF) << 16 | (255 - c) << 8 | ((a + k * 61) & 0xFF);
        expect[k] = lx_frontend_over(s[k], dst[k]);
      }
      lx_frontend_over4(s, dst);
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(dst[k], expect[k]) << "alpha " << a << " c " << c << " lane " << k;
    }
}

TEST_F(ComposeTest, FrameIntoWideOutputIsLetterboxedAndSampledAtCentres) {
  Frame565 f(640, 480, 0);
  // Column markers: source column 0 red, 639 blue, 320 green.
  for (int32_t y = 0; y < 480; ++y) {
    f.pixels[static_cast<size_t>(y) * 640 + 0] = 0xF800;
    f.pixels[static_cast<size_t>(y) * 640 + 639] = 0x001F;
  }
  std::vector<uint32_t> layer(1440 * 1080, 0);  // transparent: the frame shows through
  fe_host_layer(layer.data(), 1440, 1080, nullptr);
  lx_frame_t out{};
  ASSERT_EQ(lx_frontend_compose(&f.frame, &out, 1920, 1080, 0), 1);
  EXPECT_EQ(out.width, 1920);
  EXPECT_EQ(out.height, 1080);
  EXPECT_EQ(out.pitch, 1920 * 4);
  EXPECT_EQ(out.xrgb, 1);
  EXPECT_EQ(out.generation, 7u);
  for (int32_t y : {0, 539, 1079}) {
    EXPECT_EQ(at(out, 0, y), 0xFF000000u);
    EXPECT_EQ(at(out, 239, y), 0xFF000000u);
    EXPECT_EQ(at(out, 240, y), 0xFFFF0000u);  // view column 0 samples source column 0
    EXPECT_EQ(at(out, 241, y), 0xFFFF0000u);  // 3 / 2880 x 640 is still column 0
    EXPECT_EQ(at(out, 242, y), 0xFF000000u);
    EXPECT_EQ(at(out, 1679, y), 0xFF0000FFu);  // view column 1439 samples 639
    EXPECT_EQ(at(out, 1680, y), 0xFF000000u);
    EXPECT_EQ(at(out, 1919, y), 0xFF000000u);
  }
  lx_frontend_stats_t st{};
  lx_frontend_stats(&st);
  EXPECT_EQ(st.frames, 1u);
  EXPECT_EQ(st.frames_composed, 1u);
  EXPECT_EQ(st.view_x, 240);
  EXPECT_EQ(st.view_y, 0);
  EXPECT_EQ(st.view_w, 1440);
  EXPECT_EQ(st.view_h, 1080);
  EXPECT_EQ(st.layer_w, 1440);
  EXPECT_EQ(st.pointer_drawn, 0);
}

TEST_F(ComposeTest, XrgbFrameTakesAnOpaqueTopByte) {
  std::vector<uint32_t> pixels(4 * 4, 0x00336699);
  lx_frame_t f{pixels.data(), 4, 4, 16, 1, 0};
  std::vector<uint32_t> layer(4 * 4, 0);
  fe_host_layer(layer.data(), 4, 4, nullptr);
  lx_frame_t out{};
  ASSERT_EQ(lx_frontend_compose(&f, &out, 4, 4, 0), 1);
  EXPECT_EQ(at(out, 2, 3), 0xFF336699u);
}

TEST_F(ComposeTest, LayerOfTheViewSizeIsCopiedAndANarrowerOneResampled) {
  Frame565 f(4, 4, 0xFFFF);
  // A layer exactly the view's size: each pixel over its own place.
  std::vector<uint32_t> layer(16, 0);
  layer[5] = 0x80400000;
  fe_host_layer(layer.data(), 4, 4, nullptr);
  lx_frame_t out{};
  ASSERT_EQ(lx_frontend_compose(&f.frame, &out, 4, 4, 0), 1);
  EXPECT_EQ(at(out, 1, 1), 0xFFBF7F7Fu);
  EXPECT_EQ(at(out, 2, 1), 0xFFFFFFFFu);
  EXPECT_EQ(at(out, 1, 2), 0xFFFFFFFFu);

  // One pixel narrower: opaque black left column, opaque white elsewhere, blended across.
  std::vector<uint32_t> narrow(3 * 4, 0xFFFFFFFF);
  for (int32_t y = 0; y < 4; ++y) narrow[static_cast<size_t>(y) * 3] = 0xFF000000;
  fe_host_layer(narrow.data(), 3, 4, nullptr);
  ASSERT_EQ(lx_frontend_compose(&f.frame, &out, 4, 4, 0), 1);
  // Column i: g = 3 (2i + 1) 128 / 4 - 128 gives -32, 160, 352, 544.
  const uint32_t expect[4] = {0xFF000000, 0xFF9F9F9F, 0xFFFFFFFF, 0xFFFFFFFF};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(at(out, x, y), expect[x]) << x << "," << y;
}

TEST_F(ComposeTest, ResampledRowsBlendDownAndFourPixelRowsMatchTheRemainder) {
  // A 2x2 layer over a 10x10 view: wide enough for both the four-pixel loop and the remainder.
  Frame565 f(10, 10, 0);
  const uint32_t layer[4] = {0xFF000000, 0xFFFF0000, 0xFF0000FF, 0xFFFFFFFF};
  fe_host_layer(layer, 2, 2, nullptr);
  lx_frame_t out{};
  ASSERT_EQ(lx_frontend_compose(&f.frame, &out, 10, 10, 0), 1);
  // Row and column 0 clamp to the top-left; the last ones to the bottom-right.
  EXPECT_EQ(at(out, 0, 0), 0xFF000000u);
  EXPECT_EQ(at(out, 9, 9), 0xFFFFFFFFu);
  EXPECT_EQ(at(out, 9, 0), 0xFFFF0000u);
  EXPECT_EQ(at(out, 0, 9), 0xFF0000FFu);
  // Symmetry: the red channel grows left to right only, the blue top to bottom only.
  for (int32_t x = 1; x < 10; ++x) EXPECT_GE((at(out, x, 0) >> 16) & 0xFF, (at(out, x - 1, 0) >> 16) & 0xFF);
  for (int32_t y = 1; y < 10; ++y) EXPECT_GE(at(out, 0, y) & 0xFF, at(out, 0, y - 1) & 0xFF);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(at(out, x, 4) >> 16 & 0xFF, at(out, x, 5) >> 16 & 0xFF);
}

// The bilinear sample as the composition defines it, one view pixel at a time.
uint32_t reference_sample(const std::vector<uint32_t> &layer, int32_t lw, int32_t lh, int32_t vw, int32_t vh,
                          int32_t i, int32_t j) {
  auto axis = [](int32_t size, int32_t view, int32_t k, int32_t *at, uint32_t *f) {
    const int64_t g = int64_t{size} * (2 * k + 1) * 128 / view - 128;
    *at = static_cast<int32_t>(std::clamp<int64_t>(g >> 8, 0, size - 1));
    *f = g < 0 ? 0 : static_cast<uint32_t>(g & 255);
    return g;
  };
  int32_t x = 0, y = 0;
  uint32_t fx = 0, fy = 0;
  axis(lw, vw, i, &x, &fx);
  const int64_t gy = axis(lh, vh, j, &y, &fy);
  const int32_t xr = x + 1 < lw ? x + 1 : x, y1 = std::min(static_cast<int32_t>((gy >> 8) + 1), lh - 1);
  const uint32_t wu = gy < 0 ? 256 : 256 - fy, wl = gy < 0 ? 0 : fy;
  auto at = [&](int32_t xx, int32_t yy, int shift) {
    return (layer[static_cast<size_t>(yy) * lw + xx] >> shift) & 255u;
  };
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t up = (at(x, y, shift) * (256 - fx) + at(xr, y, shift) * fx) >> 8;
    const uint32_t down =
        (at(x, std::max(y1, 0), shift) * (256 - fx) + at(xr, std::max(y1, 0), shift) * fx) >> 8;
    out |= ((up * wu + down * wl) >> 8) << shift;
  }
  return out;
}

TEST_F(ComposeTest, ResamplingMatchesTheBilinearDefinitionAtEveryPixel) {
  // Up and down, in views whose rows reuse layer rows in every pattern.
  struct Case {
    int32_t lw, lh, vw, vh;
  } cases[] = {{37, 23, 50, 31}, {50, 31, 37, 23}, {16, 9, 64, 36}, {63, 47, 64, 48}};
  for (const Case &c : cases) {
    std::vector<uint32_t> layer(static_cast<size_t>(c.lw) * c.lh);
    uint32_t seed = 12345;
    for (uint32_t &p : layer) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t a = seed >> 24;
      p = a << 24 | ((seed >> 16 & 255) * a / 255) << 16 | ((seed >> 8 & 255) * a / 255) << 8 |
          ((seed & 255) * a / 255);
    }
    Frame565 f(c.vw, c.vh, 0x0000);
    fe_host_layer(layer.data(), c.lw, c.lh, nullptr);
    lx_frame_t out{};
    ASSERT_EQ(lx_frontend_compose(&f.frame, &out, c.vw, c.vh, 1), 1);
    for (int32_t j = 0; j < c.vh; ++j)
      for (int32_t i = 0; i < c.vw; ++i)
        ASSERT_EQ(at(out, i, j),
                  lx_frontend_over(reference_sample(layer, c.lw, c.lh, c.vw, c.vh, i, j), 0xFF000000u))
            << c.lw << "x" << c.lh << " into " << c.vw << "x" << c.vh << " at " << i << "," << j;
  }
}

TEST_F(ComposeTest, PointerIsDrawnOnlyWhereItFallsInsideTheLayer) {
  Frame565 f(8, 8, 0);
  std::vector<uint32_t> layer(64, 0);
  fe_host_layer(layer.data(), 8, 8, nullptr);
  std::vector<uint32_t> pointer(4 * 4, 0xFFFFFFFF);
  pointer[3 * 4 + 3] = 0;  // a transparent corner
  fe_host_pointer(pointer.data(), 4, 1, -2, -1);
  lx_frame_t out{};
  ASSERT_EQ(lx_frontend_compose(&f.frame, &out, 8, 8, 0), 1);
  int lit = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) lit += at(out, x, y) == 0xFFFFFFFFu;
  EXPECT_EQ(lit, 2 * 3 - 1);  // columns 0..1, rows 0..2, less the transparent corner
  EXPECT_EQ(at(out, 1, 2), 0xFF000000u);
  EXPECT_EQ(at(out, 0, 2), 0xFFFFFFFFu);
  lx_frontend_stats_t st{};
  lx_frontend_stats(&st);
  EXPECT_EQ(st.pointer_drawn, 1);

  // Wholly outside: nothing drawn, and the stats say so.
  fe_host_pointer(pointer.data(), 4, 2, 8, 0);
  ASSERT_EQ(lx_frontend_compose(&f.frame, &out, 8, 8, 0), 1);
  lx_frontend_stats(&st);
  EXPECT_EQ(st.pointer_drawn, 0);
  EXPECT_EQ(st.frames, 2u);
}

// On a layer of another size than the view, pointer pixel (lx, ly) of the layer lands on output
// pixel (vx + lx x vw / lw, vy + ly x vh / lh), a later pixel over an earlier one where several
// land together, at every offset against the layer's edges.
TEST_F(ComposeTest, PointerOverAResampledLayerLandsWhereItsLayerPixelIs) {
  Frame565 f(64, 48, 0);
  // The last output has bars below the view, where a pointer row past the layer would land.
  struct Case {
    int32_t lw, lh, ow, oh;
  } cases[] = {{37, 29, 211, 150}, {300, 250, 120, 90}, {64, 48, 101, 77}, {64, 48, 101, 90}};
  for (const Case &c : cases) {
    std::vector<uint32_t> layer(size_t(c.lw) * size_t(c.lh), 0);
    const int32_t ps = 11;
    std::vector<uint32_t> pointer(ps * ps);
    for (size_t i = 0; i < pointer.size(); ++i) pointer[i] = i % 5 == 0 ? 0 : 0xFF000000u | uint32_t(i + 1);
    for (const auto &[px, py] : {std::pair{-4, -3}, {c.lw - 6, c.lh - 2}, {c.lw / 2, 3}}) {
      lx_frontend_reset();
      fe_host_layer(layer.data(), c.lw, c.lh, nullptr);
      fe_host_pointer(pointer.data(), ps, 1, px, py);
      lx_frame_t out{};
      ASSERT_EQ(lx_frontend_compose(&f.frame, &out, c.ow, c.oh, 0), 1);
      lx_frontend_stats_t st{};
      lx_frontend_stats(&st);
      std::vector<uint32_t> want(size_t(c.ow) * size_t(c.oh), 0xFF000000u);
      for (int32_t r = 0; r < ps; ++r)
        for (int32_t k = 0; k < ps; ++k) {
          const int64_t lx = px + k, ly = py + r;
          const uint32_t p = pointer[size_t(r * ps + k)];
          if (lx < 0 || ly < 0 || lx >= c.lw || ly >= c.lh || p == 0) continue;
          want[size_t(st.view_y + ly * st.view_h / c.lh) * size_t(c.ow) +
               size_t(st.view_x + lx * st.view_w / c.lw)] = p;
        }
      const uint32_t *got = static_cast<const uint32_t *>(out.pixels);
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << c.lw << "x" << c.lh << " into " << c.ow << "x" << c.oh
                                   << ", pointer at " << px << "," << py << ": pixel " << i % size_t(c.ow)
                                   << "," << i / size_t(c.ow);
    }
  }
}

// The output buffer is kept between frames and its black bars are not written again while its
// layout stays: a run of compositions whose view and output change (the output growing, a view
// taking rows or columns that were bars, the same layout twice) equals each one composed afresh.
TEST_F(ComposeTest, KeptOutputEqualsAFreshOneAsItsLayoutChanges) {
  struct Step {
    int32_t fw, fh, ow, oh, stretch;
  } steps[] = {{640, 480, 960, 540, 0}, {640, 480, 960, 540, 0}, {800, 400, 960, 540, 0},
               {640, 480, 960, 540, 1}, {320, 400, 960, 540, 0}, {640, 480, 1280, 720, 0},
               {640, 480, 800, 600, 0}, {640, 480, 1280, 720, 0}};
  std::vector<uint32_t> layer(size_t(400) * 300);
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = uint32_t(i * 7 % 256) * 0x01010101u;
  auto compose = [&](const Step &s) {
    Frame565 f(s.fw, s.fh, 0x07E0);
    fe_host_layer(layer.data(), 400, 300, nullptr);
    lx_frame_t out{};
    EXPECT_EQ(lx_frontend_compose(&f.frame, &out, s.ow, s.oh, s.stretch), 1);
    const auto *px = static_cast<const uint32_t *>(out.pixels);
    return std::vector<uint32_t>(px, px + size_t(s.ow) * size_t(s.oh));
  };
  for (int32_t threads : {1, 8}) {
    std::vector<std::vector<uint32_t>> fresh;
    for (const Step &s : steps) {
      lx_frontend_reset();
      lx_frontend_compose_threads(threads);
      fresh.push_back(compose(s));
    }
    lx_frontend_reset();
    lx_frontend_compose_threads(threads);
    for (size_t i = 0; i < std::size(steps); ++i)
      EXPECT_TRUE(compose(steps[i]) == fresh[i]) << "step " << i << " on " << threads << " threads";
  }
}

TEST_F(ComposeTest, RefusalsLeaveTheOutputRecordAlone) {
  Frame565 f(640, 480, 0xFFFF);
  std::vector<uint32_t> layer(16, 0);
  const lx_frame_t untouched{reinterpret_cast<void *>(0x1234), 1, 2, 3, 0, 9};
  struct Case {
    const char *name;
    int32_t layer_on, enabled, pixels, out_w, out_h;
  } cases[] = {
      {"no layer", 0, 1, 1, 1920, 1080},  {"disabled", 1, 0, 1, 1920, 1080},
      {"no pixels", 1, 1, 0, 1920, 1080}, {"no output", 1, 1, 1, 0, 1080},
      {"negative", 1, 1, 1, 1920, -1},
  };
  for (const Case &c : cases) {
    lx_frontend_reset();
    lx_frontend_enable(c.enabled);
    fe_host_layer(c.layer_on ? layer.data() : nullptr, 4, 4, nullptr);
    Frame565 g(640, 480, 0xFFFF);
    if (!c.pixels) g.frame.pixels = nullptr;
    lx_frame_t out = untouched;
    EXPECT_EQ(lx_frontend_compose(&g.frame, &out, c.out_w, c.out_h, 0), 0) << c.name;
    EXPECT_EQ(out.pixels, untouched.pixels) << c.name;
    EXPECT_EQ(out.generation, 9u) << c.name;
  }
  lx_frontend_enable(1);
  EXPECT_EQ(lx_frontend_enabled(), 1);
}

TEST_F(ComposeTest, HandOverAndResetKeepTheirPromises) {
  const uint32_t px = 0;
  fe_host_layer(nullptr, 800, 600, nullptr);
  EXPECT_EQ(lx_frontend_state.layer_w, 0);
  EXPECT_EQ(lx_frontend_state.layer_h, 0);
  fe_host_pointer(nullptr, 32, 1, 5, 6);
  EXPECT_EQ(lx_frontend_state.pointer_size, 0);
  EXPECT_EQ(lx_frontend_state.pointer_x, 5);
  EXPECT_EQ(lx_frontend_state.pointer_y, 6);
  fe_host_layer(&px, 1, 1, nullptr);
  fe_host_layer_release();
  EXPECT_EQ(lx_frontend_state.layer, nullptr);
  EXPECT_EQ(lx_frontend_state.layer_w, 0);
  EXPECT_EQ(fe_host_layer_failed(), 0);

  lx_frontend_enable(0);
  lx_frontend_reset();
  EXPECT_EQ(lx_frontend_enabled(), 0);  // reset keeps the switch
  EXPECT_EQ(fe_host_layer_available(), 0);
  lx_frontend_enable(5);
  EXPECT_EQ(lx_frontend_enabled(), 1);
}

// Every path of row steps this processor runs, on one thread and on several, gives the scalar
// path's pixels exactly: frames of both formats, layers at the view's size and resampled up and
// down, widths that leave remainders after eight and four pixels, a view off the output's left
// edge, any alpha and colour (including colour above alpha and under alpha 0), layers whose rows
// are all premultiplied or only some of them, and the pointer.
TEST_F(ComposeTest, EveryPathAndThreadCountGivesTheScalarPixels) {
  // How the layer's colour relates to its alpha: any pixel premultiplied or not, every pixel
  // premultiplied, or every pixel but one on each third row.
  enum Colour { kMixed, kPremultiplied, kSomeRows };
  struct Case {
    const char *name;
    int32_t fw, fh, xrgb, lw, lh, ow, oh;
    Colour colour;
    bool every_word = false;  // the frame holds each RGB565 word once
  } cases[] = {
      {"unscaled 565", 640, 480, 0, 1920, 1440, 2560, 1440, kMixed},
      {"enlarged 565", 640, 480, 0, 1440, 1080, 2560, 1440, kMixed},
      {"enlarged premultiplied", 640, 480, 0, 1440, 1080, 2560, 1440, kPremultiplied},
      {"enlarged, some rows premultiplied", 640, 480, 1, 1440, 1080, 2560, 1440, kSomeRows},
      {"enlarged by 6/5, groups six and seven texels apart", 640, 480, 0, 1000, 750, 1600, 900, kSomeRows},
      {"doubled, groups four texels apart", 640, 480, 1, 400, 300, 1000, 600, kMixed},
      {"frame shrunk a little", 640, 480, 0, 500, 375, 580, 435, kMixed},
      {"shrunk xrgb", 64, 48, 1, 301, 203, 203, 157, kMixed},
      {"shrunk premultiplied", 64, 48, 1, 301, 203, 203, 157, kPremultiplied},
      {"halved, every row weight one half", 64, 48, 1, 320, 240, 160, 120, kMixed},
      {"odd sizes xrgb", 37, 23, 1, 29, 31, 211, 97, kSomeRows},
      {"one pixel narrower", 50, 40, 0, 124, 100, 125, 100, kPremultiplied},
      {"tiny view", 3, 2, 0, 2, 3, 7, 5, kMixed},
      {"every RGB565 word", 256, 256, 0, 600, 600, 800, 600, kMixed, true},
  };
  std::mt19937 rng(11);
  for (const Case &c : cases) {
    std::vector<uint32_t> frame(size_t(c.fw) * size_t(c.fh) + 1);
    for (uint32_t &p : frame) p = rng();
    if (c.every_word)
      for (uint32_t i = 0; i < 65536; ++i) reinterpret_cast<uint16_t *>(frame.data())[i] = uint16_t(i);
    std::vector<uint32_t> layer(size_t(c.lw) * size_t(c.lh)), pointer(48 * 48);
    for (size_t i = 0; i < layer.size(); ++i) {
      uint32_t &p = layer[i];
      const uint32_t kind = rng() % 4, a = kind == 0 ? 0 : kind == 1 ? 255 : rng() & 255;
      p = (a << 24) | (rng() & 0xFFFFFF);
      if (c.colour != kMixed || rng() % 3 != 0)
        p = (a << 24) | ((p >> 16 & 255) * a / 255) << 16 | ((p >> 8 & 255) * a / 255) << 8 |
            (p & 255) * a / 255;
    }
    if (c.colour == kSomeRows)
      for (int32_t y = 0; y < c.lh; y += 3)
        layer[size_t(y) * size_t(c.lw) + size_t(y) % size_t(c.lw)] = 0x10FF2030;
    for (uint32_t &p : pointer) p = rng() % 2 ? 0 : rng();
    lx_frame_t in{frame.data(), c.fw, c.fh, c.xrgb ? c.fw * 4 : c.fw * 2, c.xrgb, 3};
    auto compose = [&](const char *path, int32_t threads) {
      lx_frontend_reset();
      EXPECT_EQ(lx_frontend_compose_use_path(path), 1) << path;
      lx_frontend_compose_threads(threads);
      fe_host_layer(layer.data(), c.lw, c.lh, nullptr);
      fe_host_pointer(pointer.data(), 48, 1, c.lw / 2 - 30, -5);
      lx_frame_t out{};
      EXPECT_EQ(lx_frontend_compose(&in, &out, c.ow, c.oh, 0), 1) << c.name;
      const uint32_t *px = static_cast<const uint32_t *>(out.pixels);
      return px ? std::vector<uint32_t>(px, px + size_t(c.ow) * size_t(c.oh)) : std::vector<uint32_t>();
    };
    const std::vector<uint32_t> want = compose("scalar", 1);
    ASSERT_EQ(want.size(), size_t(c.ow) * size_t(c.oh)) << c.name;
    for (const char *path : {"scalar", "sse2", "avx2"}) {
      if (const char *lacks = lx_frontend_compose_path_lacks(path)) {
        std::printf("%s: the %s path is not run here (this processor lacks %s)\n", c.name, path, lacks);
        continue;
      }
      for (int32_t threads : {1, 2, 8}) {
        const std::vector<uint32_t> got = compose(path, threads);
        ASSERT_EQ(got.size(), want.size());
        size_t first = 0;
        while (first < got.size() && got[first] == want[first]) ++first;
        EXPECT_EQ(first, got.size()) << c.name << ", " << path << " on " << threads << " threads: pixel "
                                     << first % size_t(c.ow) << "," << first / size_t(c.ow) << " is "
                                     << std::hex << (first < got.size() ? got[first] : 0) << " for "
                                     << (first < got.size() ? want[first] : 0);
      }
    }
  }
  lx_frontend_compose_use_path(nullptr);
  EXPECT_EQ(lx_frontend_compose_use_path("wider"), 0);
  EXPECT_NE(lx_frontend_compose_path_lacks("wider"), nullptr);
  EXPECT_EQ(lx_frontend_compose_path_lacks("scalar"), nullptr);
}

}  // namespace
