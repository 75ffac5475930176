// Whole menu scenes through `fe_paint`: the order of the display list, the background buffer,
// one result on any thread count, and the painted layers written as PNG for a look.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fe_painter.h"
#include "frontend_test_support.h"
#include "menu_scene.h"

namespace {

// An options window with a panel, a scrolled list, a slider, check boxes, an edit field and
// buttons. The widgets hold bare pointers into panel, thumb and check, so these vectors must stay
// alive and unresized while the scene is painted.
struct OptionsMenu {
  std::unique_ptr<fe_scene> scene = std::make_unique<fe_scene>();
  std::vector<uint16_t> panel = draw_button(480, 360, rgb565(1, 0, 1), 0.7);
  std::vector<uint16_t> thumb = draw_button(16, 24, rgb565(1, 0, 1), 1.4);
  std::vector<uint16_t> check = draw_button(18, 18, rgb565(1, 0, 1), 1.2);

  OptionsMenu(int32_t w, int32_t h) {
    fe_scene *s = scene.get();
    // Rectangles below are in the 640x480 canvas, whatever the layer size w by h.
    fe_scene_reset_for(s, 640, 480, w, h);
    fe_window *win = fe_scene_window(s, 2, {80, 60, 560, 420});
    fe_widget *bg = fe_scene_widget(s, 7, 1, {80, 60, 560, 420});
    // The pitch counts pixels, not bytes. Pixels in the key colour are the see-through ones. Each
    // picture has its own hash, 77, 78 or 79; the two check boxes show the same picture and so
    // share 79.
    bg->picture = panel.data(), bg->picture_w = 480, bg->picture_h = 360, bg->picture_pitch = 480;
    bg->keyed = 1, bg->key_colour = rgb565(1, 0, 1), bg->picture_hash = 77;
    fe_widget *title = fe_scene_widget(s, 3, 2, {100, 70, 540, 100});
    title->text = fe_scene_text(s, "Options"), title->text_size = 22, title->text_flags = 0x01;
    title->colour = 0xF0E0B0, title->shadow_offset = 1, title->shadow_colour = 0x000000;
    fe_widget *list = fe_scene_widget(s, 5, 3, {100, 110, 330, 230});
    // Five rows of 24 fill the 120 units of the rectangle. With top 2, selected item 3 is the
    // second row shown and gets the highlight; 12 items over 5 rows call for the scroll bar.
    list->rows = 5, list->row_pitch = 24, list->item_total = 12, list->top = 2, list->selected = 3;
    list->bar_width = 16, list->scroll_rect = {314, 110, 330, 230}, list->text_size = 13;
    list->colour = 0xD8D0B8, list->highlight_colour = 0x202020;
    // Must be read before the loop adds the texts, as it marks where this list's items begin. Only
    // the five rows in view get a text, although item_total is 12.
    list->first_item = s->item_count;
    for (const char *r : {"Castle gate", "Old mill", "Harbour", "Bell tower", "Crypt"}) fe_scene_item(s, r);
    fe_widget *slider = fe_scene_widget(s, 2, 4, {360, 130, 530, 154});
    slider->picture = thumb.data(), slider->picture_w = 16, slider->picture_h = 24,
    slider->picture_pitch = 16;
    slider->keyed = 1, slider->key_colour = rgb565(1, 0, 1), slider->picture_hash = 78;
    slider->positions = 10, slider->thumb_x = fe_slider_thumb_x(360, 530, 16, 6, 10);
    fe_widget *slider_label = fe_scene_widget(s, 3, 5, {360, 106, 530, 126});
    slider_label->text = fe_scene_text(s, "Music volume"), slider_label->text_size = 13;
    for (int i = 0; i < 2; ++i) {
      // Boxes take 6 and 7 and their labels 8 and 9, so the numbers stay distinct. The second pair
      // stands 30 units below the first.
      fe_widget *c = fe_scene_widget(s, 1, 6 + i, {360, 180 + 30 * i, 378, 198 + 30 * i});
      c->picture = check.data(), c->picture_w = 18, c->picture_h = 18, c->picture_pitch = 18;
      c->keyed = 1, c->key_colour = rgb565(1, 0, 1), c->picture_hash = 79;
      fe_widget *l = fe_scene_widget(s, 3, 8 + i, {386, 180 + 30 * i, 540, 198 + 30 * i});
      l->text = fe_scene_text(s, i ? "Subtitles" : "Invert mouse"), l->text_size = 13, l->text_flags = 0x04;
    }
    fe_widget *name = fe_scene_widget(s, 6, 10, {100, 260, 330, 284});
    name->text = fe_scene_text(s, "Player One"), name->text_size = 14, name->flags = 0x40,
    name->colour = 0xFFFFFF;
    fe_widget *focus = fe_scene_widget(s, 4, 11, {360, 260, 530, 290});
    focus->text = fe_scene_text(s, "Controls"), focus->text_size = 14, focus->text_flags = 0x05;
    focus->framed = 1, focus->filled = 1, focus->fill_colour = 0x3A3228;
    fe_widget *done = fe_scene_widget(s, 4, 12, {250, 370, 390, 400});
    done->text = fe_scene_text(s, "Done"), done->text_size = 16, done->text_flags = 0x05;
    done->filled = 1, done->fill_colour = 0x504030;
    // Comes after the last widget of the window has been added.
    fe_scene_finish_window(s, win);
  }
};

// Turns the painter's premultiplied 0xAARRGGBB pixels into the straight RGBA bytes that a PNG
// holds.
void write_png(const std::string &name, const std::vector<uint32_t> &px, int32_t w, int32_t h) {
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    const uint32_t v = px[i], a = v >> 24;
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = (v >> (16 - 8 * k)) & 255;
      // Undoes the premultiplication with rounding: alpha 128 and colour 64 give (64 * 255 + 64) /
      // 128 = 128. Alpha 0 would divide by zero and yields 0 instead, and the minimum keeps a
      // colour larger than its alpha within a byte.
      rgba[i * 4 + size_t(k)] = uint8_t(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0);
    }
    rgba[i * 4 + 3] = uint8_t(a);
  }
  const std::string path = std::string(DVH_TEST_BINARY_DIR) + "/host/frontend/" + name;
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4)) << path;
}

std::vector<uint32_t> paint(fe_painter *p, const fe_scene *s, int32_t threads) {
  // The odd fill value makes a pixel that one run paints and another leaves alone show up as a
  // difference when the results are compared.
  std::vector<uint32_t> px(size_t(s->layer_w) * size_t(s->layer_h), 0xABCDEF01u);
  EXPECT_TRUE(fe_paint(p, s, px.data(), s->layer_w, {0, 0, s->layer_w, s->layer_h}, threads));
  return px;
}

struct Size {
  int32_t w, h;
};
const Size k_sizes[] = {{1440, 1080}, {1920, 1440}};

TEST(FrontendBuild, MainMenuPaintsTheSameOnAnyThreadCount) {
  for (const Size &z : k_sizes) {
    MainMenu m(z.w, z.h);
    Painter p(fe_painter_create());
    const std::vector<uint32_t> one = paint(p.get(), m.scene.get(), 1);
    for (int threads : {2, 8}) {
      // A new painter for each thread count starts with cold caches, so the threads really paint
      // everything, the backdrop included.
      Painter q(fe_painter_create());
      EXPECT_EQ(paint(q.get(), m.scene.get(), threads), one) << threads;
    }
    EXPECT_EQ(paint(p.get(), m.scene.get(), 8), one);  // warm caches, the background buffer reused
    for (uint32_t v : one) ASSERT_EQ(v >> 24, 255u);   // the backdrop covers the layer
    write_png("main_menu_" + std::to_string(z.w) + "x" + std::to_string(z.h) + ".png", one, z.w, z.h);
  }
}

TEST(FrontendBuild, OptionsPaintsTheSameOnAnyThreadCount) {
  for (const Size &z : k_sizes) {
    OptionsMenu m(z.w, z.h);
    Painter p(fe_painter_create());
    const std::vector<uint32_t> one = paint(p.get(), m.scene.get(), 1);
    // Unlike the main menu test, this one keeps the same painter, so the runs on 2 and 8 threads
    // also check that warm caches change no pixel.
    for (int threads : {2, 8}) EXPECT_EQ(paint(p.get(), m.scene.get(), threads), one) << threads;
    write_png("options_" + std::to_string(z.w) + "x" + std::to_string(z.h) + ".png", one, z.w, z.h);
  }
}

TEST(FrontendBuild, MainMenuListOrder) {
  MainMenu m(1440, 1080);
  Painter p(fe_painter_create());
  std::vector<uint32_t> px = paint(p.get(), m.scene.get(), 1);
  // An ASSERT, because ops 0 to 6 are read by index below.
  ASSERT_GT(p->op_count, 10);
  EXPECT_EQ(p->ops[0].kind, FE_OP_MENU_BACKDROP);
  EXPECT_EQ(p->ops[0].background, 1);
  // The footer's two lines, each a soft shadow and the line, in the background too.
  int i = 1;
  // The counter outlives the loop on purpose: it ends at 5, the first op outside the background,
  // where the checks go on.
  for (; i < 5; ++i) {
    EXPECT_EQ(p->ops[i].kind, FE_OP_TEXT) << i;
    EXPECT_EQ(p->ops[i].background, 1) << i;
    // Ops 1 and 3 are the shadows, with flags 8; ops 2 and 4 are the lines drawn over them.
    EXPECT_EQ(p->ops[i].flags, i % 2 ? 8 : 0) << i;
  }
  EXPECT_EQ(p->ops[i].background, 0);
  EXPECT_EQ(p->ops[i].kind, FE_OP_PICTURE);  // the first button, then its label over it
  EXPECT_EQ(p->ops[i + 1].kind, FE_OP_TEXT);
  // The legends come last, laid out from the right: "Back" (the last) nearest the edge.
  int glyph_ops = 0;
  double first_glyph_x = 0, last_glyph_x = 0;
  for (int k = 0; k < p->op_count; ++k)
    if (p->ops[k].kind == FE_OP_GLYPH) {
      // The first glyph op sets first_glyph_x and each later one overwrites last_glyph_x, so with
      // two glyphs these are the two legends in list order.
      if (glyph_ops++ == 0)
        first_glyph_x = p->ops[k].x0;
      else
        last_glyph_x = p->ops[k].x0;
    }
  EXPECT_EQ(glyph_ops, 2);
  EXPECT_GT(first_glyph_x, last_glyph_x);
  EXPECT_LT(first_glyph_x, 1440 - 0.9 * 37);
  // Cache state after a warm frame: two backdrop copies and the pictures.
  EXPECT_GE(fa_cache_entries(p->pictures), 4);
}

TEST(FrontendBuild, BackgroundBufferIsReusedRepaintedAndReallocated) {
  MainMenu m(1440, 1080);
  Painter p(fe_painter_create());
  paint(p.get(), m.scene.get(), 2);
  EXPECT_EQ(p->backdrop_paints, 1u);
  const uint32_t *buffer = p->backdrop_pixels;
  paint(p.get(), m.scene.get(), 2);
  EXPECT_EQ(p->backdrop_paints, 1u);
  // Only the hash changes here, not the pixels: the hash alone decides that the backdrop is
  // painted again. The layer size is the same, so the buffer is kept.
  m.scene->backdrop_hash ^= 1;
  paint(p.get(), m.scene.get(), 2);
  EXPECT_EQ(p->backdrop_paints, 2u);
  EXPECT_EQ(p->backdrop_pixels, buffer);
  m.scene->frame_w = 800, m.scene->frame_h = 600;
  paint(p.get(), m.scene.get(), 2);
  EXPECT_EQ(p->backdrop_paints, 3u);
  MainMenu big(1920, 1440);
  paint(p.get(), big.scene.get(), 2);
  // The count belongs to the painter, not to the scene, so it goes on from 3 when another menu
  // with a larger layer is painted.
  EXPECT_EQ(p->backdrop_paints, 4u);
  EXPECT_EQ(p->backdrop_size[0], 1920);
  // Trimming drops the buffer and the cached pictures but leaves the painter usable: the next
  // paint builds them again, and the count goes on to 5.
  fe_painter_trim(p.get());
  EXPECT_EQ(p->backdrop_pixels, nullptr);
  EXPECT_EQ(fa_cache_entries(p->pictures), 0);
  paint(p.get(), big.scene.get(), 2);
  EXPECT_EQ(p->backdrop_paints, 5u);
}

TEST(FrontendBuild, ClipRefusalsAndWideScreens) {
  // A 16:9 frame: the canvas stands in its middle 1440 columns.
  MainMenu m(1920, 1080, 1920, 1080);
  Painter p(fe_painter_create());
  std::vector<uint32_t> px(1920 * 1080, 0x11111111u);
  EXPECT_FALSE(fe_paint(p.get(), m.scene.get(), nullptr, 1920, {0, 0, 1920, 1080}, 1));
  EXPECT_FALSE(fe_paint(nullptr, m.scene.get(), px.data(), 1920, {0, 0, 1920, 1080}, 1));
  // A clip wholly outside the layer counts as success with nothing to paint, while a null buffer
  // or painter is refused. The loop below covers all three calls: none may touch a pixel.
  EXPECT_TRUE(fe_paint(p.get(), m.scene.get(), px.data(), 1920, {2000, 0, 2100, 100}, 1));
  for (uint32_t v : px) ASSERT_EQ(v, 0x11111111u);
  const fe_rect clip{300, 200, 900, 333};
  // Painting through a clip must give exactly the pixels of a full paint inside it and leave the
  // rest alone, which the loop over the whole layer checks.
  EXPECT_TRUE(fe_paint(p.get(), m.scene.get(), px.data(), 1920, clip, 4));
  std::vector<uint32_t> full = paint(p.get(), m.scene.get(), 4);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      const size_t i = size_t(y) * 1920 + size_t(x);
      ASSERT_EQ(px[i], fe_rect_contains(clip, x, y) ? full[i] : 0x11111111u) << x << "," << y;
    }
  // The sides continue the picture, darker towards the edges.
  const auto lum = [&](int x, int y) {
    const uint32_t v = full[size_t(y) * 1920 + size_t(x)];
    return int((v >> 16) & 255) + int((v >> 8) & 255) + int(v & 255);
  };
  // The canvas spans columns 240 to 1679, so 239 and 1680 are the side columns that touch it.
  for (int x : {0, 100, 239, 1680, 1919}) EXPECT_EQ(full[size_t(500) * 1920 + size_t(x)] >> 24, 255u) << x;
  // Canvas x 178 of 640 falls on column 240 + 400 = 640, which is compared with a column near the
  // left edge.
  EXPECT_LT(lum(5, 100), lum(240 + 1440 * 178 / 640, 100));  // far side: dark
  EXPECT_GT(lum(1681, 100), lum(1919, 100));                 // darker towards the edge
  write_png("main_menu_1920x1080.png", full, 1920, 1080);
}

TEST(FrontendBuild, WhatEachWindowShows) {
  // A gameplay window in front: only the main screen's backdrop behind it and the legends.
  MainMenu m(640, 480);
  fe_scene *s = m.scene.get();
  fe_window *game = fe_scene_window(s, 0, {0, 0, 640, 480});
  // This widget has a picture, yet no picture op may appear: neither the gameplay window's widgets
  // nor the main menu's buttons are painted.
  fe_scene_widget(s, 0, 999, {10, 10, 50, 50})->picture = m.button.data();
  fe_scene_finish_window(s, game);
  Painter p(fe_painter_create());
  paint(p.get(), s, 1);
  int pictures = 0, glyphs = 0;
  for (int k = 0; k < p->op_count; ++k)
    pictures += p->ops[k].kind == FE_OP_PICTURE, glyphs += p->ops[k].kind == FE_OP_GLYPH;
  EXPECT_EQ(pictures, 0);
  EXPECT_EQ(glyphs, 2);
  EXPECT_EQ(p->ops[0].kind, FE_OP_MENU_BACKDROP);
  // With a 480-pixel layer the legends' glyphs are 18 high.
  for (int k = 0; k < p->op_count; ++k)
    if (p->ops[k].kind == FE_OP_GLYPH) {
      EXPECT_DOUBLE_EQ(p->ops[k].y1 - p->ops[k].y0, 18);
      // Adding 0.5 and taking the floor rounds 447.6 to 448, so the glyph starts on a whole pixel
      // row and ends at 466.
      EXPECT_DOUBLE_EQ(p->ops[k].y0, std::floor(480 - 14.4 - 18 + 0.5));
    }

  // A footer without a line break is not drawn; one that starts with it draws its second line.
  struct Case {
    const char *footer;
    int lines;
  } cases[] = {{"no break", 0}, {"\nOnly the title", 1}, {"One\nTwo", 2}};
  for (const Case &c : cases) {
    MainMenu f(640, 480);
    f.scene->footer_text = fe_scene_text(f.scene.get(), c.footer);
    paint(p.get(), f.scene.get(), 1);
    int background_text = 0;
    for (int k = 0; k < p->op_count; ++k)
      background_text += p->ops[k].background && p->ops[k].kind == FE_OP_TEXT;
    // Each footer line makes two background text ops, its shadow and itself, so "One\nTwo" gives
    // four. The backdrop is in the background too but is not text.
    EXPECT_EQ(background_text, 2 * c.lines) << c.footer;
  }

  // Direct Load: a plate behind the window, the photo framed with its caption.
  auto dl = std::make_unique<fe_scene>();
  fe_scene_reset(dl.get(), 640, 480);
  fe_window *w = fe_scene_window(dl.get(), 10, {100, 100, 540, 400});
  std::vector<uint32_t> photo(320 * 240, 0xFF406080u);
  fe_widget *ph = fe_scene_widget(dl.get(), 7, 1, {120, 120, 332, 279});
  // The photo comes through alt_picture as 32-bit pixels, unlike the 16-bit pictures of the
  // options menu, and is scaled from 320x240 into a 212x159 rectangle.
  ph->variant = 2, ph->alt_picture = photo.data(), ph->picture_w = 320, ph->picture_h = 240,
  ph->picture_pitch = 320;
  ph->picture_hash = 5, ph->text = fe_scene_text(dl.get(), "The old mill");
  fe_scene_finish_window(dl.get(), w);
  paint(p.get(), dl.get(), 1);
  ASSERT_GE(p->op_count, 5);
  EXPECT_EQ(p->ops[0].kind, FE_OP_RECT);
  EXPECT_FLOAT_EQ(p->ops[0].alpha, 0.62f);
  EXPECT_EQ(p->ops[1].kind, FE_OP_RECT);  // the photo's plate
  EXPECT_EQ(p->ops[2].kind, FE_OP_RECT);  // its frame
  EXPECT_EQ(p->ops[3].kind, FE_OP_PICTURE);
  EXPECT_EQ(p->ops[p->op_count - 1].kind, FE_OP_TEXT);

  // A list whose rows all show has no scroll bar; a selected row scrolled away no highlight.
  OptionsMenu o(640, 480);
  fe_widget *list = &o.scene->widgets[2];
  // The index relies on the list being the third widget added, after the panel and the title; the
  // kind check stops the test if that order changes.
  ASSERT_EQ(list->kind, 5);
  const auto rect_ops = [&](fe_painter *q) {
    int n = 0;
    for (int k = 0; k < q->op_count; ++k) n += q->ops[k].kind == FE_OP_RECT;
    return n;
  };
  paint(p.get(), o.scene.get(), 1);
  const int with_all = rect_ops(p.get());
  // Items 2 to 6 are in view, so item 11 is out of sight and exactly the highlight's rectangle
  // goes away.
  list->selected = 11;
  paint(p.get(), o.scene.get(), 1);
  EXPECT_EQ(rect_ops(p.get()), with_all - 1);
  list->item_total = 5;
  paint(p.get(), o.scene.get(), 1);
  // The highlight is still missing because item 11 stays selected, hence the 1 in addition to the
  // scroll bar's 6.
  EXPECT_EQ(rect_ops(p.get()), with_all - 1 - 6);  // track, thumb and its four bevel sides
}

}  // namespace
