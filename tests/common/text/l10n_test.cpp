// Languages, strict UTF-8, the two code pages and their fallback, the display code page.
#include <gtest/gtest.h>

#include <string>

#include "dvh_l10n.h"

namespace {

// Folds a negative result into "<fail>", so one comparison covers both outcomes. The string takes
// the returned length, not the terminator.
std::string to_cp(uint32_t cp, const std::string &utf8) {
  char out[64];
  const int64_t n = dvh_utf8_to_cp(cp, utf8.c_str(), out, sizeof out);
  return n < 0 ? "<fail>" : std::string(out, size_t(n));
}

TEST(Languages, TableListingAndExactCodes) {
  // Order counts: index i must give listed[i]. With seven rows, 7 and -1 are the nearest indexes
  // outside, and both give null.
  const char *listed[] = {"en", "pt-BR", "fr", "de", "it", "ru", "es"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(dvh_l10n_language_listed(i)->code, listed[i]);
  EXPECT_EQ(dvh_l10n_language_listed(7), nullptr);
  EXPECT_EQ(dvh_l10n_language_listed(-1), nullptr);
  EXPECT_EQ(dvh_l10n_language("pt-br"), nullptr);
  EXPECT_EQ(dvh_l10n_language("EN"), nullptr);
  EXPECT_EQ(dvh_l10n_language(nullptr), nullptr);
  EXPECT_EQ(dvh_l10n_language("ru")->codepage, 1251u);
  EXPECT_STREQ(dvh_l10n_language("pt-BR")->name, "Brazilian Portuguese");
  struct {
    const char *a, *b, *want;
  } infer[] = {{"en", "fr", "fr"},
               {"de", "fr", "de"},
               {"xx", "ru", "ru"},
               {nullptr, nullptr, "en"},
               {"en", "en", "en"}};
  // The first code wins if it is known and not "en", otherwise the second, and "en" if neither
  // helps. So en and fr give "fr", while de and fr stay "de".
  for (const auto &c : infer) EXPECT_STREQ(dvh_l10n_infer_language(c.a, c.b), c.want);
}

TEST(Utf8, BadSequencesAreRefusedAndGoodOnesKept) {
  // In order: overlong NUL, surrogate, value above U+10FFFF, cut sequence, lone continuation,
  // five-byte lead, lead at the end of good text, second byte that is no continuation.
  const std::string bad[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "\xE2\x82", "\x80",         "\xF8\x88\x80\x80\x80",
                             "a\xC3",    "\xE2\x28\xA1"};
  for (const std::string &s : bad) EXPECT_EQ(dvh_utf8_valid(s.data(), s.size()), 0) << s.size();
  const std::string good[] = {"",
                              "plain ASCII text that is long",
                              "\xC2\x80",
                              "\xE2\x82\xAC",
                              "\xF4\x8F\xBF\xBF",
                              "\xD0\x96\xD0\xB8\xD0\xB2 \xC3\xA9t\xC3\xA9"};
  for (const std::string &s : good) EXPECT_EQ(dvh_utf8_valid(s.data(), s.size()), 1) << s;
  // One bad sequence fails the whole conversion; the good "a" before it is not handed back as a
  // partial result.
  EXPECT_EQ(to_cp(1252, "a\xED\xA0\x80"), "<fail>");
}

TEST(Codepages, EveryByteRoundTrips) {
  for (uint32_t cp : {1251u, 1252u}) {
    // Starts at 1 because the way back reads a terminated string: byte 0 would end it at once and
    // give length 0.
    for (int b = 1; b < 256; ++b) {
      const char in[1] = {char(b)};
      char utf8[8], back[4];
      const int64_t n = dvh_cp_to_utf8(cp, in, 1, utf8, sizeof utf8);
      ASSERT_GT(n, 0);
      ASSERT_EQ(dvh_utf8_valid(utf8, size_t(n)), 1);
      ASSERT_EQ(dvh_utf8_to_cp(cp, utf8, back, sizeof back), 1) << cp << " " << b;
      EXPECT_EQ(uint8_t(back[0]), b) << cp;
      // Bytes without an assigned character must survive too: 0x81 in 1252 maps to U+0081 and
      // back.
      EXPECT_EQ(dvh_cp_from_codepoint(cp, dvh_cp_codepoint(cp, uint8_t(b))), b);
    }
  }
  EXPECT_EQ(dvh_cp_codepoint(1251, 0xC0), 0x410u);
  EXPECT_EQ(dvh_cp_codepoint(1251, 0xFF), 0x44Fu);
  EXPECT_EQ(dvh_cp_codepoint(1252, 0x80), 0x20ACu);
  EXPECT_EQ(dvh_cp_codepoint(1252, 0x81), 0x81u);
  EXPECT_EQ(dvh_cp_codepoint(1251, 0x98), 0x98u);
  EXPECT_EQ(dvh_cp_codepoint(437, 0x80), 0x20ACu) << "any other page is 1252";
}

TEST(Codepages, FallbackForMissingCharacters) {
  struct {
    uint32_t cp;
    const char *utf8, *want;
  } cases[] = {
      {1251, "\xC3\xA9", "e"},         {1251, "\xC5\x92", "O"},
      {1252, "\xC5\x92", "\x8C"},      {1251, "\xE2\x86\x92", "?"},
      {1252, "\xE2\x86\x92", "?"},     {1251, "\xC3\x97", "x"},
      {1251, "\xC3\x9F", "s"},         {1251, "\xC3\x9E\xC3\xB7\xC3\xBE", "???"},
      {1252, "\xD0\x96", "?"},         {1251, "\xC5\xA0\xC5\xA1\xC5\xB8\xC5\xBD\xC5\xBE", "SsYZz"},
      {1252, "\xF0\x9F\x98\x80", "?"}, {1251, "\xC5\x93", "o"},
  };
  for (const auto &c : cases) EXPECT_EQ(to_cp(c.cp, c.utf8), c.want) << c.utf8;
  // Both pages hold the dashes, quotes and guillemets themselves: the table wins over the fallback.
  EXPECT_EQ(to_cp(1251, "\xE2\x80\x94\xE2\x80\x98\xC2\xAB"), "\x97\x91\xAB");
  EXPECT_EQ(to_cp(1252, "\xE2\x80\x93\xE2\x80\x9D\xC2\xBB"), "\x96\x94\xBB");
}

TEST(Codepages, OutputsThatJustFitAndOneByteShort) {
  char out[16];
  // Capacity counts the terminator: "abc" needs 4 bytes, and even the empty text needs 1.
  EXPECT_EQ(dvh_utf8_to_cp(1252, "abc", out, 3), -1);
  EXPECT_EQ(dvh_utf8_to_cp(1252, "abc", out, 4), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(dvh_utf8_to_cp(1252, "", out, 1), 0);
  EXPECT_EQ(dvh_utf8_to_cp(1252, "", out, 0), -1);
  const char euro[] = "\x80";  // three bytes of UTF-8
  EXPECT_EQ(dvh_cp_to_utf8(1252, euro, 1, out, 3), -1);
  EXPECT_EQ(dvh_cp_to_utf8(1252, euro, 1, out, 4), 3);
  EXPECT_STREQ(out, "\xE2\x82\xAC");
  EXPECT_EQ(dvh_cp_to_utf8(1251, "", 0, out, 1), 0);
  EXPECT_EQ(dvh_cp_to_utf8(1251, "", 0, out, 0), -1);
  // Long input runs the unchecked stretch and then must still stop exactly at the edge.
  std::string mixed;
  // 14 of the 40 rounds add two high bytes and 26 add ASCII, 80 bytes in all. In 1251 both high
  // bytes become two-byte Cyrillic letters, so need is 80 + 28 = 108.
  for (int i = 0; i < 40; ++i) mixed += i % 3 ? "ab" : "\xC0\xE9";
  std::string big(mixed.size() * 3 + 1, '\0');
  const int64_t need = dvh_cp_to_utf8(1251, mixed.data(), mixed.size(), big.data(), big.size());
  ASSERT_GT(need, 0);
  // need leaves out the terminator: 108 bytes of room fail and 109 are enough.
  EXPECT_EQ(dvh_cp_to_utf8(1251, mixed.data(), mixed.size(), big.data(), size_t(need)), -1);
  EXPECT_EQ(dvh_cp_to_utf8(1251, mixed.data(), mixed.size(), big.data(), size_t(need) + 1), need);
  std::string back(mixed.size() + 1, '\0');
  EXPECT_EQ(dvh_utf8_to_cp(1251, big.c_str(), back.data(), mixed.size()), -1);
  EXPECT_EQ(dvh_utf8_to_cp(1251, big.c_str(), back.data(), mixed.size() + 1), int64_t(mixed.size()));
  EXPECT_EQ(back.substr(0, mixed.size()), mixed);
}

TEST(DisplayCodepage, SetAndCharsets) {
  EXPECT_EQ(dvh_l10n_display_codepage(), 0u);
  EXPECT_EQ(dvh_l10n_display_charset(77), 77);
  dvh_l10n_set_display_codepage(1251);
  EXPECT_EQ(dvh_l10n_display_charset(77), 204);
  dvh_l10n_set_display_codepage(1252);
  EXPECT_EQ(dvh_l10n_display_charset(77), 0);
  // The page is process-wide state. Leaving it set would break the first expectation when the test
  // is repeated in the same process.
  dvh_l10n_set_display_codepage(0);
  EXPECT_EQ(dvh_cp_charset(1251), 204);
  EXPECT_EQ(dvh_cp_charset(1252), 0);
}

}  // namespace
