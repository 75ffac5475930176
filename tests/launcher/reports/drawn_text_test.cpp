// The cut-text check the window tests share: a glyph is cut when a pixel column the renderer's
// integer scissor hides would have shown some of its ink, and only then.
#include "drawn_text.h"

#include <gtest/gtest.h>

namespace {

using reports_test::detail::GlyphInfo;
using reports_test::detail::InkCut;

TEST(DrawnTextCut, HidesInkOnlyWhenAPixelOfItIsLost) {
  // A glyph ten texels wide drawn at one texel a pixel; ink from column `first` to `last`.
  auto glyph = [](int first, int last) {
    GlyphInfo g{'A', 0, 0, 10, 10};
    g.texels = 10;
    g.ink_first = first;
    g.ink_last = last;
    g.ink_known = true;
    return g;
  };
  struct Case {
    const char *what;
    GlyphInfo glyph;
    float x0;
    ImVec4 clip;
    bool cut;
  } cases[] = {
      {"at the left edge", glyph(0, 9), 100, ImVec4(100, 0, 400, 50), false},
      {"a pixel past the left edge", glyph(0, 9), 99, ImVec4(100, 0, 400, 50), true},
      {"only an empty column past the left edge", glyph(1, 9), 99, ImVec4(100, 0, 400, 50), false},
      {"two empty columns, two pixels past", glyph(2, 9), 98, ImVec4(100, 0, 400, 50), false},
      {"two empty columns, three pixels past", glyph(2, 9), 97, ImVec4(100, 0, 400, 50), true},
      {"half a pixel past: its centre samples ink", glyph(0, 9), 99.5f, ImVec4(100, 0, 400, 50), true},
      {"a tenth of a pixel past: no pixel centre is outside", glyph(0, 9), 99.9f, ImVec4(100, 0, 400, 50),
       false},
      {"a clip edge inside a pixel lets that pixel through", glyph(0, 9), 100, ImVec4(100.7f, 0, 400, 50),
       false},
      {"at the right edge", glyph(0, 9), 90, ImVec4(0, 0, 100, 50), false},
      {"a width short of a whole pixel hides the last one", glyph(0, 9), 90, ImVec4(0, 0, 99.9f, 50), true},
      {"only an empty column past the right edge", glyph(0, 8), 90, ImVec4(0, 0, 99, 50), false},
      {"an inked column past the right edge", glyph(0, 8), 91, ImVec4(0, 0, 99, 50), true},
      {"a glyph with no ink", glyph(0, -1), 50, ImVec4(100, 0, 400, 50), false},
  };
  for (const Case &c : cases) {
    const float x1 = c.x0 + 10;
    EXPECT_EQ(InkCut(c.glyph, c.x0, x1, c.clip), c.cut) << c.what;
  }
  // With no atlas pixels to read, every column counts as inked.
  GlyphInfo unknown{'A', 0, 0, 10, 10};
  EXPECT_TRUE(InkCut(unknown, 99, 109, ImVec4(100, 0, 400, 50)));
  EXPECT_FALSE(InkCut(unknown, 100, 110, ImVec4(100, 0, 400, 50)));
}

}  // namespace
