// Number parsing: strtol and strtoul clamping, strtod onto the x87 ring.
#include <cmath>

#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// On overflow the result is clamped but the remaining digits are still consumed: 99999999999 gives
// 0x7FFFFFFF and an end 11 characters on. Leading blanks count too, so two blanks and -42 make 5.
// Without a number the end is the start.
TEST_F(Msvcrt, StrtolAndStrtoulClampAndReportTheEnd) {
  struct Case {
    const char *name, *text;
    uint32_t base, expected, consumed;
  } cases[] = {
      {"strtol", "99999999999", 10, 0x7FFFFFFF, 11},
      {"strtol", "-99999999999", 10, 0x80000000, 12},
      {"strtol", "  -42rest", 10, 0xFFFFFFD6, 5},
      {"strtol", "0x1F", 0, 31, 4},
      {"strtol", "777", 8, 511, 3},
      {"strtol", "zz", 36, 1295, 2},
      {"strtol", "xyz", 10, 0, 0},
      {"strtol", "12", 1, 0, 0},  // a base the C runtime refuses
      {"strtoul", "-1", 10, 0xFFFFFFFF, 2},
      {"strtoul", "-5", 10, 0xFFFFFFFF, 2},
      {"strtoul", "-0", 10, 0, 2},
      {"strtoul", "4294967295", 10, 0xFFFFFFFF, 10},
      {"strtoul", "4294967296", 10, 0xFFFFFFFF, 10},
      {"strtoul", "ffff", 16, 0xFFFF, 4},
  };
  for (const Case &c : cases) {
    // The end cell starts with a filler, so a call that never writes it can't pass.
    const uint32_t s = str(c.text), end = u32(0xCCCCCCCC);
    EXPECT_EQ(call32(c.name, {s, end, c.base}), c.expected) << c.name << " " << c.text;
    EXPECT_EQ(read32(end), s + c.consumed) << c.name << " " << c.text;
    EXPECT_EQ(call32(c.name, {s, 0, c.base}), c.expected) << "a null end is not written";
  }
  for (const char *name : {"strtol", "strtoul"}) {
    // Text that can't be read counts as no number: the result is 0 and the end cell still receives
    // the address passed in. With both pointers null there is nothing to write.
    const uint32_t bad = unreadable(), end = u32(0xCCCCCCCC);
    EXPECT_EQ(call32(name, {bad, end, 10}), 0u) << name;
    EXPECT_EQ(read32(end), bad) << name << ": the end is the start";
    EXPECT_EQ(call32(name, {0, 0, 10}), 0u) << name;
  }
}

// The value comes back on the ring, not in the integer return. Three blanks and -1e3 make 7
// consumed characters; blanks alone consume nothing, so the end goes back to the start and 0.0 is
// pushed.
TEST_F(Msvcrt, StrtodPushesItsValue) {
  struct Case {
    const char *text;
    double expected;
    uint32_t consumed;
  } cases[] = {
      {"3.5", 3.5, 3}, {" \t\n-1e3x", -1000.0, 7}, {"\v\f\r.25", 0.25, 6}, {"abc", 0.0, 0}, {"  ", 0.0, 0},
  };
  for (const Case &c : cases) {
    const int32_t top = g_fp_top;
    const uint32_t s = str(c.text), end = u32(0);
    EXPECT_EQ(call32("strtod", {s, end}), 0u) << c.text;
    ASSERT_EQ(g_fp_top, top + 1) << c.text;
    EXPECT_EQ(vozeva_fpop(), c.expected) << c.text;
    EXPECT_EQ(read32(end), s + c.consumed) << c.text;
  }
}

TEST_F(Msvcrt, StrtodOfNullOrUnreadablePushesZero) {
  for (uint32_t s : {0u, unreadable()}) {
    const int32_t top = g_fp_top;
    const uint32_t end = u32(0xCCCCCCCC);
    // A marker below the result shows that a failed parse still pushes exactly one value and
    // disturbs nothing under it. A caller pops a result in either case.
    vozeva_fpush(7.0);
    EXPECT_EQ(call32("strtod", {s, end}), 0u);
    ASSERT_EQ(g_fp_top, top + 2) << "one value pushed, the ring stays balanced for the caller's pop";
    EXPECT_EQ(vozeva_fpop(), 0.0);
    EXPECT_EQ(vozeva_fpop(), 7.0) << "what was below is untouched";
    EXPECT_EQ(read32(end), s) << "the end is the start";
  }
}

}  // namespace
}  // namespace msvcrt_test
