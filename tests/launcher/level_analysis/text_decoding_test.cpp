/*
 * Checks how raw bytes are judged to be text, how they are decoded to UTF-8 with line feeds, and
 * how a readme is picked from a list of paths. Each test walks a table of inputs and expected
 * results with EXPECT checks, so one wrong row does not hide the rows after it. Inputs with zero
 * bytes are built by a helper, since a plain literal would end at its first zero.
 */
#include "text_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dvh;

namespace {

// Takes ints because braces around chars would refuse 0xFF as a narrowing where char is signed;
// the cast then keeps the byte's bits.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(TextDecoding, WhatIsText) {
  // Text without a mark needs enough evidence: four UTF-16 units (8 bytes) pass and three (6
  // bytes) do not.
  const struct {
    const char *what;
    std::string bytes;
    bool text;
  } cases[] = {
      {"empty", "", false},
      {"one letter", "a", true},
      {"one zero", Bytes({0}), false},
      {"mark alone", Bytes({0xFF, 0xFE}), true},
      {"big-endian mark", Bytes({0xFE, 0xFF, 0, 'a'}), true},
      {"bare UTF-16", Bytes({'A', 0, 'B', 0, 'C', 0, 'D', 0}), true},
      {"bare UTF-16 with a zero at an even offset", Bytes({0, 0, 'B', 0, 'C', 0, 'D', 0}), false},
      {"bare UTF-16 too short", Bytes({'A', 0, 'B', 0, 'C', 0}), false},
      {"Windows-1252", "caf\xE9", true},
  };
  for (const auto &c : cases) EXPECT_EQ(IsText(c.bytes), c.text) << c.what;
}

TEST(TextDecoding, EncodingsBecomeUtf8WithLineFeeds) {
  // Surrogates are not joined: 3D D8 00 DE holds the units D83D and DE00, and each becomes its own
  // U+FFFD, EF BF BD.
  const struct {
    const char *what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"mark alone", Bytes({0xFF, 0xFE}), ""},
      {"bare UTF-16", Bytes({'A', 0, 'B', 0, 'C', 0, 'D', 0}), "ABCD"},
      {"UTF-16 LE with CR LF", Bytes({0xFF, 0xFE, 'a', 0, 'b', 0, '\r', 0, '\n', 0, 'c', 0, 'd', 0}), "ab\ncd"},
      {"UTF-16 BE", Bytes({0xFE, 0xFF, 0, 'h', 0x00, 0xE9, 0, 'x'}), "h\xC3\xA9x"},
      {"UTF-16 odd last byte dropped", Bytes({0xFF, 0xFE, 'a', 0, 'b'}), "a"},
      {"surrogate pair", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lone surrogate", Bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xDC}), "a\xEF\xBF\xBD"},
      {"UTF-8 mark, Windows-1252 body", Bytes({0xEF, 0xBB, 0xBF, 0xE9}), "\xC3\xA9"},
      {"UTF-8 mark, UTF-8 body", Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), "\xC3\xA9"},
      {"plain UTF-8 kept", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"Windows-1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"line ends", Bytes({'A', '\r', 'B', '\r', '\n', 'C'}), "A\nB\nC"},
      {"controls dropped", Bytes({'a', 0, 'b', 0x0C, 'c', 0x7F, '\t', 'd'}), "abc\td"},
      {"one byte", "x", "x"},
  };
  for (const auto &c : cases) EXPECT_EQ(DecodeText(c.bytes), c.text) << c.what;
}

TEST(TextDecoding, ReadmeScores) {
  // A score of 0 means the file is no readme at all; folders and letter case do not lower a score.
  const struct {
    const char *path;
    int score;
  } cases[] = {
      {"readme.txt", 100},       {"README", 100},           {"readme_en.txt", 90},    {"read.me", 100},
      {"notes.1st", 80},         {"Install Guide.txt", 70}, {"howto.md", 60},         {"walkthrough.nfo", 60},
      {"notes.txt", 20},         {"changelog.txt", 0},      {"LICENSE", 0},           {"readme.html", 0},
      {"catalog.txt", 0},        {"pack/LeiaMe.TXT", 100},  {"docs/Lisez-moi.md", 100}, {"notes", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(LevelReadmeScore(c.path), c.score) << c.path;
}

TEST(TextDecoding, ReadmeChoiceDoesNotDependOnOrder) {
  // The same paths are listed in different orders with one answer; an empty answer means that no
  // path scored.
  const struct {
    std::vector<std::string> paths;
    const char *chosen;
  } cases[] = {
      {{"docs/readme.txt", "readme.txt", "README"}, "README"},
      {{"README", "docs/readme.txt", "readme.txt"}, "README"},
      {{"readme2.txt", "notes.txt"}, "readme2.txt"},
      {{"notes.txt", "readme2.txt"}, "readme2.txt"},
      {{"b/readme.txt", "a/readme.txt"}, "a/readme.txt"},
      {{"changelog.txt", "LICENSE", "x.exe"}, ""},
      {{}, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(ChooseReadme(c.paths), c.chosen) << c.paths.size();
}

}  // namespace
