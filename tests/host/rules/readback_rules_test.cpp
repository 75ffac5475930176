/*
 * Checks the rules that name and classify surface reads, bound polygon drawing, judge textures and
 * find the caller behind a chain of watched calls. Rules that depend on who is calling take an
 * address table, which these tests fill with invented but distinct addresses, so a match proves
 * the slot and not a real address. The polygon routine lists are fixed addresses instead and need
 * no table. Each test builds its own inputs, and nothing carries over between them.
 */
#include "readback_rules.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "rules_gva.h"

namespace {

// An address table whose slot n holds 0x400000 + 0x100 * n, so every slot is distinct.
std::vector<uint32_t> test_table() {
  std::vector<uint32_t> t(RULES_GVA_SLOT_COUNT);
  for (uint32_t i = 0; i < RULES_GVA_SLOT_COUNT; ++i) t[i] = 0x400000u + 0x100u * i;
  return t;
}

// Must use the same formula as test_table, or the caller cases below would silently stop matching
// their slots.
uint32_t slot(uint32_t n) {
  return 0x400000u + 0x100u * n;
}

// Lies below 0x400000, the lowest address in the table, so it can match no slot.
constexpr uint32_t kUnknown = 0x123456;

TEST(RulesReadback, Names) {
  const char *const reasons[] = {
      "READBACK_LOCK_READ",  "READBACK_LOCK_WRITE",   "READBACK_GETDC", "READBACK_PIXEL_CALIBRATION",
      "READBACK_BLT_SOURCE", "READBACK_FRONT_BUFFER", "READBACK_OTHER"};
  for (int32_t i = 0; i < 7; ++i) EXPECT_STREQ(readback_reason_name(i), reasons[i]);
  // One past the end and -1 are both tried because the index is signed; either must give a
  // printable string and not read outside the names.
  EXPECT_STREQ(readback_reason_name(7), "?");
  EXPECT_STREQ(readback_reason_name(-1), "?");
  const char *const anomalies[] = {"ok", "null resource", "stale generation", "invalid dimensions",
                                   "dirty without upload"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(texture_anomaly_name(i), anomalies[i]);
  EXPECT_STREQ(texture_anomaly_name(5), "?");
  EXPECT_STREQ(target_access_name(ACCESS_LOCK), "lock");
  EXPECT_STREQ(target_access_name(ACCESS_FRONT_BUFFER), "front buffer");
  EXPECT_STREQ(target_access_name(5), "?");
}

TEST(RulesReadback, Classify) {
  const std::vector<uint32_t> t = test_table();
  // The reads field separates the two Lock answers of kind 0. Slots 115 to 117 are the calibration
  // callers, and 114 and 118 are tried as neighbours to pin both ends of that run.
  const struct {
    int32_t kind, reads;
    uint32_t caller;
    int32_t want;
  } cases[] = {
      {0, 1, kUnknown, READBACK_LOCK_READ},
      {0, 0, kUnknown, READBACK_LOCK_WRITE},
      {1, 0, kUnknown, READBACK_GETDC},
      {2, 0, kUnknown, READBACK_BLT_SOURCE},
      {4, 0, kUnknown, READBACK_FRONT_BUFFER},
      {3, 0, kUnknown, READBACK_OTHER},
      {9, 0, kUnknown, READBACK_OTHER},
      {0, 1, slot(115), READBACK_PIXEL_CALIBRATION},
      {2, 0, slot(116), READBACK_PIXEL_CALIBRATION},
      {1, 0, slot(117), READBACK_PIXEL_CALIBRATION},
      {0, 1, slot(118), READBACK_LOCK_READ},
      {4, 0, slot(115), READBACK_PIXEL_CALIBRATION},  // the caller comes before the kind
      {3, 0, slot(117), READBACK_PIXEL_CALIBRATION},
      {1, 0, slot(114), READBACK_GETDC},
  };
  for (const auto &c : cases) {
    const int32_t got = readback_classify(c.kind, c.reads, c.caller, t.data());
    EXPECT_EQ(got, c.want) << "kind " << c.kind << " caller 0x" << std::hex << c.caller << " got "
                           << readback_reason_name(got);
  }
  EXPECT_EQ(is_pixel_calibration_caller(slot(115), nullptr), 0) << "no table, no match";
}

TEST(RulesReadback, AccessReads) {
  const std::vector<uint32_t> t = test_table();
  // The answer is 1 when the access needs the surface's current content. Flags excuse kind 0 but
  // not kind 4, and a known caller is excused per kind: slot 104 gives 0 for kind 0 and 1 for kind
  // 2. Slot 12 is excused only when forced is set. Kinds outside the known ones, such as -1,
  // answer 1, so an unforeseen access is treated as a read.
  const struct {
    int32_t kind;
    uint32_t flags, caller;
    int32_t forced, want;
  } cases[] = {
      {0, RULES_DDLOCK_WRITEONLY, kUnknown, 0, 0},  // write-only needs nothing
      {0, RULES_DDLOCK_DISCARDCONTENTS, kUnknown, 0, 0},
      {0, 0, kUnknown, 0, 1},                       // the same Lock without the flag
      {0, RULES_DDLOCK_WRITEONLY, slot(12), 0, 0},  // the flag comes first
      {0, 0, slot(12), 0, 1},
      {0, 0, slot(12), 1, 0},
      {0, 0, slot(129), 0, 0},
      {0, 0, slot(126), 0, 0},
      {0, 0, slot(11), 0, 0},
      {0, 0, slot(104), 0, 0},
      {0, 0, 0, 0, 1},  // an unknown caller (0)
      {1, 0, kUnknown, 0, 1},
      {1, 0, slot(114), 0, 0},
      {2, 0, slot(104), 0, 1},
      {3, 0, kUnknown, 0, 0},
      {4, RULES_DDLOCK_WRITEONLY, kUnknown, 0, 1},
      {5, 0, kUnknown, 0, 1},
      {-1, 0, kUnknown, 0, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(target_access_reads(c.kind, c.flags, c.caller, c.forced, t.data()), c.want)
        << "kind " << c.kind << " flags 0x" << std::hex << c.flags << " caller 0x" << c.caller << std::dec
        << " forced " << c.forced;

  // A slot the edition lacks (0) never matches a caller of 0.
  std::vector<uint32_t> lacking = t;
  // Slot 104 is used because it excuses a Lock above. If 0 were compared like an address, the
  // unknown caller would match it and the read would be missed.
  lacking[104] = 0;
  EXPECT_EQ(target_access_reads(0, 0, 0, 0, lacking.data()), 1);
  EXPECT_EQ(safemode_value_virtual(0), 1);
  EXPECT_EQ(safemode_value_virtual(1), 0);
}

TEST(RulesCpuPolygon, StoreOnlyAndSpans) {
  // The 19 routines that only store pixels, each at its place in the list, and nothing beside them.
  const uint32_t store_only[19] = {0x57C980, 0x5D4150, 0x5D5060, 0x57E680, 0x5D6D40, 0x5D75C0, 0x56F400,
                                   0x5BF090, 0x5BFFD0, 0x571A30, 0x5C2F10, 0x5C37B0, 0x567A90, 0x5B5010,
                                   0x5B3E10, 0x5C1FE0, 0x569A20, 0x5B6E30, 0x5B7960};
  for (int32_t i = 0; i < 19; ++i) {
    EXPECT_EQ(cpu_polygon_store_only_caller(store_only[i]), i) << "function 0x" << std::hex << store_only[i];
    // The next address must fail, since the match is on exact function starts and not on ranges.
    EXPECT_EQ(cpu_polygon_store_only_caller(store_only[i] + 1), -1) << "0x" << std::hex << store_only[i] + 1;
  }
  EXPECT_EQ(cpu_polygon_store_only_caller(0x57B7B0), -1) << "draws but does not only store";
  EXPECT_EQ(cpu_polygon_store_only_caller(0), -1);
  // Every polygon routine with the span routine it uses.
  const struct {
    uint32_t span;
    std::vector<uint32_t> functions;
  } groups[] = {{0x63F5E0, {0x567A90, 0x5B3E10, 0x5B5010}}, {0x63E900, {0x569A20, 0x5B6E30, 0x5B7960}},
                {0x63DA50, {0x56F400, 0x5BF090, 0x5BFFD0}}, {0x63C5F0, {0x571A30, 0x5C2F10, 0x5C37B0}},
                {0x640FE0, {0x57B7B0, 0x5D3340}},           {0x640D60, {0x57C980, 0x5D4150, 0x5D5060}},
                {0x6402F0, {0x57DB50, 0x5D5E70, 0x5D66F0}}, {0x63F850, {0x57E680, 0x5D6D40, 0x5D75C0}},
                {0x63F360, {0x5C1FE0}}};
  for (const auto &g : groups)
    for (uint32_t function : g.functions) {
      EXPECT_EQ(cpu_polygon_span(function), g.span) << "function 0x" << std::hex << function;
      EXPECT_EQ(cpu_polygon_span(function - 1), 0u) << "function 0x" << std::hex << function - 1;
    }
  EXPECT_EQ(cpu_polygon_span(0x400000), 0u);
  EXPECT_EQ(cpu_polygon_span(0), 0u);
}

TEST(RulesCpuPolygon, BoundingBox) {
  // Filled with -1, which the expected box never contains, so a field left unwritten shows up.
  polygon_box_t box = {-1, -1, -1, -1};
  const float xs[] = {-5.5f, 10.2f};
  const float ys[] = {2.0f, 3.1f};
  // ASSERT stops the test here, since the box fields mean nothing after a refusal. The margin of 1
  // widens the box before clipping: x from -5.5 is clipped to 0, and 10.2 + 1 = 11.2 ends at 12.
  // In y, 2 - 1 = 1 and 3.1 + 1 = 4.1 ends at 5.
  ASSERT_EQ(cpu_polygon_box(xs, ys, 2, 640, 480, 1, &box), 1);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.y0, 1);
  EXPECT_EQ(box.x1, 12);
  EXPECT_EQ(box.y1, 5);

  const struct {
    float x, y;
  } rejected[] = {{1000000.0f, 5.0f}, {5.0f, -1000000.0f}, {NAN, 5.0f}, {5.0f, INFINITY}};
  // The first point is valid, so the second alone must cause the refusal. NaN makes every ordered
  // comparison false, so a check written as "reject if too large or too small" would let it
  // through.
  for (const auto &r : rejected) {
    polygon_box_t untouched = {7, 7, 7, 7};
    const float rx[] = {1.0f, r.x};
    const float ry[] = {1.0f, r.y};
    EXPECT_EQ(cpu_polygon_box(rx, ry, 2, 640, 480, 0, &untouched), 0) << "x " << r.x << " y " << r.y;
    EXPECT_EQ(untouched.x0, 7) << "x " << r.x << " y " << r.y;
  }
  // With no points there is no minimum or maximum to take, so the answer is 0.
  EXPECT_EQ(cpu_polygon_box(xs, ys, 0, 640, 480, 0, &box), 0);

  // Coordinates must lie strictly between -1,000,000 and 1,000,000: the last ones inside are kept.
  const struct {
    float x, y;
    int32_t want;
  } bounds[] = {{999999.0f, 5.0f, 1}, {1000000.0f, 5.0f, 0}, {-999999.0f, 5.0f, 1}, {-1000000.0f, 5.0f, 0},
                {5.0f, 999999.0f, 1}, {5.0f, -1000000.0f, 0}};
  for (const auto &b : bounds) {
    const float bx[] = {1.0f, b.x};
    const float by[] = {1.0f, b.y};
    polygon_box_t kept = {7, 7, 7, 7};
    EXPECT_EQ(cpu_polygon_box(bx, by, 2, 640, 480, 0, &kept), b.want) << "x " << b.x << " y " << b.y;
  }

  // Entirely off the surface: clipped to nothing.
  const float off_x[] = {700.0f, 720.0f};
  const float off_y[] = {10.0f, 20.0f};
  EXPECT_EQ(cpu_polygon_box(off_x, off_y, 2, 640, 480, 0, &box), 0);
  // Unlike a bad coordinate, an empty result is still written: the left edge stays at 700 while
  // the right is clipped to 640. Callers must go by the return value, because the box can come
  // back inverted.
  EXPECT_EQ(box.x0, 700);
  EXPECT_EQ(box.x1, 640);
}

TEST(RulesCpuPolygon, ToSurface) {
  polygon_box_t box = {0, 0, 10, 10};
  // The byte offset splits by the pitch: 1290 = 1 * 1280 + 10, so one row down and 10 / 2 = 5
  // pixels right at two bytes a pixel. The box moves without changing size.
  EXPECT_EQ(cpu_polygon_to_surface(&box, 1290, 1280), 1);
  EXPECT_EQ(box.x0, 5);
  EXPECT_EQ(box.x1, 15);
  EXPECT_EQ(box.y0, 1);
  EXPECT_EQ(box.y1, 11);
  polygon_box_t same = {0, 0, 10, 10};
  // A pitch of 0 cannot be divided by; the offset comes back whole and the box stays where it was.
  EXPECT_EQ(cpu_polygon_to_surface(&same, 1290, 0), 1290);
  EXPECT_EQ(same.x0, 0);
  EXPECT_EQ(same.y1, 10);
}

TEST(RulesTexture, Anomalies) {
  // Several rows carry more than one fault to fix the order of checks: dimensions, null resource,
  // stale generation, then dirty. The row with resource 0, generations 3 and 4 and dirty set has
  // three faults and reports the null resource. Sides from 1 to 8192 are accepted.
  const struct {
    uint32_t resource, gen, current;
    int32_t w, h, dirty, want;
  } cases[] = {
      {1, 3, 3, 256, 256, 0, TEXTURE_OK},
      {0, 3, 3, 0, 256, 0, TEXTURE_INVALID_DIMENSIONS},  // dimensions are checked first
      {1, 3, 3, 8193, 1, 0, TEXTURE_INVALID_DIMENSIONS},
      {1, 3, 3, 8192, 8192, 0, TEXTURE_OK},
      {1, 3, 3, 1, 1, 0, TEXTURE_OK},
      {1, 3, 3, 1, 0, 0, TEXTURE_INVALID_DIMENSIONS},
      {1, 3, 3, 1, 8193, 0, TEXTURE_INVALID_DIMENSIONS},
      {0, 3, 4, 16, 16, 1, TEXTURE_NULL_RESOURCE},
      {1, 3, 4, 16, 16, 1, TEXTURE_STALE_GENERATION},
      {1, 4, 4, 16, 16, 1, TEXTURE_DIRTY_WITHOUT_UPLOAD},
  };
  for (const auto &c : cases)
    EXPECT_EQ(texture_anomaly(c.resource, c.gen, c.current, c.w, c.h, c.dirty), c.want)
        << "resource " << c.resource << " size " << c.w << "x" << c.h;
  EXPECT_FLOAT_EQ(planar_gradient_limit(480), -50.0f);
  // Below 480 the limit does not shrink: 240 gives the same -50 as 480, while 960 gives -50 * 2 *
  // 2 = -200.
  EXPECT_FLOAT_EQ(planar_gradient_limit(240), -50.0f);
  EXPECT_FLOAT_EQ(planar_gradient_limit(960), -200.0f);
  // -50 x (height / 480) squared once the height passes 480.
  EXPECT_FLOAT_EQ(planar_gradient_limit(481), -50.0f * (481.0f / 480.0f) * (481.0f / 480.0f));
  EXPECT_FLOAT_EQ(planar_gradient_limit(720), -112.5f);
  EXPECT_FLOAT_EQ(planar_gradient_limit(1440), -450.0f);
}

TEST(RulesIndirectCalls, CallerOutsideTheWatchedMethods) {
  const uint32_t lock_a = 0x700000, lock_b = 0x700100, lock_c = 0x700200;
  const uint32_t list[] = {lock_a, lock_b, lock_c};
  // Parallel arrays: entry i holds the called address and where the call came from. The count is
  // the total of calls so far, so the newest entry is at (count - 1) modulo the size.
  uint32_t targets[8] = {}, froms[8] = {};
  // Oldest to newest: the game calls lock_a from 0x5000, then lock_a calls lock_b.
  targets[2] = lock_a;
  froms[2] = 0x5000;
  targets[3] = lock_b;
  froms[3] = lock_a;
  // The walk goes from newest to oldest. Entry 3 targets a watched method but comes from lock_a,
  // itself watched, so it is passed over; entry 2 comes from 0x5000, outside the list, and is the
  // answer.
  EXPECT_EQ(icall_ring_caller(targets, froms, 4, 8, list, 3), 0x5000u);

  // An unrelated call after it does not hide the caller.
  targets[4] = 0x600000;
  froms[4] = 0x6000;
  EXPECT_EQ(icall_ring_caller(targets, froms, 5, 8, list, 3), 0x5000u);

  // Only calls between watched methods: none.
  targets[2] = lock_c;
  froms[2] = lock_b;
  EXPECT_EQ(icall_ring_caller(targets, froms, 5, 8, list, 3), 0u);

  // The ring wrapped: count 10 over 8 entries walks entries 1, 0, 7, ... 2.
  uint32_t t2[8] = {}, f2[8] = {};
  t2[7] = lock_c;
  f2[7] = 0x7777;
  EXPECT_EQ(icall_ring_caller(t2, f2, 10, 8, list, 3), 0x7777u);
  // An answer of 0 stands for no calls, no ring and no outside caller alike, so a caller cannot
  // tell these apart.
  EXPECT_EQ(icall_ring_caller(t2, f2, 0, 8, list, 3), 0u) << "no calls yet";
  EXPECT_EQ(icall_ring_caller(t2, f2, 10, 0, list, 3), 0u) << "no ring";
}

}  // namespace
