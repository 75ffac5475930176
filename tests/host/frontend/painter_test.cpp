// The painter's display list, banded execution, compositing, noise, materials and shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "fe_painter.h"
#include "frontend_test_support.h"

namespace {

fe_op *rect(fe_painter *p, double x0, double y0, double x1, double y1, float r, float g, float b,
            float a = 1) {
  fe_op *o = fe::op(p, FE_OP_RECT, x0, y0, x1, y1, 0);
  if (o) o->colour[0] = r, o->colour[1] = g, o->colour[2] = b, o->alpha = a;
  return o;
}

TEST(FrontendPainter, DisplayListHoldsOps) {
  Painter p = make_painter(64, 64);
  ASSERT_TRUE(p);
  EXPECT_STREQ(fe_painter_face(p.get(), 0), fe_painter_font_name());
  EXPECT_STREQ(fe_painter_face(p.get(), 5), "");
  EXPECT_STREQ(fe_painter_face_for(p.get(), 4), fe_painter_font_name());
  for (int i = 0; i < FE_MAX_OPS - 1; ++i) ASSERT_NE(rect(p.get(), 0, 0, 1, 1, 0, 0, 0), nullptr);
  ASSERT_NE(rect(p.get(), 10, 10, 20, 20, 1, 0, 0), nullptr);  // the 1536th
  EXPECT_EQ(rect(p.get(), 30, 30, 40, 40, 0, 1, 0), nullptr);  // the 1537th is dropped
  EXPECT_EQ(p->op_count, FE_MAX_OPS);
  std::vector<uint32_t> px(64 * 64, 0);
  fe::execute(p.get(), px.data(), 64, {0, 0, 64, 64}, 0, 1);
  EXPECT_EQ(px[15 * 64 + 15], 0xFFFF0000u);
  EXPECT_EQ(px[35 * 64 + 35], 0u);

  // Rounded outward by the margin, cut to the layer and to the clip.
  p->op_count = 0;
  fe_op *o = fe::op(p.get(), FE_OP_TEXT, 1.5, 2.5, 10.2, 11.7, 2);
  EXPECT_TRUE(fe_rect_equal(o->px, {0, 0, 13, 14}));
  EXPECT_FLOAT_EQ(o->alpha, 1);
  EXPECT_DOUBLE_EQ(o->unit, p->view.scale_y);
  o = fe::op(p.get(), FE_OP_RECT, 100, 100, 120, 120, 0);
  EXPECT_TRUE(fe_rect_empty(o->px));
  p->clip = {5, 5, 8, 8};
  p->clip_on = 1;
  p->background_mode = 1;
  o = fe::op(p.get(), FE_OP_RECT, 0, 0, 64, 64, 0);
  EXPECT_TRUE(fe_rect_equal(o->px, {5, 5, 8, 8}));
  EXPECT_EQ(o->background, 1);
}

// The workers are kept from call to call: every index still runs once, and each call returns only
// after its last one did, also when calls come from several threads at once or from inside a call.
TEST(FrontendPainter, ParallelCallsRunEveryIndexOnce) {
  struct Counts {
    std::atomic<int32_t> runs[512];
  };
  const auto count = [](void *c, int32_t i) { static_cast<Counts *>(c)->runs[i].fetch_add(1); };
  const auto expect_once = [](Counts &c, int32_t n, const char *what) {
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(c.runs[i].exchange(0), 1) << what << ", index " << i;
  };
  auto counts = std::make_unique<Counts>();
  for (int threads : {1, 2, 8, 3, 8})
    for (int32_t n : {1, 7, 512}) {
      fe::run_parallel(threads, n, count, counts.get());
      expect_once(*counts, n, "one caller");
    }
  // Indices that take a while, so that the workers still hold some when the caller runs out.
  fe::run_parallel(
      8, 32,
      [](void *c, int32_t i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        static_cast<Counts *>(c)->runs[i].fetch_add(1);
      },
      counts.get());
  expect_once(*counts, 32, "slow indices");

  // Calls from inside a call: the workers are taken, so each inner call runs on its caller.
  struct Nested {
    std::atomic<int32_t> runs[16 * 32];
    std::atomic<int32_t> offered{0};  // workers the inner calls were offered to, summed
  };
  auto nested = std::make_unique<Nested>();
  fe::run_parallel(
      8, 16,
      [](void *c, int32_t outer) {
        struct Inner {
          Nested *n;
          int32_t outer;
        } inner{static_cast<Nested *>(c), outer};
        inner.n->offered.fetch_add(fe::run_parallel(
            8, 32,
            [](void *ic, int32_t i) {
              const Inner &in = *static_cast<const Inner *>(ic);
              in.n->runs[in.outer * 32 + i].fetch_add(1);
            },
            &inner));
      },
      nested.get());
  for (int32_t i = 0; i < 16 * 32; ++i) ASSERT_EQ(nested->runs[i].load(), 1) << "nested, index " << i;
  EXPECT_EQ(nested->offered.load(), 0) << "an inner call was offered to workers";

  // Four callers at once, each with counts of its own checked after every call.
  std::vector<std::thread> callers;
  std::atomic<int32_t> wrong{0};
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      auto own = std::make_unique<Counts>();
      for (int k = 0; k < 200; ++k) {
        fe::run_parallel(8, 64, count, own.get());
        for (int32_t i = 0; i < 64; ++i)
          if (own->runs[i].exchange(0) != 1) wrong.fetch_add(1);
      }
    });
  for (std::thread &c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(FrontendPainter, BandsAndThreadsGiveOneResult) {
  Painter p = make_painter(200, 150);
  // Overlapping translucent ops in list order, so that a band painted out of order would show.
  for (int i = 0; i < 40; ++i) {
    rect(p.get(), i * 4, i * 3, i * 4 + 60, i * 3 + 45, float(i % 3) / 2, float(i % 5) / 4, float(i % 7) / 6,
         0.4f);
    fe_op *f = fe::op(p.get(), FE_OP_FILL, i * 5, 150 - i * 3 - 30, i * 5 + 30, 150 - i * 3, 1);
    f->radius = 6, f->edge = 3, f->flags = 0x81, f->colour[0] = 0.8f, f->colour[1] = 0.3f,
    f->colour[2] = 0.1f;
  }
  std::vector<uint32_t> one(200 * 150), many(200 * 150);
  fe::execute(p.get(), one.data(), 200, {0, 0, 200, 150}, 0, 1);
  EXPECT_EQ(fe::last_thread_count(), 0);
  for (int threads : {0, 2, 8, 20}) {
    std::fill(many.begin(), many.end(), 0xDEADBEEFu);
    fe::execute(p.get(), many.data(), 200, {0, 0, 200, 150}, 0, threads);
    EXPECT_EQ(many, one) << threads;
    EXPECT_EQ(fe::last_thread_count(), threads < 2 ? 0 : threads > 8 ? 7 : threads - 1);
  }

  // Nothing is written outside the clip; inside it, uncovered pixels come out transparent.
  std::vector<uint32_t> clipped(200 * 150, 0x12345678u);
  const fe_rect clip{13, 7, 181, 72};  // 65 rows: bands of 32, 32 and 1
  fe::execute(p.get(), clipped.data(), 200, clip, 0, 8);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t v = clipped[size_t(y) * 200 + size_t(x)];
      if (fe_rect_contains(clip, x, y))
        ASSERT_EQ(v, one[size_t(y) * 200 + size_t(x)]) << x << "," << y;
      else
        ASSERT_EQ(v, 0x12345678u) << x << "," << y;
    }
  // One row of clip is one band of one row.
  std::vector<uint32_t> row(200 * 150, 7u);
  fe::execute(p.get(), row.data(), 200, {0, 149, 200, 150}, 0, 4);
  EXPECT_EQ(row[148 * 200], 7u);
  EXPECT_EQ(row[149 * 200 + 3], one[149 * 200 + 3]);
}

// Ops under an opaque panel or a photo are left out where it sets the pixels anyway: the
// result is that of painting every op over its whole rectangle in list order.
TEST(FrontendPainter, OpsUnderOpaquePanelsAndPhotosPaintAsInFull) {
  constexpr int32_t w = 300, h = 220;
  Painter p = make_painter(w, h);
  std::vector<uint32_t> picture(64 * 48);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  for (int i = 0; i < 6; ++i)
    rect(p.get(), i * 40, i * 25, i * 40 + 120, i * 25 + 90, float(i % 3) / 2, 0.3f, float(i % 2), 0.7f);
  fe_op *photo = fe::op(p.get(), FE_OP_PHOTO, 20.3, 30.6, 180.2, 150.4, 0);
  photo->bitmap = picture.data(), photo->bitmap_w = 64, photo->bitmap_h = 48, photo->bitmap_stride = 64;
  photo->src_x0 = 0, photo->src_y0 = 0, photo->src_x1 = 64, photo->src_y1 = 48;
  // Panels of every material, rounded, ragged and cut at each corner, one of them translucent.
  for (int i = 0; i < 8; ++i) {
    fe_op *s = fe::op(p.get(), FE_OP_SHADOW, 10 + i * 30, 20 + i * 18, 90 + i * 30, 80 + i * 18, 6);
    s->radius = 4, s->edge = 6, s->alpha = 0.8f;
    fe_op *o = fe::op(p.get(), FE_OP_PANEL, 12.25 + i * 30, 18.5 + i * 18, 95.75 + i * 30, 84.5 + i * 18, 1);
    o->material = uint8_t(i % 4), o->seed = 100u + uint32_t(i), o->radius = 1 + i, o->edge = 3;
    o->ragged = i % 2 ? 2.5 : 0, o->cut = i % 3 ? 9 : 0, o->cut_corner = i % 4, o->flags = i % 2 ? 0x201 : 0;
    if (i == 5) o->alpha = 0.9f;
  }
  fe_op *top = fe::op(p.get(), FE_OP_PANEL, 60, 60, 260, 200, 1);
  top->material = 1, top->seed = 9, top->radius = 6, top->edge = 4, top->ragged = 3, top->cut = 20;
  fe_op *hole = fe::op(p.get(), FE_OP_PHOTO, 100, 100, 140, 130, 0);
  *hole = *photo, hole->x0 = 100, hole->y0 = 100, hole->x1 = 140, hole->y1 = 130, hole->px = {100, 100, 140, 130};
  std::vector<uint32_t> full(size_t(w) * h, 0);
  for (int32_t i = 0; i < p->op_count; ++i) fe::paint_op(p.get(), &p->ops[i], full.data(), w, p->ops[i].px);
  for (int threads : {1, 4}) {
    std::vector<uint32_t> banded(full.size(), 0xDEADBEEFu);
    fe::execute(p.get(), banded.data(), w, {0, 0, w, h}, 0, threads);
    size_t differ = 0;
    for (size_t i = 0; i < full.size(); ++i) differ += banded[i] != full[i];
    EXPECT_EQ(differ, 0u) << threads << " threads";
  }
}

TEST(FrontendPainter, ModesSplitBackgroundOps) {
  Painter p = make_painter(32, 32);
  rect(p.get(), 0, 0, 32, 32, 0, 0, 1);
  p->background_mode = 1;
  rect(p.get(), 0, 0, 16, 32, 1, 0, 0);
  p->background_mode = 0;
  std::vector<uint32_t> a(32 * 32), b(32 * 32);
  fe::execute(p.get(), a.data(), 32, {0, 0, 32, 32}, 1, 1);
  EXPECT_EQ(a[0], 0xFFFF0000u);
  EXPECT_EQ(a[20], 0u);
  p->backdrop_pixels = a.data();
  p->backdrop_size[0] = p->backdrop_size[1] = 32;
  fe::execute(p.get(), b.data(), 32, {0, 0, 32, 32}, 2, 1);
  EXPECT_EQ(b[0], 0xFF0000FFu);  // the background copied, then the other op over it
  p->backdrop_pixels = nullptr;
}

TEST(FrontendPainter, PutComposites) {
  const float red[3] = {1, 0, 0}, wild[3] = {2, -1, 0.5f};
  uint32_t px = 0x80402010u;
  fe::put(&px, red, 0);
  EXPECT_EQ(px, 0x80402010u);
  fe::put(&px, red, 1);
  EXPECT_EQ(px, 0xFFFF0000u);
  px = 0;
  fe::put(&px, wild, 3);
  EXPECT_EQ(px, 0xFFFF0080u);
  px = 0xFF0000FFu;
  fe::put(&px, red, 0.5f);
  EXPECT_EQ(px, 0xFF800080u);  // 127.5 + 0.5 both ways
  px = 0;
  fe::put_black(&px, 0.4f);
  EXPECT_EQ(px, 0x66000000u);
  fe::put_opaque(&px, wild);
  EXPECT_EQ(px, 0xFFFF0080u);
}

TEST(FrontendPainter, NoiseTilesAndSpans) {
  Painter p = make_painter(8, 8);
  float lo = 1, hi = 0;
  for (float v : p->noise) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
  EXPECT_EQ(lo, 0.f);
  EXPECT_EQ(hi, 1.f);
  EXPECT_EQ(fe::noise_at(p->noise, 256, 256), p->noise[0]);
  EXPECT_FLOAT_EQ(fe::noise_at(p->noise, 3.5 + 256, 7.25 - 512), fe::noise_at(p->noise, 3.5, 7.25));
  EXPECT_FLOAT_EQ(fe::noise_at(p->noise, 0.5, 0), (p->noise[0] + p->noise[1]) / 2);
  // Neighbouring texels stay close: the texture is smooth, not white noise.
  double step = 0;
  for (int i = 0; i < 255; ++i) step = std::fmax(step, std::fabs(p->noise[i + 1] - p->noise[i]));
  EXPECT_LT(step, 0.2);
}

TEST(FrontendPainter, MaterialsAndShapes) {
  Painter p = make_painter(64, 64);
  float c[3];
  fe::material(p->noise, 4, 1, 10, 10, 3, 3, 1, c);
  EXPECT_EQ(c[0], 0.5f);
  EXPECT_EQ(c[2], 0.5f);
  // Each material has its own hue: bronze-red, wood, stone grey and sand.
  struct Hue {
    int kind;
    bool red_over_blue;
  } hues[] = {{0, true}, {1, true}, {2, true}, {3, true}};
  for (const Hue &h : hues) {
    double r = 0, b = 0;
    for (int i = 0; i < 50; ++i) {
      fe::material(p->noise, h.kind, 77, i * 3.1, i * 1.7, i, 2 * i, 0.8, c);
      r += c[0], b += c[2];
      ASSERT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]));
    }
    EXPECT_EQ(r > b, h.red_over_blue) << h.kind;
  }
  fe::material(p->noise, 2, 5, 1, 1, 1, 1, 1, c);
  EXPECT_NEAR(c[0], c[2], 0.12);  // stone is nearly grey

  fe_op o{};
  o.x0 = 0, o.y0 = 0, o.x1 = 10, o.y1 = 10, o.radius = 2;
  double nx, ny;
  EXPECT_DOUBLE_EQ(fe::rrect(&o, &nx, &ny, 5, 5), -5);
  EXPECT_DOUBLE_EQ(nx, 0);
  EXPECT_DOUBLE_EQ(ny, 1);
  EXPECT_DOUBLE_EQ(fe::rrect(&o, &nx, &ny, 5, 0), 0);
  EXPECT_DOUBLE_EQ(fe::rrect(&o, &nx, &ny, 13, 5), 3);
  EXPECT_DOUBLE_EQ(nx, 1);
  EXPECT_NEAR(fe::rrect(&o, &nx, &ny, 11, 11), std::sqrt(18.0) - 2, 1e-12);  // past the corner
  EXPECT_NEAR(nx, std::sqrt(0.5), 1e-12);
  EXPECT_DOUBLE_EQ(fe::rrect(&o, &nx, &ny, 1, 5), -1);
  EXPECT_DOUBLE_EQ(nx, -1);

  // A straight edge through pixel centres gives half coverage.
  Painter q = make_painter(16, 16);
  fe_op *f = fe::op(q.get(), FE_OP_FILL, 2, 2, 10.5, 12, 1);
  f->colour[0] = 1;
  std::vector<uint32_t> a(256), b(256);
  fe::execute(q.get(), a.data(), 16, {0, 0, 16, 16}, 0, 1);
  EXPECT_EQ(a[5 * 16 + 10] >> 24, 128u);
  EXPECT_EQ(a[5 * 16 + 5], 0xFFFF0000u);
  f->kind = FE_OP_FILL2;
  fe::execute(q.get(), b.data(), 16, {0, 0, 16, 16}, 0, 1);
  EXPECT_EQ(a, b);
}

// Every kind paints only inside its rectangle, and the lit kinds do paint there.
TEST(FrontendPainter, EveryKindStaysInsideItsRectangle) {
  Painter p = make_painter(96, 96);
  std::vector<uint32_t> photo(16 * 16);
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = 0xFF000000u | uint32_t(i * 0x010203u);
  for (int kind = 0; kind <= 22; ++kind) {
    p->op_count = 0;
    fe_op *o = fe::op(p.get(), uint8_t(kind), 20, 20, 60, 60, 4);
    o->radius = kind == FE_OP_STUD ? 10 : 6, o->edge = 5, o->colour[0] = 0.5f, o->colour[1] = 0.4f,
    o->seed = 9;
    o->material = 1, o->ragged = 2, o->cut = 8;
    o->bitmap = photo.data(), o->bitmap_w = o->bitmap_h = o->bitmap_stride = 16;
    o->src_x1 = o->src_y1 = 16;
    o->ragged = kind == FE_OP_BACKDROP ? 20 : o->ragged, o->cut = kind == FE_OP_BACKDROP ? 20 : o->cut;
    o->cut_corner = kind == FE_OP_BACKDROP ? 60 : 0, o->extra = kind == FE_OP_BACKDROP ? 60 : 0;
    std::vector<uint32_t> px(96 * 96, 0);
    fe::execute(p.get(), px.data(), 96, {0, 0, 96, 96}, 0, 2);
    int inside = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) {
        const uint32_t v = px[size_t(y) * 96 + size_t(x)];
        if (!fe_rect_contains(o->px, x, y))
          ASSERT_EQ(v, 0u) << kind << " at " << x << "," << y;
        else
          inside += v != 0;
        ASSERT_LE(v & 255, v >> 24) << kind;  // premultiplied
      }
    const bool paints = kind == 4 || kind == 5 || kind == 6 || kind == 8 || kind == 12 || kind == 13 ||
                        kind == 16 || kind == 17 || kind == 20;
    EXPECT_EQ(inside > 0, paints) << kind;
  }
}

TEST(FrontendPainter, PanelBevelInvertsWhenPressed) {
  Painter p = make_painter(64, 64);
  fe_op *o = fe::op(p.get(), FE_OP_PANEL, 8, 8, 56, 56, 1);
  o->radius = 4, o->edge = 6, o->material = 3;
  std::vector<uint32_t> up(64 * 64), down(64 * 64);
  fe::execute(p.get(), up.data(), 64, {0, 0, 64, 64}, 0, 1);
  o->flags = 1;
  fe::execute(p.get(), down.data(), 64, {0, 0, 64, 64}, 0, 1);
  const auto red = [](uint32_t v) { return int((v >> 16) & 255); };
  // The top edge catches the light when raised and falls dark when pressed; the middle stays.
  EXPECT_GT(red(up[11 * 64 + 32]), red(down[11 * 64 + 32]));
  EXPECT_LT(red(up[52 * 64 + 32]), red(down[52 * 64 + 32]));
  EXPECT_EQ(up[32 * 64 + 32], down[32 * 64 + 32]);
}

}  // namespace
