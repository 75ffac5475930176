// Floating point on the x87 rings, the control word and rand.
#include <cmath>

#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// Each step computes seed = seed * 214013 + 2531011 and returns bits 16 to 30. From seed 1 that is
// 2745024, and 2745024 >> 16 = 41. The first call runs before any srand, so it checks the starting
// seed itself.
TEST_F(Msvcrt, RandFollowsTheMicrosoftSequence) {
  EXPECT_EQ(call32("rand", {}), 41u) << "the seed is 1 at start";
  call32("srand", {1});
  EXPECT_EQ(call32("rand", {}), 41u);
  EXPECT_EQ(call32("rand", {}), 18467u);
  EXPECT_EQ(call32("rand", {}), 6334u);
  call32("srand", {12345});
  // The product 2641990485 is above the signed 32-bit range, so the arithmetic must be unsigned.
  // The seed becomes 2644521496, whose upper half is 40352; the mask drops bit 15 and leaves 7584.
  const uint32_t seed = 12345u * 214013u + 2531011u;
  EXPECT_EQ(call32("rand", {}), (seed >> 16) & 0x7FFF);
}

// The rows form a sequence: the word set by one call is the starting point of the next, so they
// can't be reordered. Each answer is (old & ~mask) | (value & mask), as in 0x9001F with mask
// 0x30000 and value 0x20000 giving 0xA001F.
TEST_F(Msvcrt, ControlWordAndItsX87Translation) {
  struct Case {
    uint32_t value, mask, answer;
    uint16_t x87;
  } cases[] = {
      {0, 0, 0x9001F, 0x023F},              // start value, unchanged; g_fpu_cw rewritten
      {0x20000, 0x30000, 0xA001F, 0x003F},  // 24-bit precision
      {0x00000, 0x30000, 0x8001F, 0x033F},  // 64-bit precision
      {0x300, 0x300, 0x8031F, 0x0F3F},      // toward zero
      {0x100, 0x300, 0x8011F, 0x073F},      // down
      {0x0, 0x9001F, 0x00100, 0x0700},      // every exception unmasked, 64-bit
  };
  for (const Case &c : cases) {
    // A junk value goes in before each call, so a call that fails to store the translated word is
    // caught even when the mask is 0 and nothing changes.
    g_fpu_cw = 0x1234;
    EXPECT_EQ(call32("_controlfp", {c.value, c.mask}), c.answer) << std::hex << c.value << "/" << c.mask;
    EXPECT_EQ(g_fpu_cw, c.x87) << std::hex << c.value << "/" << c.mask;
  }
  // The translation depends on its argument alone. In 0x9001F the low five bits and 0x80000 become
  // the six x87 mask bits 0x3F, and 0x10000 becomes precision 0x0200, which makes 0x023F.
  EXPECT_EQ(msvcrt_x87_control_word(0x9001F), 0x023F);
  EXPECT_EQ(msvcrt_x87_control_word(0x80000), 0x0302) << "denormal mask alone";
  EXPECT_EQ(msvcrt_x87_control_word(0x10000 | 0x200), 0x0A00) << "53-bit, up";
}

// Truncation goes toward zero, so -2.9 gives -2, where floor would give -3. NaN and values too
// large for 64 bits give 0x8000000000000000, the same pattern as the valid result for -2^63.
TEST_F(Msvcrt, FtolTruncatesIntoEaxAndEdx) {
  struct Case {
    double value;
    uint64_t expected;
  } cases[] = {
      {-2.9, 0xFFFFFFFFFFFFFFFEull},
      {2.9, 2},
      {1e300, 0x8000000000000000ull},
      {NAN, 0x8000000000000000ull},
      {-9223372036854775808.0, 0x8000000000000000ull},
      {4294967296.5, 0x100000000ull},
  };
  for (const Case &c : cases) {
    const int32_t top = g_fp_top;
    vozeva_fpush(c.value);
    // The comparison needs all 64 bits: 4294967296.5 gives 0x100000000, whose low word alone is 0.
    EXPECT_EQ(call("_ftol", {}), c.expected) << c.value;
    EXPECT_EQ(g_fp_top, top) << "st(0) is popped";
  }
  const int64_t big = 0x7FFFFFFFFFFFFFFFll;
  // 2^63 - 1 has no exact double and rounds up to 2^63, which is out of range. The integer passed
  // beside the double is what lets the exact value come back.
  vozeva_fpush_i64(static_cast<double>(big), big);
  EXPECT_EQ(call("_ftol", {}), static_cast<uint64_t>(big)) << "an integer loaded as one stays exact";
}

// The double travels as two 32-bit arguments, low word first, and the result comes back on the x87
// ring, so the integer return is 0.
TEST_F(Msvcrt, FloorPushesAndKeepsLargeValues) {
  struct Case {
    double in, out;
  } cases[] = {{-0.5, -1.0}, {2.5, 2.0},           {1152921504606846976.0, 1152921504606846976.0},
               {-0.0, -0.0}, {INFINITY, INFINITY}, {4503599627370497.0, 4503599627370497.0}};
  for (const Case &c : cases) {
    const int32_t top = g_fp_top;
    EXPECT_EQ(call32("floor", {lo(c.in), hi(c.in)}), 0u);
    // An assertion that stops the test, because popping after a missing push would take a value
    // that is not the result.
    ASSERT_EQ(g_fp_top, top + 1);
    const double got = vozeva_fpop();
    EXPECT_EQ(got, c.out) << c.in;
    // -0.0 compares equal to 0.0, so the sign needs its own check.
    EXPECT_EQ(std::signbit(got), std::signbit(c.out)) << c.in;
  }
  // NaN is kept out of the table because it equals nothing, itself included, and the equality
  // check there would fail.
  EXPECT_EQ(call32("floor", {lo(NAN), hi(NAN)}), 0u);
  EXPECT_TRUE(std::isnan(vozeva_fpop()));
}

// Infinities and NaN share the all-ones exponent. The second case is the finite double of largest
// magnitude, one exponent step below them, and must still count as finite.
TEST_F(Msvcrt, FiniteOfTwoWords) {
  struct Case {
    double value;
    uint32_t expected;
  } cases[] = {{1.0, 1}, {-1.7976931348623157e308, 1}, {INFINITY, 0}, {-INFINITY, 0}, {NAN, 0}};
  for (const Case &c : cases) EXPECT_EQ(call32("_finite", {lo(c.value), hi(c.value)}), c.expected) << c.value;
}

TEST_F(Msvcrt, CiFunctionsTakeTheirOperandsFromTheRing) {
  struct Case {
    const char *name;
    double st1, st0;  // st1 is NAN for the one-operand functions
    double expected;
  } cases[] = {
      {"_CIsqrt", NAN, 2.0, std::sqrt(2.0)},
      {"_CIsin", NAN, 1.0, std::sin(1.0)},
      {"_CIcos", NAN, 1.0, std::cos(1.0)},
      {"_CIasin", NAN, 0.5, std::asin(0.5)},
      {"_CIacos", NAN, 0.5, std::acos(0.5)},
      {"_CIexp", NAN, 1.5, std::exp(1.5)},
      {"_CIpow", 2.0, 10.0, 1024.0},                   // pow(st1, st0)
      {"_CIatan2", 1.0, -1.0, std::atan2(1.0, -1.0)},  // atan2(st1, st0)
      {"_CIfmod", -7.5, 2.0, -1.5},                    // fmod(st1, st0), the sign of x
  };
  for (const Case &c : cases) {
    const int32_t top = g_fp_top;
    const bool two = !std::isnan(c.st1);
    // The second operand goes first so that st0 ends on top. The order shows in the result: 2 to
    // the 10th is 1024, while swapped operands would give 100.
    if (two) vozeva_fpush(c.st1);
    vozeva_fpush(c.st0);
    EXPECT_EQ(call32(c.name, {}), 0u) << c.name;
    // A two-operand function must take one value off the ring: the top rises by two for the
    // operands and ends one above where it began.
    ASSERT_EQ(g_fp_top, top + 1) << c.name << ": one result stays";
    EXPECT_DOUBLE_EQ(vozeva_fpop(), c.expected) << c.name;
  }
}

// Each pass leaves one 2.0 behind, so the ring holds more and more values while the function under
// test keeps running on its top.
TEST_F(Msvcrt, TheRingRecentresAtItsEnds) {
  // Push until the ring wraps through its low end; the results stay in order.
  for (int i = 0; i < LX_X87_MIDDLE + 16; ++i) {
    vozeva_fpush(4.0);
    call32("_CIsqrt", {});
    // This looks at the top of the ring without popping, so the pointer must be right after each
    // recentring.
    ASSERT_EQ(*g_stp, 2.0) << i;
    vozeva_fpop();
    vozeva_fpush(2.0);
  }
  EXPECT_EQ(*g_stp, 2.0);
}

}  // namespace
}  // namespace msvcrt_test
