#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fp_repair.h"
#include "standin_menu_art.h"

namespace {

uint16_t rgb565(int r, int g, int b) {
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

int red8(uint16_t c) {
  return ((c >> 11) & 31) * 255 / 31;
}
int green8(uint16_t c) {
  return ((c >> 5) & 63) * 255 / 63;
}
int blue8(uint16_t c) {
  return (c & 31) * 255 / 31;
}
int grey8(uint16_t c) {
  return (red8(c) + green8(c) + blue8(c)) / 3;
}

// A small picture drawn by the tests: a textured ground of the given tint and level.
struct Art {
  int32_t w, h;
  std::vector<uint16_t> px;
  Art(int32_t width, int32_t height, int level, int tint_r = 0, int tint_g = 0, int tint_b = 0)
      : w(width), h(height), px(size_t(width) * size_t(height)) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int v = level + (x * 7 + y * 13) % 11 - 5;
        px[size_t(y) * size_t(w) + size_t(x)] = rgb565(v + tint_r, v + tint_g, v + tint_b);
      }
  }
  void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) px[size_t(y) * size_t(w) + size_t(x)] = c;
  }
  uint16_t at(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  fp_picture picture(int keyed = 0, uint16_t key = 0) const { return {px.data(), w, h, w, keyed, key}; }
};

// A plaque with four dark engraved letters, each a stem and a bar, inside (20..66, 14..24).
Art engraved_plaque() {
  Art a(100, 40, 150);
  for (int k = 0; k < 4; ++k) {
    const int32_t x = 20 + k * 12;
    a.fill(x, 14, x + 2, 24, rgb565(40, 40, 40));
    a.fill(x, 14, x + 8, 16, rgb565(40, 40, 40));
  }
  return a;
}

// A dark footer strip with lines of light text, each four rows high and ten apart.
Art light_footer(int lines) {
  Art a(80, 40, 40);
  for (int line = 0; line < lines; ++line)
    for (int32_t x = 10; x < 60; x += 3)
      a.fill(x, 5 + line * 10, x + 2, 9 + line * 10, rgb565(220, 220, 220));
  return a;
}

TEST(Repair, EngravedTitleIsFoundAndFilledWithTheGround) {
  const Art a = engraved_plaque();
  const fp_picture p = a.picture();
  fp_result r{};
  ASSERT_EQ(fp_engraved(&p, {14, 10, 80, 30}, {10, 8, 90, 32}, &r), 1);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 40);
  EXPECT_EQ(r.lettering.x0, 20);
  EXPECT_EQ(r.lettering.y0, 14);
  EXPECT_EQ(r.lettering.x1, 64);
  EXPECT_EQ(r.lettering.y1, 24);
  EXPECT_EQ(r.label.x0, 10);
  EXPECT_EQ(r.label.y1, 32);
  EXPECT_EQ(r.lines, 1);
  EXPECT_EQ(r.colour >> 16, 0x29u);  // 40 through 5 bits and back
  // No lettering is left: the title area has the ground's level.
  for (int32_t y = 10; y < 30; ++y)
    for (int32_t x = 14; x < 80; ++x) {
      const int g = grey8(r.pixels[size_t(y) * 100 + size_t(x)]);
      ASSERT_GT(g, 125) << x << "," << y;
      ASSERT_LT(g, 175) << x << "," << y;
    }
  // Far from the title nothing moved.
  for (int32_t x = 0; x < 100; ++x) EXPECT_EQ(r.pixels[size_t(x)], a.at(x, 0)) << x;
  for (int32_t y = 0; y < 40; ++y) EXPECT_EQ(r.pixels[size_t(y) * 100 + 99], a.at(99, y)) << y;

  // The same input gives the same pixels.
  fp_result again{};
  ASSERT_EQ(fp_engraved(&p, {14, 10, 80, 30}, {10, 8, 90, 32}, &again), 1);
  EXPECT_EQ(std::vector<uint16_t>(r.pixels, r.pixels + 4000),
            std::vector<uint16_t>(again.pixels, again.pixels + 4000));
  fp_free(&again);
  fp_free(&r);
  EXPECT_EQ(r.pixels, nullptr);
  EXPECT_EQ(r.width, 0);
  fp_free(nullptr);
}

TEST(Repair, RefusalsLeaveTheResultCleared) {
  const Art plain(100, 40, 150);
  Art specks(100, 40, 150);
  for (int k = 0; k < 10; ++k)
    specks.fill(20 + k * 5, 15, 23 + k * 5, 16, rgb565(30, 30, 30));  // 3-pixel specks
  Art few = plain;
  few.fill(20, 15, 26, 21, rgb565(30, 30, 30));  // 36 pixels
  // Named so their pixels live through the cases that point into them.
  const Art footer = light_footer(0), engraved = engraved_plaque(), light_empty = light_footer(2);
  const std::vector<uint16_t> huge(size_t(2049) * 2, 0);
  const fp_picture too_wide = {huge.data(), 2049, 2, 2049, 0, 0};
  const fp_picture short_rows = {plain.px.data(), 100, 40, 99, 0, 0};
  struct Case {
    const char *name;
    fp_picture p;
    fe_rect rect;
    bool light;
  } cases[] = {
      {"plain plaque", plain.picture(), {14, 10, 80, 30}, false},
      {"only specks", specks.picture(), {14, 10, 80, 30}, false},
      {"too few dark pixels", few.picture(), {14, 10, 80, 30}, false},
      {"empty rectangle", engraved.picture(), {50, 10, 50, 30}, false},
      {"rectangle outside", engraved.picture(), {200, 10, 300, 30}, false},
      {"too wide", too_wide, {0, 0, 10, 2}, false},
      {"rows shorter than the width", short_rows, {0, 0, 10, 2}, false},
      {"no light text", footer.picture(), {0, 0, 80, 40}, true},
      {"light empty rectangle", light_empty.picture(), {0, 40, 80, 50}, true},
  };
  for (const Case &c : cases) {
    fp_result r{};
    r.lines = 99;
    const int ok = c.light ? fp_light(&c.p, c.rect, &r) : fp_engraved(&c.p, c.rect, c.rect, &r);
    EXPECT_EQ(ok, 0) << c.name;
    EXPECT_EQ(r.pixels, nullptr) << c.name;
    EXPECT_EQ(r.lines, 0) << c.name;
  }
}

TEST(Repair, LightFooterCountsItsLinesAndIsCleared) {
  for (int lines : {1, 2, 3}) {
    const Art a = light_footer(lines);
    const fp_picture p = a.picture();
    fp_result r{};
    ASSERT_EQ(fp_light(&p, {0, 0, 80, 40}, &r), 1) << lines;
    EXPECT_EQ(r.lines, lines);
    EXPECT_EQ(r.lettering.x0, 10);
    EXPECT_EQ(r.lettering.y0, 5);
    EXPECT_EQ(r.lettering.y1, 9 + (lines - 1) * 10);
    EXPECT_EQ(r.label.x1, 80);
    EXPECT_GT(r.colour & 0xFF, 200u);
    for (size_t i = 0; i < size_t(80 * 40); ++i) ASSERT_LT(grey8(r.pixels[i]), 90) << lines << " at " << i;
    fp_free(&r);
  }
}

TEST(Repair, ToneTakesTheStatePicturesColours) {
  const Art a = engraved_plaque();
  const fp_picture p = a.picture();
  fp_result r{};
  ASSERT_EQ(fp_engraved(&p, {14, 10, 80, 30}, {14, 10, 80, 30}, &r), 1);
  std::vector<uint16_t> out(4000);

  // A red state: the clean picture turns red.
  const Art red(100, 40, 60, 140, 0, 0);
  const fp_picture red_state = red.picture();
  ASSERT_EQ(fp_tone(&r, &red_state, out.data()), 1);
  long sum_r = 0, sum_g = 0;
  for (uint16_t c : out) {
    sum_r += red8(c);
    sum_g += green8(c);
  }
  EXPECT_NEAR(sum_r / 4000.0, 200.0, 8.0);
  EXPECT_NEAR(sum_g / 4000.0, 60.0, 8.0);

  // A grey state over a tinted repair: the clean picture is grey.
  Art tinted(100, 40, 120, 60, 0, 0);
  fp_result rt{};
  tinted.fill(20, 14, 60, 24, rgb565(20, 20, 20));
  const fp_picture tinted_letters = tinted.picture();
  ASSERT_EQ(fp_engraved(&tinted_letters, {14, 10, 80, 30}, {14, 10, 80, 30}, &rt), 1);
  const Art grey(100, 40, 100);
  const fp_picture grey_state = grey.picture();
  ASSERT_EQ(fp_tone(&rt, &grey_state, out.data()), 1);
  for (uint16_t c : out) {
    ASSERT_LE(std::abs(red8(c) - green8(c)), 8);
    ASSERT_LE(std::abs(blue8(c) - green8(c)), 8);
  }

  // A keyed state whose colours land on the key: those pixels differ from it in the lowest bit.
  Art keyed(100, 40, 0);
  keyed.fill(0, 0, 100, 40, r.pixels[0]);
  keyed.px[0] = 0xF81F;
  const fp_picture keyed_state = keyed.picture(1, 0xF81F);
  ASSERT_EQ(fp_tone(&r, &keyed_state, out.data()), 1);
  int flipped = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    if (r.pixels[i] == r.pixels[0]) {  // transparent in the keyed repair: copied
      ASSERT_EQ(out[i], r.pixels[i]) << i;
      continue;
    }
    ASSERT_NE(out[i], r.pixels[0]) << i;
    flipped += out[i] == (r.pixels[0] ^ 1);
  }
  EXPECT_GT(flipped, 0);
  EXPECT_EQ(out[0], r.pixels[0]);  // the repaired picture's own key stays transparent

  // A state of another size is refused.
  const Art small(50, 40, 100);
  const fp_picture small_state = small.picture();
  EXPECT_EQ(fp_tone(&r, &small_state, out.data()), 0);
  fp_free(&rt);
  fp_free(&r);
  EXPECT_EQ(fp_tone(&r, &red_state, out.data()), 0);
}

}  // namespace

namespace {

fp_picture keyed(const std::vector<uint16_t> &pixels, int32_t w, int32_t h) {
  return {pixels.data(), w, h, w, 1, pixels[0]};
}

TEST(Repair, ButtonCaptionIsFoundThroughItsRedPressedPicture) {
  const int32_t w = 180, h = 40;
  const std::vector<uint16_t> normal = standin_art::button(w, h, "NEW GAME", 0);
  const std::vector<uint16_t> pressed = standin_art::button(w, h, "NEW GAME", 1);
  const fp_picture a = keyed(normal, w, h), b = keyed(pressed, w, h);
  fp_result result;
  ASSERT_EQ(fp_button(&a, &b, &result), 1);
  // The caption is 7 letters and a space, 88 pixels wide, centred on (90, 20).
  EXPECT_NEAR(result.lettering.x0, 90 - 44, 3);
  EXPECT_NEAR(result.lettering.x1, 90 + 44, 3);
  EXPECT_NEAR(result.lettering.y0, 13, 2);
  EXPECT_NEAR(result.lettering.y1, 27, 2);
  EXPECT_LT(result.colour & 0xFF, 0x30u) << "a dark caption";
  EXPECT_EQ(result.lines, 1);
  EXPECT_LE(result.label.x0, result.lettering.x0);
  EXPECT_GE(result.label.x1, result.lettering.x1);
  EXPECT_GT(result.label.x0, 0) << "inside the face, clear of its border";
  // No dark caption pixel is left where the lettering was; the key stays outside the face.
  EXPECT_EQ(result.pixels[0], standin_art::kKey);
  int ink = 0;
  for (int32_t y = result.lettering.y0; y < result.lettering.y1; ++y)
    for (int32_t x = result.lettering.x0; x < result.lettering.x1; ++x) {
      const uint16_t c = result.pixels[size_t(y) * w + size_t(x)];
      ink += ((c >> 11) & 31) < 5 && ((c >> 5) & 63) < 10;
    }
  EXPECT_EQ(ink, 0) << "the caption's dark pixels are filled";

  fp_result again;
  ASSERT_EQ(fp_button(&a, &b, &again), 1);
  EXPECT_EQ(std::memcmp(result.pixels, again.pixels, size_t(w) * h * 2), 0)
      << "the same input gives the same pixels";
  fp_free(&again);
  fp_free(&result);

  // A pressed picture without a red caption, or of another size, fails and leaves nothing.
  const std::vector<uint16_t> plain = standin_art::button(w, h, "", 1);
  const fp_picture c = keyed(plain, w, h);
  EXPECT_EQ(fp_button(&a, &c, &result), 0);
  EXPECT_EQ(result.pixels, nullptr);
  const std::vector<uint16_t> small = standin_art::button(120, h, "NEW GAME", 1);
  const fp_picture d = keyed(small, 120, h);
  EXPECT_EQ(fp_button(&a, &d, &result), 0);
}

TEST(Repair, TheMainMenuFooterCountsTwoLines) {
  for (int lines : {1, 2, 3}) {
    const std::vector<uint16_t> art = standin_art::main_art(lines);
    const fp_picture p = {art.data(), 640, 480, 640, 0, 0};
    fp_result result;
    ASSERT_EQ(fp_light(&p, {66, 452, 566, 480}, &result), 1) << lines;
    EXPECT_EQ(result.lines, lines);
    fp_free(&result);
  }
}

}  // namespace
