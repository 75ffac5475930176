/*
 * Feeds short literal texts to the INI parser and compares the entries, line numbers and malformed
 * count it returns with tables worked out by hand. The value readers and the ASCII text helpers
 * are then tested on their own, with strings passed straight in. The tests share no state, so they
 * can run in any order. Table rows compare with EXPECT and print the row's index or text, so one
 * bad row doesn't hide the others.
 */
#include "ini_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text_helpers.h"

using namespace dvh;

namespace {

TEST(IniFile, LinesBecomeEntriesInFileOrder) {
  // Each line pins one rule. Text after a closing bracket is dropped, ; and # start a comment only
  // at the start of a line, and a value loses its quotes only as a pair. "spaced + = x" is a plain
  // entry with the key "spaced +", since += must be written together. "[unclosed" leaves the
  // section as it was, so "kept" still belongs to My Section, while "[]" goes back to the empty
  // section.
  const IniFile ini = ParseIni(
      "top = before any section\n"
      "  [ My Section ]  trailing words\n"
      "plain=value\n"
      "; a comment = nothing\n"
      "# another = nothing\n"
      "semi = a;b#c\n"
      "quoted = \"  spaced  \"\n"
      "lonequote = \"\n"
      "Sounds += extra.kva\n"
      "spaced + = x\n"
      "empty =\n"
      "[unclosed\n"
      "kept = in My Section\n"
      "[]\n"
      "nameless = yes\n");
  struct Expected {
    const char *section, *key, *value;
    bool append;
    std::int32_t line;
  };
  // The gaps in the line numbers are lines that give no entry: headers at 2 and 14, comments at 4
  // and 5, the unclosed header at 12.
  const Expected expected[] = {
      {"", "top", "before any section", false, 1},
      {"My Section", "plain", "value", false, 3},
      {"My Section", "semi", "a;b#c", false, 6},
      {"My Section", "quoted", "  spaced  ", false, 7},
      {"My Section", "lonequote", "\"", false, 8},
      {"My Section", "Sounds", "extra.kva", true, 9},
      {"My Section", "spaced +", "x", false, 10},
      {"My Section", "empty", "", false, 11},
      {"My Section", "kept", "in My Section", false, 13},
      {"", "nameless", "yes", false, 15},
  };
  // Must be an ASSERT: the loop below indexes ini.entries by the size of the table.
  ASSERT_EQ(ini.entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const IniEntry &e = ini.entries[i];
    EXPECT_EQ(e.section, expected[i].section) << i;
    EXPECT_EQ(e.key, expected[i].key) << i;
    EXPECT_EQ(e.value, expected[i].value) << i;
    EXPECT_EQ(e.append, expected[i].append) << i;
    EXPECT_EQ(e.line, expected[i].line) << i;
  }
  EXPECT_EQ(ini.malformed_lines, 1) << "the unclosed header";
}

TEST(IniFile, MalformedLinesAreCountedAndReadingGoesOn) {
  const struct {
    const char *text;
    std::int32_t malformed;
    // An empty key makes a line malformed, with = and += alike; empty or blank lines are neither
    // entries nor malformed. Several rows end without a line feed, so the last line must be read
    // without one.
    std::size_t entries;
  } cases[] = {
      {"no equals sign\na=1\n", 1, 1},
      {"= starts with equals\na=1", 1, 1},
      {"+= value\na=1", 1, 1},
      {"[open\n[also open\na=1", 2, 1},
      {"", 0, 0},
      {"\n\n   \n", 0, 0},
  };
  for (const auto &c : cases) {
    const IniFile ini = ParseIni(c.text);
    EXPECT_EQ(ini.malformed_lines, c.malformed) << c.text;
    EXPECT_EQ(ini.entries.size(), c.entries) << c.text;
  }
}

TEST(IniFile, CrLfReadsLikeLfAndLinesCountLineFeeds) {
  const IniFile lf = ParseIni("[General]\nStartLevel=a.scn\n\nWinMovie=0\n");
  const IniFile crlf = ParseIni("[General]\r\nStartLevel=a.scn\r\n\r\nWinMovie=0\r\n");
  ASSERT_EQ(crlf.entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(crlf.entries[i].key, lf.entries[i].key);
    EXPECT_EQ(crlf.entries[i].value, lf.entries[i].value);
    EXPECT_EQ(crlf.entries[i].line, lf.entries[i].line);
  }
  EXPECT_EQ(crlf.entries[1].line, 4);
}

TEST(IniFile, FindTakesTheFirstPlainEntryIgnoringCase) {
  const IniFile ini = ParseIni(
      "[General]\n"
      "Sky += only.sky\n"
      "StartLevel = first.scn\n"
      "startlevel = second.scn\n"
      "[Other]\n"
      "StartLevel = other.scn\n");
  const IniEntry *found = ini.Find("GENERAL", "STARTlevel");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value, "first.scn");
  EXPECT_EQ(ini.Find("general", "Sky"), nullptr) << "append entries are passed over";
  EXPECT_EQ(ini.Find("General", "Missing"), nullptr);
  ASSERT_NE(ini.Find("other", "startlevel"), nullptr);
  EXPECT_EQ(ini.Find("other", "startlevel")->value, "other.scn");
}

// The output can change even when the read fails. "08" is taken as octal, stops at the 8 and
// leaves 0; "12abc" leaves 12; text with no leading digits leaves the 77. Numbers out of range
// succeed, clamped to the 64-bit limits.
TEST(IniFile, IntegersReadInBaseZero) {
  const struct {
    const char *value;
    bool ok;
    std::int64_t out;  // the value left in the output (starts at 77)
  } cases[] = {
      {" -42 ", true, -42},       {"+7", true, 7},          {"0x10", true, 16},
      {"0X1f", true, 31},         {"010", true, 8},         {"08", false, 0},
      {"09", false, 0},           {"0", true, 0},           {"12abc", false, 12},
      {"", false, 77},            {"   ", false, 77},       {"abc", false, 77},
      {"99999999999999999999", true, INT64_MAX},          {"-99999999999999999999", true, INT64_MIN},
      {"1.5", false, 1},
  };
  for (const auto &c : cases) {
    std::int64_t out = 77;
    EXPECT_EQ(ParseIniInt(c.value, out), c.ok) << "'" << c.value << "'";
    EXPECT_EQ(out, c.out) << "'" << c.value << "'";
  }
}

TEST(IniFile, SwitchesReadWordsAndNumbers) {
  const struct {
    const char *value;
    bool ok;
    bool out;  // starts as the opposite of what a success would give, see below
  } cases[] = {
      {"true", true, true},   {" YES ", true, true}, {"On", true, true},   {"FALSE", true, false},
      {"no", true, false},    {" oFF", true, false}, {"1", true, true},    {"2", true, true},
      {"-1", true, true},     {"0", true, false},    {"0x0", true, false}, {"maybe", false, false},
      {"0.5", false, false},  {"", false, false},    {"enabled", false, false},
  };
  for (const auto &c : cases) {
    // With both starting values, a success that forgot to write its output fails in one of the two
    // runs, and a failure must keep whichever value was there.
    for (const bool start : {false, true}) {
      bool out = start;
      EXPECT_EQ(ParseIniBool(c.value, out), c.ok) << "'" << c.value << "'";
      EXPECT_EQ(out, c.ok ? c.out : start) << "'" << c.value << "' untouched on failure";
    }
  }
}

TEST(TextHelpers, FoldTrimAndCompareOnlyAscii) {
  EXPECT_EQ(LowerAscii("MiXeD \xC3\x89\xFF Z"), "mixed \xC3\x89\xFF z");
  // Only space, tab, CR and LF are trimmed; \v and \f stay, and they also shield what lies inside
  // them.
  EXPECT_EQ(TrimText(" \t\r\n\vx y\f \n"), "\vx y\f");
  EXPECT_EQ(TrimText(" \t\r\n"), "");
  EXPECT_TRUE(SameText("Data/Maps", "dATA/mAPS"));
  EXPECT_FALSE(SameText("\xC3\x89", "\xC3\xA9")) << "bytes from 0x80 up compare exactly";
  EXPECT_FALSE(SameText("abc", "abc "));
}

}  // namespace
