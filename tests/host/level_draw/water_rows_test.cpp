// Water rows against a double-precision reference of the formula, under each x87 rounding mode,
// with the span edges and the guest state left after a row and after an empty span.
#include "water_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dvh_edition.h"
#include "gm_memory.h"
#include "guest_fixture.h"

namespace {

constexpr uint32_t kBase = 0x20000000;
constexpr uint32_t kObject = kBase, kRecord = kBase + 0x100, kSpans = kBase + 0x1000;
constexpr uint32_t kHeights = kBase + 0x2000, kColours = kBase + 0x10000, kTable = kBase + 0x20000;
constexpr uint32_t kGlobals = kBase + 0x30000, kDest = kBase + 0x40000, kStack = kBase + 0x80000;
constexpr int kWidth = 40, kRows = 4, kDistance = kWidth, kStride = kWidth;
constexpr int kColourCount = 4096;

float rdf(uint32_t a) {
  uint32_t u = vz_rd32(a);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
void wrf(uint32_t a, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  vz_wr32(a, u);
}
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

struct Seen {
  uint32_t texel;
  float d1, d2;
};
std::vector<Seen> g_seen;
void observe(void *texel, float d1, float d2) {
  g_seen.push_back({uint32_t(static_cast<uint8_t *>(texel) - g_mem_base), d1, d2});
}

class WaterRows : public GuestFixture {
 protected:
  void SetUp() override {
    start(nullptr, 0);
    ASSERT_NE(gm_alloc_pages(kBase, 0x100000, "water test"), 0u);
    dvh_gva[146] = 0x00451230;
    dvh_gva[277] = kTable;
    dvh_gva[346] = kGlobals, dvh_gva[347] = kGlobals + 4, dvh_gva[348] = kGlobals + 8;
    std::mt19937 rng(35);
    // The test's inverse square root table, by the top 11 mantissa bits and the exponent's low
    // bit of q: the mantissa of 1/sqrt(q) (2/sqrt(m) for an odd exponent, sqrt(2/m) for an even
    // one), its last bits scrambled so that the table, not a formula, decides them.
    for (uint32_t j = 0; j < 4096; ++j) {
      double mant = 1.0 + (double(j & 2047) + 0.5) / 2048.0;
      double r = (j & 2048) ? 2.0 / std::sqrt(mant) : std::sqrt(2.0 / mant);
      uint32_t m = bits(float(std::min(r, 1.9999999))) & 0x007FFFFF;
      vz_wr32(kTable + 4 * j, m ^ (rng() & 0x3F));
    }
    for (int i = 0; i < kColourCount; ++i) vz_wr16(kColours + 2 * i, uint16_t(0x8000 | i * 7));
    std::uniform_real_distribution<float> height(-3.0f, 3.0f);
    for (int i = 0; i < kWidth * (kRows + 1); ++i) wrf(kHeights + 4 * i, height(rng));
    vz_wr32(kObject, kRecord);
    vz_wr32(kRecord + 0x98, kSpans);
    vz_wr32(kRecord + 0x38, kWidth);
    vz_wr32(kRecord + 0x3C, kDistance);
    vz_wr32(kRecord + 0x44, kHeights);
    vz_wr32(kRecord + 0x50, kStride);
    wrf(kRecord + 0x2C, 0.125f);  // M
    wrf(kRecord + 0x18, 1.5f);    // N
    wrf(kGlobals, 1.0f);          // B
    wrf(kGlobals + 4, 2000.0f);   // S
    vz_wr32(kGlobals + 8, kColours);
    g_seen.clear();
    water_rows_set(nullptr, observe);
  }
  void TearDown() override {
    water_rows_set(nullptr, nullptr);
    g_fpu_cw = 0x027F;
    GuestFixture::TearDown();
  }
  // One call for a row whose span pair is {f, l}.
  void run(uint32_t row, int32_t f, int32_t l, float u, float w, float v, uint32_t dest = kDest) {
    vz_wr32(kSpans + 8 * row, uint32_t(f));
    vz_wr32(kSpans + 8 * row + 4, uint32_t(l));
    g_esp = kStack;
    vz_wr32(kStack, LX_RETURN_MARKER);
    vz_wr32(kStack + 8, dest);
    vz_wr32(kStack + 12, row);
    wrf(kStack + 16, u), wrf(kStack + 20, w), wrf(kStack + 24, v);
    g_ecx = kObject;
    g_ebx = 0x1111, g_esi = 0x2222, g_edi = 0x3333, g_ebp = 0x4444;
    water_rows();
  }

  // The formula in double precision with the table's inverse square root; the colour index.
  static int64_t reference(uint32_t row, int i, float u, float w, float v, double *d1_out, double *d2_out) {
    uint32_t h = kHeights + row * kStride * 4, hn = h + 4 * kDistance;
    double m = 0.125, n = 1.5;
    double a = double(u) - i * m;
    double d1 = double(rdf(h + 4 * i)) - rdf(h + 4 * i + 4);
    double d2 = double(rdf(h + 4 * i)) - rdf(hn + 4 * i);
    float q = float((d2 * d2 + d1 * d1 + n * n) * (a * a + double(float(double(w) * w + double(v) * v))));
    uint32_t qb = bits(q);
    uint32_t rb =
        vz_rd32(kTable + ((qb >> 10) & 0x3FFC)) | ((0x5F000000u - ((qb >> 1) & 0x3FC00000u)) & 0x7F800000u);
    float r;
    std::memcpy(&r, &rb, 4);
    // The table is close to 1 / sqrt(q).
    EXPECT_NEAR(r * std::sqrt(double(q)), 1.0, 0.02);
    float c = float((w * d2 + a * d1 + double(float(n * v))) * r);
    if (std::fabs(c) > 1.0f) c = std::copysign(1.0f, c);
    double x = (double(c) + rdf(kGlobals)) * 2000.0;
    double k;
    switch ((g_fpu_cw >> 10) & 3) {
      case 0:
        k = std::nearbyint(x);
        break;
      case 1:
        k = std::floor(x);
        break;
      case 2:
        k = std::ceil(x);
        break;
      default:
        k = std::trunc(x);
        break;
    }
    *d1_out = d1, *d2_out = d2;
    return int64_t(k);
  }
};

TEST_F(WaterRows, EveryTexelUnderEachRoundingMode) {
  const float u = 2.75f, w = 0.6f, v = -1.25f;
  for (uint16_t mode : {0x027F, 0x067F, 0x0A7F, 0x0E7F}) {
    SCOPED_TRACE(mode);
    g_fpu_cw = mode;
    g_seen.clear();
    run(1, 6, 30, u, w, v);
    ASSERT_EQ(g_seen.size(), 34u - 2u);  // columns 2..33
    for (int i = 2; i < 34; ++i) {
      double d1, d2;
      int64_t k = reference(1, i, u, w, v, &d1, &d2);
      ASSERT_GE(k, 0);
      ASSERT_LT(k, kColourCount);
      EXPECT_EQ(vz_rd16(kDest + 2 * i - 2), vz_rd16(kColours + 2 * uint32_t(k))) << "column " << i;
      const Seen &s = g_seen[size_t(i - 2)];
      EXPECT_EQ(s.texel, kDest + 2 * i - 2);
      EXPECT_EQ(s.d1, float(d1));
      EXPECT_EQ(s.d2, float(d2));
      if (i == 33) {
        EXPECT_EQ(g_eax, (uint32_t(k) & 0xFFFF0000u) | vz_rd16(kColours + 2 * uint32_t(k)));
        EXPECT_EQ(vz_rd32(kStack - 0x2C), uint32_t(k));
      }
    }
  }
}

TEST_F(WaterRows, NegativeIndicesRoundByTheMode) {
  wrf(kGlobals, -1.0f);  // B: every index at or below 0, where down and toward zero differ
  for (uint16_t mode : {0x027F, 0x067F, 0x0A7F, 0x0E7F}) {
    SCOPED_TRACE(mode);
    g_fpu_cw = mode;
    for (int last = 8; last < 30; ++last) {
      run(1, 2, last - 4 + 1, 2.75f, 0.6f, -1.25f);  // the row ends at column last
      double d1, d2;
      EXPECT_EQ(int32_t(vz_rd32(kStack - 0x2C)), reference(1, last, 2.75f, 0.6f, -1.25f, &d1, &d2)) << last;
    }
  }
}

TEST_F(WaterRows, RegistersFlagsAndFrameAfterARow) {
  run(2, 10, 12, 1.0f, 0.5f, 0.25f);
  EXPECT_EQ(vz_rd32(kStack + 8), 6u);
  EXPECT_EQ(vz_rd32(kStack + 12), 16u);
  EXPECT_EQ(g_ecx, 16u);
  uint32_t h = kHeights + 2 * kStride * 4;
  EXPECT_EQ(g_edx, h + 4 * kDistance);
  EXPECT_EQ(g_esp, kStack + 40);
  EXPECT_EQ(g_ebx, 0x1111u);
  EXPECT_EQ(g_esi, 0x2222u);
  EXPECT_EQ(g_edi, 0x3333u);
  EXPECT_EQ(g_ebp, 0x4444u);
  EXPECT_EQ(g_cur_func, 0x00451230u);
  EXPECT_EQ(g_flag_k & 0xFF, 1u);
  EXPECT_EQ(g_flag_a, 16u);
  EXPECT_EQ(g_flag_b, 16u);
  EXPECT_EQ(g_flag_cf, 0u);
  EXPECT_EQ(vz_rd32(kStack - 0x24), h);
  EXPECT_EQ(vz_rd32(kStack - 0x28), uint32_t(kDistance));
  EXPECT_EQ(vz_rd32(kStack - 0x20), kDest - 2);
  EXPECT_EQ(rdf(kStack - 0xC), 1.0f);
  EXPECT_EQ(rdf(kStack - 0x44), 0.5f * 0.5f + 0.25f * 0.25f);
  EXPECT_EQ(rdf(kStack - 0x40), 2.25f);
  EXPECT_EQ(rdf(kStack - 0x3C), 1.5f * 0.25f);
  EXPECT_EQ(vz_rd32(kStack - 0x48), 0x1111u);
  EXPECT_EQ(vz_rd32(kStack - 4), 0x4444u);
}

TEST_F(WaterRows, SpanEdges) {
  for (int32_t f = 0; f <= 4; ++f) {
    SCOPED_TRACE(f);
    run(0, f, 8, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(vz_rd32(kStack + 8), 1u) << "the first column is at least 1";
  }
  run(0, 9, 8, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(vz_rd32(kStack + 8), 5u);
  g_seen.clear();
  run(3, 30, kWidth - 1, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(vz_rd32(kStack + 12), uint32_t(kWidth - 2)) << "two columns before the width";
  EXPECT_EQ(g_seen.size(), size_t(kWidth - 2 - 26));
  EXPECT_EQ(g_seen.back().texel, kDest + 2 * (kWidth - 3) - 2);
}

TEST_F(WaterRows, EmptySpanWritesNothing) {
  for (int i = 0; i < kWidth; ++i) vz_wr16(kDest + 2 * i, 0xBEEF);
  run(1, 30, 20, 1.0f, 1.0f, 1.0f);  // first 26, end 24
  for (int i = 0; i < kWidth; ++i) ASSERT_EQ(vz_rd16(kDest + 2 * i), 0xBEEF) << i;
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(g_eax, bits(1.0f));
  EXPECT_EQ(g_ecx, 26u);
  EXPECT_EQ(g_edx, 24u);
  EXPECT_EQ(g_esp, kStack + 40);
  EXPECT_EQ(g_ebx, 0x1111u);
  EXPECT_EQ(g_ebp, 0x4444u);
  EXPECT_EQ(g_flag_a, 26u);
  EXPECT_EQ(g_flag_b, 24u);
  EXPECT_EQ(g_flag_cf, 0u);
}

TEST_F(WaterRows, TexelsOverTheHeightsAreReadAsTheyWereWritten) {
  // Texels laid over the row's own heights and over the next row's, where column 16's texel
  // covers a height that column 17 reads: every column reads what the columns before it wrote, as
  // rows of one column each do (a = U - i x M is exact with M = 0.125).
  const uint32_t h = kHeights + 1 * kStride * 4, hn = h + 4 * kDistance;
  for (uint32_t dest : {h + 38, hn + 38}) {
    SCOPED_TRACE(dest - h);
    std::vector<uint8_t> before(kColours - kHeights);
    std::memcpy(before.data(), g_mem_base + kHeights, before.size());
    for (int i = 6; i < 33; ++i) run(1, i + 4, i - 3, 2.75f, 0.6f, -1.25f, dest);
    std::vector<uint8_t> expected(before.size());
    std::memcpy(expected.data(), g_mem_base + kHeights, expected.size());
    std::memcpy(g_mem_base + kHeights, before.data(), before.size());
    run(1, 10, 29, 2.75f, 0.6f, -1.25f, dest);  // columns 6 to 32
    EXPECT_EQ(g_ecx, 33u);
    EXPECT_EQ(std::memcmp(g_mem_base + kHeights, expected.data(), expected.size()), 0);
  }
}

int g_original_calls = 0;
void original() {
  ++g_original_calls;
}

TEST_F(WaterRows, AliasEntryRunsTheOriginal) {
  water_rows_set(original, observe);
  g_alias_entry = 0x00451240;
  run(1, 6, 30, 1.0f, 1.0f, 1.0f);
  g_alias_entry = 0;
  EXPECT_EQ(g_original_calls, 1);
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
