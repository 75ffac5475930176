// Water and sky effects: the water store and its eviction, statistics, links, wave fields and
// sampling, refraction geometry, sky formulas, switches and the shift histogram.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fx_water.h"

namespace {

// Used as a bad input value. NaN compares unequal to everything, itself included, so results that
// may hold it are checked with isnan rather than EXPECT_EQ.
const float k_nan = std::numeric_limits<float>::quiet_NaN();
const double k_inf = std::numeric_limits<double>::infinity();

// Page-aligned host memory standing in for guest water surfaces.
class FxWater : public ::testing::Test {
 protected:
  // The water store has no handle: the fx_water_* calls share one hidden state. It is therefore
  // reset on both sides of every test here, otherwise the serial, statistics and links of one test
  // would leak into the next.
  void SetUp() override {
    fx_water_reset();
    // One page more than k_pages is allocated because rounding the start up can skip almost a
    // whole page, and k_pages full pages must remain after it.
    memory_.assign((k_pages + 1) * FX_WATER_PAGE_BYTES, 0);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory_.data());
    // Rounds up to the next page boundary, which works only for a power-of-two page size. With
    // 4096-byte pages, 0x1010 becomes 0x2000 and 0x2000 stays. The result points into memory_, so
    // the vector must not be resized after this.
    base_ =
        reinterpret_cast<uint8_t *>((raw + FX_WATER_PAGE_BYTES - 1) & ~uintptr_t{FX_WATER_PAGE_BYTES - 1});
  }
  void TearDown() override { fx_water_reset(); }

  uint8_t *page(size_t n) { return base_ + n * FX_WATER_PAGE_BYTES; }
  // Counts in 16-bit texels, so texel(n, 5) is byte 10 of page n.
  uint16_t *texel(size_t n, size_t t) { return reinterpret_cast<uint16_t *>(page(n)) + t; }

  // Must exceed FX_WATER_PAGES, since the eviction test writes to page(FX_WATER_PAGES) and uses
  // the page after it as an end bound.
  static constexpr size_t k_pages = 70;
  std::vector<uint8_t> memory_;
  uint8_t *base_ = nullptr;
};

std::vector<float> field_of(const void *pixels, int32_t pitch, int32_t width, int32_t height,
                            fx_water_fill_stats_t *stats) {
  // Two floats per texel, preset to -9. That lies outside the clamped range of -1 to 1, so a
  // component that the fill skipped shows up in the comparison.
  std::vector<float> field(2 * static_cast<size_t>(width) * height, -9.0f);
  fx_water_fill(pixels, pitch, width, height, field.data(), stats);
  return field;
}

TEST_F(FxWater, StoreClampsValuesAndKeepsUnclampedStatistics) {
  struct Clamp {
    float in, want;
  } clamps[] = {{k_nan, 0},     {3, 1},   {-5, -1},
                {0.25f, 0.25f}, {-1, -1}, {std::numeric_limits<float>::infinity(), 1}};
  // NaN maps to 0 and infinity to the nearest limit, so a stored pair can be blended later without
  // spreading NaN.
  for (const Clamp &c : clamps) EXPECT_EQ(fx_water_clamp(c.in), c.want) << c.in;

  EXPECT_EQ(fx_water_serial(), 0u);
  EXPECT_EQ(fx_water_abs_max(), 0.0);
  // With no writes yet the minimum is NaN, which keeps "no data" apart from a real minimum of 0.
  EXPECT_TRUE(std::isnan(fx_water_raw()->min_x));

  fx_water_store(texel(0, 0), 3.0f, -0.5f);
  fx_water_store(texel(0, 1), k_nan, 0.0f);
  fx_water_store(texel(0, 2), 0.0f, 0.0f);
  fx_water_store(texel(0, 3), -0.25f, -7.0f);
  EXPECT_EQ(fx_water_serial(), 4u);

  fx_water_fill_stats_t stats;
  // A pitch of 8 bytes is one row of four 2-byte texels. The field holds clamped values, and the
  // texel written as (0, 0) still counts as found.
  const std::vector<float> field = field_of(page(0), 8, 4, 1, &stats);
  EXPECT_EQ(field, (std::vector<float>{1.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.25f, -1.0f}));
  EXPECT_EQ(stats.found, 4u);
  EXPECT_EQ(stats.max, 1.0f);
  // Each texel contributes the larger magnitude of its two clamped components: 1, 0, 0 and 1,
  // which gives 0.5.
  EXPECT_FLOAT_EQ(stats.mean, (1.0f + 0 + 0 + 1.0f) / 4);

  // The raw statistics see values before clamping, hence 3 and -7 here against 1 and -1 in the
  // field. The NaN takes no part in the extremes but is still counted as a write.
  const fx_water_stats_t *raw = fx_water_raw();
  EXPECT_EQ(raw->max_x, 3.0);
  EXPECT_EQ(raw->min_x, -0.25);
  EXPECT_EQ(raw->min_y, -7.0);
  EXPECT_EQ(raw->max_y, 0.0);
  EXPECT_EQ(raw->writes, 4u);
  EXPECT_EQ(raw->nonzero, 3u);  // the NaN write counts, the (0, 0) one does not
  EXPECT_EQ(fx_water_abs_max(), 7.0);

  // A later write to the same texel replaces its pair.
  fx_water_store(texel(0, 0), 0.5f, 0.5f);
  // Reads a single texel. The maximum falls from 1 to 0.5, so fill statistics describe what the
  // store holds now, unlike the raw ones, which accumulate over writes.
  field_of(page(0), 8, 1, 1, &stats);
  EXPECT_EQ(stats.max, 0.5f);
}

TEST_F(FxWater, SixtyFifthPageEvictsTheLeastRecentlyWritten) {
  // Fills the store exactly, in page order, so page 0 is the oldest until the next line touches
  // it.
  for (size_t n = 0; n < FX_WATER_PAGES; ++n) fx_water_store(texel(n, 5), 0.5f, 0.5f);
  fx_water_store(texel(0, 6), 0.25f, 0.25f);  // page 0 written again: page 1 is now the oldest
  // No record is free for this page, so one has to be evicted. Were eviction by first use instead
  // of last write, page 0 would go and the checks below would fail.
  fx_water_store(texel(FX_WATER_PAGES, 7), 0.75f, 0.75f);

  EXPECT_FALSE(fx_water_written(page(1), page(2)));
  EXPECT_TRUE(fx_water_written(page(0), page(1)));
  EXPECT_TRUE(fx_water_written(page(2), page(3)));
  EXPECT_TRUE(fx_water_written(page(FX_WATER_PAGES), page(FX_WATER_PAGES + 1)));
  fx_water_fill_stats_t stats;
  // An evicted page reads as never written: the pair is zero and nothing is found, rather than old
  // values being returned.
  EXPECT_EQ(field_of(texel(1, 5), 2, 1, 1, &stats), (std::vector<float>{0, 0}));
  EXPECT_EQ(stats.found, 0u);

  // The new page's record starts clean: only its own texel is set.
  const std::vector<float> fresh = field_of(texel(FX_WATER_PAGES, 5), 2, 3, 1, &stats);
  // The three texels read are 5, 6 and 7. Texel 5 was set in the earlier pages and must not show
  // through a reused record.
  EXPECT_EQ(fresh, (std::vector<float>{0, 0, 0, 0, 0.75f, 0.75f}));
  // The page that came back after being evicted counts again once written.
  fx_water_store(texel(1, 9), 0.1f, 0.1f);
  EXPECT_TRUE(fx_water_written(page(1), page(2)));
}

// Ranges are half open, and a texel counts only when both of its bytes lie inside. For bytes 10
// and 11, the range 10..12 matches while 11..12 and 10..11 each cut the texel in half. The
// reversed range 12..10 contains nothing.
TEST_F(FxWater, WrittenAndForgetTakeTexelsWhollyInsideTheRange) {
  fx_water_store(page(3) + 10, 0.5f, 0.5f);  // texel 5: bytes 10 and 11
  struct Range {
    size_t from, to;
    bool want;
  } ranges[] = {{10, 12, true},    {0, 4096, true}, {11, 12, false}, {10, 11, false},
                {12, 4096, false}, {0, 10, false},  {12, 10, false}, {9, 13, true}};
  for (const Range &r : ranges) {
    EXPECT_EQ(fx_water_written(page(3) + r.from, page(3) + r.to), r.want) << r.from << ".." << r.to;
  }
  EXPECT_TRUE(fx_water_written(page(2), page(5)));  // across pages
  // Starts in the middle of the texel, so the texel survives. The second call, from the page start
  // to byte 12, covers both bytes and removes it.
  fx_water_forget(page(3) + 11, page(3) + 4096);
  EXPECT_TRUE(fx_water_written(page(3), page(4)));
  fx_water_forget(page(3), page(3) + 12);
  EXPECT_FALSE(fx_water_written(page(3), page(4)));
  fx_water_fill_stats_t stats;
  field_of(page(3) + 10, 2, 1, 1, &stats);
  EXPECT_EQ(stats.found, 0u);
}

TEST_F(FxWater, FillBuildsTheFieldRowByRow) {
  // A 3 x 2 surface with a pitch of 10 bytes.
  uint8_t *pixels = page(4) + 100;
  fx_water_store(pixels + 2, 0.5f, -0.25f);       // (1, 0)
  // Row 1 starts one pitch further on, and column 2 adds 4 bytes.
  fx_water_store(pixels + 10 + 4, -0.75f, 0.0f);  // (2, 1)
  // Byte 6 would be column 3, but the row is only 3 texels wide. Bytes 6 to 9 belong to no column,
  // and this write must affect neither the field nor its statistics.
  fx_water_store(pixels + 6, 0.9f, 0.9f);         // in the pitch padding: not part of the field
  fx_water_fill_stats_t stats;
  EXPECT_EQ(field_of(pixels, 10, 3, 2, &stats),
            (std::vector<float>{0, 0, 0.5f, -0.25f, 0, 0, 0, 0, 0, 0, -0.75f, 0}));
  EXPECT_EQ(stats.found, 2u);
  EXPECT_EQ(stats.max, 0.75f);
  // The mean runs over found texels only: (0.5 + 0.75) / 2 = 0.625. Dividing by all six texels
  // would give about 0.208.
  EXPECT_FLOAT_EQ(stats.mean, 0.625f);

  std::vector<float> untouched(4, -9.0f);
  // The statistics are preset to 7 to show that an empty surface still clears them, while the
  // field is left alone.
  stats = {7, 7, 7};
  fx_water_fill(pixels, 10, 2, 0, untouched.data(), &stats);
  EXPECT_EQ(stats.found, 0u);
  EXPECT_EQ(stats.max, 0.0f);
  EXPECT_EQ(untouched, (std::vector<float>(4, -9.0f)));
}

// The alpha is the top four bits of the 16-bit value in pixel memory: 0x3ABC gives 3, 0xC000 gives
// 0xC and 0x7000 gives 7. The store only decides which texels take part. Counting the unwritten
// 0xF123 would raise the upper end to 0xF.
TEST_F(FxWater, AlphaRangeReadsTheWrittenTexelsOwnValues) {
  uint16_t *t = texel(6, 0);
  t[0] = 0x3ABC;
  t[1] = 0xC000;
  t[2] = 0xF123;  // not written by the water routine: ignored
  t[3] = 0x7000;
  fx_water_store(&t[0], 0, 0);
  fx_water_store(&t[1], 0, 0);
  fx_water_store(&t[3], 0, 0);
  uint32_t lo = 99, hi = 99;
  ASSERT_TRUE(fx_water_alpha_range(t, 8, 4, 1, &lo, &hi));
  EXPECT_EQ(lo, 3u);
  EXPECT_EQ(hi, 0xCu);
  // With no written texel in the surface the call fails and sets both outputs to 0, so the earlier
  // 3 and 0xC do not linger.
  EXPECT_FALSE(fx_water_alpha_range(texel(7, 0), 8, 4, 1, &lo, &hi));
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 0u);
}

TEST_F(FxWater, LinksFromTexturesToWaterSurfaces) {
  fx_water_store(texel(10, 0), 0.5f, 0.5f);
  // The arguments are texture key, surface key, pixels, pitch, width, height and bytes per texel.
  // A link is made only because texel 0 of this page was written above.
  EXPECT_TRUE(fx_water_loaded(101, 201, page(10), 64, 32, 4, 2));
  const fx_water_link_t *link = fx_water_link(101);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->surface_key, 201u);
  EXPECT_EQ(link->pixels, page(10));
  EXPECT_EQ(link->pitch, 64);
  EXPECT_EQ(link->width, 32);
  EXPECT_EQ(link->height, 4);

  // A 4-byte surface makes no link even though the store holds its texels, and drops the old one.
  EXPECT_FALSE(fx_water_loaded(101, 202, page(10), 128, 32, 4, 4));
  EXPECT_EQ(fx_water_link(101), nullptr);
  // No written texel, a missing or empty surface: no link.
  EXPECT_FALSE(fx_water_loaded(102, 203, page(11), 64, 32, 4, 2));
  EXPECT_FALSE(fx_water_loaded(102, 203, nullptr, 64, 32, 4, 2));
  EXPECT_FALSE(fx_water_loaded(102, 203, page(10), 0, 32, 4, 2));
  EXPECT_FALSE(fx_water_loaded(102, 203, page(10), 64, 32, 0, 2));
  // Reloading a texture keeps one link, with the new surface.
  EXPECT_TRUE(fx_water_loaded(103, 204, page(10), 64, 32, 4, 2));
  // Reloading replaces the entry for key 103 instead of adding one. A duplicate would take up a
  // slot and spoil the count of eight below.
  EXPECT_TRUE(fx_water_loaded(103, 205, page(10), 64, 32, 4, 2));
  ASSERT_NE(fx_water_link(103), nullptr);
  EXPECT_EQ(fx_water_link(103)->surface_key, 205u);

  // Eight links; a ninth drops the first one made.
  for (uint64_t k = 1; k < 8; ++k) EXPECT_TRUE(fx_water_loaded(103 + k, 300 + k, page(10), 64, 32, 4, 2));
  for (uint64_t k = 0; k < 8; ++k) EXPECT_NE(fx_water_link(103 + k), nullptr) << k;
  // Key 103 is the oldest link, since 101 was dropped earlier and 104 to 110 came after it.
  EXPECT_TRUE(fx_water_loaded(120, 400, page(10), 64, 32, 4, 2));
  EXPECT_EQ(fx_water_link(103), nullptr);
  for (uint64_t k = 1; k < 8; ++k) EXPECT_NE(fx_water_link(103 + k), nullptr) << k;
  EXPECT_NE(fx_water_link(120), nullptr);

  // Freeing by texture key or by surface key removes every matching link, then the texels.
  fx_water_surface_freed(104, nullptr, nullptr);
  EXPECT_EQ(fx_water_link(104), nullptr);
  EXPECT_TRUE(fx_water_written(page(10), page(11)));
  // Matches by surface key: 305 belongs to texture 108. The page range is given this time, so its
  // texels go too, while link 105 stays although it points to the same page.
  fx_water_surface_freed(300 + 5, page(10), page(11));
  EXPECT_EQ(fx_water_link(108), nullptr);
  EXPECT_NE(fx_water_link(105), nullptr);
  EXPECT_FALSE(fx_water_written(page(10), page(11)));
  // Linking depends on the texels in the store, so the same surface that linked before is now
  // refused.
  EXPECT_FALSE(fx_water_loaded(130, 500, page(10), 64, 32, 4, 2));

  fx_water_reset();
  EXPECT_EQ(fx_water_link(105), nullptr);
}

TEST(FxWaterGeometry, SceneBoundsAndRefraction) {
  struct Bounds {
    // The rectangle is clipped to the scene and pulled in by half a texel on each side, so that
    // filtered reads do not reach over the edge. For x from 10 to 110 at width 640 that gives 10.5
    // / 640 and 109.5 / 640. A rectangle that is empty or wholly outside falls back to the full
    // scene.
    int64_t x0, y0, x1, y1;
    int32_t w, h;
    float want[4];
  } bounds[] = {
      {-5, -5, 10000, 10000, 640, 480, {0.5f / 640, 0.5f / 480, 639.5f / 640, 479.5f / 480}},
      {10, 20, 110, 220, 640, 480, {10.5f / 640, 20.5f / 480, 109.5f / 640, 219.5f / 480}},
      {700, 10, 800, 20, 640, 480, {0.5f / 640, 0.5f / 480, 639.5f / 640, 479.5f / 480}},
      {5, 5, 5, 9, 320, 240, {0.5f / 320, 0.5f / 240, 319.5f / 320, 239.5f / 240}},
  };
  for (const Bounds &b : bounds) {
    float out[4];
    fx_water_scene_bounds(b.x0, b.y0, b.x1, b.y1, b.w, b.h, out);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], b.want[k]) << b.x0 << "," << b.y0 << " #" << k;
  }

  // Order is left, top, right, bottom.
  const float box[4] = {0.1f, 0.2f, 0.9f, 0.8f};
  struct Refract {
    float u, v, du, dv, want_u, want_v;
  } refracts[] = {
      {0.5f, 0.5f, 0.1f, 0.1f, 0.6f, 0.6f},    // inside: the whole offset
      {0.5f, 0.5f, 0.8f, 0.0f, 0.9f, 0.5f},    // stops at the right bound, t = 0.5
      {0.5f, 0.5f, -0.8f, 0.2f, 0.1f, 0.6f},   // left bound, t = 0.5 also shortens v
      {0.5f, 0.5f, 0.0f, -0.6f, 0.5f, 0.2f},   // top bound
      {0.95f, 0.5f, 0.1f, 0.1f, 0.95f, 0.5f},  // already beyond: t would be negative, becomes 0
  };
  for (const Refract &r : refracts) {
    const float uv[2] = {r.u, r.v}, offset[2] = {r.du, r.dv};
    float out[2];
    // One factor t between 0 and 1 scales both components, so the offset keeps its direction when
    // it is shortened. From 0.5 with an offset of 0.8 and a bound at 0.9, t = 0.4 / 0.8 = 0.5. In
    // the last case t = -0.05 / 0.1, which is raised to 0, so v does not move either.
    fx_water_refract_uv(uv, offset, box, out);
    EXPECT_FLOAT_EQ(out[0], r.want_u) << r.u << "+" << r.du;
    EXPECT_FLOAT_EQ(out[1], r.want_v) << r.v << "+" << r.dv;
  }
}

TEST(FxWaterGeometry, WaveSampling) {
  // 2 x 2 field: first components 0, 1 / 2, 3; second components ten times those.
  const float field[8] = {0, 0, 1, 10, 2, 20, 3, 30};
  struct Sample {
    float u, v, want0;
  } samples[] = {
      {0.25f, 0.25f, 0},    // texel (0, 0) centre
      {0.75f, 0.75f, 3},    // texel (1, 1) centre
      {0.5f, 0.25f, 0.5f},  // between (0, 0) and (1, 0)
      {0.5f, 0.5f, 1.5f},   // the middle
      {0.0f, 0.0f, 0},      // clamped below
      {1.0f, 1.0f, 3},      // clamped above
      {-50.0f, 0.25f, 0},   // far outside
      {1e30f, 0.75f, 3},
  };
  for (const Sample &s : samples) {
    float out[2] = {-1, -1};
    // Bilinear sampling with texel centres at half positions: u = 0.5 in a 2-wide field lies at
    // 0.5 * 2 - 0.5 = 0.5, halfway between 0 and 1. Positions outside take the edge texel, even
    // for 1e30, which would not fit an integer index.
    fx_water_wave_at(field, 2, 2, out, s.u, s.v);
    EXPECT_FLOAT_EQ(out[0], s.want0) << s.u << "," << s.v;
    // The second component is ten times the first throughout, so mixing up the two or blending
    // them with different weights would show.
    EXPECT_FLOAT_EQ(out[1], 10 * s.want0) << s.u << "," << s.v;
  }
  float out[2] = {-1, -1};
  // Only the absence of NaN is required here; which texel a NaN coordinate selects is left open.
  fx_water_wave_at(field, 2, 2, out, k_nan, 0.25f);
  EXPECT_FALSE(std::isnan(out[0]));
  // A null field or a zero width gives a zero wave instead of a read.
  fx_water_wave_at(nullptr, 2, 2, out, 0.5f, 0.5f);
  EXPECT_EQ(out[0], 0.0f);
  fx_water_wave_at(field, 0, 2, out, 0.5f, 0.5f);
  EXPECT_EQ(out[1], 0.0f);
}

TEST(FxWaterGeometry, AttenuationDisplacementAndPlan) {
  struct Att {
    float d, want;
  } atts[] = {{0, 0}, {-1, 0}, {k_nan, 0}, {0.05f, 0.05f / 0.1f}, {0.1f, 1}, {5, 1}};
  // Linear from 0 up to 1 at a depth value of 0.1, then flat; negative and NaN input give 0. The
  // expected ratio is written as a division because EXPECT_EQ compares exactly.
  for (const Att &a : atts) EXPECT_EQ(fx_water_attenuation(a.d), a.want) << a.d;
  EXPECT_FLOAT_EQ(fx_water_displacement_px(2, 3, 0.05f, 4), 2 * 3 * (0.05f / 0.1f) * 4);
  float x = -1, y = -1;
  // Each component is multiplied by the remaining factors: 1 * 0.35 * 1 * 10 = 3.5 and -2 * 0.35 *
  // 1 * 10 = -7.
  EXPECT_TRUE(fx_water_offset_px(&x, &y, 1, -2, 0.35f, 1, 10));
  EXPECT_FLOAT_EQ(x, 3.5f);
  EXPECT_FLOAT_EQ(y, -7.0f);
  // A zero factor leaves no offset: the call returns false and overwrites the earlier 3.5 with 0.
  EXPECT_FALSE(fx_water_offset_px(&x, &y, 1, -2, 0.35f, 0, 10));
  EXPECT_EQ(x, 0.0f);

  struct Plan {
    // All three leading flags are needed for an active plan. A copy is needed when source and
    // target differ or when the existing copy is not valid. A resolve is needed only together with
    // a copy and with more than one sample, so the third case has 4 samples but no resolve.
    bool a, b, c;
    uint64_t source, target;
    bool valid;
    uint32_t samples;
    fx_water_plan_t want;
  } plans[] = {
      {true, true, false, 1, 1, false, 4, {0, false, false}},
      {false, true, true, 1, 2, false, 4, {0, false, false}},
      {true, true, true, 1, 1, true, 4, {1, false, false}},
      {true, true, true, 1, 2, true, 4, {1, true, true}},
      {true, true, true, 1, 1, false, 1, {1, true, false}},
      {true, true, true, 1, 1, false, 2, {1, true, true}},
  };
  for (const Plan &p : plans) {
    // Preset to values that no case expects in full, so an inactive plan must clear its outputs
    // explicitly.
    fx_water_plan_t out = {9, true, true};
    fx_water_plan(p.a, p.b, p.c, p.source, p.target, p.valid, p.samples, &out);
    EXPECT_EQ(out.active, p.want.active)
        << p.a << p.b << p.c << " " << p.source << p.target << p.valid << p.samples;
    EXPECT_EQ(out.needs_copy, p.want.needs_copy)
        << p.a << p.b << p.c << " " << p.source << p.target << p.valid;
    EXPECT_EQ(out.needs_resolve, p.want.needs_resolve) << p.a << p.b << p.c << " " << p.samples;
  }

  // Both sizes and the third number must be equal, and an empty size never fits, even against
  // itself.
  EXPECT_TRUE(fx_scene_copy_fits(640, 480, 44, 640, 480, 44));
  EXPECT_FALSE(fx_scene_copy_fits(640, 480, 44, 640, 480, 37));
  EXPECT_FALSE(fx_scene_copy_fits(640, 480, 44, 640, 479, 44));
  EXPECT_FALSE(fx_scene_copy_fits(0, 0, 44, 0, 0, 44));
}

TEST(FxSky, FogUsabilityAndHorizontalShare) {
  EXPECT_EQ(fx_sky_fog(50, 100, 200), 0.0f);
  EXPECT_EQ(fx_sky_fog(100, 100, 200), 0.0f);
  // Linear between the two limits: (150 - 100) / (200 - 100) = 0.5, held to 0 and 1 outside.
  EXPECT_EQ(fx_sky_fog(150, 100, 200), 0.5f);
  EXPECT_EQ(fx_sky_fog(250, 100, 200), 1.0f);
  // Equal limits would divide by zero; the result is 0 instead, both below the limit and exactly
  // on it.
  EXPECT_EQ(fx_sky_fog(5, 10, 10), 0.0f);
  EXPECT_EQ(fx_sky_fog(10, 10, 10), 0.0f);

  const float inf = std::numeric_limits<float>::infinity(), big = std::numeric_limits<float>::max();
  struct Usable {
    float a, b, c;
    bool want;
  } usable[] = {{0, 0, 0, true},      {-1, 2, big, true},   {-1.01f, 0, 0, false}, {0, 2.01f, 0, false},
                {k_nan, 0, 0, false}, {0, k_nan, 0, false}, {0, 0, k_nan, false},  {0, 0, inf, false},
                {0, 0, -inf, false},  {0, 0, -big, true}};
  // The limits -1 and 2 are themselves accepted. The third value may be as large as a finite float
  // gets, but not infinite, and NaN is refused in each position.
  for (const Usable &u : usable)
    EXPECT_EQ(fx_sky_usable(u.a, u.b, u.c), u.want) << u.a << " " << u.b << " " << u.c;

  // The length of the first two components divided by the full length: (3, 0, 4) gives 3 / 5 =
  // 0.6. A zero vector has no direction and gives 0 rather than 0 / 0.
  EXPECT_EQ(fx_sky_horizontal(0, 0, 0), 0.0f);
  EXPECT_FLOAT_EQ(fx_sky_horizontal(3, 4, 0), 1.0f);
  EXPECT_FLOAT_EQ(fx_sky_horizontal(0, 0, -2), 0.0f);
  EXPECT_FLOAT_EQ(fx_sky_horizontal(3, 0, 4), 0.6f);
}

TEST(FxSwitch, StartAndChanges) {
  fx_switch_t sw = {7, 7};
  fx_switch_start(&sw, true);
  EXPECT_EQ(sw.start, 1u);
  EXPECT_EQ(sw.current, 1u);
  // The return value tells whether the setting changed, so setting the same value twice reports
  // false. Only current moves; start keeps the value given at the start until fx_switch_start is
  // called again.
  EXPECT_FALSE(fx_switch_set(&sw, true));
  EXPECT_TRUE(fx_switch_set(&sw, false));
  EXPECT_EQ(sw.current, 0u);
  EXPECT_EQ(sw.start, 1u);
  EXPECT_FALSE(fx_switch_set(&sw, false));
  fx_switch_start(&sw, false);
  EXPECT_EQ(sw.start, 0u);
}

TEST_F(FxWater, ShiftHistogram) {
  fx_shift_histogram_t *h = fx_water_shifts();
  // An empty histogram gives 0 for both, avoiding a division by a zero total.
  EXPECT_EQ(fx_shift_mean(h), 0.0);
  EXPECT_EQ(fx_shift_percentile(h, 0.5), 0.0);

  // Bins are 0.25 wide: 2.1 / 0.25 = 8.4, so bin 8. The percentile reports the upper edge of its
  // bin, 9 * 0.25 = 2.25, while the mean uses the exact values and stays at 2.1.
  fx_shift_add(h, 2.1, 4.0, 1, 2);  // bin 8
  EXPECT_EQ(h->bins[8], 4.0);
  EXPECT_DOUBLE_EQ(fx_shift_percentile(h, 0.5), 2.25);
  EXPECT_DOUBLE_EQ(fx_shift_mean(h), 2.1);

  // Ignored: no weight, negative or NaN weight or value.
  fx_shift_add(h, 1.0, 0.0, 0, 0);
  fx_shift_add(h, 1.0, -1.0, 0, 0);
  fx_shift_add(h, -0.5, 1.0, 0, 0);
  fx_shift_add(h, std::nan(""), 1.0, 0, 0);
  fx_shift_add(h, 1.0, std::nan(""), 0, 0);
  // Still just the weight of the first add. One NaN let through would turn the total, and with it
  // the mean, into NaN for good.
  EXPECT_EQ(h->total, 4.0);

  // 1024 and beyond, infinity included, land in the last bin.
  fx_shift_add(h, 1023.9, 1.0, 0, 0);
  fx_shift_add(h, 1024.0, 1.0, 0, 0);
  fx_shift_add(h, 1e300, 1.0, 5, 6);
  // Converting infinity or 1e300 to an integer bin is undefined in C++, so the value has to be
  // limited before the conversion.
  fx_shift_add(h, k_inf, 1.0, 7, 8);
  EXPECT_EQ(h->bins[FX_SHIFT_BINS - 1], 4.0);
  EXPECT_EQ(h->total, 8.0);
  EXPECT_EQ(h->largest, k_inf);
  // The last two arguments travel with the largest value, so they come from the infinity and not
  // from the 1e300 added before it.
  EXPECT_EQ(h->largest_a, 7.0);
  EXPECT_EQ(h->largest_b, 8.0);
  fx_shift_add(h, 0.3, 2.0, 9, 9);  // bin 1; not the largest
  EXPECT_EQ(h->bins[1], 2.0);
  EXPECT_EQ(h->largest_a, 7.0);

  // Cumulative weights: 2 (bin 1), 6 (bin 8), 10 (last bin) of 10.
  EXPECT_DOUBLE_EQ(fx_shift_percentile(h, 0.1), 0.5);
  // The target weight is 0.2 * 10 = 2, which bin 1 reaches exactly, so reaching the target is
  // enough. For 0.5 the target 5 is first covered in bin 8, where the sum is 6.
  EXPECT_DOUBLE_EQ(fx_shift_percentile(h, 0.2), 0.5);
  EXPECT_DOUBLE_EQ(fx_shift_percentile(h, 0.5), 2.25);
  EXPECT_DOUBLE_EQ(fx_shift_percentile(h, 0.9), 1024.0);
  EXPECT_DOUBLE_EQ(fx_shift_percentile(h, 0.0), 0.5);  // the first bin with weight
  // A fraction above 1 is refused with 0 rather than limited to the last bin.
  EXPECT_EQ(fx_shift_percentile(h, 1.5), 0.0);

  // The reset clears the histogram in place, so the pointer taken at the start of the test can
  // still be read.
  fx_water_reset();
  EXPECT_EQ(h->total, 0.0);
  EXPECT_EQ(h->bins[8], 0.0);
}

}  // namespace
