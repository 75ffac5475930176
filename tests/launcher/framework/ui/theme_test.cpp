/*
 * Checks the theme colours, font loading and header painters of the launcher's UI. The colour
 * tests need no ImGui context: they build themes from the built-in palettes and compare the
 * derived colours with values worked out by hand. The font and painter tests run on a fixture that
 * owns a headless ImGui. There, Painted runs a painter inside a frame and returns the vertices it
 * produced, so the tests judge geometry, colours and texture coordinates instead of pixels.
 */
#include "theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_imgui.h"

namespace {

// Compares channel by channel with a small tolerance, because derived colours come out of float
// arithmetic. The label in `what` tells which colour failed, since the reported line is inside
// this helper.
void ExpectColour(const ImVec4 &got, const ImVec4 &want, const char *what) {
  EXPECT_NEAR(got.x, want.x, 1e-5) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5) << what;
  EXPECT_NEAR(got.w, want.w, 1e-5) << what;
}

TEST(ZelTheme, WithAccentDerivesInkAndHover) {
  const zel::Theme white = zel::Theme::Midnight().WithAccent(ImVec4(1, 1, 1, 1));
  ExpectColour(white.accent_text, ImVec4(0.12f, 0.12f, 0.12f, 1), "dark ink on white");
  ExpectColour(white.action_text, ImVec4(0.12f, 0.12f, 0.12f, 1), "action ink");
  // Hover moves each channel 18% of its distance to white; from 1 that distance is 0, so the
  // colour stays as it is.
  ExpectColour(white.accent_hover, ImVec4(1, 1, 1, 1), "white cannot get lighter");
  ExpectColour(white.action, ImVec4(1, 1, 1, 1), "action");
  ExpectColour(white.link, ImVec4(1, 1, 1, 1), "link");
  const zel::Theme blue = zel::Theme::Midnight().WithAccent(ImVec4(0.2f, 0.3f, 0.8f, 1));
  ExpectColour(blue.accent_text, ImVec4(1, 1, 1, 1), "white ink on a dark colour");
  // Worked out, 0.2 becomes 0.344, 0.3 becomes 0.426 and 0.8 becomes 0.836; the alpha stays 1.
  ExpectColour(blue.action_hover, ImVec4(0.2f + 0.8f * 0.18f, 0.3f + 0.7f * 0.18f, 0.8f + 0.2f * 0.18f, 1),
               "18% toward white");
  ExpectColour(blue.background, zel::Theme::Midnight().background, "other colours stay");
}

TEST(ZelTheme, WithActionKeepsTheAccent) {
  const zel::Theme base = zel::Theme::Ocean();
  // The arguments are the action colour, the outline and the link, in that order. Pure red and
  // green make a swap of the last two show up.
  const zel::Theme t = base.WithAction(ImVec4(0.9f, 0.9f, 0.2f, 1), ImVec4(1, 0, 0, 1), ImVec4(0, 1, 0, 1));
  ExpectColour(t.accent, base.accent, "accent");
  ExpectColour(t.accent_text, base.accent_text, "accent text");
  ExpectColour(t.action, ImVec4(0.9f, 0.9f, 0.2f, 1), "action");
  // The held and ink colours must follow the new action colour, not the accent of the base
  // palette.
  ExpectColour(t.action_active, zel::Lighten18(ImVec4(0.9f, 0.9f, 0.2f, 1)), "held");
  ExpectColour(t.action_text, zel::InkFor(ImVec4(0.9f, 0.9f, 0.2f, 1)), "ink");
  ExpectColour(t.outline, ImVec4(1, 0, 0, 1), "outline");
  ExpectColour(t.link, ImVec4(0, 1, 0, 1), "link");
}

TEST(ZelTheme, BuiltInPalettesShareTheirDerivations) {
  const std::pair<const char *, zel::Theme> palettes[] = {
      {"Midnight", zel::Theme::Midnight()}, {"Ocean", zel::Theme::Ocean()}, {"Ember", zel::Theme::Ember()}};
  for (const auto &[name, t] : palettes) {
    // In a palette as built, the action group, the outline and the link all take their colours
    // from the accent group. Hover and held share one colour.
    ExpectColour(t.action, t.accent, name);
    ExpectColour(t.action_hover, t.accent_hover, name);
    ExpectColour(t.action_active, t.accent_hover, name);
    ExpectColour(t.action_text, t.accent_text, name);
    ExpectColour(t.outline, t.accent, name);
    ExpectColour(t.link, t.accent, name);
    ExpectColour(t.line, ImVec4(46 / 255.0f, 59 / 255.0f, 84 / 255.0f, 1), name);
    ExpectColour(t.line_strong, ImVec4(58 / 255.0f, 74 / 255.0f, 102 / 255.0f, 1), name);
  }
  ExpectColour(zel::Theme::Midnight().accent, ImVec4(0.545f, 0.835f, 0.314f, 1), "Midnight");
  ExpectColour(zel::Theme::Ocean().popup, ImVec4(0.08f, 0.19f, 0.36f, 0.98f), "Ocean");
  ExpectColour(zel::Theme::Ember().accent_text, ImVec4(1, 1, 1, 1), "Ember");
}

TEST(ZelTheme, ColMultipliesTheAlpha) {
  // The alpha of the colour and the extra factor multiply: 0.5 x 0.5 = 0.25, and 0.25 x 255 =
  // 63.75 is rounded to 64. The other channels are untouched.
  const ImU32 c = zel::Col(ImVec4(1, 0, 0, 0.5f), 0.5f);
  // The channels are picked out with ImGui's own shifts, because the byte order of a packed colour
  // is a build setting.
  EXPECT_EQ((c >> IM_COL32_A_SHIFT) & 0xFF, 64u) << std::hex << c;
  EXPECT_EQ((c >> IM_COL32_R_SHIFT) & 0xFF, 255u);
  EXPECT_EQ(zel::Col(ImVec4(0, 0, 1, 1)), IM_COL32(0, 0, 255, 255));
}

// GoogleTest builds a new fixture for each test, so fonts loaded by one test are not seen by the
// next.
class ZelFonts : public ::testing::Test {
 protected:
  zel_test::HeadlessImGui im;
};

TEST_F(ZelFonts, SystemDejaVuFacesAreFound) {
  EXPECT_NE(im.fonts.regular, nullptr);
  EXPECT_NE(im.fonts.bold, im.fonts.regular) << "the bold DejaVu file is installed here";
  EXPECT_EQ(im.fonts.heading, im.fonts.bold);
  EXPECT_EQ(ImGui::GetIO().FontDefault, im.fonts.regular);
  EXPECT_EQ(im.fonts.size, 18.0f);
}

TEST_F(ZelFonts, FallbacksWhenFilesAreMissing) {
  const std::string missing = "/nonexistent/DejaVuSans.ttf";
  // With no usable candidate in either list the loader must still return a font; bold and heading
  // then point to the same one.
  const zel::Fonts none = zel::LoadFontsFrom(16, {missing}, {missing});
  ASSERT_NE(none.regular, nullptr);
  EXPECT_EQ(none.bold, none.regular) << "the built-in font serves for every face";
  EXPECT_EQ(none.heading, none.regular);
  EXPECT_EQ(ImGui::GetIO().FontDefault, none.regular);

  // Candidates are tried in order, so the missing first file must not end the search. Bold has no
  // file here and falls back to the regular face just loaded.
  const zel::Fonts regular_only =
      zel::LoadFontsFrom(16, {missing, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, {missing});
  ASSERT_NE(regular_only.regular, nullptr);
  EXPECT_NE(regular_only.regular, none.regular) << "the second candidate was taken";
  EXPECT_EQ(regular_only.bold, regular_only.regular);
  EXPECT_EQ(regular_only.heading, regular_only.regular);
}

// Runs `paint` on a header rectangle inside a frame; the vertices it added.
std::vector<ImDrawVert> Painted(zel_test::HeadlessImGui &im, const zel::HeaderPainter &paint,
                                float time = 0) {
  std::vector<ImDrawVert> out;
  im.Frame([&] {
    ImGui::Begin("painter");
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // The window's own decoration is in the same draw list, so only vertices added after this
    // point belong to the painter. The start is kept as an index, since the buffer may move when
    // it grows.
    const int before = dl->VtxBuffer.Size;
    // The context carries a pointer to the theme; a static one keeps its address valid however
    // long it is held.
    static const zel::Theme theme = zel::Theme::Midnight();
    // The header is 1000 x 100 units with its corners at (10, 20) and (1010, 120). The edge checks
    // and the picture band worked out in the tests below depend on these numbers.
    zel::HeaderContext c{dl, ImVec2(10, 20), ImVec2(1010, 120), time, 1.0f, &theme};
    paint(c);
    out.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    ImGui::End();
  });
  return out;
}

// Compares positions and colours exactly and in drawing order; texture coordinates are left out.
// Exact floats are right here, because the same seed must repeat the same arithmetic.
bool SameVertices(const std::vector<ImDrawVert> &a, const std::vector<ImDrawVert> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y || a[i].col != b[i].col) return false;
  return true;
}

TEST_F(ZelFonts, StarfieldIsTheSameSkyForTheSameSeed) {
  auto stars = [](int count, unsigned seed) {
    // Count and seed are captured by value, because the returned painter runs after this call has
    // ended.
    return [=](const zel::HeaderContext &c) { zel::headers::DrawStarfield(c, count, seed); };
  };
  EXPECT_TRUE(Painted(im, stars(0, 7)).empty()) << "no stars draw nothing";
  const auto a = Painted(im, stars(40, 22593));
  const auto b = Painted(im, stars(40, 22593));
  const auto c = Painted(im, stars(40, 5));
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(SameVertices(a, b));
  EXPECT_FALSE(SameVertices(a, c));
  // Vertices may reach up to 3 units beyond the left and bottom edges, but no further.
  for (const ImDrawVert &v : a) {
    EXPECT_GE(v.pos.x, 10 - 3.0f);
    EXPECT_LE(v.pos.y, 120 + 3.0f);
  }
}

TEST_F(ZelFonts, ImagePainterShowsTheFallbackUntilThePictureIsThere) {
  ImTextureID texture = ImTextureID_Invalid;
  float aspect = 20.0f;
  int fallbacks = 0;
  // The painter gets the addresses of the texture and the aspect, so the changes made below reach
  // it without building it again. Both variables must outlive it.
  const zel::HeaderPainter image =
      zel::headers::Image(&texture, &aspect, 0.25f, [&](const zel::HeaderContext &) { ++fallbacks; });
  // Nothing is drawn because this fallback only counts its calls.
  EXPECT_TRUE(Painted(im, image).empty());
  EXPECT_EQ(fallbacks, 1);
  // Any valid id will do: the headless run only records it and never samples a picture.
  texture = static_cast<ImTextureID>(42);
  const auto v = Painted(im, image);
  EXPECT_EQ(fallbacks, 1) << "the picture replaces the fallback from the first frame it exists";
  ASSERT_EQ(v.size(), 4u);
  float v_min = 1e9f, v_max = -1e9f;
  for (const ImDrawVert &x : v) {
    v_min = std::min(v_min, x.uv.y);
    v_max = std::max(v_max, x.uv.y);
  }
  // With aspect 20 the band would be 100 / 1000 x 20 = 2 pictures high. Starting at 0.25 it would
  // end at 2.25, hence the cut.
  EXPECT_FLOAT_EQ(v_min, 0.25f);
  EXPECT_FLOAT_EQ(v_max, 1.0f) << "a band past the bottom is cut at 1";
  aspect = 5.0f;  // header 1000 x 100: the band is 100 / 1000 x 5 = 0.5 of the picture
  const auto w = Painted(im, image);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_FLOAT_EQ(std::max({w[0].uv.y, w[1].uv.y, w[2].uv.y, w[3].uv.y}), 0.75f);
}

TEST_F(ZelFonts, LayersPaintInOrderAndSkipEmptyOnes) {
  std::string order;
  // The empty painter sits in the middle to show that it is passed over and the layer after it
  // still runs.
  const zel::HeaderPainter layered =
      zel::headers::Layers({[&](const zel::HeaderContext &) { order += 'a'; }, zel::HeaderPainter{},
                            [&](const zel::HeaderContext &) { order += 'b'; }});
  Painted(im, layered);
  EXPECT_EQ(order, "ab");
}

TEST_F(ZelFonts, GradientAndSceneryPaintInsideTheHeader) {
  // Four different reds tell the corners apart. The vertices go clockwise from the upper left, so
  // the first has the first colour and the third lies on the bottom edge.
  const auto g = Painted(im, zel::headers::Gradient(IM_COL32(1, 0, 0, 255), IM_COL32(2, 0, 0, 255),
                                                    IM_COL32(3, 0, 0, 255), IM_COL32(4, 0, 0, 255)));
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].col, IM_COL32(1, 0, 0, 255));
  EXPECT_EQ(g[0].pos.x, 10.0f);
  EXPECT_EQ(g[2].pos.y, 120.0f);
  EXPECT_FALSE(Painted(im, zel::headers::Space({})).empty());
  EXPECT_FALSE(Painted(im, zel::headers::SkyAndSea({}), 1.5f).empty());
  const auto space = Painted(im, zel::headers::Space({ImVec4(1, 1, 1, 1), 0, false}));
  EXPECT_EQ(space.size(), 4u) << "no stars and no planet leave only the gradient";
}

}  // namespace
