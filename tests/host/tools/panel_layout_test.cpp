// The panel layout: margins, widths, the half-open hit rule and the list that alone shrinks.
#include <gtest/gtest.h>

#include "overlay_frame.h"

namespace {

dmp_hits_t two_overlapping() {
  dmp_hits_t h = {};
  h.valid = 1;
  h.count = 2;
  h.entries[0] = {10, 10, 20, 10, 6};
  h.entries[1] = {15, 15, 20, 10, 7};
  return h;
}

TEST(PanelLayout, HitFindIsHalfOpenAndTheFirstEntryWins) {
  const dmp_hits_t h = two_overlapping();
  struct Case {
    float x, y;
    int32_t index;
  } cases[] = {
      {10, 10, 0},      // left and top edges belong to the entry
      {29.99f, 12, 0},  // just inside the right edge
      {30, 12, -1},     // the right edge does not
      {12, 20, -1},     // nor the bottom edge
      {20, 17, 0},      // in both: the earlier one
      {32, 17, 1},      // only in the second
      {9.99f, 12, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(dml_hit_find(&h, c.x, c.y), c.index) << c.x << "," << c.y;
  EXPECT_EQ(dml_hit_find(nullptr, 10, 10), -1);
}

TEST(PanelLayout, WidthsAndMargins) {
  struct Case {
    float w, h, font, pad, min_w, content, title, expect;
  } cases[] = {
      {640, 480, 15.6f, 12, 374.4f, 100, 50, 374.4f},   // the minimum width
      {640, 480, 15.6f, 12, 100, 400, 50, 424},         // content and both pads
      {640, 480, 15.6f, 12, 100, 100, 200, 258.32f},    // title, pads and a close box of 2.2 font
      {640, 480, 10, 12, 100, 100, 200, 254},           // a close box of at least 30
      {640, 480, 15.6f, 12, 100, 900, 50, 640 - 2 * 9.6f},  // never wider than the frame less both margins
  };
  for (const Case &c : cases)
    EXPECT_NEAR(dml_panel_width(c.w, c.h, c.font, c.pad, c.min_w, c.content, c.title), c.expect, 0.01f)
        << c.content << " " << c.title;
  EXPECT_FLOAT_EQ(dml_margin(640, 480, 30), 15.0f);
  EXPECT_FLOAT_EQ(dml_margin(640, 480, 15), 9.6f);
  EXPECT_FLOAT_EQ(dml_objectives_width(640, 480, 15), 384.0f);
  EXPECT_FLOAT_EQ(dml_objectives_width(3000, 2000, 20), 760.0f);
  EXPECT_FLOAT_EQ(dml_footer_width(300, 12), 276.0f);
}

dml_metrics_t metrics(float font, float list_h) {
  return dml_metrics_t{640, 480, font, 12, 1, 0, 300, list_h, 40};
}

TEST(PanelLayout, ATallListShrinksAndKeepsTitleAndFooter) {
  dml_panel_t p;
  const dml_metrics_t m = metrics(15.6f, 2000);
  dml_layout(&m, &p);
  EXPECT_EQ(p.clipped, 1);
  const float margin = dml_margin(640, 480, 15.6f);
  EXPECT_NEAR(p.panel[1] + p.panel[3], 480 - margin, 0.01f) << "the panel fills the height exactly";
  EXPECT_FLOAT_EQ(p.title[3], 2.2f * 15.6f);
  EXPECT_FLOAT_EQ(p.footer[3], 40.0f);
  EXPECT_GT(p.list[3], 0.0f);
  EXPECT_NEAR(p.footer[1], p.list[1] + p.list[3] + 0.5f * 15.6f, 0.01f);
  EXPECT_EQ(dml_inside(p.footer, p.panel), 1);
  EXPECT_EQ(dml_inside(p.close, p.title), 1);
  EXPECT_FLOAT_EQ(p.panel[0], 640 - margin - 300) << "top right";

  dml_metrics_t none = metrics(15.6f, 2000);
  none.frame_h = 100;  // no room for the list at all
  dml_layout(&none, &p);
  EXPECT_EQ(p.clipped, 1);
  EXPECT_FLOAT_EQ(p.list[3], 0.0f);
  EXPECT_FLOAT_EQ(p.footer[3], 40.0f);

  const dml_metrics_t fits = metrics(15.6f, 100);
  dml_layout(&fits, &p);
  EXPECT_EQ(p.clipped, 0);
  EXPECT_FLOAT_EQ(p.list[3], 100.0f);
}

TEST(PanelLayout, TitleBarSizes) {
  // 2.2 x font above 30: box 0.8 T (at most T - 4), centred; at or below 30: 30, 24 and 3.
  struct Case {
    float font, title, box, inset;
  } cases[] = {
      {30 / 2.2f, 30, 24, 3},  // exactly 30
      {10, 30, 24, 3},
      {14, 30.8f, 24.64f, 3.08f},
      {40, 88, 70.4f, 8.8f},
  };
  for (const Case &c : cases) {
    const dml_metrics_t m = metrics(c.font, 50);
    dml_panel_t p;
    dml_layout(&m, &p);
    EXPECT_NEAR(p.title[3], c.title, 0.001f) << c.font;
    EXPECT_NEAR(p.close[2], c.box, 0.001f) << c.font;
    EXPECT_NEAR(p.close[1] - p.title[1], c.inset, 0.001f) << c.font;
  }
}

TEST(PanelLayout, CounterBoxPushesThePanelDown) {
  dml_counter_t box;
  dml_counter_layout(&box, 640, 20, 80, 20);
  EXPECT_FLOAT_EQ(box.w, 104.0f);
  EXPECT_FLOAT_EQ(box.h, 32.0f);
  EXPECT_FLOAT_EQ(box.x, 640 - 20 - 104.0f);
  EXPECT_FLOAT_EQ(box.y, 20.0f);
  EXPECT_FLOAT_EQ(dml_counter_inset(&box, 640, 480, 20), 20 + 32 + 10 - 10.0f);
  dml_counter_t empty = {};
  EXPECT_FLOAT_EQ(dml_counter_inset(&empty, 640, 480, 20), 0.0f);
  EXPECT_FLOAT_EQ(dml_counter_inset(nullptr, 640, 480, 20), 0.0f);
}

TEST(PanelLayout, Columns) {
  const float widths[4] = {50, 60, 70, 80};
  float x[4];
  EXPECT_EQ(dml_columns(widths, 0, x, 500, 10, 4), 0);
  EXPECT_EQ(dml_columns(widths, 5, x, 500, 10, 4), 0);
  EXPECT_EQ(dml_columns(widths, 1, x, 50, 10, 4), 1);
  EXPECT_EQ(dml_columns(widths, 1, x, 49.9f, 10, 4), 0);
  ASSERT_EQ(dml_columns(widths, 3, x, 200, 10, 4), 1);
  EXPECT_FLOAT_EQ(x[1], 60.0f);
  EXPECT_FLOAT_EQ(x[2], 130.0f);
  ASSERT_EQ(dml_columns(widths, 3, x, 190, 10, 4), 1) << "the gap shrinks to fit";
  EXPECT_FLOAT_EQ(x[2], 120.0f);
  EXPECT_EQ(dml_columns(widths, 3, x, 185, 10, 4), 0) << "below the least gap";
}

}  // namespace
