// Texture formats: detection, row conversion with colour keys, palettes, alpha kinds, mip sizes
// and the coverage-keeping mip filter; the fast versions against the reference ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "d3dt_texture.h"

namespace {

// Puts alpha in the top byte and blue in the lowest, the layout of the converted texels. Arguments
// are not masked, so a value above 255 would spill into the channel above it.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// Codes 1 to 8 are the known formats. Code 0, the first code past the end (9) and 0xFFFFFFFF must
// all give "unknown", 0 bytes and no alpha, so a lookup has to check its range on both sides.
TEST(D3dtTextureFormats, TableAndDetection) {
  struct Row {
    uint32_t code;
    const char *name;
    uint32_t bytes;
    bool alpha;
  } rows[] = {{0, "unknown", 0, false}, {1, "RGB565", 2, false},          {2, "XRGB1555", 2, false},
              {3, "ARGB1555", 2, true}, {4, "ARGB4444", 2, true},         {5, "XRGB8888", 4, false},
              {6, "ARGB8888", 4, true}, {7, "XRGB4444", 2, false},        {8, "PAL8", 1, false},
              {9, "unknown", 0, false}, {0xFFFFFFFF, "unknown", 0, false}};
  for (const Row &r : rows) {
    EXPECT_STREQ(d3dt_format_name(r.code), r.name) << r.code;
    EXPECT_EQ(d3dt_format_bytes(r.code), r.bytes) << r.code;
    EXPECT_EQ(d3dt_format_has_alpha(r.code), r.alpha) << r.code;
  }

  // A want of 0 means that no format matches. The bit count and all four masks have to agree:
  // RGB565 colour masks with alpha 0x8000 are refused, and so is the same layout with red and blue
  // swapped.
  struct Masks {
    uint32_t bits, r, g, b, a, want;
  } masks[] = {
      {16, 0xF800, 0x07E0, 0x001F, 0, D3DT_FMT_RGB565},
      {16, 0xF800, 0x07E0, 0x001F, 0x8000, 0},
      {16, 0x7C00, 0x03E0, 0x001F, 0x8000, D3DT_FMT_ARGB1555},
      {16, 0x7C00, 0x03E0, 0x001F, 0, D3DT_FMT_XRGB1555},
      {16, 0x7C00, 0x03E0, 0x001F, 0xF000, 0},
      {16, 0x0F00, 0x00F0, 0x000F, 0xF000, D3DT_FMT_ARGB4444},
      {16, 0x0F00, 0x00F0, 0x000F, 0, D3DT_FMT_XRGB4444},
      {16, 0x0F00, 0x00F0, 0x000F, 0x8000, 0},
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DT_FMT_ARGB8888},
      {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DT_FMT_XRGB8888},
      {32, 0xFF0000, 0xFF00, 0xFF, 0x00FF0000, 0},
      {24, 0xFF0000, 0xFF00, 0xFF, 0, 0},
      {16, 0x001F, 0x07E0, 0xF800, 0, 0},
      {32, 0xF800, 0x07E0, 0x001F, 0, 0},
  };
  for (const Masks &m : masks) {
    EXPECT_EQ(d3dt_format_from_masks(m.bits, m.r, m.g, m.b, m.a), m.want)
        << m.bits << std::hex << " " << m.r << " " << m.g << " " << m.b << " " << m.a;
  }

  // The 0x20 flag with 8 bits gives PAL8 even when 0x40 is also set, but with 16 bits it gives
  // nothing. Flag 0x01 without 0x40 is refused although its masks would fit ARGB1555.
  struct Pf {
    uint32_t flags, bits, a, want;
  } pfs[] = {
      {0x20, 8, 0, D3DT_FMT_PAL8},
      {0x20 | 0x40, 8, 0, D3DT_FMT_PAL8},
      {0x20, 16, 0, 0},
      {0x40, 16, 0x8000, D3DT_FMT_XRGB1555},  // alpha mask ignored without DDPF_ALPHAPIXELS
      {0x41, 16, 0x8000, D3DT_FMT_ARGB1555},
      {0x01, 16, 0x8000, 0},
      {0x00, 16, 0, 0},
  };
  for (const Pf &p : pfs) {
    // The colour masks stay at the 1555 layout for every row, so only flags, bit count and alpha
    // mask decide the result. The PAL8 rows show that these masks do not matter there.
    EXPECT_EQ(d3dt_format_from_pixelformat(p.flags, p.bits, 0x7C00, 0x03E0, 0x001F, p.a), p.want)
        << std::hex << p.flags << " bits " << std::dec << p.bits;
  }
}

TEST(D3dtTextureFormats, SingleColours) {
  // RGB565 has no alpha, so even a zero texel comes out opaque. Only a colour key can make such a
  // texel transparent.
  EXPECT_EQ(d3dt_rgb565_to_bgra(0x0000), 0xFF000000u);
  EXPECT_EQ(d3dt_rgb565_to_bgra(0xFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(d3dt_rgb565_to_bgra(0xF81F), 0xFFFF00FFu);
  EXPECT_EQ(d3dt_rgb565_to_bgra(0x0821), 0xFF080408u);  // 1 of each: (1 << 3) | 0, (1 << 2) | 0
  // The alpha byte is dropped on the way back: alpha 0 here still gives full red and blue.
  EXPECT_EQ(d3dt_bgra_to_rgb565(0x00FF00FF), 0xF81F);
  EXPECT_EQ(d3dt_bgra_to_rgb565(0xFF040404), 0x0020);  // red, blue 4 x 31 rounds to 0; green 4 x 63 to 1
  // Widening then rounding gives every RGB565 value back.
  for (uint32_t v = 0; v < 65536; ++v) {
    // The counter is 32 bits wide because a uint16_t could never reach 65536 and the loop would
    // not end. ASSERT stops at the first bad value instead of printing thousands.
    ASSERT_EQ(d3dt_bgra_to_rgb565(d3dt_rgb565_to_bgra(static_cast<uint16_t>(v))), v) << std::hex << v;
  }
}

// One texel, its colour key and the expected result. The key range includes both ends, so low
// equal to high keys exactly one value, and low above high keys none.
struct RowCase {
  uint32_t format;
  // Raw texel bits in the low end of the word; a 2-byte format reads just the low half.
  uint32_t value;
  bool key;
  uint32_t low, high;
  uint32_t want;
};

// Lets the reference and the fast converter share one case table, since both have this signature.
// It converts a row of a single texel, the shortest one that gives output.
uint32_t convert_one(void (*fn)(uint32_t, const void *, uint32_t *, uint32_t, bool, uint32_t, uint32_t),
                     const RowCase &c) {
  uint8_t src[4];
  // Copies the value byte by byte as it lies in memory. On a little-endian host the low bytes come
  // first, so 0x1234 is found by a 16-bit format at the start of src.
  std::memcpy(src, &c.value, 4);
  // A marker that no case expects. It matters most for PAL8 and unknown formats, whose expected 0
  // has to be written by the converter and must not be mistaken for an untouched output.
  uint32_t out = 0xDEADBEEF;
  fn(c.format, src, &out, 1, c.key, c.low, c.high);
  return out;
}

TEST(D3dtTextureRows, EveryFormatWithAndWithoutKey) {
  // A keyed texel loses its alpha but keeps its colour: 0x07E0 keyed gives argb(0, 0, 255, 0).
  // Narrow channels widen to 8 bits by repeating their top bits, so alpha 8 of ARGB4444 becomes 8
  // x 17 = 136. PAL8 gives 0 here because this call has no palette.
  const RowCase cases[] = {
      {D3DT_FMT_RGB565, 0x0000, true, 0, 0, 0x00000000},
      {D3DT_FMT_RGB565, 0xFFFF, true, 0, 0, 0xFFFFFFFF},
      {D3DT_FMT_RGB565, 0xF800, false, 0, 0xFFFF, argb(255, 255, 0, 0)},
      {D3DT_FMT_RGB565, 0x07E0, true, 0x07E0, 0x07E0, argb(0, 0, 255, 0)},
      {D3DT_FMT_RGB565, 0x1234, true, 0x1000, 0x2000, d3dt_rgb565_to_bgra(0x1234) & 0xFFFFFF},
      {D3DT_FMT_RGB565, 0x2001, true, 0x1000, 0x2000, d3dt_rgb565_to_bgra(0x2001)},
      {D3DT_FMT_RGB565, 0xFFFF, true, 0x10000, 0x20000, 0xFFFFFFFF},  // a low key above 65535 keys nothing
      {D3DT_FMT_RGB565, 0xFFFF, true, 0xFFF0, 0x20000, 0x00FFFFFF},   // a high one above it is no limit
      {D3DT_FMT_RGB565, 0x0010, true, 0x20, 0x10, d3dt_rgb565_to_bgra(0x10)},  // empty range
      {D3DT_FMT_XRGB1555, 0x7C00, false, 0, 0, argb(255, 255, 0, 0)},
      {D3DT_FMT_XRGB1555, 0x8000, false, 0, 0, argb(255, 0, 0, 0)},
      {D3DT_FMT_XRGB1555, 0x03E0, true, 0x03E0, 0x03E0, argb(0, 0, 255, 0)},
      {D3DT_FMT_ARGB1555, 0x7FFF, false, 0, 0, 0x00FFFFFF},
      {D3DT_FMT_ARGB1555, 0xFFFF, false, 0, 0, 0xFFFFFFFF},
      {D3DT_FMT_ARGB1555, 0xFFFF, true, 0x8000, 0xFFFF, 0x00FFFFFF},
      {D3DT_FMT_ARGB1555, 0x8421, false, 0, 0, argb(255, 8, 8, 8)},
      {D3DT_FMT_ARGB4444, 0x8F00, false, 0, 0, argb(136, 255, 0, 0)},
      {D3DT_FMT_ARGB4444, 0xF0F0, false, 0, 0, argb(255, 0, 255, 0)},
      {D3DT_FMT_ARGB4444, 0xF00F, true, 0xF00F, 0xF00F, argb(0, 0, 0, 255)},
      {D3DT_FMT_XRGB4444, 0x0123, false, 0, 0, argb(255, 0x11, 0x22, 0x33)},
      {D3DT_FMT_XRGB4444, 0x0123, true, 0, 0xFFFFFFFF, argb(0, 0x11, 0x22, 0x33)},
      {D3DT_FMT_XRGB8888, 0x12345678, false, 0, 0, 0xFF345678},
      {D3DT_FMT_XRGB8888, 0x12345678, true, 0x12345678, 0x12345678, 0x00345678},
      {D3DT_FMT_XRGB8888, 0x00345678, true, 0x10000, 0xFFFFFF, 0x00345678},  // 32-bit keys above 65535 count
      {D3DT_FMT_ARGB8888, 0x80345678, false, 0, 0, 0x80345678},
      {D3DT_FMT_ARGB8888, 0x80345678, true, 0x80000000, 0x8FFFFFFF, 0x00345678},
      {D3DT_FMT_PAL8, 0x05, false, 0, 0, 0},
      {D3DT_FMT_UNKNOWN, 0xFFFF, false, 0, 0, 0},
      {12, 0xFFFF, true, 0, 0xFFFF, 0},
  };
  for (const RowCase &c : cases) {
    // Both versions are held to the table, not just to each other, so an error they share would
    // still show.
    EXPECT_EQ(convert_one(d3dt_convert_row_reference, c), c.want)
        << d3dt_format_name(c.format) << std::hex << " value " << c.value << " key " << c.key << " [" << c.low
        << ", " << c.high << "]";
    EXPECT_EQ(convert_one(d3dt_convert_row, c), c.want)
        << "fast " << d3dt_format_name(c.format) << std::hex << " value " << c.value;
  }
}

TEST(D3dtTextureRows, FastEqualsReferenceOnRandomRows) {
  // The fixed seed makes a failing row come back on the next run.
  std::mt19937 rng(2024);
  const uint32_t formats[] = {D3DT_FMT_RGB565,   D3DT_FMT_XRGB1555, D3DT_FMT_ARGB1555,
                              D3DT_FMT_ARGB4444, D3DT_FMT_XRGB4444, D3DT_FMT_XRGB8888,
                              D3DT_FMT_ARGB8888, D3DT_FMT_PAL8,     D3DT_FMT_UNKNOWN};
  // Room for 300 texels of 4 bytes, plus one byte for the odd start offset. Counts stay below 140,
  // so no format reads past the end.
  std::vector<uint8_t> src(4 * 300 + 1);
  std::vector<uint32_t> fast(300), reference(300);
  int rows = 0;
  for (const uint32_t format : formats) {
    for (int trial = 0; trial < 400; ++trial) {
      // Counts run from 0 to 139, which covers empty rows and lengths that leave a remainder after
      // any block size a fast loop may use.
      const uint32_t count = rng() % 140;
      const uint32_t offset = rng() % 2;  // guest rows need not be aligned
      for (uint8_t &b : src) b = static_cast<uint8_t>(rng());
      // Keys: narrow ranges around a value of the row, wide ones, and ones past 65535.
      uint16_t pick = 0;
      // The count check also keeps rng() % count from dividing by zero. memcpy is needed because
      // the address may be odd. For the 16-bit formats pick is a real texel of the row; for the
      // others it is just two bytes of the data.
      if (count) std::memcpy(&pick, &src[offset + 2 * (rng() % count)], 2);
      uint32_t low, high;
      switch (trial % 5) {
        case 0:
          // Keys exactly one value, which a 16-bit row is sure to contain when it is not empty.
          low = high = pick;
          break;
        case 1:
          // Keys the 4096 values that share the top four bits: a pick of 0x1234 gives 0x1000 to
          // 0x1FFF.
          low = pick & 0xF000;
          high = low + 0x0FFF;
          break;
        case 2:
          // Both ends may lie above or below 65535. The sum stays under 0x40000, so high cannot
          // wrap round below low.
          low = rng() % 0x20000;
          high = low + rng() % 0x20000;
          break;
        case 3:
          // The whole range lies above 65535, so 16-bit texels must stay unkeyed, while 32-bit
          // texels can still match.
          low = 0x10000 + rng() % 100;
          high = 0xFFFFFFFF;
          break;
        default:
          // The two ends are drawn independently, so low is often above high and the range is
          // empty.
          low = rng();
          high = rng();
          break;
      }
      // Every seventh trial runs without a key. As 7 and 5 share no factor, the unkeyed trials
      // meet all five kinds of range.
      const bool key = trial % 7 != 0;
      // Both outputs start equal and are compared over all 300 entries, not just count. A fast
      // version that writes past the end of its row therefore fails too.
      std::fill(fast.begin(), fast.end(), 0xA5A5A5A5);
      std::fill(reference.begin(), reference.end(), 0xA5A5A5A5);
      d3dt_convert_row(format, &src[offset], fast.data(), count, key, low, high);
      d3dt_convert_row_reference(format, &src[offset], reference.data(), count, key, low, high);
      ASSERT_EQ(fast, reference) << d3dt_format_name(format) << " count " << count << " key " << key
                                 << std::hex << " [" << low << ", " << high << "]";
      ++rows;
    }
  }
  // Shows that the loops really ran: 9 formats with 400 trials each.
  EXPECT_EQ(rows, 9 * 400);
}

TEST(D3dtTextureRows, Pal8TakesThePaletteAndKeysIndices) {
  uint32_t palette[256];
  // Each entry has its own grey and its own alpha, for example index 7 gives 0xF8070707. A wrong
  // index or a lost palette alpha is therefore visible. The product is at most 0xFFFFFF and cannot
  // reach the alpha byte.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (255 - i) << 24 | i * 0x010101u;
  const uint8_t indices[] = {0, 1, 7, 8, 9, 255};
  uint32_t out[6];
  // The range 0 to 255 would key every index, but with the key off it must have no effect.
  d3dt_convert_row_pal8(indices, out, 6, palette, false, 0, 255);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], palette[indices[i]]) << i;
  // The key is compared with the indices, not with palette colours. Indices 7, 8 and 9 keep their
  // palette colour with alpha 0, and their neighbours stay as they were.
  d3dt_convert_row_pal8(indices, out, 6, palette, true, 7, 9);
  const uint32_t want[] = {palette[0], palette[1], 0x070707, 0x080808, 0x090909, palette[255]};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

// Kind 0 is fully opaque or empty, kind 1 has alphas of 0 and 255 alone, and kind 2 has at least
// one value in between. The five-texel cases put the deciding texel last, behind a full group of
// four.
TEST(D3dtTextureAlpha, KindsAndFastEqualsReference) {
  struct Case {
    std::vector<uint32_t> texels;
    uint32_t want;
  } cases[] = {
      {{}, 0},
      {{0xFF000000, 0xFFFFFFFF}, 0},
      {{0xFF000000, 0x00FFFFFF, 0xFF000000}, 1},
      {{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0x00000000}, 1},
      {{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFE000000}, 2},
      {{0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x01000000, 0xFF000000}, 2},
  };
  for (const Case &c : cases) {
    // An empty vector may hand over a null pointer with count 0, so neither version may read a
    // texel before it checks the count.
    EXPECT_EQ(d3dt_alpha_kind_reference(c.texels.data(), c.texels.size()), c.want) << c.texels.size();
    EXPECT_EQ(d3dt_alpha_kind(c.texels.data(), c.texels.size()), c.want) << c.texels.size();
  }
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    // Lengths from 0 to 39 cover the empty list and leftovers after whole groups.
    std::vector<uint32_t> t(rng() % 40);
    const uint32_t mode = trial % 3;
    for (uint32_t &v : t)
      v = (rng() & 0xFFFFFF) | (mode == 0 ? 0xFF000000u : (rng() % 8 == 0) ? 0u : 0xFF000000u);
    // Mode 2 plants one alpha between 1 and 254 at a random place, so a fast version cannot miss
    // it in the groups or in the tail.
    if (mode == 2 && !t.empty()) t[rng() % t.size()] = (rng() % 254 + 1) << 24;
    ASSERT_EQ(d3dt_alpha_kind(t.data(), t.size()), d3dt_alpha_kind_reference(t.data(), t.size())) << trial;
  }
}

TEST(D3dtMips, Sizes) {
  // Levels are counted down to 1 x 1, with the longer side deciding: 256 halves eight times, which
  // makes nine levels. A side of 0 gives no levels.
  EXPECT_EQ(d3dt_mip_count(256, 64), 9u);
  EXPECT_EQ(d3dt_mip_count(1, 1), 1u);
  EXPECT_EQ(d3dt_mip_count(0, 16), 0u);
  EXPECT_EQ(d3dt_mip_count(5, 3), 3u);
  EXPECT_EQ(d3dt_mip_chain_texels(4, 4, 3), 21u);
  EXPECT_EQ(d3dt_mip_chain_texels(4, 4, 0), 0u);
  // The level sizes are 8 x 2, 4 x 1, 2 x 1 and 1 x 1; a side that has reached 1 stays there.
  EXPECT_EQ(d3dt_mip_chain_texels(8, 2, 4), 16u + 4 + 2 + 1);
  uint32_t w, h;
  d3dt_mip_size(256, 64, 7, &w, &h);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 1u);
  // Level 40 is more than a 32-bit shift allows, so the size has to be limited to 1 x 1 without
  // shifting by the level number.
  d3dt_mip_size(5, 3, 40, &w, &h);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
}

using Downsample = void (*)(const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t *);

struct Filter {
  const char *name;
  Downsample fn;
};
const Filter k_filters[] = {{"reference", d3dt_mip_downsample_reference}, {"fast", d3dt_mip_downsample}};

std::vector<uint32_t> downsample(Downsample fn, const std::vector<uint32_t> &src, uint32_t w, uint32_t h,
                                 uint32_t kind) {
  // Each side is halved, rounding down, but not below 1: 3 x 3 gives one texel and 1 x 8 gives
  // four. The marker value exposes destination texels that the filter leaves unwritten.
  std::vector<uint32_t> out((w < 2 ? 1 : w / 2) * (h < 2 ? 1 : h / 2), 0xDEADBEEF);
  fn(src.data(), w, h, kind, out.data());
  return out;
}

TEST(D3dtMips, FootprintsOfTheExamples) {
  for (const Filter &f : k_filters) {
    // 3 x 3: only the top-left 2 x 2 is read.
    const std::vector<uint32_t> three = {argb(255, 10, 20, 30),
                                         argb(255, 11, 21, 31),
                                         0xFFFFFFFF,
                                         argb(255, 12, 22, 32),
                                         argb(255, 14, 24, 34),
                                         0xFFFFFFFF,
                                         0xFFFFFFFF,
                                         0xFFFFFFFF,
                                         0xFFFFFFFF};
    // Red is (10 + 11 + 12 + 14) / 4 = 11.75, which rounds to 12. Any white border texel in the
    // sum would raise it far above that.
    EXPECT_EQ(downsample(f.fn, three, 3, 3, 0), (std::vector<uint32_t>{argb(255, 12, 22, 32)})) << f.name;
    // 1 x 8: vertical pairs, n = 2.
    std::vector<uint32_t> column;
    for (uint32_t i = 0; i < 8; ++i) column.push_back(argb(255, 10 * i, 0, i));
    // Halves round up: blue 0 and 1 give 0.5, stored as 1.
    EXPECT_EQ(downsample(f.fn, column, 1, 8, 0),
              (std::vector<uint32_t>{argb(255, 5, 0, 1), argb(255, 25, 0, 3), argb(255, 45, 0, 5),
                                     argb(255, 65, 0, 7)}))
        << f.name;
    // 8 x 1: horizontal pairs; blended alphas average.
    const std::vector<uint32_t> row = {argb(0, 9, 9, 9), argb(255, 100, 0, 0), argb(1, 0, 0, 0),
                                       argb(2, 0, 0, 0), argb(0, 0, 0, 0),     argb(0, 0, 0, 3),
                                       argb(9, 0, 0, 0), argb(9, 0, 0, 0)};
    // In the first pair the alpha is 127.5, rounded to 128, while red stays 100 because the
    // transparent texel has no weight. The third pair has no alpha at all and falls back to the
    // plain mean, 1.5 rounded to 2.
    EXPECT_EQ(downsample(f.fn, row, 8, 1, 2), (std::vector<uint32_t>{argb(128, 100, 0, 0), argb(2, 0, 0, 0),
                                                                     argb(0, 0, 0, 2), argb(9, 0, 0, 0)}))
        << f.name;
    // Four transparent texels: the plain rounded mean of their colours.
    const std::vector<uint32_t> clear = {argb(0, 1, 0, 0), argb(0, 2, 0, 0), argb(0, 2, 0, 0),
                                         argb(0, 2, 0, 255)};
    EXPECT_EQ(downsample(f.fn, clear, 2, 2, 2), (std::vector<uint32_t>{argb(0, 2, 0, 64)})) << f.name;
    // Alpha-weighted colour: only the opaque texel's red counts; alpha is the mean for kind 2.
    const std::vector<uint32_t> one = {argb(255, 200, 0, 0), argb(0, 0, 0, 0), argb(0, 0, 0, 0),
                                       argb(0, 0, 0, 0)};
    EXPECT_EQ(downsample(f.fn, one, 2, 2, 2), (std::vector<uint32_t>{argb(64, 200, 0, 0)})) << f.name;
    // Kind 0 still weights colour by alpha but writes alpha 255 whatever the mean is.
    EXPECT_EQ(downsample(f.fn, one, 2, 2, 0), (std::vector<uint32_t>{argb(255, 200, 0, 0)})) << f.name;
    // A single alpha of 1 (N = 1, whose reciprocal is 2^32) still gives that texel's colour.
    const std::vector<uint32_t> faint = {argb(0, 9, 9, 9), argb(0, 9, 9, 9), argb(0, 9, 9, 9),
                                         argb(1, 200, 100, 50)};
    // The mean alpha 0.25 rounds to 0, yet the colour must survive.
    EXPECT_EQ(downsample(f.fn, faint, 2, 2, 2), (std::vector<uint32_t>{argb(0, 200, 100, 50)})) << f.name;
    // Cut-out 2 x 2: one opaque texel gives T = 0 and a transparent result, two give T = 1.
    EXPECT_EQ(downsample(f.fn, one, 2, 2, 1), (std::vector<uint32_t>{argb(0, 200, 0, 0)})) << f.name;
    const std::vector<uint32_t> two = {argb(255, 200, 0, 0), argb(255, 100, 0, 0), argb(0, 0, 0, 0),
                                       argb(0, 0, 0, 0)};
    // Red is the mean of the two opaque texels, (200 + 100) / 2 = 150.
    EXPECT_EQ(downsample(f.fn, two, 2, 2, 1), (std::vector<uint32_t>{argb(255, 150, 0, 0)})) << f.name;
  }
}

// A cut-out row of footprints whose P values are given: each destination texel x gets p[x]
// opaque texels (from the left of its 2 x 2 footprint, top row first).
std::vector<uint32_t> cutout_row(const std::vector<uint32_t> &p) {
  const uint32_t w = static_cast<uint32_t>(2 * p.size());
  std::vector<uint32_t> src(2 * w, argb(0, 0, 0, 0));
  for (uint32_t x = 0; x < p.size(); ++x) {
    // Fill order is top left, top right, bottom left, bottom right. Entries of p must not exceed
    // 4, or the loop below would read past this array.
    const uint32_t slots[4] = {2 * x, 2 * x + 1, w + 2 * x, w + 2 * x + 1};
    for (uint32_t k = 0; k < p[x]; ++k) src[slots[k]] = argb(255, 50, 60, 70);
  }
  return src;
}

std::vector<uint32_t> alphas(const std::vector<uint32_t> &t) {
  std::vector<uint32_t> a;
  for (uint32_t v : t) a.push_back(v >> 24);
  return a;
}

TEST(D3dtMips, CoveragePassKeepsTheShareOfOpaqueTexels) {
  struct Case {
    const char *what;
    // Both lists hold one entry per destination texel. S is the sum of p and T the number of
    // texels to keep opaque, S / 4 rounded with halves up: 6 / 4 = 1.5 gives 2.
    std::vector<uint32_t> p, want;
  } cases[] = {
      // Higher coverage first: S = 6, T = 2; the P = 4 texel, then one P = 1 texel by dither (8 vs 2).
      {"by coverage", {4, 1, 1, 0}, {255, 0, 255, 0}},
      // All P = 2: S = 8, T = 2; dither values 0, 8, 2, 10 pick x = 0 and 2.
      {"dither", {2, 2, 2, 2}, {255, 0, 255, 0}},
      // S = 5, T = 1; candidates at dither 0 (x = 0 and 4): the first in row order wins.
      {"tie", {1, 0, 0, 1, 1, 0, 1, 1}, {255, 0, 0, 0, 0, 0, 0, 0}},
      // Enough target for every candidate of a value.
      {"all", {3, 3, 0, 0}, {255, 255, 0, 0}},
      {"none", {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Filter &f : k_filters) {
    for (const Case &c : cases) {
      const std::vector<uint32_t> src = cutout_row(c.p);
      EXPECT_EQ(alphas(downsample(f.fn, src, static_cast<uint32_t>(2 * c.p.size()), 2, 1)), c.want)
          << f.name << " " << c.what;
    }
  }
}

// Random pictures of one alpha kind; blocky alpha so that whole groups of footprints are
// uniform, with noise so that many are not.
std::vector<uint32_t> picture(std::mt19937 &rng, uint32_t w, uint32_t h, uint32_t kind) {
  std::vector<uint32_t> t(w * h);
  const uint32_t block = 1 + rng() % 8;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t a = 255;
      if (kind != 0) {
        // Since 7 and 13 both leave 1 when divided by 3, this clears the blocks whose column plus
        // row is a multiple of 3, in diagonal stripes.
        const bool clear = ((x / block) * 7 + (y / block) * 13) % 3 == 0;
        a = clear ? 0 : 255;
        // Flipping swaps 0 and 255, so a kind 1 picture keeps to these two values.
        if (rng() % 10 == 0) a = 255 - a;
        if (kind == 2 && rng() % 3 == 0) a = rng() % 256;
      }
      // Transparent texels get random colours too, which puts the fallback for footprints without
      // alpha to the test.
      t[y * w + x] = a << 24 | (rng() & 0xFFFFFF);
    }
  }
  return t;
}

TEST(D3dtMips, FastFilterEqualsReferenceOnRandomPictures) {
  std::mt19937 rng(99);
  int pictures = 0;
  for (uint32_t kind = 0; kind < 3; ++kind) {
    for (int trial = 0; trial < 300; ++trial) {
      const uint32_t w = 1 + rng() % 45, h = 1 + rng() % 45;  // odd and even, 1-wide included
      const std::vector<uint32_t> src = picture(rng, w, h, kind);
      ASSERT_EQ(downsample(d3dt_mip_downsample, src, w, h, kind),
                downsample(d3dt_mip_downsample_reference, src, w, h, kind))
          << "kind " << kind << " size " << w << "x" << h;
      ++pictures;
    }
  }
  EXPECT_EQ(pictures, 900);
}

TEST(D3dtMips, BuildMipsFillsEachLevelFromTheOneBefore) {
  std::mt19937 rng(5);
  for (uint32_t kind = 0; kind < 3; ++kind) {
    // The sizes are 37 x 12, 18 x 6, 9 x 3, 4 x 1, 2 x 1 and 1 x 1, so odd sides and a side stuck
    // at 1 both occur.
    const uint32_t w = 37, h = 12, levels = d3dt_mip_count(w, h);
    ASSERT_EQ(levels, 6u);
    std::vector<uint32_t> chain(d3dt_mip_chain_texels(w, h, levels), 0);
    const std::vector<uint32_t> level0 = picture(rng, w, h, kind);
    // The caller supplies level 0 at the front of the chain; the later levels start as zeros.
    std::copy(level0.begin(), level0.end(), chain.begin());
    d3dt_build_mips(chain.data(), w, h, levels, kind);

    std::vector<uint32_t> level = level0;
    // Offset of level 1 in the chain, 37 x 12 = 444 texels. It moves on by the size of each level,
    // as the levels lie back to back.
    size_t at = level0.size();
    for (uint32_t k = 1; k < levels; ++k) {
      uint32_t lw, lh;
      // The filter takes the size of its source, hence level k - 1.
      d3dt_mip_size(w, h, k - 1, &lw, &lh);
      level = downsample(d3dt_mip_downsample_reference, level, lw, lh, kind);
      ASSERT_EQ(std::vector<uint32_t>(chain.begin() + at, chain.begin() + at + level.size()), level)
          << "kind " << kind << " level " << k;
      at += level.size();
    }
    // All 586 texels are accounted for, so the chain has neither gaps nor a surplus at its end.
    EXPECT_EQ(at, chain.size());
  }
  std::vector<uint32_t> untouched = {1, 2, 3};
  // One level means nothing to build. The picture is the first entry alone; the two after it would
  // reveal a stray write.
  d3dt_build_mips(untouched.data(), 1, 1, 1, 0);
  EXPECT_EQ(untouched, (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
