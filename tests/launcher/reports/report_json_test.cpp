#include "report_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dvh::json::Kind;
using dvh::json::Parse;
using dvh::json::Quote;

std::string Nested(int depth, const std::string &inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(ReportJson, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"", false},
      {"  \n ", false},
      {" { } ", true},
      {"[]", true},
      {"{}{}", false},
      {"1 2", false},
      {Nested(9, ""), true},
      {Nested(10, ""), false},
      {Nested(8, "1"), true},
      {Nested(9, "1"), false},
      {"999999999999999999", true},
      {"-999999999999999999", true},
      {"1000000000000000000", false},
      {"01", false},
      {"1.5", false},
      {"1e3", false},
      {"1E3", false},
      {"+1", false},
      {"-", false},
      {".5", false},
      {"true", true},
      {"false", true},
      {"null", true},
      {"True", false},
      {"tru", false},
      {"truex", false},
      {"[true,false]", true},
      {"\"\\ud83d\"", false},
      {"\"\\ude00\"", false},
      {"\"\\ud83dx\"", false},
      {"\"\\ud83d\\u0041\"", false},
      {"\"\\x\"", false},
      {"\"a\tb\"", false},
      {"\"a\nb\"", false},
      {"\"\xC3\xA9\"", true},
      {"\"\xE9\"", false},
      {"\"\xC0\xAF\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{a:1}", false},
      {"{\"a\" 1}", false},
      {"\"unterminated", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Parse(c.text).has_value(), c.accepted) << "text: " << c.text;
}

TEST(ReportJson, ReadsValues) {
  EXPECT_EQ(Parse("0")->number, 0);
  EXPECT_EQ(Parse("-0")->number, 0);
  EXPECT_EQ(Parse("-5")->number, -5);
  EXPECT_EQ(Parse("999999999999999999")->number, 999999999999999999);
  EXPECT_EQ(Parse("\"\\u00e9\"")->text, "\xC3\xA9");
  EXPECT_EQ(Parse("\"\\ud83d\\ude00\"")->text, "\xF0\x9F\x98\x80");
  EXPECT_EQ(Parse("\"\\/\"")->text, "/");
  EXPECT_EQ(Parse("\"a\\u0000b\"")->text, std::string("a\0b", 3));
  EXPECT_EQ(Parse("\"\\b\\f\\n\\r\\t\\\"\\\\\"")->text, "\b\f\n\r\t\"\\");
}

TEST(ReportJson, LookupsSeeTheFirstMemberOnly) {
  auto twice = Parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->members.size(), 2u);
  EXPECT_EQ(twice->NumberOr("a"), 1);
  EXPECT_EQ(Parse(R"({"a":"x","a":2})")->NumberOr("a"), 0);

  auto v = Parse(R"({"n":5,"s":"5","b":1,"z":null,"t":true})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->StringOr("n"), "");
  EXPECT_EQ(v->NumberOr("s"), 0);
  EXPECT_FALSE(v->BoolOr("b"));
  EXPECT_TRUE(v->BoolOr("t"));
  ASSERT_NE(v->Find("z"), nullptr);
  EXPECT_EQ(v->Find("z")->kind, Kind::Null);
  EXPECT_EQ(v->Find("missing"), nullptr);
  for (const char *other : {"[1]", "\"s\""}) {
    auto o = Parse(other);
    EXPECT_EQ(o->Find("a"), nullptr);
    EXPECT_EQ(o->StringOr("a"), "");
    EXPECT_EQ(o->NumberOr("a"), 0);
    EXPECT_FALSE(o->BoolOr("a"));
  }
}

TEST(ReportJson, QuoteEscapesAndRepairs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"\r", "\"\\u000d\""},
      {"\x7F", "\"\\u007f\""},
      {"/", "\"/\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xE9", "\"\\ufffd\""},
      {"\xC3(", "\"\\ufffd(\""},
      {"a\"b\\c\nd\te\b\f", "\"a\\\"b\\\\c\\nd\\te\\u0008\\u000c\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case &c : cases) EXPECT_EQ(Quote(c.in), c.out) << "input: " << c.in;
}

TEST(ReportJson, QuoteReadsBackToTheSameText) {
  const std::string texts[] = {"plain", std::string("nul\0inside", 10), "tab\there\r\n",
                               "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "\x01\x1F\x7F"};
  for (const std::string &t : texts) {
    auto back = Parse(Quote(t));
    ASSERT_TRUE(back) << Quote(t);
    EXPECT_EQ(back->text, t);
  }
  // Invalid bytes come back as the replacement character.
  EXPECT_EQ(Parse(Quote("a\xFF"))->text, "a\xEF\xBF\xBD");
}

}  // namespace
