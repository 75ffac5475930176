// Text with the embedded font: code pages, scales, metrics, glyphs and UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvh_l10n.h"
#include "lx_text.h"

namespace {

// Checks the text functions against fixed expectations: bytes to code points, advances and widths
// at a scale, glyph pixels, and conversion to UTF-8. The host and display code pages are state
// that outlives a single test, so the tests that change them run on this fixture, which puts the
// host page back to 1252. The display page is put back to 0 by the test that sets it.
struct Codepage : ::testing::Test {
  void TearDown() override { lx_text_set_codepage(1252); }
};

TEST(Text, TheEmbeddedFontLoads) {
  EXPECT_GT(lx_font_size, 100000u);
  EXPECT_EQ(lx_text_ready(), 1);
}

TEST(Text, Scales) {
  // Size 0 gives the scale of 16, while the sign counts: -16 and 16 give different scales.
  EXPECT_EQ(lx_text_scale(0), lx_text_scale(16));
  EXPECT_NE(lx_text_scale(-16), lx_text_scale(16));
  EXPECT_GT(lx_text_scale(32), lx_text_scale(16));
}

TEST_F(Codepage, BytesMapByTheHostCodePage) {
  struct Case {
    int cp;
    uint8_t byte;
    uint32_t code;
  } cases[] = {{1251, 0xC0, 0x410}, {1251, 0xB9, 0x2116}, {1251, 0xA8, 0x401}, {1252, 0xC0, 0xC0},
               {1252, 0xB9, 0xB9},  {1252, 0x81, 0x20},   {1251, 0x81, 0x20},  {1252, 0x80, 0x20AC}};
  for (const Case &c : cases) {
    lx_text_set_codepage(c.cp);
    EXPECT_EQ(lx_text_codepoint(c.byte), c.code) << c.cp << " " << int(c.byte);
  }
  // The loop ends on 1252, so 1251 must be set again before advances are measured by byte.
  lx_text_set_codepage(1251);
  const float s = lx_text_scale(16);
  EXPECT_EQ(lx_text_advance(0xC0, 0, s), lx_text_unicode_advance(0x410, s));
  EXPECT_EQ(lx_text_advance(0x81, 0, s), lx_text_unicode_advance(0x20, s));
}

TEST_F(Codepage, TheDisplayCodePageComesFirst) {
  lx_text_set_codepage(1252);
  EXPECT_EQ(lx_text_active_codepage(), 1252);
  dvh_l10n_set_display_codepage(1251);
  EXPECT_EQ(lx_text_active_codepage(), 1251);
  char buffer[16];
  EXPECT_STREQ(lx_text_to_utf8("\xC0", lx_text_active_codepage(), buffer, sizeof buffer), "\xD0\x90");
  // Zero withdraws the display page, and the host page set above shows through again.
  dvh_l10n_set_display_codepage(0);
  EXPECT_EQ(lx_text_active_codepage(), 1252);
  // The literal is split because \x81b would be read as one hex escape.
  EXPECT_STREQ(lx_text_to_utf8("a\x81"
                               "b",
                               1252, buffer, sizeof buffer),
               "a")
      << "cut before an unassigned byte";
  // ED A0 80 has the shape of a three-byte sequence for U+D800. Taken byte by byte it gives C3 AD,
  // C2 A0 and E2 82 AC.
  EXPECT_STREQ(lx_text_to_utf8("\xED\xA0\x80", 1252, buffer, sizeof buffer), "\xC3\xAD\xC2\xA0\xE2\x82\xAC")
      << "a surrogate is no UTF-8: converted as 1252";
}

TEST(Text, BoldIsOnePixelWiderPerCharacter) {
  const float s = lx_text_scale(16);
  EXPECT_EQ(lx_text_width("abc", 3, 1, s), lx_text_width("abc", 3, 0, s) + 3);
}

TEST(Text, MetricsAreConsistent) {
  lx_text_metrics_t m;
  lx_text_metrics(&m, lx_text_scale(16));
  EXPECT_EQ(m.height, m.ascent + m.descent);
  EXPECT_GT(m.ascent, 0);
  EXPECT_GT(m.average_width, 0);
  EXPECT_GE(m.max_width, m.average_width);
}

struct Pixels {
  std::vector<int> xs, ys;
  // Static, so that it can be passed as a plain callback; the object it fills comes in through
  // user.
  static void put(void *user, int32_t x, int32_t y, int32_t c) {
    Pixels *p = static_cast<Pixels *>(user);
    EXPECT_GE(c, 1);
    EXPECT_LE(c, 255);
    p->xs.push_back(x);
    p->ys.push_back(y);
  }
};

TEST(Text, GlyphsDrawAboveTheBaselineAndSpacesDrawNothing) {
  const float s = lx_text_scale(16);
  Pixels space, h;
  lx_text_glyph(' ', 0, 10, 20, Pixels::put, &space, s);
  EXPECT_TRUE(space.xs.empty());
  EXPECT_GT(lx_text_advance(' ', 0, s), 0);
  lx_text_glyph('H', 0, 10, 20, Pixels::put, &h, s);
  ASSERT_FALSE(h.xs.empty());
  for (size_t i = 0; i < h.xs.size(); ++i) {
    EXPECT_GE(h.xs[i], 10);
    // y grows downwards and the baseline is 20, so the lowest row allowed is 19.
    EXPECT_LT(h.ys[i], 20) << "H sits on the baseline";
  }
  Pixels bold;
  lx_text_glyph('H', 1, 10, 20, Pixels::put, &bold, s);
  // Pixels keeps repeated positions, so this counts callback calls: bold makes exactly two for
  // each one of the normal glyph.
  EXPECT_EQ(bold.xs.size(), 2 * h.xs.size());
}

TEST(Text, Utf8) {
  char buffer[16];
  const char *ascii = "plain";
  // Compares pointers, not contents: plain ASCII comes back as the caller's own string.
  EXPECT_EQ(lx_text_to_utf8(ascii, 1252, buffer, sizeof buffer), ascii);
  EXPECT_STREQ(lx_text_to_utf8("\xE9", 1252, buffer, sizeof buffer), "\xC3\xA9");
  EXPECT_STREQ(lx_text_to_utf8("\xC0\xE9", 1251, buffer, sizeof buffer), "\xD0\x90\xD0\xB9");
  EXPECT_STREQ(lx_text_to_utf8(nullptr, 1252, buffer, sizeof buffer), "");
  char tiny[3];
  // Each character needs two bytes, so three bytes hold one character and the terminator.
  EXPECT_STREQ(lx_text_to_utf8("\xE9\xE9", 1252, tiny, sizeof tiny), "\xC3\xA9")
      << "cut before what does not fit";
}

}  // namespace
