// The controls card over gameplay: its times of game time, the cached layout and what it
// depends on, and the pixels it draws (a picture of the card is written to /tmp).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "dvh_edition.h"
#include "gm_memory.h"
#include "lx_card.h"
#include "stb_image_write.h"

namespace {

// The pictures of the card, for a look at what the player sees: in this test's own build folder
// (made by the build), never under a fixed name in the shared temporary folder.
const std::string kOut = DVH_TEST_BINARY_DIR "/host/controls/";

// A stand-in font for the tests: every character a block of its advance, so runs have widths
// and the picture shows where text goes.
float block_scale(int32_t pixels) {
  return (float)(pixels > 0 ? pixels : 16);
}
void block_metrics(lx_card_metrics_t *m, float scale) {
  const int32_t h = (int32_t)scale;
  *m = {h, h * 4 / 5, h - h * 4 / 5, h / 2, h};
}
int32_t block_advance(uint8_t, int32_t bold, float scale) {
  return (int32_t)(scale * 0.55f + 0.5f) + (bold ? 1 : 0);
}
int32_t block_width(const char *bytes, int32_t count, int32_t bold, float scale) {
  int32_t w = 0;
  for (int32_t i = 0; i < count; ++i) w += block_advance((uint8_t)bytes[i], bold, scale);
  return w;
}
void block_glyph(uint8_t byte, int32_t, int32_t x, int32_t y, lx_card_pixel_fn fn, void *user, float scale) {
  if (byte == ' ') return;
  const int32_t w = block_advance(byte, 0, scale) - 1, h = (int32_t)(scale * 0.6f);
  const bool low = byte >= 'a' && byte <= 'z';
  for (int32_t py = y - (low ? h * 2 / 3 : h); py < y; ++py)
    for (int32_t px = x; px < x + w; ++px) fn(user, px, py, 255);
}
int32_t codepage = 1252;
int32_t current_codepage() {
  return codepage;
}
const lx_card_text_t k_blocks = {block_scale, block_metrics, block_advance,
                                 block_width, block_glyph,   current_codepage};

int32_t style_pad = 0;
dvh_gamepad_settings_t style_settings;
void test_style(int32_t *pad, int32_t *family, const dvh_gamepad_settings_t **settings) {
  *pad = style_pad;
  *family = 0;
  *settings = &style_settings;
}

class Card : public ::testing::Test {
 protected:
  void SetUp() override {
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    ASSERT_NE(gm_alloc_pages(0x400000, 0x200000, "image"), 0u);
    dvh_gamepad_defaults(&style_settings);
    style_pad = 0;
    lx_card_set_text(&k_blocks);
    lx_card_set_style(test_style);
    lx_card_reset();
    set_time(100.0f);
    // The game's keyboard map, as the game keeps it.
    dvh_keymap_t map;
    dvh_keymap_default(&map);
    memcpy(gm_ptr(dvh_gva_or_canonical(LX_GVA_KEYMAP), sizeof map), &map, sizeof map);
  }
  void TearDown() override {
    lx_card_set_text(nullptr);
    lx_card_set_style(nullptr);
    lx_card_reset();
    gm_shutdown();
  }
  void set_time(float t) { memcpy(gm_ptr(dvh_gva_or_canonical(LX_GVA_GAME_TIME), 4), &t, 4); }
  std::vector<uint32_t> frame(int32_t w, int32_t h, uint32_t fill = 0xFF406080u) {
    return std::vector<uint32_t>((size_t)w * h, fill);
  }
};

TEST_F(Card, TimesFollowTheGameClock) {
  EXPECT_EQ(lx_card_shown(), 0);
  lx_card_hint();  // a hint runs from 100 to 107
  EXPECT_EQ(lx_card_hint_shown(), 1);
  lx_card_show();
  EXPECT_EQ(lx_card_hint_shown(), 0) << "showing the card ends the hint";
  set_time(113.9f);
  EXPECT_EQ(lx_card_shown(), 1);
  set_time(110.0f);
  EXPECT_EQ(lx_card_hint(), 1);
  EXPECT_EQ(lx_card_hint_shown(), 0) << "the card is up: no hint started";
  set_time(115.0f);
  EXPECT_EQ(lx_card_shown(), 0);
  EXPECT_EQ(lx_card_hint(), 1);
  EXPECT_EQ(lx_card_hint_shown(), 1);
  set_time(116.0f);
  EXPECT_EQ(lx_card_hint(), 0);
  set_time(122.0f);
  EXPECT_EQ(lx_card_hint_shown(), 0);
  lx_card_show();
  lx_card_hide();
  EXPECT_EQ(lx_card_shown(), 0);
}

TEST_F(Card, DrawsOnlyWhileShownAndCachesTheLayout) {
  std::vector<uint32_t> px = frame(640, 480);
  EXPECT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 0) << "nothing shown";
  lx_card_show();
  const uint32_t before = lx_card_layouts();
  ASSERT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 1);
  EXPECT_EQ(lx_card_layouts(), before + 1);
  lx_card_stats_t st;
  lx_card_stats(&st);
  EXPECT_EQ(st.rows, 24);
  EXPECT_EQ(st.fit, 1);
  EXPECT_LE(st.em, 18);
  EXPECT_GE(st.x0, 25);
  EXPECT_LE(st.x1, 615);
  EXPECT_GE(st.y0, 30);
  EXPECT_LE(st.y1, 436);
  EXPECT_EQ(st.glyph_runs, 31);

  ASSERT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 1);
  EXPECT_EQ(lx_card_layouts(), before + 1) << "same size, device and keys: no new layout";
  EXPECT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 0), 0);
  EXPECT_EQ(lx_card_draw(nullptr, 640, 640, 480, 0, 0, 640, 480), 0);
  ASSERT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 1);
  EXPECT_EQ(lx_card_layouts(), before + 1) << "the cached layout is kept";

  // A key changed in the game's own controls menu lays the card out again.
  const uint32_t jump_key = dvh_gva_or_canonical(LX_GVA_KEYMAP) + 8 * 5;
  *(uint32_t *)gm_ptr(jump_key, 4) = 0x4A;
  lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480);
  EXPECT_EQ(lx_card_layouts(), before + 2);
  // So does another control bound to Jump, the device and the code page.
  style_settings.bindings[0] = 3;
  lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480);
  EXPECT_EQ(lx_card_layouts(), before + 3);
  style_pad = 1;
  lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480);
  EXPECT_EQ(lx_card_layouts(), before + 4);
  lx_card_stats(&st);
  EXPECT_EQ(st.rows, 18);
  codepage = 1251;
  lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480);
  codepage = 1252;
  EXPECT_EQ(lx_card_layouts(), before + 5);
}

TEST_F(Card, BandsDarkenAndTheHintIsOneLine) {
  std::vector<uint32_t> px = frame(640, 480, 0xFFFFFFFFu);
  lx_card_hint();
  ASSERT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 1);
  lx_card_stats_t st;
  lx_card_stats(&st);
  EXPECT_EQ(st.rows, 0);
  EXPECT_EQ(st.glyph_runs, 1);
  // The band's top-left corner, outside any text or glyph.
  const uint32_t corner = px[(size_t)(st.y0 - 2) * 640 + (st.x0 - 2)];
  EXPECT_EQ(corner, 0xFF737373u) << std::hex << corner;
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
}

TEST_F(Card, LargeFrameAndAPicture) {
  lx_card_show();
  std::vector<uint32_t> big = frame(1920, 1080);
  ASSERT_EQ(lx_card_draw(big.data(), 1920, 1920, 1080, 0, 0, 1920, 1080), 1);
  lx_card_stats_t st;
  lx_card_stats(&st);
  EXPECT_LE(st.em, 40);
  EXPECT_GE(st.x0, 76);
  EXPECT_LE(st.x1, 1844);
  EXPECT_LE(st.y1, 992);

  // Draws the gamepad card into an offset area of a 640 x 480 frame and writes its picture.
  style_pad = 1;
  std::vector<uint32_t> px = frame(640, 480);
  ASSERT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 1);
  std::vector<uint8_t> rgb(640 * 480 * 3);
  for (size_t i = 0; i < px.size(); ++i) {
    rgb[3 * i] = (uint8_t)(px[i] >> 16);
    rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
    rgb[3 * i + 2] = (uint8_t)px[i];
  }
  EXPECT_NE(stbi_write_png((kOut + "card_pad.png").c_str(), 640, 480, 3, rgb.data(), 640 * 3), 0);
  style_pad = 0;
  px = frame(640, 480);
  ASSERT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 1);
  for (size_t i = 0; i < px.size(); ++i) {
    rgb[3 * i] = (uint8_t)(px[i] >> 16);
    rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
    rgb[3 * i + 2] = (uint8_t)px[i];
  }
  EXPECT_NE(stbi_write_png((kOut + "card_keys.png").c_str(), 640, 480, 3, rgb.data(), 640 * 3), 0);
}

// The same card with the host text and its embedded font, as the game shows it.
TEST_F(Card, DrawnWithTheEmbeddedFont) {
  lx_card_set_text(nullptr);
  lx_card_show();
  auto save = [](const std::vector<uint32_t> &px, const std::string &path) {
    std::vector<uint8_t> rgb(px.size() * 3);
    for (size_t i = 0; i < px.size(); ++i) {
      rgb[3 * i] = (uint8_t)(px[i] >> 16);
      rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
      rgb[3 * i + 2] = (uint8_t)px[i];
    }
    return stbi_write_png(path.c_str(), 640, 480, 3, rgb.data(), 640 * 3);
  };
  for (int pad = 0; pad < 2; ++pad) {
    style_pad = pad;
    std::vector<uint32_t> px = frame(640, 480);
    ASSERT_EQ(lx_card_draw(px.data(), 640, 640, 480, 0, 0, 640, 480), 1);
    lx_card_stats_t st;
    lx_card_stats(&st);
    EXPECT_EQ(st.fit, 1) << "pad " << pad;
    EXPECT_EQ(st.rows, pad ? 18 : 24);
    // Text was drawn: many pixels are near white.
    size_t white = 0;
    for (uint32_t p : px)
      white += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0 ? 1 : 0;
    EXPECT_GT(white, 500u) << "pad " << pad;
    EXPECT_NE(save(px, kOut + (pad ? "card_pad_font.png" : "card_keys_font.png")), 0);
  }
}

}  // namespace
