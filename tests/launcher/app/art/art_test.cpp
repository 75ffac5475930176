/*
 * Checks the launcher's header picture, from its place on the page to its scaled pixels, and the
 * page icons drawn from SVG data built into the program. PlaceHeaderArt gives a rectangle that
 * SplitHeaderArt cuts into strips; AreaWeights and ScaleArtRgba are held to averaging by coverage.
 * The icon cases go through the tables first, then the rendered pictures, then the input the
 * rasteriser turns down. Pictures are rows of four bytes, red, green, blue and alpha, with colours
 * not multiplied by alpha. Bad input is answered with an empty result or a null pointer, and the
 * cases share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "header_art.h"
#include "page_icons.h"

namespace {

using dvh::art_detail::AreaWeights;

TEST(DvhHeaderArt, PlacementEndsAtTheRightEdge) {
  // Top 10, right edge 900, bottom 70.2, aspect 3. The width comes from the rounded height: 61 * 3
  // = 183, where 60.2 * 3 would have given 181.
  const dvh::HeaderArtRect r = dvh::PlaceHeaderArt(10.0f, 900.0f, 70.2f, 3.0f);
  EXPECT_FLOAT_EQ(r.y1 - r.y0, 61.0f) << "60.2 tall rounds up";
  EXPECT_FLOAT_EQ(r.x1 - r.x0, 183.0f);
  EXPECT_FLOAT_EQ(r.x0, 900.0f - 183.0f);
  EXPECT_FLOAT_EQ(r.x1, 900.0f);
  EXPECT_FLOAT_EQ(r.y0, 10.0f);
  // Rounding half to even would give 2 here.
  const dvh::HeaderArtRect half = dvh::PlaceHeaderArt(0, 100, 10, 0.25f);
  EXPECT_FLOAT_EQ(half.x1 - half.x0, 3.0f) << "2.5 rounds away from zero";
}

TEST(DvhHeaderArt, SlicesOfAtMost128Units) {
  struct Case {
    float width;
    std::vector<std::pair<float, float>> edges;  // offsets from x0
  };
  // A width of 300 gives strips of 128, 128 and 44. Neighbours share an edge, so no gap shows
  // between them, and an empty or reversed rectangle gives none.
  const Case cases[] = {
      {300, {{0, 128}, {128, 256}, {256, 300}}},
      {256, {{0, 128}, {128, 256}}},
      {100, {{0, 100}}},
      {0, {}},
      {-5, {}},
      {128.5f, {{0, 128}, {128, 128.5f}}},
  };
  for (const Case &c : cases) {
    // The rectangle starts at 50, so that the picture coordinates u are seen to be measured from
    // its own left edge: the first strip of 300 ends at u 128 / 300, not 178 / 300.
    const auto slices = dvh::SplitHeaderArt({50, 0, 50 + c.width, 40});
    ASSERT_EQ(slices.size(), c.edges.size()) << "width " << c.width;
    for (std::size_t i = 0; i < slices.size(); ++i) {
      EXPECT_FLOAT_EQ(slices[i].x0, 50 + c.edges[i].first) << c.width << " slice " << i;
      EXPECT_FLOAT_EQ(slices[i].x1, 50 + c.edges[i].second);
      EXPECT_FLOAT_EQ(slices[i].u0, c.edges[i].first / c.width);
      EXPECT_FLOAT_EQ(slices[i].u1, c.edges[i].second / c.width);
    }
  }
}

// An endless width can never be used up in steps of 128, and comparisons with NaN are false, so
// both have to be caught before any cutting starts.
TEST(DvhHeaderArt, EndlessRectanglesGiveNoSlices) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(dvh::SplitHeaderArt(dvh::PlaceHeaderArt(0, 100, 50, inf)).empty());
  EXPECT_TRUE(dvh::SplitHeaderArt({0, 0, std::numeric_limits<float>::quiet_NaN(), 10}).empty());
}

TEST(DvhHeaderArt, AreaWeights) {
  struct Case {
    int source, destination;
    std::vector<std::vector<std::pair<int, float>>> lists;
  };
  // In 3 to 2 each target pixel covers 1.5 source pixels: the first takes all of pixel 0 and half
  // of pixel 1, so 1 / 1.5 and 0.5 / 1.5. In 2 to 3 the middle target straddles both sources
  // evenly. The weights of one target add up to 1, which keeps the brightness.
  const Case cases[] = {
      {4, 2, {{{0, 0.5f}, {1, 0.5f}}, {{2, 0.5f}, {3, 0.5f}}}},
      {3, 2, {{{0, 2 / 3.0f}, {1, 1 / 3.0f}}, {{1, 1 / 3.0f}, {2, 2 / 3.0f}}}},
      {1, 3, {{{0, 1}}, {{0, 1}}, {{0, 1}}}},
      {2, 3, {{{0, 1}}, {{0, 0.5f}, {1, 0.5f}}, {{1, 1}}}},
      {5, 1, {{{0, 0.2f}, {1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {4, 0.2f}}}},
      {5, 0, {}},
  };
  for (const Case &c : cases) {
    const auto got = AreaWeights(c.source, c.destination);
    ASSERT_EQ(got.size(), c.lists.size()) << c.source << " to " << c.destination;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.lists[i].size()) << c.source << " to " << c.destination << " at " << i;
      for (std::size_t k = 0; k < got[i].size(); ++k) {
        EXPECT_EQ(got[i][k].index, c.lists[i][k].first);
        EXPECT_NEAR(got[i][k].weight, c.lists[i][k].second, 1e-6)
            << c.source << " to " << c.destination << " at " << i << "," << k;
      }
    }
  }
}

// Wraps a byte list in a call: the parentheses keep its commas from splitting the arguments of the
// EXPECT macros.
std::vector<std::uint8_t> Pixels(std::initializer_list<std::uint8_t> bytes) {
  return bytes;
}

TEST(DvhHeaderArt, ScalingAveragesByCoverage) {
  const auto four = Pixels({0, 0, 0, 255, 100, 100, 100, 255, 200, 0, 0, 255, 0, 200, 0, 255});
  // Each pair becomes one pixel: 0 and 100 give 50, and (200, 0, 0) with (0, 200, 0) gives (100,
  // 100, 0).
  EXPECT_EQ(dvh::ScaleArtRgba(four.data(), 4, 1, 2, 1, 1.0f), Pixels({50, 50, 50, 255, 100, 100, 0, 255}));
  // A half-transparent red pixel and a transparent blue one stay pure red at half alpha.
  const auto mixed = Pixels({255, 0, 0, 128, 0, 0, 255, 0});
  // Colours are weighted by alpha, so the clear blue pixel adds nothing to them, while alpha is
  // averaged plainly: 128 / 2 = 64. A plain average of the colours would give a purple of about
  // 128, 0, 128.
  EXPECT_EQ(dvh::ScaleArtRgba(mixed.data(), 2, 1, 1, 1, 1.0f), Pixels({255, 0, 0, 64}));
  const auto clear = Pixels({9, 9, 9, 0, 7, 7, 7, 0});
  // With a total alpha of 0 there is nothing to divide the colours by; the result is all zero and
  // the hidden 9s and 7s are dropped.
  EXPECT_EQ(dvh::ScaleArtRgba(clear.data(), 2, 1, 1, 1, 1.0f), Pixels({0, 0, 0, 0}));
}

TEST(DvhHeaderArt, SameSizeKeepsPixelsAndOpacityScalesAlpha) {
  const auto src = Pixels({10, 20, 30, 255, 40, 50, 60, 100, 1, 2, 3, 0, 250, 251, 252, 1});
  // Even at the same size a fully clear pixel loses its colour, here 1, 2, 3, while an alpha of 1
  // is enough to keep 250, 251, 252 exactly.
  EXPECT_EQ(dvh::ScaleArtRgba(src.data(), 2, 2, 2, 2, 1.0f),
            Pixels({10, 20, 30, 255, 40, 50, 60, 100, 0, 0, 0, 0, 250, 251, 252, 1}));
  const auto half = dvh::ScaleArtRgba(src.data(), 2, 2, 2, 2, 0.5f);
  ASSERT_EQ(half.size(), 16u);
  // 255 * 0.5 = 127.5 rounds up to 128.
  EXPECT_EQ(half[3], 128) << "an opaque pixel at opacity 0.5";
  EXPECT_EQ(half[0], 10) << "colours stay";
  // An opacity below 0 has to be limited to 0 before the conversion to a byte.
  EXPECT_EQ(dvh::ScaleArtRgba(src.data(), 2, 2, 2, 2, -1.0f)[3], 0) << "no wrapped byte";
}

TEST(DvhHeaderArt, RefusesNullPicturesAndEmptySizes) {
  const auto one = Pixels({1, 2, 3, 4});
  EXPECT_TRUE(dvh::ScaleArtRgba(nullptr, 1, 1, 1, 1, 1).empty());
  // Source width, source height, target width and target height in turn. The negative one matters
  // because it would become a huge number as a buffer size.
  for (auto [w, h, ow, oh] : {std::tuple{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, -2}})
    EXPECT_TRUE(dvh::ScaleArtRgba(one.data(), w, h, ow, oh, 1).empty()) << w << h << ow << oh;
  // One source pixel may be spread over a larger picture: 3 * 2 * 4 = 24 bytes.
  EXPECT_EQ(dvh::ScaleArtRgba(one.data(), 1, 1, 3, 2, 1).size(), 24u);
}

TEST(DvhPageIcons, TableAndFiles) {
  const auto assets = dvh::PageIconAssets();
  ASSERT_EQ(assets.size(), 9u);
  // Each entry's place equals its PageId value, and the lookup returns the table's own entry, not
  // a copy. A page put in the middle of the enum needs its entry in the same place.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(static_cast<int>(assets[i].page), i);
    EXPECT_EQ(dvh::FindPageIcon(static_cast<dvh::PageId>(i)), &assets[i]);
  }
  EXPECT_STREQ(dvh::FindPageIcon(dvh::PageId::BugReport)->file, "bug-report.svg");
  EXPECT_FLOAT_EQ(dvh::FindPageIcon(dvh::PageId::Controls)->scale, 0.94f);
  for (int bad : {-1, 9, 1000}) {
    EXPECT_EQ(dvh::FindPageIcon(static_cast<dvh::PageId>(bad)), nullptr) << bad;
    EXPECT_TRUE(dvh::RenderPageIcon(static_cast<dvh::PageId>(bad), 32).empty()) << bad;
  }
  int files = 0;
  // A null name ends the file table, so the walk needs no count.
  for (const dvh::PageIconFile *f = dvh::kPageIconFiles; f->name; ++f, ++files) {
    if (files > 0) {
      // Strictly less, so a name that appears twice fails as well.
      EXPECT_LT(std::strcmp(f[-1].name, f->name), 0) << "sorted by name: " << f->name;
    }
    const std::string text(reinterpret_cast<const char *>(f->data), f->size);
    // The size leaves out any closing zero, and the text holds no zero byte that would cut it
    // short for a reader of C strings.
    EXPECT_EQ(text.size(), std::strlen(text.c_str())) << f->name;
    EXPECT_NE(text.find("width=\"800px\""), std::string::npos) << f->name;
    EXPECT_NE(text.find("height=\"800px\""), std::string::npos) << f->name;
  }
  EXPECT_EQ(files, 9);
}

TEST(DvhPageIcons, EveryIconRendersWhiteCoverageCentred) {
  for (const dvh::PageIconAsset &a : dvh::PageIconAssets()) {
    const auto px = dvh::RenderPageIcon(a.page, 48);
    ASSERT_EQ(px.size(), 48u * 48u * 4u) << a.file;
    int covered = 0;
    // Starts inside out, so the first covered pixel sets all four bounds.
    int min_x = 48, max_x = -1, min_y = 48, max_y = -1;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const std::uint8_t *p = &px[(y * 48 + x) * 4];
        // The colour is white even where alpha is 0: smoothing between pixels would otherwise draw
        // dark edges into the icon.
        ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << a.file << " at " << x << "," << y;
        // Faint pixels at smoothed edges are left out, as they would widen the measured bounds.
        if (p[3] > 32) {
          ++covered;
          min_x = std::min(min_x, x), max_x = std::max(max_x, x);
          min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
      }
    }
    EXPECT_GT(covered, 48 * 48 / 20) << a.file << " paints something";
    // The longer side fills about `scale` of the square, centred.
    const int extent = std::max(max_x - min_x, max_y - min_y) + 1;
    EXPECT_NEAR(extent, a.scale * 48, 3.0) << a.file;
    // Pixels are numbered 0 to 47, so the middle is 23.5.
    EXPECT_NEAR((min_x + max_x) / 2.0, 23.5, 2.5) << a.file;
    EXPECT_NEAR((min_y + max_y) / 2.0, 23.5, 2.5) << a.file;
  }
}

TEST(DvhPageIcons, RasteriserRefusals) {
  const std::string good =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800px\" height=\"800px\" viewBox=\"0 0 10 10\">"
      "<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\" fill=\"#123456\"/></svg>";
  const auto *g = reinterpret_cast<const unsigned char *>(good.data());
  EXPECT_TRUE(dvh::RasterizeIcon(g, good.size(), 1.0f, 0).empty());
  EXPECT_TRUE(dvh::RasterizeIcon(g, good.size(), 1.0f, 1025).empty());
  // 1024 is the largest side accepted: 1024 * 1024 * 4 bytes.
  EXPECT_EQ(dvh::RasterizeIcon(g, good.size(), 1.0f, 1024).size(), 4194304u);
  EXPECT_TRUE(dvh::RasterizeIcon(nullptr, 10, 1.0f, 16).empty());
  EXPECT_TRUE(dvh::RasterizeIcon(g, 0, 1.0f, 16).empty());
  // The square spans only 2 to 8 of a 10 unit drawing. The rasteriser fits what is painted, not
  // the drawing's own frame, to the picture.
  const auto full = dvh::RasterizeIcon(g, good.size(), 1.0f, 16);
  ASSERT_EQ(full.size(), 16u * 16u * 4u);
  EXPECT_EQ(full[(8 * 16 + 8) * 4 + 3], 255) << "a filled square fills the whole picture";
  // The red byte of the first pixel: white replaces the drawing's own fill, whose red is 0x12.
  EXPECT_EQ(full[0], 255);
  // With no painted shape there are no bounds to fit to the picture, so the answer is empty and
  // not a clear square.
  const std::string nothing =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
      "<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\" fill=\"none\"/></svg>";
  EXPECT_TRUE(
      dvh::RasterizeIcon(reinterpret_cast<const unsigned char *>(nothing.data()), nothing.size(), 1.0f, 16)
          .empty())
      << "a drawing that paints nothing";
  // Cut off inside an attribute name, as a file that was not read to its end would be.
  const std::string damaged = "<svg><rect x=\"2\" y=\"2\" width=\"6\" heig";
  EXPECT_TRUE(
      dvh::RasterizeIcon(reinterpret_cast<const unsigned char *>(damaged.data()), damaged.size(), 1.0f, 16)
          .empty());
  const std::string garbage(300, '\x7f');
  EXPECT_TRUE(
      dvh::RasterizeIcon(reinterpret_cast<const unsigned char *>(garbage.data()), garbage.size(), 1.0f, 16)
          .empty());
}

}  // namespace
