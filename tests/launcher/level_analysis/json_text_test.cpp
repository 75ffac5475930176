/*
 * Checks the exact text that the JSON writer puts into its public out string. One test drives the
 * layout calls by hand and compares whole documents, the other sends single strings through a
 * fresh writer and compares the escaped result. Values that are not strings have no call here: the
 * test appends them to out straight after Key.
 */
#include "json_text.h"

#include <gtest/gtest.h>

#include <string>

using dvh::JsonText;

namespace {

std::string Quoted(const std::string &text) {
  JsonText json;
  json.Quote(text);
  return json.out;
}

TEST(JsonText, Layout) {
  JsonText empty;
  empty.Open(nullptr, '{');
  empty.Close();
  EXPECT_EQ(empty.out, "{}");

  JsonText doc;
  doc.Open(nullptr, '{');
  doc.Key("a");
  doc.out += "1";
  // The test appended a bare 1, so the expected comma and line break before "b" have to come from
  // this Open. An array closed without members stays on its line as [].
  doc.Open("b", '[');
  doc.Close();
  doc.Close();
  EXPECT_EQ(doc.out, "{\n \"a\": 1,\n \"b\": []\n}");

  JsonText deep;
  deep.Open(nullptr, '{');
  deep.Open("one", '{');
  deep.Open("two", '{');
  deep.Key("three");
  deep.out += "true";
  deep.Close();
  deep.Close();
  // Two objects have been closed by now, yet List must still know that the outer object has a
  // member, or the comma before "list" would be lost.
  deep.List("list", {"x", "y"});
  deep.Close();
  EXPECT_EQ(deep.out,
            "{\n"
            " \"one\": {\n"
            "  \"two\": {\n"
            "   \"three\": true\n"
            "  }\n"
            " },\n"
            " \"list\": [\n"
            "  \"x\",\n"
            "  \"y\"\n"
            " ]\n"
            "}");
}

TEST(JsonText, Quoting) {
  const struct {
    const char *what;
    // A std::string rather than a char pointer, because the nul case needs its explicit length of
    // 3 to get past the zero byte.
    std::string text;
    std::string json;
  } cases[] = {
      {"line feed and tab", "a\nb\tc", "\"a\\u000ab\\u0009c\""},
      {"quote and backslash", "say \"x\\y\"", "\"say \\\"x\\\\y\\\"\""},
      {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"del kept", "\x7f", "\"\x7f\""},
      {"slash kept", "a/b", "\"a/b\""},
      {"UTF-8 kept", "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"Windows-1252 name", "caf\xE9.scn", "\"caf\\ufffd.scn\""},
      {"each bad byte once", "\xC3\xFF\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"cut-off sequence at the end", "ab\xE2\x82", "\"ab\\ufffd\\ufffd\""},
      {"encoded surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
  };
  for (const auto &c : cases) EXPECT_EQ(Quoted(c.text), c.json) << c.what;
}

}  // namespace
