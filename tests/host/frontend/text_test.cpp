// Text over the embedded face: measuring and rendering, the line cache, layout and fitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fe_painter.h"
#include "frontend_test_support.h"
#include "lx_text.h"
#include "stb_truetype.h"

namespace {

// The embedded face's own advance of a code point at a size, for expectations that depend on it.
int32_t advance_of(uint32_t cp, double size) {
  // Asks stb_truetype directly and rounds this one glyph to whole pixels. Callers add up rounded
  // advances, so the sums match a measured width only while the code under test rounds per glyph
  // too, not once for the whole line.
  stbtt_fontinfo f;
  stbtt_InitFont(&f, lx_font_data, stbtt_GetFontOffsetForIndex(lx_font_data, 0));
  int adv, lsb;
  stbtt_GetCodepointHMetrics(&f, int(cp), &adv, &lsb);
  return int32_t(lroundf(float(adv) * stbtt_ScaleForMappingEmToPixels(&f, float(size))));
}

TEST(FrontendText, MeasureAndRenderOverTheEmbeddedFace) {
  EXPECT_STREQ(fe_painter_font_name(), "DejaVuSans");
  int32_t w = 0, h = 0;
  ASSERT_TRUE(fe_stb_measure(20, 400, 0, "AV", 2, &w, &h));
  EXPECT_EQ(w, advance_of('A', 20) + advance_of('V', 20));  // no kerning
  EXPECT_GT(h, 20);
  // Spacing 3 over two letters adds 6, not 3: it follows the last letter as well.
  int32_t ws = 0;
  ASSERT_TRUE(fe_stb_measure(20, 400, 3, "AV", 2, &ws, nullptr));
  EXPECT_EQ(ws, w + 6);
  // Bold begins at weight 600. It widens the whole run by one pixel, not every letter, so two
  // letters still differ by 1.
  int32_t bold = 0, thin = 0;
  fe_stb_measure(20, 600, 0, "AV", 2, &bold, nullptr);
  fe_stb_measure(20, 599, 0, "AV", 2, &thin, nullptr);
  EXPECT_EQ(bold, thin + 1);

  // 1024 bytes is the longest text accepted. One byte more, an empty text or a size of 0 makes the
  // measure fail.
  const std::string k1024(1024, 'x'), k1025(1025, 'x');
  EXPECT_TRUE(fe_stb_measure(10, 400, 0, k1024.c_str(), 1024, &w, &h));
  EXPECT_FALSE(fe_stb_measure(10, 400, 0, k1025.c_str(), 1025, &w, &h));
  EXPECT_FALSE(fe_stb_measure(10, 400, 0, "", 0, &w, &h));
  EXPECT_FALSE(fe_stb_measure(0, 400, 0, "a", 1, &w, &h));

  // Spaces: advances measured, nothing drawn.
  int32_t sw, sh, bw, bh;
  ASSERT_TRUE(fe_stb_measure(16, 400, 0, "   ", 3, &sw, &sh));
  // A pad of 4 surrounds the text on all four sides, hence 8 more in both width and height.
  uint8_t *blank = fe_stb_render(16, 400, 0, "   ", 3, 4, &bw, &bh);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(bw, sw + 8);
  EXPECT_EQ(bh, sh + 8);
  for (int i = 0; i < bw * bh; ++i) ASSERT_EQ(blank[i], 0);
  std::free(blank);

  // Bold draws each glyph twice, one pixel apart: its coverage reaches one column further.
  const auto last_column = [](uint8_t *px, int32_t pw, int32_t ph) {
    int32_t last = -1;
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x)
        if (px[y * pw + x]) last = x > last ? x : last;
    std::free(px);
    return last;
  };
  int32_t w1, h1, w2, h2;
  uint8_t *a = fe_stb_render(30, 400, 0, "l", 1, 2, &w1, &h1);
  uint8_t *b = fe_stb_render(30, 700, 0, "l", 1, 2, &w2, &h2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(last_column(b, w2, h2), last_column(a, w1, h1) + 1);

  // Too wide to render, still measured.
  const std::string wide(400, 'W');
  EXPECT_TRUE(fe_stb_measure(40, 400, 0, wide.c_str(), 400, &w, &h));
  EXPECT_GT(w, 8192);
  EXPECT_EQ(fe_stb_render(40, 400, 0, wide.c_str(), 400, 2, &w, &h), nullptr);
}

// The code page is global to the text code. The test puts 1252 back at the end, because a
// different page left behind would change how later tests read bytes above 0x7F.
TEST(FrontendText, DisplayCodePageChoosesTheLetters) {
  const char cyr[] = "\xC0\xC1";  // 1251: А Б; 1252: À Á
  int32_t w1252 = 0, w1251 = 0;
  lx_text_set_codepage(1252);
  fe_stb_measure(20, 400, 0, cyr, 2, &w1252, nullptr);
  EXPECT_EQ(w1252, advance_of(0xC0, 20) + advance_of(0xC1, 20));
  lx_text_set_codepage(1251);
  // The same two bytes now stand for U+0410 and U+0411, so the width must follow the Cyrillic
  // advances.
  fe_stb_measure(20, 400, 0, cyr, 2, &w1251, nullptr);
  EXPECT_EQ(w1251, advance_of(0x410, 20) + advance_of(0x411, 20));
  lx_text_set_codepage(1252);
}

TEST(FrontendText, GlyphRunCacheKeepsTheRecentlyUsed) {
  Painter p = make_painter(640, 480);
  // A size of 3 is too small to get a run at all.
  EXPECT_EQ(fe::glyphs(p.get(), 0, 3, 400, 0, "a", 1), nullptr);
  const fe_glyph_run *keep = fe::glyphs(p.get(), 0, 12, 400, 0, "keep", 4);
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->pad, (12 >> 2) + 2);
  // The keys are copied out here because the loop below makes the cache drop runs, and an old
  // pointer could then show another run's data.
  const uint32_t keep_key = keep->key;
  const fe_glyph_run *first = fe::glyphs(p.get(), 0, 12, 400, 0, "run0", 4);
  const uint32_t first_key = first->key;
  // Together with "keep" and "run0" this asks for 401 different runs, more than the cache holds.
  // "run0" is not asked for again, so it grows old, while "keep" is renewed after every new run.
  for (int i = 1; i < 400; ++i) {
    const std::string t = "run" + std::to_string(i);
    ASSERT_NE(fe::glyphs(p.get(), 0, 12, 400, 0, t.c_str(), int32_t(t.size())), nullptr);
    ASSERT_EQ(fe::glyphs(p.get(), 0, 12, 400, 0, "keep", 4)->key, keep_key);  // used every time
  }
  bool first_left = true;
  int used = 0;
  for (const auto &e : p->glyph_runs) {
    used += e.pixels != nullptr;
    if (e.pixels && e.key == first_key) first_left = false;
  }
  // Every slot is filled, which shows that runs were dropped for lack of room and not earlier.
  EXPECT_EQ(used, FE_GLYPH_RUNS);
  EXPECT_TRUE(first_left);
  // The face and the code page tell runs apart.
  EXPECT_NE(fe::glyphs(p.get(), 1, 12, 400, 0, "keep", 4)->key, keep_key);
  fe_painter_trim(p.get());
  for (const auto &e : p->glyph_runs) EXPECT_EQ(e.pixels, nullptr);
}

// Counts the text operations alone, so other kinds of drawing in the list don't disturb the line
// counts.
int text_ops(fe_painter *p) {
  int n = 0;
  for (int i = 0; i < p->op_count; ++i) n += p->ops[i].kind == FE_OP_TEXT;
  return n;
}

TEST(FrontendText, LinesWrapAlignAndClip) {
  Painter p = make_painter(640, 480);
  fe_text_style st{};
  st.size = 20, st.weight = 400;
  const double w1 = fe_painter_text_width(p.get(), 0, 400, "Hello", 20);
  const double both = fe_painter_text_width(p.get(), 0, 400, "Hello world", 20);
  ASSERT_GT(w1, 0);
  // Flag 0x10 turns on wrapping; without it only line ends break the text. "\r\n" is one break, a
  // lone "\r" is also one, and a trailing "\n" opens no further line.
  struct Case {
    const char *text;
    int32_t flags;
    int lines;
  } cases[] = {{"Hello world", 0x10, 2}, {"Hello world", 0, 1}, {"a\r\nb", 0, 2},
               {"a\rb", 0, 2},           {"a\n", 0, 1},         {"a\n\nb", 0, 3}};
  for (const Case &c : cases) {
    p->op_count = 0;
    st.flags = c.flags;
    // The box is halfway between the width of "Hello" and that of the whole text, so the first
    // word fits and both together do not.
    fe::add_text(p.get(), &st, c.text, 10, 10, 10 + (w1 + both) / 2, 200);
    // An empty line takes up a row but draws nothing: "a\n\nb" has 3 lines and 2 text operations.
    EXPECT_EQ(text_ops(p.get()), c.lines - (std::strstr(c.text, "\n\n") ? 1 : 0)) << c.text;
  }
  // Two wrapped lines stand one line height apart; centring and right alignment move them.
  p->op_count = 0;
  st.flags = 0x10;
  fe::add_text(p.get(), &st, "Hello world", 10, 10, 10 + w1 + 4, 200);
  ASSERT_EQ(p->op_count, 2);
  int32_t lh = 0;
  fe_stb_measure(20, 400, 0, "Hg", 2, nullptr, &lh);
  EXPECT_DOUBLE_EQ(p->ops[1].y0 - p->ops[0].y0, lh);
  // Operations are appended, so the count goes back to 0 before each case and the indexes below
  // start at its first one.
  p->op_count = 0;
  st.flags = 0x02;
  fe::add_text(p.get(), &st, "Hello", 0, 0, 300, 40);
  // An operation starts at the bitmap's edge, which lies pad pixels left of the letters. Adding
  // the pad gives the position of the text itself.
  EXPECT_DOUBLE_EQ(p->ops[0].x0 + p->ops[0].run->pad, 300 - w1);
  p->op_count = 0;
  st.flags = 0x01 | 0x04;
  fe::add_text(p.get(), &st, "Hello", 0, 0, 300, 40);
  // Centred positions are rounded to whole pixels: a text 51 wide in a box of 300 would start at
  // floor(124.5 + 0.5) = 125.
  EXPECT_DOUBLE_EQ(p->ops[0].x0 + p->ops[0].run->pad, std::floor((300 - w1) / 2 + 0.5));
  EXPECT_DOUBLE_EQ(p->ops[0].y0 + p->ops[0].run->pad, std::floor((40 - lh) / 2.0 + 0.5));

  // Clipped game text: the outline copy first, everything cut to the box, the clip off after.
  p->op_count = 0;
  st = fe_text_style{};
  st.size = 20, st.weight = 400, st.clip = 1, st.outline = 2, st.colour[0] = 1;
  fe::add_text(p.get(), &st, "Hello world", 100, 100, 130, 130);
  ASSERT_EQ(p->op_count, 2);
  EXPECT_FLOAT_EQ(p->ops[0].colour[0], 0);
  // The outline copy is drawn first, in black and 2 pixels to the right, so that the text itself
  // lands on top of it.
  EXPECT_DOUBLE_EQ(p->ops[0].x0 - p->ops[1].x0, 2);
  EXPECT_LE(p->ops[1].px.x1, 132);
  EXPECT_EQ(p->clip_on, 0);

  // Shrinking a single line, never below 0.7.
  p->op_count = 0;
  st = fe_text_style{};
  st.size = 20, st.weight = 400, st.fit = 1;
  fe::add_text(p.get(), &st, "Hello world", 0, 0, both * 0.8, 40);
  // Fitting writes the reduced size back into the style. That is why the size is set to 20 again
  // before the next case.
  EXPECT_NEAR(st.size, 20 * 0.8, 1e-9);
  st.size = 20;
  fe::add_text(p.get(), &st, "Hello world", 0, 0, both * 0.3, 40);
  // A box of 0.3 of the width would ask for size 6, but the limit holds it at 20 * 0.7 = 14.
  EXPECT_NEAR(st.size, 14, 1e-9);

  // Unclipped text: two shadow copies, an emboss and the worn line.
  p->op_count = 0;
  st = fe_text_style{};
  st.size = 20, st.weight = 400, st.shadow = 2, st.emboss = 1, st.wear = 0.3, st.wear_wavelength = 9;
  fe::add_text(p.get(), &st, "Hi", 0, 0, 300, 40);
  ASSERT_EQ(p->op_count, 4);
  EXPECT_EQ(p->ops[0].flags, 8);
  EXPECT_EQ(p->ops[1].flags, 0);
  EXPECT_EQ(p->ops[2].flags, 8);
  EXPECT_EQ(p->ops[3].flags, 4);
  // The worn line carries the wear wavelength in its radius field.
  EXPECT_DOUBLE_EQ(p->ops[3].radius, 9);
  EXPECT_EQ(fe_painter_text_width(p.get(), 0, 400, "", 20), 0);
}

TEST(FrontendText, LabelsFitOnOneOrTwoRows) {
  Painter p = make_painter(640, 480);
  fe_text_style st{};
  st.size = 40, st.weight = 400;
  const char *text = "Load Game";
  const double W1 = fe_painter_text_width(p.get(), 0, 400, text, 40);
  // On two rows the wider of the two words decides the scale.
  const double part = std::max(fe_painter_text_width(p.get(), 0, 400, "Load", 40),
                               fe_painter_text_width(p.get(), 0, 400, "Game", 40));
  fe_label_fit f = fe::fit_label(p.get(), &st, text, W1 + 1, 40, 20);
  EXPECT_EQ(f.rows, 1);
  EXPECT_DOUBLE_EQ(f.scale, 1);
  // 0.7 is still large enough for one row, so no split is made.
  f = fe::fit_label(p.get(), &st, text, W1 * 0.7, 40, 20);
  EXPECT_EQ(f.rows, 1);
  EXPECT_NEAR(f.scale, 0.7, 1e-9);
  // At 0.6 on one row, two rows fit at full size in a tall box.
  f = fe::fit_label(p.get(), &st, text, W1 * 0.6, 200, 20);
  EXPECT_EQ(f.rows, 2);
  // The split is the index where the second row starts: "Load " takes up 0 to 4, so "Game" begins
  // at 5.
  EXPECT_EQ(f.split, 5);
  EXPECT_NEAR(f.scale, std::min(1.0, W1 * 0.6 / part), 1e-9);
  // Two rows that would be smaller than 0.62 stay one row, raised to 0.55.
  f = fe::fit_label(p.get(), &st, text, W1 * 0.3, 20, 20);
  EXPECT_EQ(f.rows, 1);
  EXPECT_DOUBLE_EQ(f.scale, 0.55);
  // A single word has no place to split, so even a tall box leaves it on one row, and 0.2 is
  // raised to 0.55.
  f = fe::fit_label(p.get(), &st, "Options", W1 * 0.2, 200, 20);
  EXPECT_EQ(f.rows, 1);
  EXPECT_DOUBLE_EQ(f.scale, 0.55);
  int32_t rows = 0;
  EXPECT_GT(fe_painter_label_fit(p.get(), 1, text, &rows, 20, 1000, 60), 0.99);
  // With 2 in place of 20 as the size, no fit is found and the answer is 0.
  EXPECT_EQ(fe_painter_label_fit(p.get(), 1, text, &rows, 2, 1000, 60), 0);

  double top, bottom;
  // The text has no capital in it, yet the height expected is that of a capital: the rows don't
  // depend on the letters passed.
  fe::cap_rows(p.get(), 0, 100, 400, "xyz", &top, &bottom);
  EXPECT_GT(bottom - top, 60);  // the capital H of the embedded face at 100
  EXPECT_LT(bottom - top, 80);
}

TEST(FrontendText, GlyphsCarryTheirCaptions) {
  Painter p = make_painter(640, 480);
  pad_glyph key;
  ASSERT_TRUE(pad_glyph_key(0x41, "A", &key));
  // Widths come back as multiples of the glyph's size, so 1.0 is a square cap, enough for a single
  // letter.
  EXPECT_FLOAT_EQ(float(fe::glyph_text(p.get(), &key, 0, 0, 0, 40)), 1.0f);
  ASSERT_TRUE(pad_glyph_key(0x0D, "Enter", &key));
  const double w = fe::glyph_text(p.get(), &key, 0, 0, 0, 40);
  // The caption size is 0.44 of the glyph's, rounded: 0.44 * 40 = 17.6 becomes 18. A longer
  // caption widens the cap to its advance plus half the glyph's size.
  const fe_glyph_run *run = fe::glyphs(p.get(), 3, int32_t(std::floor(0.44 * 40 + 0.5)), 700, 0, "Enter", 5);
  EXPECT_NEAR(w, run->advance / 40.0 + 0.5, 1e-6);
  pad_glyph back;
  pad_glyph_control(0, 4, 0, 0, &back);
  EXPECT_GE(fe::glyph_text(p.get(), &back, 0, 0, 0, 40), 1.2);

  fe_glyph_ref ref{};
  ref.source = 2, ref.key = 0x0D;
  p->op_count = 0;
  fe::add_glyph(p.get(), &ref, 10, 10, 40);
  ASSERT_EQ(p->op_count, 2);  // the cap, then its caption over it
  EXPECT_EQ(p->ops[0].kind, FE_OP_GLYPH);
  EXPECT_EQ(p->ops[1].kind, FE_OP_TEXT);
  EXPECT_EQ(p->glyph_slot_count, 1);
  // A size of 5 is too small and source 0 names no glyph. Neither may add an operation, so the
  // count stays at 2.
  fe::add_glyph(p.get(), &ref, 10, 10, 5);
  ref.source = 0;
  fe::add_glyph(p.get(), &ref, 10, 10, 40);
  EXPECT_EQ(p->op_count, 2);
}

}  // namespace
