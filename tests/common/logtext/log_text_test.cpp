// What the log and the terminal show of a text: controls escaped, UTF-8 and backslashes kept,
// the copy cut whole.
#include <gtest/gtest.h>

#include <string>

#include "dvh_log_text.h"

namespace {

std::string Escaped(const std::string &text, size_t capacity = 512) {
  std::string out(capacity, '#');
  const size_t n = dvh_log_escape(text.c_str(), out.data(), capacity);
  EXPECT_EQ(out[n], '\0') << "terminated";
  EXPECT_LT(n, capacity);
  return out.substr(0, n);
}

TEST(LogEscape, ControlsAreShownEscapedAndTextIsKept) {
  const struct {
    const char *what;
    std::string in, out;
  } cases[] = {
      {"plain", "level one.scn", "level one.scn"},
      {"a forged line", "a\n[   1.000] [launcher] closed", "a\\n[   1.000] [launcher] closed"},
      {"a title and a screen clear", "\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"cr and tab", "a\rb\tc", "a\\rb\\tc"},
      {"the lowest and highest control, DEL", std::string("\x01\x1f\x7f", 3), "\\x01\\x1f\\x7f"},
      {"the first printable", " ~", " ~"},
      {"UTF-8 of 2, 3 and 4 bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"C1 controls, first and last, then the first printable", "\xc2\x80\xc2\x9f\xc2\xa0",
       "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
      {"a byte of no sequence", "bad\xff\xfe end", "bad\\xff\\xfe end"},
      {"a sequence cut short", "cut\xe2\x82", "cut\\xe2\\x82"},
      {"a lone continuation byte", "\x80x", "\\x80x"},
      {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x9f\xbf\xf0\x8f\xbf\xbf",
       "\\xc0\\xaf\\xc1\\xbf\\xe0\\x9f\\xbf\\xf0\\x8f\\xbf\\xbf"},
      {"the highest 2-byte lead, U+07FF, and the lowest past it", "\xdf\xbf\xe0\xa0\x80", "\xdf\xbf\xe0\xa0\x80"},
      {"the lowest 3- and 4-byte forms", "\xe0\xa0\x80\xf0\x90\x80\x80", "\xe0\xa0\x80\xf0\x90\x80\x80"},
      {"a surrogate, and the last one before them", "\xed\xa0\x80\xed\x9f\xbf", "\\xed\\xa0\\x80\xed\x9f\xbf"},
      {"past U+10FFFF, and U+10FFFF", "\xf4\x90\x80\x80\xf4\x8f\xbf\xbf", "\\xf4\\x90\\x80\\x80\xf4\x8f\xbf\xbf"},
      {"a 4-byte lead past F4", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
      {"a Windows path keeps its backslashes", "C:\\DATA\\t.txt\\x", "C:\\DATA\\t.txt\\x"},
      {"a backslash before an escaped byte", "a\\\n", "a\\\\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(Escaped(c.in), c.out) << c.what;
}

// Reads an escaped text back. A text without a backslash of its own comes back as it was: every
// backslash shown then begins an escape.
std::string Unescaped(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] != '\\' || (next != 'n' && next != 'r' && next != 't' && next != 'x' && next != '\\')) {
      out.push_back(text[i]);
    } else if (next == 'x') {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\');
      ++i;
    }
  }
  return out;
}

TEST(LogEscape, EveryTextReadsBackAsItWas) {
  // Every run of three parts drawn from escape letters, controls and UTF-8 parts.
  const std::string parts[] = {"n", "x", "t", "r", "1b", "\n", "\x1b", "\x7f", "\xc3", "\xa9", "\xc2\x9b", "a"};
  for (const std::string &a : parts)
    for (const std::string &b : parts)
      for (const std::string &c : parts) {
        const std::string text = a + b + c;
        const std::string shown = Escaped(text);
        EXPECT_EQ(Unescaped(shown), text) << shown;
        for (const char ch : shown) {
          const auto u = static_cast<unsigned char>(ch);
          EXPECT_TRUE(u >= 0x20 && u != 0x7f) << "a raw control in " << shown;
        }
      }
}

TEST(LogEscape, TheCopyIsCutBeforeWhatDoesNotFitWhole) {
  // "ab" and an escape of four bytes: capacity 7 holds all six and the terminator, 6 only "ab".
  EXPECT_EQ(Escaped("ab\x1b", 7), "ab\\x1b");
  EXPECT_EQ(Escaped("ab\x1b", 6), "ab");
  // A character of two bytes: whole or not at all.
  EXPECT_EQ(Escaped("a\xc3\xa9", 4), "a\xc3\xa9");
  EXPECT_EQ(Escaped("a\xc3\xa9", 3), "a");
  // The line feed's escape goes whole too.
  EXPECT_EQ(Escaped("a\n", 4), "a\\n");
  EXPECT_EQ(Escaped("a\n", 3), "a");
  EXPECT_EQ(Escaped("abc", 1), "");
  char out[4] = "xyz";
  EXPECT_EQ(dvh_log_escape(nullptr, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(dvh_log_escape("abc", out, 0), 0u);
  EXPECT_EQ(dvh_log_escape("abc", nullptr, 4), 0u);
}

}  // namespace
