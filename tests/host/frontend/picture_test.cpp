// Resampling, its treatments, the picture cache, TGA decoding and the composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fa_picture.h"

namespace {

// Small source pictures are built in vectors and passed to the picture functions, and the results
// are compared as 0xAARRGGBB words whose colours are already multiplied by alpha. Sources are only
// borrowed, while the two wrapper structs release what the library allocates, also when an ASSERT
// leaves a test early. The tests share no state, so they can run in any order. A slow reference
// resampler gives the exact bits to expect for 32-bit pictures; it takes its weights from
// fa_axis_build, so the weights themselves are checked only by the axis test.
struct Bitmap : fa_bitmap {
  // Starts zeroed because the destructor frees it in every case, including bitmaps such as `none`
  // below whose resample is refused and never fills them.
  Bitmap() : fa_bitmap{} {}
  ~Bitmap() { fa_bitmap_free(this); }
};

// Bitmaps returned by the fa_cache_get calls belong to the cache, so the tests hold them as plain
// pointers and never free them.
struct Cache {
  fa_cache *c;
  explicit Cache(uint64_t budget) : c(fa_cache_create(budget)) {}
  ~Cache() { fa_cache_destroy(c); }
};

// Components are not masked: red and blue must be 0 to 31 and green 0 to 63, or they spill into
// their neighbour. For example (31, 0, 31) gives 0xF800 | 0x1F = 0xF81F.
uint16_t rgb565(int r, int g, int b) {
  return uint16_t(r << 11 | g << 5 | b);
}

// Borrows the pixels, so the vector must outlive the picture. The stride counts pixels, not bytes,
// and the zeroed start leaves the picture unkeyed and without a companion until a test sets those
// fields.
fa_picture picture(const std::vector<uint16_t> &px, int32_t w, int32_t h, uint32_t identity = 1) {
  fa_picture p{};
  p.pixels = px.data(), p.width = w, p.height = h, p.stride = w, p.identity = identity;
  return p;
}

TEST(FrontendPicture, AxisTablesWidenWhenShrinking) {
  fa_axis a;
  // Ten outputs over 100 source pixels is a shrink by 10, so a filter four pixels wide stretches
  // to 40 and touches 41 taps.
  ASSERT_TRUE(fa_axis_build(&a, 10, 0, 100, 100));
  EXPECT_EQ(a.max_taps, 44);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(a.taps[i], 41) << i;
    double sum = 0;
    // Each output's weights start at i * max_taps, not at the running sum of taps: the rows are
    // padded to 44 although 41 are in use.
    for (int k = 0; k < a.taps[i]; ++k) sum += a.weights[i * a.max_taps + k];
    // Weights that sum to 1 keep a flat area at its own colour.
    EXPECT_NEAR(sum, 1, 1e-5);
  }
  // These are source indices, so the extremes stay inside the 100 pixels, 0 to 99.
  EXPECT_EQ(a.lowest, 0);
  EXPECT_EQ(a.highest, 99);
  fa_axis_free(&a);
  ASSERT_TRUE(fa_axis_build(&a, 30, 0, 10, 10));
  for (int i = 0; i < 30; ++i) {
    // When enlarging, the filter keeps its natural width of four pixels. Further taps may exist
    // but must weigh nothing, hence the count of nonzero weights rather than of taps.
    int nonzero = 0;
    for (int k = 0; k < a.taps[i]; ++k) nonzero += a.weights[i * a.max_taps + k] != 0;
    EXPECT_LE(nonzero, 4) << i;
  }
  EXPECT_LT(a.first[0], 0);  // past the edge: read as the edge pixel
  fa_axis_free(&a);
}

TEST(FrontendPicture, ResampleRefusesAndScales) {
  std::vector<uint16_t> px(16 * 8, rgb565(31, 0, 0));
  fa_picture p = picture(px, 16, 8);
  Bitmap out;
  ASSERT_TRUE(fa_resample16(&p, nullptr, 32, 16, 0, &out));
  EXPECT_EQ(out.width, 32);
  // A single colour must survive enlarging exactly, and red 31 of 31 has to widen to 255, not to
  // 31 << 3 = 248.
  for (int i = 0; i < 32 * 16; ++i) ASSERT_EQ(out.pixels[i], 0xFFFF0000u);
  fa_picture wide = p;
  // One less than the width of 16, so rows would overlap.
  wide.stride = 15;
  Bitmap none;
  EXPECT_FALSE(fa_resample16(&wide, nullptr, 4, 4, 0, &none));
  // One past the largest output side; 32768 itself is accepted further down.
  EXPECT_FALSE(fa_resample16(&p, nullptr, 32769, 1, 0, &none));
  EXPECT_FALSE(fa_resample16(&p, nullptr, 0, 1, 0, &none));
  // Ordered x0, y0, x1, y1: both x values are 2, so the source rectangle has no width.
  const double flat[4] = {2, 2, 2, 6};
  EXPECT_FALSE(fa_resample16(&p, flat, 4, 4, 0, &none));
  // Source sides have a lower limit than output sides: a height of 8193 is refused here even for a
  // 1 by 1 result.
  std::vector<uint16_t> tall(1 * 8193, 0);
  fa_picture t = picture(tall, 1, 8193);
  EXPECT_FALSE(fa_resample16(&t, nullptr, 1, 1, 0, &none));
  Bitmap big;
  ASSERT_TRUE(fa_resample16(&p, nullptr, 32768, 1, 0, &big));

  // 32-bit pictures are opaque whatever their top byte.
  std::vector<uint32_t> p32(4 * 4, 0x00336699u);
  Bitmap o32;
  ASSERT_TRUE(fa_resample32(p32.data(), 4, 4, 4, nullptr, 2, 2, &o32));
  EXPECT_EQ(o32.pixels[0], 0xFF336699u);
}

// The filter and packing as defined, one pixel and one tap at a time in float, for a 32-bit
// picture (no treatments): the fast filter must give the same bits.
std::vector<uint32_t> defined_resample32(const std::vector<uint32_t> &src, int32_t w, int32_t h,
                                         const double *rect, int32_t dw, int32_t dh) {
  // Without a rectangle the whole picture is the source. The rectangle may reach past the picture,
  // as texel clamps every read.
  const double x0 = rect ? rect[0] : 0, y0 = rect ? rect[1] : 0, x1 = rect ? rect[2] : w,
               y1 = rect ? rect[3] : h;
  fa_axis ax, ay;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a vector.
  EXPECT_EQ(fa_axis_build(&ax, dw, x0, x1, w), 1);
  EXPECT_EQ(fa_axis_build(&ay, dh, y0, y1, h), 1);
  // Channels 0, 1 and 2 are red, green and blue through shifts of 16, 8 and 0; channel 3 is always
  // 1, whatever the top byte holds. Coordinates outside the picture read the nearest edge pixel.
  auto texel = [&](int32_t x, int32_t y, int k) {
    const uint32_t p = src[size_t(std::clamp(y, 0, h - 1)) * size_t(w) + size_t(std::clamp(x, 0, w - 1))];
    return k == 3 ? 1.f : float((p >> (16 - 8 * k)) & 255) / 255.f;
  };
  std::vector<uint32_t> out(size_t(dw) * size_t(dh));
  for (int32_t j = 0; j < dh; ++j)
    for (int32_t i = 0; i < dw; ++i) {
      float c[4];
      for (int k = 0; k < 4; ++k) {
        // Across first, then down, one float addition at a time. Float sums depend on their order,
        // so swapping the loops could change the last bit and break the exact comparison.
        float down = 0;
        for (int32_t t = 0; t < ay.taps[j]; ++t) {
          float across = 0;
          for (int32_t u = 0; u < ax.taps[i]; ++u)
            across += ax.weights[size_t(i) * size_t(ax.max_taps) + size_t(u)] *
                      texel(ax.first[i] + u, ay.first[j] + t, k);
          down += ay.weights[size_t(j) * size_t(ay.max_taps) + size_t(t)] * across;
        }
        c[k] = down;
      }
      // Adding 0.5 before the cut to int rounds to nearest: 0.5 * 255 + 0.5 = 128.
      const int va = int(c[3] * 255 + 0.5f);
      const uint32_t a = c[3] > 1 ? 255 : uint32_t(std::clamp(va, 0, 255));
      uint32_t word = a << 24;
      for (int k = 0; k < 3; ++k) {
        int v = int(c[k] * 255 + 0.5f);
        if (c[k] < 0 || v < 0) v = 0;
        // A colour never exceeds its alpha, which keeps the word premultiplied and also caps
        // overshoot: 1.2 gives 306, cut to an alpha of 255.
        word |= std::min(uint32_t(v), a) << (16 - 8 * k);
      }
      out[size_t(j) * size_t(dw) + size_t(i)] = word;
    }
  fa_axis_free(&ax), fa_axis_free(&ay);
  return out;
}

TEST(FrontendPicture, FilterGivesTheDefinedBitsEnlargingAndShrinking) {
  struct Case {
    const char *what;
    int32_t w, h, dw, dh;
    // Whether the case passes the shifted rectangle below or nullptr for the whole picture.
    bool rect;
  } cases[] = {
      {"three times", 40, 30, 120, 90, false},    {"odd enlargement past the edges", 23, 17, 61, 50, true},
      {"shrunk by ten", 200, 150, 20, 15, false}, {"shrunk across, enlarged down", 97, 13, 31, 40, true},
      {"one pixel", 1, 1, 5, 3, false},
  };
  // Declared outside the loop so each case gets different pixels, yet the same ones on every run.
  // The unsigned product wraps by definition.
  uint32_t seed = 9;
  for (const Case &c : cases) {
    std::vector<uint32_t> src(size_t(c.w) * size_t(c.h));
    for (uint32_t &p : src) p = seed = seed * 1664525u + 1013904223u;
    // Reaches past the left and right edges and cuts fractions off the top and bottom. For the 23
    // by 17 picture it is x from -1.5 to 25 and y from 0.25 to 16.5.
    const double rect[4] = {-1.5, 0.25, c.w + 2.0, c.h - 0.5};
    Bitmap got;
    ASSERT_EQ(fa_resample32(src.data(), c.w, c.h, c.w, c.rect ? rect : nullptr, c.dw, c.dh, &got), 1)
        << c.what;
    const std::vector<uint32_t> want = defined_resample32(src, c.w, c.h, c.rect ? rect : nullptr, c.dw, c.dh);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(got.pixels[i], want[i])
          << c.what << ": pixel " << i % size_t(c.dw) << "," << i / size_t(c.dw);
  }
}

TEST(FrontendPicture, KeyedEdgesAndSharpAlpha) {
  // A 9x9 key field with one opaque pixel in its middle, and a half-keyed picture.
  const uint16_t key = rgb565(31, 0, 31);
  std::vector<uint16_t> dot(81, key);
  // Index 40 is row 4, column 4 of the 9 by 9 field.
  dot[40] = rgb565(0, 63, 0);
  fa_picture p = picture(dot, 9, 9);
  p.keyed = 1, p.key = key;
  Bitmap out;
  ASSERT_TRUE(fa_resample16(&p, nullptr, 9, 9, 0, &out));
  EXPECT_EQ(out.pixels[0], 0u);
  EXPECT_EQ(out.pixels[40] >> 24, 255u);
  // No colour may exceed its alpha, also in the partly covered pixels around the dot.
  for (int i = 0; i < 81; ++i) {
    const uint32_t v = out.pixels[i], a = v >> 24;
    ASSERT_LE((v >> 16) & 255, a);
    ASSERT_LE((v >> 8) & 255, a);
  }
  // Columns 0 to 3 are white and 4 to 7 are key. Stretched eight times across, the one vertical
  // edge spreads over enough pixels to compare soft with sharpened alpha.
  std::vector<uint16_t> half(64, key);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) half[y * 8 + x] = rgb565(31, 63, 31);
  fa_picture h = picture(half, 8, 8);
  h.keyed = 1, h.key = key;
  Bitmap soft, sharp;
  ASSERT_TRUE(fa_resample16(&h, nullptr, 64, 8, 0, &soft));
  ASSERT_TRUE(fa_resample16(&h, nullptr, 64, 8, FA_SHARP_ALPHA, &sharp));
  int soft_partial = 0, sharp_partial = 0;
  for (int x = 0; x < 64; ++x) {
    const uint32_t a = soft.pixels[64 * 4 + x] >> 24, b = sharp.pixels[64 * 4 + x] >> 24;
    soft_partial += a > 0 && a < 255;
    sharp_partial += b > 0 && b < 255;
    if (a < 64) {
      EXPECT_EQ(b, 0u) << x;  // filtered alpha below 0.25
    }
    if (a > 192) {
      EXPECT_EQ(b, 255u) << x;  // above 0.75
    }
  }
  EXPECT_GT(soft_partial, sharp_partial);
  // Unkeyed pictures pack opaque, sharpened or not.
  std::vector<uint16_t> grad(64);
  for (int i = 0; i < 64; ++i) grad[i] = rgb565(i % 32, i, 0);
  fa_picture g = picture(grad, 8, 8);
  Bitmap go;
  ASSERT_TRUE(fa_resample16(&g, nullptr, 5, 13, FA_SHARP_ALPHA, &go));
  for (int i = 0; i < 5 * 13; ++i) ASSERT_EQ(go.pixels[i] >> 24, 255u);
}

TEST(FrontendPicture, SmoothingKeepsSteps) {
  // Dithered flat area (steps of one 565 green level, 1/63 < 0.045) beside a hard edge.
  std::vector<uint16_t> px(16 * 4);
  // The checkerboard alternates green 30 and 31, about 4 apart once widened to 8 bits; columns 8
  // to 15 are white.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x)
      px[y * 16 + x] = x < 8 ? rgb565(0, 30 + ((x + y) & 1), 0) : rgb565(31, 63, 31);
  fa_picture p = picture(px, 16, 4);
  Bitmap raw, smooth;
  ASSERT_TRUE(fa_resample16(&p, nullptr, 16, 4, 0, &raw));
  ASSERT_TRUE(fa_resample16(&p, nullptr, 16, 4, FA_SMOOTH, &smooth));
  const auto g = [](const Bitmap &b, int x, int y) { return int((b.pixels[y * 16 + x] >> 8) & 255); };
  // At row 1, columns 2 and 3 hold 31 and 30, so smoothing must bring them closer than they are in
  // the raw result.
  EXPECT_LT(std::abs(g(smooth, 2, 1) - g(smooth, 3, 1)), std::abs(g(raw, 2, 1) - g(raw, 3, 1)));
  EXPECT_EQ(g(smooth, 12, 1), 255);  // the bright side never takes in the dark
  // Column 7 of row 1 is the last dark pixel. Its red is 0 in the source, so any red gained would
  // have leaked across the edge.
  EXPECT_EQ(smooth.pixels[7 + 16] & 0xFF0000u, raw.pixels[7 + 16] & 0xFF0000u);
}

TEST(FrontendPicture, HoverLiftRedsWhatIsRedderThanItsCompanion) {
  const int w = 24, h = 24;
  std::vector<uint16_t> hover(w * h, rgb565(10, 20, 10)), released(w * h, rgb565(10, 20, 10));
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) hover[y * w + x] = rgb565(24, 10, 4);
  fa_picture p = picture(hover, w, h);
  // The companion has the same size as the picture, and its stride also counts pixels.
  p.companion = released.data(), p.companion_stride = w;
  Bitmap plain, lifted;
  ASSERT_TRUE(fa_resample16(&p, nullptr, w, h, 0, &plain));
  ASSERT_TRUE(fa_resample16(&p, nullptr, w, h, FA_HOVER_LIFT, &lifted));
  const auto red = [](const Bitmap &b, int i) { return int((b.pixels[i] >> 16) & 255); };
  EXPECT_GT(red(lifted, 12 * w + 12), red(plain, 12 * w + 12));
  EXPECT_EQ(lifted.pixels[0], plain.pixels[0]);  // the grey border stays
  // With the picture as its own companion nothing is redder than its counterpart, so the lift must
  // leave the patch alone.
  fa_picture same = p;
  same.companion = hover.data();
  Bitmap unchanged;
  ASSERT_TRUE(fa_resample16(&same, nullptr, w, h, FA_HOVER_LIFT, &unchanged));
  EXPECT_EQ(red(unchanged, 12 * w + 12), red(plain, 12 * w + 12));
}

TEST(FrontendPicture, CacheKeysFramesAndBudget) {
  std::vector<uint16_t> a(32 * 32, rgb565(1, 2, 3)), b(32 * 32, rgb565(30, 2, 3));
  // pa and pb differ in pixels but share identity 11; pb and pc share pixels but differ in
  // identity.
  fa_picture pa = picture(a, 32, 32, 11), pb = picture(b, 32, 32, 11), pc = picture(b, 32, 32, 12);
  uint8_t key[64];
  fa_cache_key16(key, &pa, nullptr, 16, 16, 1);
  EXPECT_EQ(key[27], 16);
  // The tail must be zeroed: leftover bytes there would make keys of equal requests differ.
  for (int i = 28; i < 64; ++i) EXPECT_EQ(key[i], 0) << i;
  Cache c(1 << 20);
  fa_cache_begin(c.c);
  const fa_bitmap *x = fa_cache_get16(c.c, &pa, nullptr, 16, 16, 1);
  ASSERT_NE(x, nullptr);
  // The cache does not look at the pixels, so pb gets the bitmap made from pa. A picture whose
  // content changes needs a new identity.
  EXPECT_EQ(fa_cache_get16(c.c, &pb, nullptr, 16, 16, 1), x);  // same identity and size: one entry
  EXPECT_NE(fa_cache_get16(c.c, &pa, nullptr, 17, 16, 1), x);
  EXPECT_NE(fa_cache_get16(c.c, &pc, nullptr, 16, 16, 1), x);
  EXPECT_EQ(fa_cache_entries(c.c), 3);
  EXPECT_EQ(fa_cache_hits(c.c), 1u);
  EXPECT_EQ(fa_cache_misses(c.c), 3u);
  // Only pixel data counts, at 4 bytes each: two entries of 1024 and one of 1088 give 3136.
  EXPECT_EQ(fa_cache_bytes(c.c), uint64_t(16 * 16 * 4 * 2 + 17 * 16 * 4));
  std::vector<uint32_t> p32(32 * 32, 0xFF102030u);
  EXPECT_NE(fa_cache_get32(c.c, 11, p32.data(), 32, 32, 32, nullptr, 16, 16), x);  // other depth, other key

  // Budget 0: each insertion evicts every entry of earlier frames, never one of this frame.
  Cache z(0);
  fa_cache_begin(z.c);
  const fa_bitmap *f1 = fa_cache_get16(z.c, &pa, nullptr, 8, 8, 0);
  const fa_bitmap *f2 = fa_cache_get16(z.c, &pc, nullptr, 8, 8, 0);
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(fa_cache_entries(z.c), 2);
  EXPECT_EQ(f1->width, 8);  // still valid within the frame
  // Both entries now belong to an earlier frame and may be evicted by the next insertion.
  fa_cache_begin(z.c);
  fa_cache_get16(z.c, &pa, nullptr, 8, 8, 0);  // hit: now of this frame
  fa_cache_get16(z.c, &pa, nullptr, 9, 9, 0);  // evicts the other one only
  EXPECT_EQ(fa_cache_entries(z.c), 2);
  // The same pointer comes back because the hit above moved this entry into the current frame
  // before the insertion.
  EXPECT_EQ(fa_cache_get16(z.c, &pa, nullptr, 8, 8, 0), f1);

  // 256 entries all used this frame: the 257th request gets nothing.
  Cache full(1ull << 40);
  fa_cache_begin(full.c);
  for (int i = 0; i < 256; ++i) ASSERT_NE(fa_cache_get16(full.c, &pa, nullptr, 1 + i, 1, 0), nullptr) << i;
  EXPECT_EQ(fa_cache_get16(full.c, &pa, nullptr, 300, 1, 0), nullptr);
  // The new frame makes the 256 entries evictable, so the request refused just before now
  // succeeds.
  fa_cache_begin(full.c);
  EXPECT_NE(fa_cache_get16(full.c, &pa, nullptr, 300, 1, 0), nullptr);
  fa_cache_clear(full.c);
  EXPECT_EQ(fa_cache_entries(full.c), 0);
  EXPECT_EQ(fa_cache_bytes(full.c), 0u);
  EXPECT_EQ(fa_cache_get16(nullptr, &pa, nullptr, 1, 1, 0), nullptr);
}

// Writes an 18-byte header, a 2-byte identification and then the body, which therefore starts at
// byte 20. Sizes are stored low byte first: a height of 8193 becomes 1, 32. The body is not
// checked against the size, which lets the cases build broken files.
std::vector<uint8_t> tga(uint8_t type, int w, int h, int bpp, bool top_first,
                         const std::vector<uint8_t> &body) {
  std::vector<uint8_t> d(18, 0);
  d[0] = 2;  // an identification field to skip
  d[2] = type, d[12] = uint8_t(w), d[13] = uint8_t(w >> 8), d[14] = uint8_t(h), d[15] = uint8_t(h >> 8);
  d[16] = uint8_t(bpp), d[17] = top_first ? 0x20 : 0;
  d.push_back('i'), d.push_back('d');
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

TEST(FrontendPicture, TgaDecodes) {
  // Bodies hold blue, green, red, so 1, 2, 3 reads as 0x030201. In the run-length cases a set top
  // bit means a run and the low 7 bits are the count less one: 0x82 repeats a pixel three times,
  // 0x00 is one raw pixel.
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
    bool ok;
    std::vector<uint32_t> pixels;
  } cases[] = {
      {"24 top-first", tga(2, 2, 1, 24, true, {1, 2, 3, 4, 5, 6}), true, {0xFF030201u, 0xFF060504u}},
      {"32 bottom-first odd height",
       tga(2, 1, 3, 32, false, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}),
       true,
       {0xFF000003u, 0xFF000002u, 0xFF000001u}},
      // 0xFC1F: the top bit set, red 31, green 0, blue 31.
      {"16 with the top bit", tga(2, 1, 1, 16, true, {0x1F, 0xFC}), true, {0xFFFF00FFu}},
      {"rle run and raw",
       tga(10, 4, 1, 24, true, {0x82, 9, 8, 7, 0x00, 1, 2, 3}),
       true,
       {0xFF070809u, 0xFF070809u, 0xFF070809u, 0xFF030201u}},
      {"rle run one past the end", tga(10, 2, 1, 24, true, {0x82, 9, 8, 7}), false, {}},
      {"rle packet past the data", tga(10, 2, 1, 24, true, {0x01, 9, 8, 7}), false, {}},
      {"rle packet byte missing", tga(10, 2, 1, 24, true, {0x80, 9, 8, 7}), false, {}},
      {"truncated pixels", tga(2, 2, 2, 24, true, {1, 2, 3}), false, {}},
      {"colour map",
       [] {
         auto d = tga(2, 1, 1, 24, true, {1, 2, 3});
         // Header byte 1 announces a colour map, which is refused although the pixels that follow
         // are well formed.
         d[1] = 1;
         return d;
       }(),
       false,
       {}},
      {"type 3", tga(3, 1, 1, 24, true, {1, 2, 3}), false, {}},
      {"8 bits", tga(2, 1, 1, 8, true, {1}), false, {}},
      {"zero width", tga(2, 0, 1, 24, true, {}), false, {}},
      {"too tall", tga(2, 1, 8193, 24, true, std::vector<uint8_t>(8193 * 3)), false, {}},
  };
  for (const Case &c : cases) {
    uint32_t *px = nullptr;
    // The value -1 shows whether a failed decode left the outputs untouched.
    int32_t w = -1, h = -1;
    const int ok = fa_tga_decode(c.file.data(), c.file.size(), &px, &w, &h);
    EXPECT_EQ(ok != 0, c.ok) << c.name;
    if (!ok) {
      EXPECT_EQ(px, nullptr) << c.name;
      EXPECT_EQ(w, -1) << c.name;
      continue;
    }
    EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), c.pixels) << c.name;
    // The decoded pixels belong to the caller and are released with free, not delete.
    std::free(px);
  }
  uint32_t *px = nullptr;
  int32_t w, h;
  EXPECT_FALSE(fa_tga_decode(nullptr, 40, &px, &w, &h));
  // One byte short of the 18-byte header.
  EXPECT_FALSE(fa_tga_decode(cases[0].file.data(), 17, &px, &w, &h));
}

TEST(FrontendPicture, BlitOverCompositesInsideTheClip) {
  uint32_t src[4] = {0xFF112233u, 0x00000000u, 0x80400000u, 0x80FFFFFFu};
  // A plain fa_bitmap, not the Bitmap wrapper, whose destructor would try to free this stack
  // array.
  fa_bitmap b{2, 2, src};
  std::vector<uint32_t> dst(16, 0xFF0000FFu);
  // Placed at 1,1 in a 4 by 4 target, the four source pixels land on indices 5, 6, 9 and 10.
  fa_blit_over(dst.data(), 4, {0, 0, 4, 4}, &b, 1, 1);
  EXPECT_EQ(dst[5], 0xFF112233u);
  EXPECT_EQ(dst[6], 0xFF0000FFu);
  // 0x80 + (0xFF * 0x7F + 127) / 255 = 0x80 + 127 = 255; blue 0 + 127.
  EXPECT_EQ(dst[9], 0xFF40007Fu);
  EXPECT_EQ(dst[10], 0xFFFFFFFFu);  // capped
  EXPECT_EQ(dst[0], 0xFF0000FFu);
  std::vector<uint32_t> keep(dst);
  // The bitmap covers only 0 to 1 on both axes and the clip only pixel 3,3, so they do not meet
  // and nothing is written.
  fa_blit_over(dst.data(), 4, {3, 3, 4, 4}, &b, 0, 0);
  EXPECT_EQ(dst, keep);
  fa_blit_over(dst.data(), 4, {0, 0, 4, 4}, nullptr, 0, 0);
  EXPECT_EQ(dst, keep);
}

}  // namespace
