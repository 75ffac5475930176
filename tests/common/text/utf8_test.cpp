/*
 * Holds the UTF-8 helpers to the strict byte ranges, for whole sequences and for ones cut short.
 * Utf8Size accepts only a complete sequence and answers 0 otherwise, while Utf8Prefix also tells
 * how far a broken one was still correct. The last test joins both directions, measuring with
 * Utf8Size what AppendUtf8 wrote. The tests share no state.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace dvh::text;

namespace {

struct SizeCase {
  const char *what;
  std::string bytes;
  std::size_t position;
  std::size_t expected;
};

// After four leads the second byte has a narrower range: E0 needs A0 or more, ED at most 9F, F0 90
// or more, F4 at most 8F. The rows stand on both sides of these edges. The NUL row is built with a
// length, since a plain literal would give an empty string.
TEST(ZelUtf8, SizeOfTheSequenceAtAPosition) {
  const SizeCase cases[] = {
      {"ascii", "a", 0, 1},
      {"nul", std::string(1, '\0'), 0, 1},
      {"del", "\x7f", 0, 1},
      {"two bytes", "\xc3\xa9", 0, 2},
      {"two bytes, a stray continuation after", "\xc3\xa9\x80", 0, 2},
      {"lowest two-byte lead", "\xc2\x80", 0, 2},
      {"overlong two-byte C0", "\xc0\xaf", 0, 0},
      {"overlong two-byte C1", "\xc1\xbf", 0, 0},
      {"two bytes cut off", "\xc3", 0, 0},
      {"two bytes, bad follower", "\xc3\x41", 0, 0},
      {"three bytes", "\xe2\x82\xac", 0, 3},
      {"E0 lowest", "\xe0\xa0\x80", 0, 3},
      {"E0 overlong", "\xe0\x9f\xbf", 0, 0},
      {"ED last before surrogates", "\xed\x9f\xbf", 0, 3},
      {"ED surrogate", "\xed\xa0\x80", 0, 0},
      {"EE after surrogates", "\xee\x80\x80", 0, 3},
      {"three bytes cut off", "\xe2\x82", 0, 0},
      {"three bytes, bad third", "\xe2\x82\x41", 0, 0},
      {"four bytes", "\xf0\x9f\x98\x80", 0, 4},
      {"F0 overlong", "\xf0\x8f\xbf\xbf", 0, 0},
      {"F4 highest", "\xf4\x8f\xbf\xbf", 0, 4},
      {"F4 above U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
      {"F5 lead", "\xf5\x80\x80\x80", 0, 0},
      {"FF lead", "\xff", 0, 0},
      {"four bytes cut off", "\xf0\x9f\x98", 0, 0},
      {"stray continuation", "\x80", 0, 0},
      {"inside a text", "ab\xc3\xa9", 2, 2},
      {"continuation inside a sequence", "\xc3\xa9", 1, 0},
      {"past the end", "a", 1, 0},
  };
  for (const SizeCase &c : cases) {
    EXPECT_EQ(Utf8Size(c.bytes, c.position), c.expected) << c.what;
  }
}

// The well-formed beginning of a sequence cut short: the length its lead gives and how many bytes
// of it stand as they must, each range of a second byte at its edges.
TEST(ZelUtf8, PrefixOfASequenceCutShort) {
  // formed equals length just when the sequence is whole. E0 9F 80 has a lead asking for 3, but
  // its second byte is too low, so only 1 counts. A byte that cannot lead gives 0 for both.
  struct Case {
    const char *what;
    std::string bytes;
    std::size_t length, formed;
  } cases[] = {
      {"ascii", "a", 1, 1},
      {"two bytes whole", "\xc3\xa9", 2, 2},
      {"four bytes whole, a continuation after", "\xf0\x9f\x98\x80\x80", 4, 4},
      {"two bytes at the end", "\xc3", 2, 1},
      {"three bytes cut at the end", "\xe2\x82", 3, 2},
      {"three bytes, a letter third", "\xe2\x82\x41", 3, 2},
      {"E0, second byte below A0", "\xe0\x9f\x80", 3, 1},
      {"E0, second byte A0", "\xe0\xa0", 3, 2},
      {"ED, second byte 9F", "\xed\x9f", 3, 2},
      {"ED, second byte A0", "\xed\xa0\x80", 3, 1},
      {"F0, second byte 8F", "\xf0\x8f", 4, 1},
      {"F0, second byte 90", "\xf0\x90\x80", 4, 3},
      {"F4, second byte 8F", "\xf4\x8f\xbf", 4, 3},
      {"F4, second byte 90", "\xf4\x90", 4, 1},
      {"C1 lead", "\xc1\xbf", 0, 0},
      {"F5 lead", "\xf5\x80", 0, 0},
      {"stray continuation", "\x80", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const Case &c : cases) {
    // Preset to a value no row expects, so a call that leaves it unwritten fails even where 0 is
    // wanted.
    std::size_t length = 99;
    EXPECT_EQ(Utf8Prefix(c.bytes, 0, length), c.formed) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }
}

// Every code point the encoder writes is read back as one sequence of its own length.
TEST(ZelUtf8, EncodedCodePointsAreWellFormed) {
  // Both sides of each change in length, 7F/80, 7FF/800 and FFFF/10000, and the neighbours of the
  // surrogate range, D7FF and E000.
  for (std::uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu,
                           0x10000u, 0x10FFFFu}) {
    std::string out;
    AppendUtf8(out, cp);
    EXPECT_EQ(Utf8Size(out, 0), out.size()) << std::hex << cp;
  }
}

}  // namespace
