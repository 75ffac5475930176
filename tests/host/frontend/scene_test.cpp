// The scene record, the view, the hashes, the scene comparison and the layout rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "fe_scene.h"

namespace {

// Returns a reset scene, ready to take windows. The reset matters to the text tests below: it
// leaves one byte of the pool in use, so the first string added gets offset 1.
std::unique_ptr<fe_scene> new_scene(int32_t w = 640, int32_t h = 480) {
  auto s = std::make_unique<fe_scene>();
  fe_scene_reset(s.get(), w, h);
  return s;
}

bool eq(fe_rect a, fe_rect b) {
  return fe_rect_equal(a, b);
}

TEST(FrontendRect, UnionIntersectAndViews) {
  // Rectangles are x0, y0, x1, y1 with the far edges excluded. One whose far edge is not beyond
  // its near edge is empty and adds nothing to a union; when both are empty the second comes back
  // unchanged.
  EXPECT_TRUE(eq(fe_rect_union({9, 9, 3, 3}, {1, 2, 3, 4}), {1, 2, 3, 4}));
  EXPECT_TRUE(eq(fe_rect_union({1, 2, 3, 4}, {9, 9, 3, 3}), {1, 2, 3, 4}));
  EXPECT_TRUE(eq(fe_rect_union({5, 5, 5, 5}, {7, 7, 1, 1}), {7, 7, 1, 1}));
  EXPECT_TRUE(eq(fe_rect_union({0, 0, 2, 2}, {5, 1, 6, 9}), {0, 0, 6, 9}));
  // Touching edges do not overlap, and an empty intersection comes back as all zeros, not as the
  // degenerate {10, 0, 10, 10}.
  EXPECT_TRUE(eq(fe_rect_intersect({0, 0, 10, 10}, {10, 0, 20, 10}), {0, 0, 0, 0}));
  EXPECT_TRUE(eq(fe_rect_intersect({0, 0, 10, 10}, {5, -5, 20, 5}), {5, 0, 10, 5}));
  EXPECT_TRUE(eq(fe_rect_inflate({5, 5, 10, 10}, -1, 2), {6, 3, 9, 12}));
  EXPECT_TRUE(fe_rect_contains({0, 0, 2, 2}, 1, 1));
  EXPECT_FALSE(fe_rect_contains({0, 0, 2, 2}, 2, 1));

  // 1920x1080 frame and layer: a 1440x1080 canvas centred with 240 on each side, 2.25 a unit.
  fe_view v;
  fe_view_make(&v, 1920, 1080);
  EXPECT_DOUBLE_EQ(v.origin_x, 240);
  EXPECT_DOUBLE_EQ(v.scale_y, 2.25);
  EXPECT_DOUBLE_EQ(fe_view_x(&v, 10), 262.5);
  // Rounded outward, and negative coordinates floor and ceil the same way.
  EXPECT_TRUE(eq(fe_view_rect(&v, {1, 1, 2, 2}), {242, 2, 245, 5}));
  EXPECT_TRUE(eq(fe_view_rect(&v, {-3, -1, -1, 0}), {240 - 7, -3, 240 - 2, 0}));
  // Rectangles sharing an edge leave no gap; a one-unit rectangle never maps to nothing.
  const fe_rect a = fe_view_rect(&v, {0, 0, 7, 7}), b = fe_view_rect(&v, {7, 0, 14, 7});
  // The shared edge at 7 maps to 255.75: the left rectangle rounds it up to 256 and the right one
  // down to 255, so they overlap by a pixel.
  EXPECT_GE(a.x1, b.x0);
  for (int x = -5; x < 50; ++x) EXPECT_FALSE(fe_rect_empty(fe_view_rect(&v, {x, x, x + 1, x + 1}))) << x;

  fe_view half;
  fe_view_make_for(&half, 640, 480, 1280, 960);
  int32_t cx = -1, cy = -1;
  ASSERT_TRUE(fe_view_to_canvas(&half, 1279, 10, &cx, &cy));
  // The layer is twice the canvas, so 1279 maps to 639.5 and is floored, which keeps the last
  // layer pixel inside the canvas.
  EXPECT_EQ(cx, 639);
  EXPECT_EQ(cy, 5);
}

TEST(FrontendHash, FnvAndSampledPixels) {
  EXPECT_EQ(fe_hash(0, "", 0), 0x811C9DC5u);
  EXPECT_EQ(fe_hash(0, "a", 1), 0xE40C292Cu);  // the published FNV-1a value of "a"
  // Passing an earlier result as the first argument continues that hash, so text can be hashed in
  // pieces. Zero starts a new one.
  EXPECT_EQ(fe_hash(fe_hash(0, "ab", 2), "cd", 2), fe_hash(0, "abcd", 4));
  const uint16_t one = 0x1234;
  // A pixel is mixed in as one 16-bit value, not byte by byte, so this differs from fe_hash over
  // the same memory.
  EXPECT_EQ(fe_hash_pixels(&one, 1, 1, 1, 1), (0x811C9DC5u ^ 0x1234u) * 0x01000193u);
  EXPECT_EQ(fe_hash_pixels(nullptr, 1, 1, 1, 1), 0u);
  // Step 2 over 4x4: rows 0 and 2, columns 0,2 then 1,3.
  uint16_t px[16];
  for (int i = 0; i < 16; ++i) px[i] = uint16_t(i + 1);
  uint32_t h = 0x811C9DC5u;
  // Every other sampled row starts one column later, which gives indices 0 and 2 in row 0 and 9
  // and 11 in row 2.
  for (int i : {0, 2, 9, 11}) h = (h ^ px[i]) * 0x01000193u;
  EXPECT_EQ(fe_hash_pixels(px, 4, 4, 4, 2), h);
  // A step of 0 is treated as 1.
  EXPECT_EQ(fe_hash_pixels(px, 4, 4, 4, 0), fe_hash_pixels(px, 4, 4, 4, 1));
}

// Fills each fixed table to its limit and checks that the next entry is refused without moving the
// count, so a caller can ignore a refusal and still have a consistent scene.
TEST(FrontendScene, FullTablesAreRefusedAndCountsStay) {
  auto s = new_scene();
  EXPECT_EQ(fe_scene_widget(s.get(), 0, 1, {0, 0, 1, 1}), nullptr);  // before any window
  for (int i = 0; i < 8; ++i) ASSERT_NE(fe_scene_window(s.get(), 2, {0, 0, 10, 10}), nullptr);
  EXPECT_EQ(fe_scene_window(s.get(), 2, {0, 0, 10, 10}), nullptr);
  EXPECT_EQ(s->window_count, 8);
  for (int i = 0; i < 160; ++i) ASSERT_NE(fe_scene_widget(s.get(), 0, i, {0, 0, 1, 1}), nullptr);
  EXPECT_EQ(fe_scene_widget(s.get(), 0, 999, {0, 0, 1, 1}), nullptr);
  EXPECT_EQ(s->widget_count, 160);
  // Widgets share one table for the whole scene, and a new one belongs to the window added last.
  EXPECT_EQ(s->windows[7].widget_total, 160);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(fe_scene_item(s.get(), "r"));
  EXPECT_FALSE(fe_scene_item(s.get(), "r"));
  EXPECT_EQ(s->item_count, 256);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(fe_scene_legend(s.get(), {}, "x"));
  EXPECT_FALSE(fe_scene_legend(s.get(), {}, "x"));
  EXPECT_EQ(s->legend_count, 4);

  // The text pool: ending exactly at byte 16,384 fits, one more does not.
  auto t = new_scene();
  // With its terminator this string takes FE_TEXT_POOL - 1 bytes, which is all the room left after
  // the byte already in use.
  std::string big(FE_TEXT_POOL - 1 - 1, 'a');
  std::string over = big + "b";
  EXPECT_EQ(fe_scene_text(t.get(), over.c_str()), -1);
  EXPECT_EQ(t->text_used, 1);
  EXPECT_EQ(fe_scene_text(t.get(), big.c_str()), 1);
  EXPECT_EQ(t->text_used, FE_TEXT_POOL);
  // Even an empty string needs a byte for its terminator, so a full pool refuses it, and an item
  // whose text does not fit is refused although the item table has room.
  EXPECT_EQ(fe_scene_text(t.get(), ""), -1);
  EXPECT_FALSE(fe_scene_item(t.get(), "x"));
  EXPECT_STREQ(fe_scene_str(t.get(), 0), "");
  // Offsets outside the used part, such as -1 for a refused text, read as an empty string, so
  // callers need no check of their own.
  EXPECT_STREQ(fe_scene_str(t.get(), -1), "");
  EXPECT_STREQ(fe_scene_str(t.get(), t->text_used), "");
}

TEST(FrontendScene, PlatesAndShownRows) {
  auto s = new_scene();
  fe_window *main = fe_scene_window(s.get(), 1, {0, 0, 640, 480});
  fe_scene_widget(s.get(), 0, 1, {10, 10, 20, 20});
  fe_scene_finish_window(s.get(), main);
  EXPECT_TRUE(eq(main->plate, {0, 0, 640, 480}));
  fe_window *dialog = fe_scene_window(s.get(), 9, {100, 100, 200, 150});
  fe_scene_finish_window(s.get(), dialog);
  // This window's plate is its rectangle grown by 6 on each side, while the first window's plate
  // is the rectangle itself.
  EXPECT_TRUE(eq(dialog->plate, {94, 94, 206, 156}));
  fe_window *load = fe_scene_window(s.get(), 6, {100, 100, 200, 150});
  fe_scene_widget(s.get(), 0, 1, {90, 120, 110, 160});
  fe_widget *photo = fe_scene_widget(s.get(), 7, 2, {0, 0, 400, 400});
  photo->variant = 2;
  fe_scene_finish_window(s.get(), load);
  // The widget at x 90 to 110 sticks out, so the union is {90, 100, 200, 160} before the 6 are
  // added. The photo with variant 2 is left out, or the plate would reach 406.
  EXPECT_TRUE(eq(load->plate, {84, 94, 206, 166}));

  fe_widget list{};
  list.item_total = 10, list.rows = 4;
  // The rows shown are the total less the top row, held between 0 and the rows that fit: with 10
  // items and 4 rows, a top of 8 leaves 2.
  for (auto [top, shown] : {std::pair{-3, 4}, {8, 2}, {12, 0}}) {
    list.top = top;
    EXPECT_EQ(fe_list_shown(&list), shown) << top;
  }
}

// Builds the same scene each time, so two fresh copies compare equal and a difference found by the
// diff comes from the change a test makes.
struct DiffScene {
  std::unique_ptr<fe_scene> s = new_scene();
  fe_widget *list = nullptr;
  DiffScene() {
    fe_scene_window(s.get(), 2, {50, 50, 590, 430});
    fe_widget *b = fe_scene_widget(s.get(), 0, 1, {60, 60, 160, 90});
    b->text = fe_scene_text(s.get(), "Play");
    b->text_size = 12;
    list = fe_scene_widget(s.get(), 5, 2, {100, 100, 300, 200});
    list->rows = 3, list->item_total = 6, list->row_pitch = 20;
    // Taken before the rows are added, since they are appended to a table shared by the whole
    // scene.
    list->first_item = s->item_count;
    for (const char *r : {"one", "two", "three"}) fe_scene_item(s.get(), r);
    fe_scene_finish_window(s.get(), &s->windows[0]);
  }
};

// The diff returns 0 for nothing to repaint, 1 for the dirty rectangle only and 2 for everything.
TEST(FrontendDiff, RepaintsAllSomeOrNothing) {
  DiffScene a, b;
  fe_rect dirty{1, 1, 1, 1};
  EXPECT_EQ(fe_scene_diff(nullptr, a.s.get(), &dirty), 2);
  EXPECT_EQ(fe_scene_diff(a.s.get(), b.s.get(), &dirty), 0);
  // The dirty rectangle is overwritten even when nothing changed, so no stale area is left in it.
  EXPECT_TRUE(eq(dirty, {0, 0, 0, 0}));

  // A scroll: only the list, grown by 10 on every side.
  b.list->top = 1;
  EXPECT_EQ(fe_scene_diff(a.s.get(), b.s.get(), &dirty), 1);
  EXPECT_TRUE(eq(dirty, {90, 90, 310, 210}));

  // A row's text that changes is content as well; the texts are compared, not their offsets.
  DiffScene c;
  c.s->items[c.list->first_item + 1] = fe_scene_text(c.s.get(), "TWO");
  EXPECT_EQ(fe_scene_diff(a.s.get(), c.s.get(), &dirty), 1);
  DiffScene d;
  d.s->items[d.list->first_item + 1] = fe_scene_text(d.s.get(), "two");
  EXPECT_EQ(fe_scene_diff(a.s.get(), d.s.get(), &dirty), 0);

  // NaN never equals itself.
  DiffScene n1, n2;
  n1.s->widgets[0].text_size = n2.s->widgets[0].text_size = std::nanf("");
  EXPECT_EQ(fe_scene_diff(n1.s.get(), n2.s.get(), &dirty), 1);
  // The first widget, {60, 60, 160, 90}, grown by 10 on every side.
  EXPECT_TRUE(eq(dirty, {50, 50, 170, 100}));

  // Structural changes repaint everything.
  const auto full = [&](auto change) {
    // Each change is made to a fresh scene, so the cases do not add up.
    DiffScene x;
    change(*x.s);
    return fe_scene_diff(a.s.get(), x.s.get(), &dirty);
  };
  EXPECT_EQ(full([](fe_scene &s) { s.backdrop_hash = 7; }), 2);
  EXPECT_EQ(full([](fe_scene &s) { s.widgets[0].rect.x1++; }), 2);
  EXPECT_EQ(full([](fe_scene &s) { fe_scene_legend(&s, {}, "Back"); }), 2);
  EXPECT_EQ(full([](fe_scene &s) { s.layer_w = 1280; }), 2);
  // The frame size alone does not count as a change, whereas the layer size does.
  EXPECT_EQ(full([](fe_scene &s) { s.frame_w = 1280; }), 0);
  DiffScene l1, l2;
  fe_scene_legend(l1.s.get(), {}, "Back");
  fe_scene_legend(l2.s.get(), {}, "Select");
  EXPECT_EQ(fe_scene_diff(l1.s.get(), l2.s.get(), &dirty), 2);
}

TEST(FrontendLayout, OptionsRowsSlidersThumbs) {
  const int32_t ids[] = {1002, 7, 7, 1000, 1004}, widths[] = {120, 200, 200, 480, 100},
                heights[] = {30, 30, 30, 30, 20};
  fe_rect out[5];
  fe_layout_options(ids, widths, heights, 5, 500, 300, out);
  // Placement depends on the whole set of entries: id 1002 starts at x 40 here but at 208 in the
  // second call, with other ids and sizes around it.
  EXPECT_TRUE(eq(out[0], {40, 34, 160, 64}));
  EXPECT_TRUE(eq(out[2], {150, 118, 350, 148}));
  EXPECT_EQ(out[3].x0, 10);
  EXPECT_TRUE(eq(out[4], {204, 268, 304, 288}));
  const int32_t ids2[] = {1002, 1003, 1000}, w2[] = {100, 100, 100}, h2[] = {20, 20, 20};
  fe_layout_options(ids2, w2, h2, 3, 500, 300, out);
  EXPECT_TRUE(eq(out[0], {208, 22, 308, 42}));
  EXPECT_TRUE(eq(out[1], {376, 76, 476, 96}));
  EXPECT_TRUE(eq(out[2], {26, 70, 126, 90}));

  int32_t rows[5];
  fe_layout_rows(5, 100, 190, 15, rows);
  // The last row ends at 190, so it starts at 175; the 75 between the first and last starts is
  // split into four steps of 18.75, each position rounded.
  EXPECT_EQ(std::vector<int32_t>(rows, rows + 5), (std::vector<int32_t>{100, 119, 138, 156, 175}));
  // A single row has no gap to divide by and stays at the top.
  fe_layout_rows(1, 100, 190, 15, rows);
  EXPECT_EQ(rows[0], 100);

  // The result is the thumb's centre, which runs from 110 to 290 so that a 20-wide thumb stays on
  // the track. The last two arguments are the value and the number of positions: value 1 of 4 is
  // one third of the way, 60 along, and value 10 of 5 is held at the end.
  EXPECT_EQ(fe_slider_thumb_x(100, 300, 20, 3, 1), 110);
  EXPECT_EQ(fe_slider_thumb_x(100, 300, 20, 10, 5), 290);
  EXPECT_EQ(fe_slider_thumb_x(100, 300, 20, 1, 4), 110 + 60);
  EXPECT_EQ(fe_slider_drag_x(100, 300, 20, 0), 110);
  EXPECT_EQ(fe_slider_drag_x(100, 300, 20, 999), 290);
  EXPECT_EQ(fe_slider_drag_x(100, 90, 20, 150), 110);  // no track: the lower bound wins

  // With 8 taken off each end the track is 100 high. Showing 25 of 100 rows gives a thumb 25 high,
  // and a top row of 25 puts it at 8 + 25 = 33.
  EXPECT_TRUE(eq(fe_list_thumb({0, 0, 16, 116}, 8, 25, 25, 100), {0, 33, 16, 58}));
  // Everything fits, so there is no thumb.
  EXPECT_TRUE(eq(fe_list_thumb({0, 0, 16, 116}, 8, 0, 4, 4), {0, 0, 0, 0}));
}

TEST(FrontendLayout, PhotoLevelDirectAndControls) {
  double crop[4], dest[4];
  fe_photo_fit(640, 480, crop, dest, 200, 100);
  const double k = 640.0 / 480 * 1.34;
  EXPECT_NEAR((crop[2] - crop[0]) / (crop[3] - crop[1]), k, 1e-9);
  EXPECT_NEAR(k, 1.7867, 1e-4);
  // The 200x100 target is wider than k, so the photo takes the full height and is centred, with
  // about 10.67 free on each side. The 320x240 one below is narrower than k, so the photo takes
  // the full width.
  EXPECT_NEAR(dest[3] - dest[1], 100, 1e-9);
  EXPECT_NEAR(dest[0], (200 - 100 * k) / 2, 1e-9);
  fe_photo_fit(640, 480, crop, dest, 320, 240);
  EXPECT_DOUBLE_EQ(crop[0], 0);
  EXPECT_DOUBLE_EQ(crop[1], 0);
  EXPECT_DOUBLE_EQ(dest[2], 320);

  // Case and extension are ignored. Names without a picture of their own, an empty name and null
  // share one fallback.
  EXPECT_STREQ(fe_level_picture("BE.SCN"), "li_be_0.tga");
  EXPECT_STREQ(fe_level_picture("as2"), "li_a2_0.tga");
  EXPECT_STREQ(fe_level_picture("be2"), "li_other_0.tga");
  EXPECT_STREQ(fe_level_picture(""), "li_other_0.tga");
  EXPECT_STREQ(fe_level_picture(nullptr), "li_other_0.tga");

  EXPECT_EQ(fe_layout_direct_dx(100, 300), 110 - 100);
  EXPECT_EQ(fe_layout_direct_dx(0, 500), 0);
  EXPECT_TRUE(eq(fe_layout_direct_photo({0, 40, 100, 100}, 20), {28, 50, 240, 209}));

  // The result is 560x350 whatever the size passed in, centred on the given window, then pushed
  // back inside the screen if it sticks out, as in the second case.
  EXPECT_TRUE(eq(fe_controls_window({220, 140, 420, 340}, 640, 480), {40, 65, 600, 415}));
  EXPECT_TRUE(eq(fe_controls_window({500, 400, 700, 500}, 640, 480), {80, 130, 640, 480}));
  // With the flag set, every edge is just multiplied by 1.75, halves rounding up: 17.5 becomes 18.
  EXPECT_TRUE(eq(fe_controls_rect({10, 10, 90, 20}, 1), {18, 18, 158, 35}));
  // Left edge 10 -> 4, right edge 90 -> 90, then x 1.75.
  EXPECT_TRUE(eq(fe_controls_rect({10, 10, 90, 20}, 0), {7, 18, 158, 35}));
  // Beyond 320 the last piece goes on.
  EXPECT_EQ(fe_controls_rect({330, 0, 330, 0}, 0).x0,
            int32_t(std::floor((318 + 10 * 88.0 / 72) * 1.75 + 0.5)));
  EXPECT_TRUE(eq(zoom_about({10, 10, 20, 30}, 10, 10, 1.5), {10, 10, 25, 40}));

  // The literal is split because a hex escape takes as many hex digits as follow it, and the D
  // would be read as one of them.
  EXPECT_STREQ(fe_release_label_fix("ptbr-117", 2, 1003),
               "CR\xC9"
               "DITOS");
  EXPECT_EQ(fe_release_label_fix("ptbr-117", 3, 1003), nullptr);
  EXPECT_EQ(fe_release_label_fix("en-117", 2, 1003), nullptr);
  EXPECT_STREQ(fe_button_text(0, "T", "R"), "T");
  EXPECT_STREQ(fe_button_text(1, "T", "R"), "R");
  // Without a first text the second is used, even when the flag does not ask for it.
  EXPECT_STREQ(fe_button_text(0, nullptr, "R"), "R");
}

// Polishing rescales text sizes and button lettering by the given factor and joins the two labels
// that sit side by side into one.
TEST(FrontendLayout, ControlsPolishScalesAndJoins) {
  auto s = new_scene();
  fe_window *win = fe_scene_window(s.get(), 5, {40, 65, 600, 415});
  fe_widget *replay = fe_scene_widget(s.get(), 3, 1, {50, 70, 150, 90});
  replay->text = fe_scene_text(s.get(), "Replay");
  replay->text_size = 10;
  replay->text_flags = 0x10;
  fe_widget *voice = fe_scene_widget(s.get(), 3, 2, {160, 70, 260, 90});
  voice->text = fe_scene_text(s.get(), "voice over");
  fe_widget *button = fe_scene_widget(s.get(), 0, 3, {300, 300, 400, 340});
  button->lettering = 1, button->picture_w = 100, button->picture_h = 40;
  button->lettering_rect = {310, 310, 330, 320};
  button->label_box = {300, 300, 340, 330};
  fe_controls_polish(s.get(), win, 1.75f);
  EXPECT_FLOAT_EQ(replay->text_size, 17.5f);
  EXPECT_FLOAT_EQ(button->inset_scale, 1.75f);
  EXPECT_EQ(replay->text_flags, 0x104);
  EXPECT_STREQ(fe_scene_str(s.get(), replay->text), "Replay voice over");
  // The second label gives up its text once it has been joined to the first, or the words would
  // appear twice.
  EXPECT_EQ(voice->text, -1);
  // The lettering grows about its corner to 35x18 and is centred on the scaled picture.
  const fe_rect l = button->lettering_rect;
  EXPECT_EQ(l.x1 - l.x0, 35);
  EXPECT_EQ(l.y1 - l.y0, 18);
  // The 100x40 picture becomes 175x70, so its centre lies 87.5 and 35 from the corner. The
  // tolerance of 1 allows for whole-pixel edges.
  EXPECT_NEAR((l.x0 + l.x1) / 2.0, 300 + 87.5, 1.0);
  EXPECT_NEAR((l.y0 + l.y1) / 2.0, 300 + 35, 1.0);
}

}  // namespace
