/*
 * Checks the helpers that turn stored entry names into UTF-8 with forward slashes. Each decoder is
 * run over a table of inputs and exact expected bytes, and Hex prints the bytes when a row fails,
 * since many of them cannot be shown as text.
 */
#include "entry_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const std::string &s) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that high ones index the digits correctly: 0xE9 gives 14
  // and 9, printed as "E9".
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(EntryNamesTest, IsUtf8JudgesByLeadAndContinuationBytes) {
  struct Case {
    std::string bytes;
    bool expected;
  };
  // The check looks at the lead byte and the number of continuation bytes, not at the decoded
  // value. That is why E0 80 80 passes while C0, C1 and F5 are refused as leads.
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE0\x80\x80", true},          // overlong three-byte form is not refused
      {"\xED\xA0\x80", true},          // encoded surrogate is not refused
      {"\xF4\x90\x80\x80", true},      // above U+10FFFF is not refused
      {std::string("a\0b", 3), true},  // a zero byte is a character
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"\xE2\x82", false},
      {"caf\xE9", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(dvh::IsUtf8(c.bytes), c.expected) << "bytes: " << Hex(c.bytes);
  }
}

TEST(EntryNamesTest, FromUtf16PairsSurrogatesAndReplacesLoneOnes) {
  struct Case {
    std::vector<unsigned short> units;
    std::string expected;
  };
  // D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8. A lone
  // half becomes U+FFFD (EF BF BD), and the unit after a lone high half is kept, as the 0041 row
  // shows.
  const std::vector<Case> cases = {
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xDE00}, "\xEF\xBF\xBD"},
      {{0xD83D}, "\xEF\xBF\xBD"},
      {{0xD83D, 0x0041}, "\xEF\xBF\xBD\x41"},
      {{0x00E9}, "\xC3\xA9"},
      {{0x20AC}, "\xE2\x82\xAC"},
      {{0x0061, 0x0000, 0x0062}, std::string("a\0b", 3)},
      {{}, ""},
  };
  for (const auto &c : cases) {
    const std::string got = dvh::FromUtf16(c.units.data(), c.units.size());
    EXPECT_EQ(got, c.expected) << "got " << Hex(got);
  }
}

TEST(EntryNamesTest, FromWindows1252MapsTheHighBytes) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // The five bytes that Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) become U+FFFD. From A0
  // up the code point equals the byte, so E9 becomes U+00E9, written C3 A9.
  const std::vector<Case> cases = {
      {"\x80", "\xE2\x82\xAC"},
      {"\x81", "\xEF\xBF\xBD"},
      {"\x8D", "\xEF\xBF\xBD"},
      {"\x8F", "\xEF\xBF\xBD"},
      {"\x90", "\xEF\xBF\xBD"},
      {"\x9D", "\xEF\xBF\xBD"},
      {"\x99", "\xE2\x84\xA2"},
      {"\x9F", "\xC5\xB8"},
      {"\xA0", "\xC2\xA0"},
      {"\xE9", "\xC3\xA9"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"ascii", "ascii"},
      {"", ""},
  };
  for (const auto &c : cases) {
    const std::string got = dvh::FromWindows1252(c.bytes);
    EXPECT_EQ(got, c.expected) << "input " << Hex(c.bytes) << " got " << Hex(got);
  }
}

TEST(EntryNamesTest, ForwardSlashesReplacesOnlyBackslashes) {
  // Unescaped, the input holds two backslashes in a row; they become two slashes and are not
  // merged, so the length stays the same.
  EXPECT_EQ(dvh::ForwardSlashes("\\lead\\\\double\\x"), "/lead//double/x");
  EXPECT_EQ(dvh::ForwardSlashes("a//b"), "a//b");
  EXPECT_EQ(dvh::ForwardSlashes(""), "");
}

}  // namespace
