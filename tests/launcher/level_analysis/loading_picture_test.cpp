/*
 * Builds small TGA files in memory, converts them with MakeLoadingPicture and reads the 640x480,
 * 16-bit result back pixel by pixel. A source is described by a Tga header and a colour function
 * with y counted from the top; Make encodes both, and OutPixel undoes the bottom-up row order of
 * the output so that expectations use screen coordinates. Borders are expected to be zero, which
 * lets LitBox find where the scaled picture landed. Refused sources must fail IsLoadingPicture and
 * also convert to an empty string.
 */
#include "loading_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "picture_png.h"

using namespace dvh;

namespace {

using Colour = std::function<std::uint32_t(int x, int y)>;  // 0xRRGGBB, y from the top

// TGA numbers are stored low byte first: 640 is 0x0280 and becomes 80 02.
void Put16(std::string &out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Encodes one pixel in the file's order, blue first. At depth 16, 0xFF8000 packs to 31 << 10 | 16
// << 5 = 0x7E00, written as 00 7E. Depths other than 16 and 32 get three bytes, so the 8-bit and
// 15-bit sources among the refused files hold more pixel bytes than they declare.
std::string Value(std::uint32_t rgb, int depth) {
  std::string out;
  const unsigned r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  if (depth == 16) {
    Put16(out, (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
  } else {
    out += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    if (depth == 32) out.push_back('\x7F');  // alpha, dropped
  }
  return out;
}

struct Tga {
  // The tests fill these by position, as in {4, 4, 24, 2, 0, 1}, so a changed order would silently
  // change what they build. Bit 0x20 of the descriptor means the top row comes first; bit 0x10
  // means right to left.
  int width = 1, height = 1, depth = 24, type = 2, descriptor = 0, map_type = 0;
  std::string id;
};

// A TGA file; with type 10 each row is one raw packet per 128 pixels, or runs where `runs`.
std::string Make(const Tga &t, const Colour &colour, bool runs = false) {
  std::string out;
  out.push_back(static_cast<char>(t.id.size()));
  out.push_back(static_cast<char>(t.map_type));
  out.push_back(static_cast<char>(t.type));
  // Five zero bytes for the colour map description, then two zero origins. This puts the width at
  // offset 12 and the first pixel at 18 plus the length of the id.
  out.append(5, '\0');
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(t.width));
  Put16(out, static_cast<unsigned>(t.height));
  out.push_back(static_cast<char>(t.depth));
  out.push_back(static_cast<char>(t.descriptor));
  out += t.id;
  const bool from_top = t.descriptor & 0x20;
  for (int row = 0; row < t.height; ++row) {
    // Without bit 0x20 the first stored row is the lowest one, so for a height of 6 row 0 asks for
    // the colour at y = 5. The colour functions need not know the row order.
    const int y = from_top ? row : t.height - 1 - row;
    for (int x = 0; x < t.width;) {
      // A packet header holds n - 1 in seven bits, which limits a packet to 128 pixels: a
      // 320-pixel row becomes 128, 128 and 64. Starting afresh for each row keeps packets from
      // crossing rows.
      const int n = std::min(128, t.width - x);
      if (t.type == 10 && runs) {
        // The whole run takes the colour of its first pixel, so `runs` only suits colour functions
        // that stay constant along a row.
        out.push_back(static_cast<char>(0x80 | (n - 1)));
        out += Value(colour(x, y), t.depth);
      } else {
        if (t.type == 10) out.push_back(static_cast<char>(n - 1));
        for (int k = 0; k < n; ++k) out += Value(colour(x + k, y), t.depth);
      }
      x += n;
    }
  }
  return out;
}

// The output pixel at screen column x, row y (0 at the top).
unsigned OutPixel(const std::string &out, int x, int y) {
  // Skips the 18-byte header, then whole rows of 640 * 2 = 1280 bytes stored from the bottom up.
  // Screen pixel (0, 0) is at 18 + 479 * 1280 = 613138. The index is not checked, so `out` must be
  // a full-size picture.
  const std::size_t at = 18 + static_cast<std::size_t>((479 - y) * 1280 + x * 2);
  return static_cast<unsigned char>(out[at]) | static_cast<unsigned char>(out[at + 1]) << 8;
}

// Gives the value OutPixel should return for a colour. The low three bits of each component are
// cut off, not rounded: 0x7C becomes 15.
unsigned As555(std::uint32_t rgb) {
  return ((rgb >> 16 & 0xFF) >> 3) << 10 | ((rgb >> 8 & 0xFF) >> 3) << 5 | ((rgb & 0xFF) >> 3);
}

// The lit area of the output: its first and last lit column and row.
struct Box {
  // Starts inside out, so the first lit pixel sets all four sides. For a black picture it stays
  // that way and the width x1 - x0 + 1 comes out as -640, which no expected box matches.
  int x0 = 640, y0 = 480, x1 = -1, y1 = -1;
};
Box LitBox(const std::string &out) {
  Box box;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Zero counts as border, so a source with black parts could give too small a box. The
      // scaling test uses plain white for this reason.
      if (OutPixel(out, x, y) == 0) continue;
      box.x0 = std::min(box.x0, x);
      box.x1 = std::max(box.x1, x);
      box.y0 = std::min(box.y0, y);
      box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

// Writes the converted picture as a PNG in the build folder, for a person to look at.
void WritePng(const std::string &out, const std::string &name) {
  std::vector<std::uint8_t> pixels(640 * 480 * 4);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const unsigned v = OutPixel(out, x, y);
      // Repeats the top three bits at the bottom so that the full range is reached: 31 becomes 255
      // and 16 becomes 132. A plain shift would stop at 248.
      auto widen = [](unsigned c) { return static_cast<std::uint8_t>(c << 3 | c >> 2); };
      std::uint8_t *px = &pixels[static_cast<std::size_t>(y * 640 + x) * 4];
      px[0] = widen(v & 31);
      px[1] = widen(v >> 5 & 31);
      px[2] = widen(v >> 10 & 31);
      px[3] = 255;
    }
  }
  dvh_picture picture{};
  picture.width = 640;
  picture.height = 480;
  picture.levels = 1;
  // The picture only points into the local vector, which therefore has to live until write_png
  // returns.
  picture.pixels = pixels.data();
  write_png(std::string(DVH_TEST_BINARY_DIR) + "/launcher/level_analysis/" + name, picture);
}

// Every source pixel differs from its neighbours, so a misplaced one shows.
std::uint32_t Pattern(int x, int y) {
  // The 0xF8 masks leave the low three bits of each component clear, so the pattern passes through
  // 5-bit storage without loss and can be compared exactly at all three depths.
  return static_cast<std::uint32_t>((x * 37 + y * 11) & 0xF8) << 16 | static_cast<std::uint32_t>((x * 5 + y * 29) & 0xF8) << 8 |
         static_cast<std::uint32_t>((x ^ y) * 8 & 0xF8);
}

TEST(LoadingPicture, HeaderAndSizeAreFixed) {
  const std::string out = MakeLoadingPicture(Make({}, [](int, int) { return 0xFFFFFFu & 0x123456u; }));
  ASSERT_EQ(out.size(), kLoadingPictureBytes);
  // The length is given because the header contains zero bytes. It reads as type 2, 640 wide, 480
  // high and 16 bits. The last byte, 0x01, has bit 0x20 clear, so rows run from the bottom, as
  // OutPixel assumes.
  const std::string header("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x02\xE0\x01\x10\x01", 18);
  EXPECT_EQ(out.substr(0, 18), header);
}

TEST(LoadingPicture, SameSizeConvertsPixelForPixel) {
  for (const int depth : {24, 32, 16}) {
    for (const int type : {2, 10}) {
      const std::string out = MakeLoadingPicture(Make({640, 480, depth, type}, Pattern));
      ASSERT_EQ(out.size(), kLoadingPictureBytes) << depth << " " << type;
      // Counting the mismatches gives one message per combination instead of up to 307200.
      int wrong = 0;
      for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) wrong += OutPixel(out, x, y) != As555(Pattern(x, y));
      }
      EXPECT_EQ(wrong, 0) << "depth " << depth << " type " << type;
    }
  }
}

TEST(LoadingPicture, BothRowOrdersAndRunsGiveTheSamePicture) {
  const Colour stripes = [](int x, int y) { return y < 3 ? 0xFF0000u : (x < 5 ? 0x00FF00u : 0x0000FFu); };
  const std::string bottom = MakeLoadingPicture(Make({10, 6, 24, 2, 0x00}, stripes));
  // Needed before the comparisons below: two refused files would both give an empty string and
  // pass as equal.
  ASSERT_FALSE(bottom.empty());
  EXPECT_EQ(MakeLoadingPicture(Make({10, 6, 24, 2, 0x20}, stripes)), bottom);
  EXPECT_EQ(MakeLoadingPicture(Make({10, 6, 24, 10, 0x20}, stripes)), bottom);
  // Depends on y alone, because a run can't express the change of colour at x = 5 that `stripes`
  // has.
  const Colour rows = [](int, int y) { return y < 3 ? 0xFF0000u : 0x0000FFu; };
  EXPECT_EQ(MakeLoadingPicture(Make({10, 6, 24, 10, 0x08}, rows, true)),
            MakeLoadingPicture(Make({10, 6, 24, 2, 0x28}, rows)))
      << "runs, and the attribute bits are not read";
  // The 11 characters of the id move the pixel data from offset 18 to 29, so this fails if the id
  // length is not skipped.
  EXPECT_EQ(MakeLoadingPicture(Make({10, 6, 24, 2, 0, 0, "an id field"}, stripes)), bottom);
  // 10x6 grows by 64 to 640x384, leaving (480 - 384) / 2 = 48 black rows above and below. The
  // picture thus fills rows 48 to 431.
  EXPECT_EQ(OutPixel(bottom, 80, 48), As555(0xFF0000)) << "the top of the picture (at row 48) is at the top";
  EXPECT_EQ(OutPixel(bottom, 80, 47), 0u);
  EXPECT_EQ(OutPixel(bottom, 639, 431), As555(0x0000FF));
}

TEST(LoadingPicture, SixteenBitComponentsWiden) {
  // 5-bit 1 widens to 8 (then back to 1); 5-bit 31 to 255.
  const Colour colour = [](int, int) { return 0x08F800u; };
  const std::string out = MakeLoadingPicture(Make({640, 480, 16}, colour));
  EXPECT_EQ(OutPixel(out, 0, 0), 1u << 10 | 31u << 5);
}

TEST(LoadingPicture, ScaledWithItsAspectAndCentred) {
  // The tighter side sets the scale, the other is rounded down but kept at 1 or more, and the
  // offset is half the rest, rounded down. 1000x500 gives 640x320 at y = 80. 4096x1 would be 0
  // rows high, so it gets 1, at (480 - 1) / 2 = 239. 641x480 gives 479 rows and an offset of 0.
  const struct {
    int width, height;
    int x0, y0, w, h;
  } cases[] = {
      {320, 240, 0, 0, 640, 480},  {1, 1, 80, 0, 480, 480},    {800, 600, 0, 0, 640, 480},
      {1000, 500, 0, 80, 640, 320}, {480, 640, 140, 0, 360, 480}, {4096, 1, 0, 239, 640, 1},
      {1, 4096, 319, 0, 1, 480},    {641, 480, 0, 0, 640, 479},
  };
  for (const auto &c : cases) {
    const std::string out = MakeLoadingPicture(Make({c.width, c.height}, [](int, int) { return 0xFFFFFFu; }));
    ASSERT_EQ(out.size(), kLoadingPictureBytes) << c.width << "x" << c.height;
    const Box box = LitBox(out);
    EXPECT_EQ(box.x0, c.x0) << c.width << "x" << c.height;
    EXPECT_EQ(box.y0, c.y0) << c.width << "x" << c.height;
    EXPECT_EQ(box.x1 - box.x0 + 1, c.w) << c.width << "x" << c.height;
    EXPECT_EQ(box.y1 - box.y0 + 1, c.h) << c.width << "x" << c.height;
  }
}

TEST(LoadingPicture, EnlargingRepeatsAndShrinkingAverages) {
  const std::string doubled = MakeLoadingPicture(Make({320, 240}, Pattern));
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    // At exactly twice the size nothing may be blended: output columns 6 and 7 both show source
    // column 3.
    for (int x = 0; x < 640; ++x) wrong += OutPixel(doubled, x, y) != As555(Pattern(x / 2, y / 2));
  }
  EXPECT_EQ(wrong, 0) << "each source pixel fills a 2x2 block";

  // A picture a person can read: four coloured quarters inside a one-pixel yellow frame.
  const Colour quarters = [](int x, int y) -> std::uint32_t {
    if (x == 0 || y == 0 || x == 319 || y == 239) return 0xFFFF00u;
    if (y < 120) return x < 160 ? 0xFF0000u : 0x00FF00u;
    return x < 160 ? 0x0000FFu : 0xFFFFFFu;
  };
  const std::string framed = MakeLoadingPicture(Make({320, 240, 24, 10}, quarters));
  // The points lie on both sides of each edge. The one-pixel frame doubles to columns 0 and 1, so
  // 2 is already red; source column 159 ends at 319 and the next quarter begins at 320.
  for (const auto &[x, y, rgb] : std::vector<std::tuple<int, int, std::uint32_t>>{
           {0, 0, 0xFFFF00}, {1, 1, 0xFFFF00}, {2, 2, 0xFF0000}, {319, 239, 0xFF0000}, {320, 239, 0x00FF00},
           {319, 240, 0x0000FF}, {637, 477, 0xFFFFFF}, {638, 478, 0xFFFF00}, {639, 479, 0xFFFF00}}) {
    EXPECT_EQ(OutPixel(framed, x, y), As555(rgb)) << x << "," << y;
  }
  WritePng(framed, "loading_320x240.png");

  const std::string square = MakeLoadingPicture(Make({1, 1}, [](int, int) { return 0xFF8000u; }));
  // One pixel grows to a 480x480 square with 80 black columns on each side, so 80 and 559 are its
  // outermost columns and 79 and 560 must be black.
  EXPECT_EQ(OutPixel(square, 80, 0), As555(0xFF8000));
  EXPECT_EQ(OutPixel(square, 559, 479), As555(0xFF8000));
  EXPECT_EQ(OutPixel(square, 79, 240), 0u);
  EXPECT_EQ(OutPixel(square, 560, 240), 0u);
  WritePng(square, "loading_1x1.png");

  // 1280x960 halves: each output pixel is the mean of a 2x2 block, rounded down.
  const Colour checks = [](int x, int y) { return ((x + y) & 1) ? 0xF8F8F8u : 0x000000u; };
  const std::string halved = MakeLoadingPicture(Make({1280, 960}, checks));
  EXPECT_EQ(OutPixel(halved, 10, 10), As555(0x7C7C7C));
}

TEST(LoadingPicture, RefusedFiles) {
  const Colour grey = [](int, int) { return 0x808080u; };
  const std::string good = Make({4, 4}, grey);
  // If the plain 4x4 file were refused as well, the refusals below would prove nothing.
  ASSERT_TRUE(IsLoadingPicture(good));
  std::string rle_one_short = Make({4, 4, 24, 10}, grey);
  rle_one_short.pop_back();
  std::string run_too_long = Make({4, 4, 24, 10}, grey, true);
  // With runs, a row is one header byte and one 3-byte pixel, so the last header is at 18 + 3 * 4
  // = 30.
  run_too_long[18 + 3 * (1 + 3)] = static_cast<char>(0x80 | 4);  // last row's run claims 5 of 4
  std::string raw_too_long = Make({4, 4, 24, 10}, grey);
  // Raw rows take 1 + 4 * 3 = 13 bytes, which puts the last header at 18 + 39 = 57. The stored 4
  // means 5 pixels.
  raw_too_long[18 + 3 * (1 + 12)] = 4;  // last row's raw packet claims 5 pixels
  std::string no_last_packet = Make({4, 4, 24, 10}, grey);
  no_last_packet.resize(no_last_packet.size() - (1 + 12));
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"short header", good.substr(0, 17)},
      {"colour map type 1", Make({4, 4, 24, 2, 0, 1}, grey)},
      {"colour-mapped type 1", Make({4, 4, 8, 1}, grey)},
      {"colour-mapped RLE type 9", Make({4, 4, 8, 9}, grey)},
      {"grey type 3", Make({4, 4, 8, 3}, grey)},
      {"grey RLE type 11", Make({4, 4, 8, 11}, grey)},
      {"8 bits", Make({4, 4, 8, 2}, grey)},
      {"15 bits", Make({4, 4, 15, 2}, grey)},
      {"right to left", Make({4, 4, 24, 2, 0x10}, grey)},
      {"width 0", Make({0, 4}, grey)},
      {"wider than 4096", Make({4097, 1}, grey)},
      {"higher than 4096", Make({1, 4097}, grey)},
      {"raw data one byte short", good.substr(0, good.size() - 1)},
      {"RLE data one byte short", rle_one_short},
      {"RLE run past the last pixel", run_too_long},
      {"RLE raw packet past the last pixel", raw_too_long},
      {"RLE without its last packet", no_last_packet},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(IsLoadingPicture(c.bytes)) << c.what;
    EXPECT_TRUE(MakeLoadingPicture(c.bytes).empty()) << c.what;
  }
  EXPECT_TRUE(IsLoadingPicture(good + "trailing bytes are ignored"));
  // The limit is inclusive on both sides; the 4097 cases above are the first sizes refused.
  EXPECT_TRUE(IsLoadingPicture(Make({4096, 1}, grey))) << "4096 is the largest side";
  EXPECT_TRUE(IsLoadingPicture(Make({1, 4096}, grey)));
}

}  // namespace
