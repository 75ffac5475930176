// Strings, characters, time and qsort with a guest comparator.
#include <algorithm>
#include <ctime>

#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// The answers for null and unreadable pointers are part of what is tested: strlen gives 0, and the
// copying calls give a null pointer where they would otherwise return the destination.
TEST_F(Msvcrt, StringCallsOnReadableAndUnreadableMemory) {
  const uint32_t hello = str("hello, world");
  const uint32_t bad = unreadable();
  // 5000 characters is longer than the 4096 bytes strlen searches, so its answer is 0 and not a
  // shortened length.
  const uint32_t long_text = str(std::string(5000, 'x'));
  EXPECT_EQ(call32("strlen", {hello}), 12u);
  EXPECT_EQ(call32("strlen", {0}), 0u);
  EXPECT_EQ(call32("strlen", {bad}), 0u);
  EXPECT_EQ(call32("strlen", {long_text}), 0u) << "no terminator within 4096 bytes";

  const uint32_t dst = zeros(32);
  EXPECT_EQ(call32("strcpy", {dst, hello}), dst);
  EXPECT_EQ(text(dst), "hello, world");
  EXPECT_EQ(call32("strcpy", {dst, bad}), 0u);
  EXPECT_EQ(call32("strcpy", {bad, hello}), 0u);
  // Four bytes are left before the end of the area, while the text needs 13 with its terminator.
  EXPECT_EQ(call32("strcpy", {area_ + 0x40000 - 4, hello}), 0u) << "the copy would run past the area";

  // Ten Z's and no terminator make every untouched byte visible: with n of 6, bytes 0-1 become
  // "ab", 2-5 become zero and 6-9 must still be Z.
  const uint32_t pad = put("ZZZZZZZZZZ", 10);
  EXPECT_EQ(call32("strncpy", {pad, str("ab"), 6}), pad);
  EXPECT_EQ(std::memcmp(gm_ptr(pad, 10), "ab\0\0\0\0ZZZZ", 10), 0) << "padded with zeros to n";
  EXPECT_EQ(call32("strncpy", {pad, hello, 3}), pad);
  EXPECT_EQ(std::memcmp(gm_ptr(pad, 4), "hel\0", 4), 0) << "not terminated when src is longer";
  EXPECT_EQ(call32("strncpy", {bad, hello, 3}), 0u);

  const uint32_t copy = call32("_strdup", {hello});
  EXPECT_TRUE(gm_heap_ok(copy));
  EXPECT_EQ(text(copy), "hello, world");
  EXPECT_EQ(call32("_strdup", {bad}), 0u);

  // Offsets in "hello, world": the first o is at 4 (another is at 8), the comma at 5, the space at
  // 6, w at 7 and the terminator at 12.
  EXPECT_EQ(call32("strchr", {hello, 'o'}), hello + 4);
  EXPECT_EQ(call32("strchr", {hello, 0x100 + 'w'}), hello + 7) << "the low byte of c";
  EXPECT_EQ(call32("strchr", {hello, 0}), hello + 12) << "the terminator";
  EXPECT_EQ(call32("strchr", {hello, 'q'}), 0u);
  // The set lists the space first, yet the comma at 5 wins: the position in the text decides, not
  // the order in the set.
  EXPECT_EQ(call32("strpbrk", {hello, str(" ,")}), hello + 5);
  EXPECT_EQ(call32("strpbrk", {hello, str("qz")}), 0u);
  EXPECT_EQ(call32("strpbrk", {hello, 0}), 0u);
}

TEST_F(Msvcrt, CompareIgnoringCaseAndAtoi) {
  struct Cmp {
    const char *a, *b;
    // The answers are exactly -1, 0 or 1, with -1 seen as 0xFFFFFFFF. The "[" row fixes the
    // folding direction: in lower case '[' (0x5B) sorts before 'a' (0x61), while folding to upper
    // case would compare it with 'A' (0x41) and answer 1.
    uint32_t expected;
  } cmps[] = {{"Data\\Level", "DATA\\level", 0},
              {"abc", "abd", 0xFFFFFFFF},
              {"b", "A", 1},
              {"ab", "abc", 0xFFFFFFFF},
              {"[", "a", 0xFFFFFFFF}};
  for (const Cmp &c : cmps)
    EXPECT_EQ(call32("_strcmpi", {str(c.a), str(c.b)}), c.expected) << c.a << " " << c.b;
  EXPECT_EQ(call32("_strcmpi", {0, str("a")}), 0u);

  struct Num {
    const char *text;
    // Negative results are compared as 32-bit words, so -17 is 0xFFFFFFEF. An overflowing number
    // keeps its low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    uint32_t expected;
  } nums[] = {{"42", 42}, {"  \t-17xyz", 0xFFFFFFEF}, {"+8", 8}, {"abc", 0}, {"4294967297", 1}, {"", 0}};
  for (const Num &n : nums) EXPECT_EQ(call32("atoi", {str(n.text)}), n.expected) << n.text;
  EXPECT_EQ(call32("atoi", {0}), 0u);
}

TEST_F(Msvcrt, MemcpyAndMemmoveHandleOverlapAndBadRanges) {
  const uint32_t buffer = put("0123456789", 10);
  // Here memcpy must behave like memmove. Bytes 0-5 land on 2-7 and give "01" "012345" "89"; a
  // plain forward byte copy would read its own output and leave "0101010189".
  EXPECT_EQ(call32("memcpy", {buffer + 2, buffer, 6}), buffer + 2);
  EXPECT_EQ(std::memcmp(gm_ptr(buffer, 10), "0101234589", 10), 0);
  EXPECT_EQ(call32("memmove", {buffer, buffer + 2, 6}), buffer);
  EXPECT_EQ(std::memcmp(gm_ptr(buffer, 10), "0123454589", 10), 0);
  // Unlike strcpy, a failed memcpy still returns the destination, so the guest can't tell from eax
  // that nothing was copied.
  EXPECT_EQ(call32("memcpy", {buffer, unreadable(), 4}), buffer);
  EXPECT_EQ(std::memcmp(gm_ptr(buffer, 4), "0123", 4), 0) << "nothing copied from unreadable memory";
  EXPECT_EQ(call32("memmove", {0, buffer, 0}), 0u) << "n of 0 copies nothing";
}

TEST_F(Msvcrt, CharacterClassesInTheCLocale) {
  // The class calls answer their class bit and not 1. The argument is a whole word: 0xFFFFFFFF is
  // EOF, which has no class and passes through tolower unchanged, and codes above 0x7F have
  // neither class nor case here.
  struct Case {
    const char *name;
    uint32_t c, expected;
  } cases[] = {
      {"isdigit", '7', 0x04},  {"isdigit", 'a', 0},     {"isdigit", 0xFFFFFFFF, 0},
      {"isspace", ' ', 0x08},  {"isspace", '\v', 0x08}, {"isspace", 0xA0, 0},
      {"isxdigit", 'F', 0x80}, {"isxdigit", 'g', 0},    {"isxdigit", '0', 0x80},
      {"toupper", 'q', 'Q'},   {"toupper", 0xE9, 0xE9}, {"toupper", 'Q', 'Q'},
      {"tolower", 'Q', 'q'},   {"tolower", 0xC9, 0xC9}, {"tolower", 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case &c : cases)
    EXPECT_EQ(call32(c.name, {c.c}), c.expected) << c.name << " 0x" << std::hex << c.c;
}

TEST_F(Msvcrt, TimeAnswersAndWrites) {
  const uint32_t cell = u32(0);
  // Taken before the call, so it is a lower bound; the two seconds allowed above it cover a clock
  // tick during the test.
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  const uint32_t now = call32("time", {cell});
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 2);
  EXPECT_EQ(read32(cell), now);
  EXPECT_GE(call32("time", {0}), now);
}

TEST_F(Msvcrt, QsortSortsWithTheGuestComparator) {
  // Negative numbers check that keys compare as signed (-40 is 0xFFFFFFD8 and would come last if
  // unsigned), and the repeated 9 and 3 check that equal keys neither vanish nor multiply.
  std::vector<int32_t> values = {5, -3, 9, 0, 9, 12, -40, 7, 1, 3, 3, 100, -1};
  const uint32_t array = put(values.data(), static_cast<uint32_t>(values.size() * 4));
  EXPECT_EQ(call32("qsort", {array, static_cast<uint32_t>(values.size()), 4, VA_CMP_INT}), 0u);
  std::vector<int32_t> sorted(values.size());
  std::memcpy(sorted.data(), gm_ptr(array, sorted.size() * 4), sorted.size() * 4);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(sorted, values);
  EXPECT_GT(s_compares, 0u);

  // Wider elements move whole: an 8-byte record {key, tag}.
  const uint32_t records[] = {3, 0xC, 1, 0xA, 2, 0xB};
  const uint32_t wide = put(records, sizeof records);
  call32("qsort", {wide, 3, 8, VA_CMP_INT});
  const uint32_t expected[] = {1, 0xA, 2, 0xB, 3, 0xC};
  EXPECT_EQ(std::memcmp(gm_ptr(wide, sizeof expected), expected, sizeof expected), 0);

  // The sorts above left the counter positive, so it must be cleared before the four calls that
  // may not reach the comparator: one element, a width of 0, a null comparator and an unreadable
  // array.
  s_compares = 0;
  const uint32_t one = u32(5);
  call32("qsort", {one, 1, 4, VA_CMP_INT});
  call32("qsort", {array, 5, 0, VA_CMP_INT});
  call32("qsort", {array, 5, 4, 0});
  call32("qsort", {unreadable(), 5, 4, VA_CMP_INT});
  EXPECT_EQ(s_compares, 0u) << "nothing to sort calls no comparator";
}

}  // namespace
}  // namespace msvcrt_test
