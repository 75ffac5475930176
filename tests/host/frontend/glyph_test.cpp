// The pointer arrow and the control glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dvh_prompt.h"
#include "fe_glyph.h"

namespace {

// Checks the painted pointer by sampling pixels against its geometry: the arrow starts 3.2 pixels
// in from the top-left corner, and u is the length its shape and shadow scale by.
TEST(FrontendGlyph, PointerSizeHotSpotAndColours) {
  EXPECT_EQ(fe_cursor_size(1.0), 20);
  struct Case {
    double scale;
    // The hot spot does not follow the scale in proportion: it is 3 on both axes from scale 1 to
    // 20, and 5 at 40.
    int32_t hot;
  } cases[] = {{1, 3}, {12, 3}, {20, 3}, {40, 5}};
  for (const Case &c : cases) {
    const int32_t n = fe_cursor_size(c.scale);
    std::vector<uint32_t> px(size_t(n) * size_t(n), 0xDEADBEEFu);
    int32_t hx = -1, hy = -1;
    fe_paint_cursor(px.data(), n, &hx, &hy, c.scale);
    EXPECT_EQ(hx, c.hot) << c.scale;
    EXPECT_EQ(hy, c.hot) << c.scale;
    // Red may not exceed alpha in any pixel, as premultiplied colour requires.
    for (uint32_t v : px) ASSERT_LE((v >> 16) & 255, v >> 24);
  }
  const int32_t n = fe_cursor_size(4);
  std::vector<uint32_t> px(size_t(n) * size_t(n));
  int32_t hx, hy;
  fe_paint_cursor(px.data(), n, &hx, &hy, 4);
  // Here u is 2.48, so the sample inside the arrow is column int(3.2 + 4.96) = 8, row int(3.2 +
  // 19.84) = 23.
  const double u = 4 * 0.62;
  // Deep inside the arrow: the gradient, opaque. The tip's corner pixel outside: nothing.
  const int ix = int(3.2 + 2 * u), iy = int(3.2 + 8 * u);
  const uint32_t in = px[size_t(iy) * size_t(n) + size_t(ix)];
  EXPECT_EQ(in >> 24, 255u);
  EXPECT_GT((in >> 16) & 255, 150u);
  EXPECT_EQ(px[0], 0u);
  // Just right of the arrow's lower barb, inside the shadow only: black at 40 %.
  int dx = -1, dy = -1;
  // The scan stops at the first match in row order: the break leaves the inner loop, and dx no
  // longer being negative ends the outer one.
  for (int y = 0; y < n && dx < 0; ++y)
    for (int x = 0; x < n; ++x) {
      int inside = 0, inside2 = 0;
      const double d = arrow_distance(x + 0.5 - 3.2, y + 0.5 - 3.2, u, &inside);
      // The shadow is the same arrow moved right by 0.9 u and down by 1.2 u, so the point is moved
      // back by that much before the test. Only the inside flag matters here.
      arrow_distance(x + 0.5 - 3.2 - 0.9 * u, y + 0.5 - 3.2 - 1.2 * u, u, &inside2);
      // A distance above 2 keeps the sample clear of the arrow's soft edge, which would mix into
      // the shadow's value.
      if (!inside && inside2 && d > 2) {
        dx = x, dy = y;
        break;
      }
    }
  // Without a match dx stays -1 and would turn into a huge index below, so the test has to stop
  // here.
  ASSERT_GE(dx, 0);
  // 0x66 is 102, or 0.4 x 255; premultiplied black leaves the colour bytes at zero.
  EXPECT_EQ(px[size_t(dy) * size_t(n) + size_t(dx)], 0x66000000u);
}

TEST(FrontendGlyph, Constructors) {
  pad_glyph g;
  // The fill pattern shows up any byte that a refused call writes.
  std::memset(&g, 0x5A, sizeof g);
  const pad_glyph before = g;
  EXPECT_FALSE(pad_glyph_control(0, 19, 0, 0, &g));
  EXPECT_FALSE(pad_glyph_control(0, -1, 0, 0, &g));
  EXPECT_EQ(std::memcmp(&g, &before, sizeof g), 0);

  ASSERT_TRUE(pad_glyph_control(1, 1, 0, 0, &g));
  EXPECT_EQ(g.shape, 0);
  EXPECT_EQ(g.symbol, 2);
  EXPECT_STREQ(g.caption, "");
  EXPECT_EQ(g.colours[2], 0xF0646Eu);
  ASSERT_TRUE(pad_glyph_control(0, 0, 0, 0, &g));
  EXPECT_EQ(g.caption_colour, 0x6CC24Au);
  EXPECT_STREQ(g.caption, dvh_pad_glyph_text(0, 0));
  ASSERT_TRUE(pad_glyph_control(4, 3, 0, 0, &g));
  EXPECT_EQ(g.shape, 1);
  EXPECT_EQ(g.index, 3);
  EXPECT_EQ(g.colours[3], 0x9AA0A6u);
  ASSERT_TRUE(pad_glyph_control(0, 12, 0, 0, &g));
  EXPECT_EQ(g.shape, 5);
  EXPECT_EQ(g.index, 2);
  ASSERT_TRUE(pad_glyph_control(0, 15, 0, 0, &g));
  EXPECT_FLOAT_EQ(g.width, 1.3f);
  // Back, guide and start grow with their caption.
  const size_t back_len = std::strlen(dvh_pad_glyph_text(0, 4));
  ASSERT_TRUE(pad_glyph_control(0, 4, 0, 0, &g));
  // The width is 0.34 per character plus 0.55, held to 1.2..3.4: four characters give 1.91, one
  // gives 0.89 and is raised to 1.2, nine give 3.61 and are cut to 3.4.
  const float expect = std::min(3.4f, std::max(1.2f, 0.34f * float(back_len) + 0.55f));
  EXPECT_FLOAT_EQ(g.width, expect);
  EXPECT_FLOAT_EQ(g.centre_x, expect / 2);

  // Sticks: direction 3 at level 5 is the left, fully pushed; 7 is no direction.
  ASSERT_TRUE(pad_glyph_control(0, 17, 3, 5, &g));
  EXPECT_EQ(g.index, 3);
  // The level is capped at 2, and each level shifts the centre by 0.075, so x goes from 0.5 to
  // 0.35.
  EXPECT_EQ(g.level, 2);
  EXPECT_FLOAT_EQ(g.centre_x, 0.35f);
  EXPECT_FLOAT_EQ(g.centre_y, 0.5f);
  EXPECT_EQ(pad_glyph_coverage(&g, 2, 0.5f, 0.5f, 0.02f), 0.f);
  EXPECT_GT(pad_glyph_coverage(&g, 2, 0.5f - 0.4225f, 0.5f, 0.02f), 0.9f);  // the arc on the left
  EXPECT_EQ(pad_glyph_coverage(&g, 2, 0.5f + 0.4225f, 0.5f, 0.02f), 0.f);
  // An unknown direction also clears the level, so no arc is drawn even though a push of 1 was
  // passed.
  ASSERT_TRUE(pad_glyph_control(0, 17, 7, 1, &g));
  EXPECT_EQ(g.index, 0);
  EXPECT_EQ(g.level, 0);
  EXPECT_EQ(pad_glyph_coverage(&g, 2, 0.1f, 0.5f, 0.02f), 0.f);

  // Key caps and the mouse.
  ASSERT_TRUE(pad_glyph_key(0x41, "A", &g));
  EXPECT_FLOAT_EQ(g.width, 1.0f);
  ASSERT_TRUE(pad_glyph_key(0x41, "ABCDEFGHIJKLMNO", &g));
  EXPECT_FLOAT_EQ(g.width, 4.2f);
  ASSERT_TRUE(pad_glyph_key(0x41, "ABCDEFGHIJKLMNOPQRST", &g));
  EXPECT_STREQ(g.caption, "ABCDEFGHIJKLMNO");
  // An ordinary key needs a caption to draw, whereas a mouse button, such as key 4 below, is drawn
  // as a picture and accepts null.
  EXPECT_FALSE(pad_glyph_key(0x41, "", &g));
  EXPECT_FALSE(pad_glyph_key(0x41, nullptr, &g));
  ASSERT_TRUE(pad_glyph_key(4, nullptr, &g));
  EXPECT_EQ(g.shape, 9);
  EXPECT_EQ(g.index, 3);
  EXPECT_FLOAT_EQ(g.caption_size, 0);

  dvh_prompt_token_t t{};
  t.pad = 1, t.control = 18, t.direction = 1, t.push = 1;
  ASSERT_TRUE(pad_glyph_token(&t, 0, &g));
  EXPECT_EQ(g.shape, 6);
  // One level of push in direction 1 moves the centre up: 0.5 - 0.075.
  EXPECT_FLOAT_EQ(g.centre_y, 0.425f);
  t = {};
  t.mouse = 1;
  ASSERT_TRUE(pad_glyph_token(&t, 0, &g));
  EXPECT_EQ(g.shape, 9);
  EXPECT_EQ(g.index, 0);
  t = {};
  t.key = 2;
  ASSERT_TRUE(pad_glyph_token(&t, 0, &g));
  EXPECT_EQ(g.index, 2);
  t = {};
  t.key = 0x41;
  // The token has a key but an empty label, so it is refused until the label is filled in.
  EXPECT_FALSE(pad_glyph_token(&t, 0, &g));
  std::strcpy(t.label, "A");
  ASSERT_TRUE(pad_glyph_token(&t, 0, &g));
  EXPECT_EQ(g.shape, 8);
}

TEST(FrontendGlyph, LayerCoverage) {
  pad_glyph g;
  ASSERT_TRUE(pad_glyph_control(1, 0, 0, 0, &g));  // the cross
  const float p = 0.01f;
  EXPECT_FLOAT_EQ(pad_glyph_coverage(&g, 0, 0.5f, 0.5f, p), 1);
  EXPECT_FLOAT_EQ(pad_glyph_coverage(&g, 0, 0.02f, 0.02f, p), 0);
  // A point exactly on the edge is half covered.
  EXPECT_NEAR(pad_glyph_coverage(&g, 0, 0.5f + 0.46f, 0.5f, p), 0.5f, 1e-3);  // on the outline
  EXPECT_FLOAT_EQ(pad_glyph_coverage(&g, 1, 0.5f, 0.5f, p), 0);
  EXPECT_GT(pad_glyph_coverage(&g, 1, 0.5f + 0.43f, 0.5f, p), 0.9f);  // the rim
  EXPECT_GT(pad_glyph_coverage(&g, 2, 0.5f, 0.5f, p), 0.9f);          // the cross's middle
  // Layers run from 0 to 3; an index on either side covers nothing.
  EXPECT_EQ(pad_glyph_coverage(&g, 4, 0.5f, 0.5f, p), 0.f);
  EXPECT_EQ(pad_glyph_coverage(&g, -1, 0.5f, 0.5f, p), 0.f);
  // A pixel size of zero must still give a real number; a NaN would fail this comparison, since it
  // equals nothing.
  EXPECT_EQ(pad_glyph_coverage(&g, 0, 0.5f, 0.5f, 0), pad_glyph_coverage(&g, 0, 0.5f, 0.5f, 0.01f));

  ASSERT_TRUE(pad_glyph_control(4, 0, 0, 0, &g));  // four dots, the bottom one lit
  EXPECT_GT(pad_glyph_coverage(&g, 2, 0.5f, 0.72f, p), 0.9f);
  // The lit dot has no ring; only unlit dots get one in layer 3.
  EXPECT_EQ(pad_glyph_coverage(&g, 3, 0.5f + 0.095f, 0.72f, p), 0.f);
  EXPECT_GT(pad_glyph_coverage(&g, 3, 0.5f, 0.28f + 0.095f, p), 0.9f);  // ring of an unlit dot
  ASSERT_TRUE(pad_glyph_control(0, 11, 0, 0, &g));                      // d-pad up pressed
  EXPECT_GT(pad_glyph_coverage(&g, 3, 0.5f, 0.23f, p), 0.9f);
  // The opposite arm, mirrored about 0.5, stays uncovered.
  EXPECT_EQ(pad_glyph_coverage(&g, 3, 0.5f, 0.77f, p), 0.f);
  ASSERT_TRUE(pad_glyph_key(1, nullptr, &g));  // left button
  EXPECT_GT(pad_glyph_coverage(&g, 3, 0.25f, 0.25f, p), 0.9f);
  EXPECT_EQ(pad_glyph_coverage(&g, 3, 0.55f, 0.25f, p), 0.f);
  // A shape number the drawing does not know gives zero coverage in all four layers.
  g.shape = 10;
  for (int layer = 0; layer < 4; ++layer) EXPECT_EQ(pad_glyph_coverage(&g, layer, 0.5f, 0.5f, p), 0.f);
}

}  // namespace
