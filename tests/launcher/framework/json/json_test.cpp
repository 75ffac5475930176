/*
 * Pins down the exact behaviour of the JSON reader: its error texts, its nesting limit, when a
 * number also counts as an integer, how strings are decoded and what the tree accessors return.
 * Tests that need only the outcome go through ErrorOf, which folds it into one string; those that
 * look inside the tree call Parse and check the optional before using it. Messages are compared in
 * full, so rewording one in the reader means changing the tables here. The tests share no state
 * and can run in any order.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <string>

using namespace zel::json;

namespace {

// Turns both outcomes into text so that one EXPECT_EQ covers them. "(parsed)" equals none of the
// messages expected here, so a text accepted by mistake cannot pass for a refusal.
std::string ErrorOf(std::string_view text) {
  std::string error;
  std::optional<Value> v = Parse(text, &error);
  if (v) return "(parsed)";
  return error;
}

// Nested(3, '[', ']') gives "[[[]]]": the innermost container is empty, so the text holds exactly
// `depth` containers. `depth` must not be negative, since the cast would turn it into a huge
// length.
std::string Nested(int depth, char open, char close) {
  std::string s(static_cast<std::size_t>(depth), open);
  s += std::string(static_cast<std::size_t>(depth), close);
  return s;
}

}  // namespace

// The message depends on where the reader stops, not on what the text was meant to be. A character
// that starts no other value is reported as a bad number, hence "[1,]" and the byte-order mark. A
// valid prefix is taken first: "01" reads as 0 with a stray 1 after it, and "truex" as true with a
// stray x.
TEST(ZelJson, ErrorMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON"},
      {" \t\r\n", "unexpected end of JSON"},
      {"\xEF\xBB\xBF{}", "invalid JSON number"},
      {"1 2", "unexpected text after the JSON value"},
      {"{\"a\":1} x", "unexpected text after the JSON value"},
      {"tru", "invalid JSON literal"},
      {"nul", "invalid JSON literal"},
      {"falsy", "invalid JSON literal"},
      {"truex", "unexpected text after the JSON value"},
      {"[1,]", "invalid JSON number"},
      {"{\"a\":1,}", "expected a JSON string"},
      {"[1 2]", "expected ',' or ']' in a JSON array"},
      {"[1", "expected ',' or ']' in a JSON array"},
      {"{\"a\" 1}", "expected ':' after a JSON object key"},
      {"{\"a\"", "expected ':' after a JSON object key"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' in a JSON object"},
      {"{\"a\":1,\"a\":2}", "duplicate JSON object key"},
      {"{1:2}", "expected a JSON string"},
      {"+1", "invalid JSON number"},
      {".5", "invalid JSON number"},
      {"1.", "invalid JSON number"},
      {"1e", "invalid JSON number"},
      {"1e+", "invalid JSON number"},
      {"-", "invalid JSON number"},
      {"-x", "invalid JSON number"},
      {"1e999", "invalid JSON number"},
      {"-1e999", "invalid JSON number"},
      {"01", "unexpected text after the JSON value"},
      {"[01]", "expected ',' or ']' in a JSON array"},
      {"\"abc", "unfinished JSON string"},
      {"\"a\tb\"", "control character in a JSON string"},
      {"\"a\\", "unfinished escape in a JSON string"},
      {"\"\\x\"", "invalid escape in a JSON string"},
      {"\"\\u12zz\"", "invalid unicode escape in a JSON string"},
      {"\"\\u12", "unfinished unicode escape in a JSON string"},
      {"\"\\ude00\"", "unpaired low surrogate in a JSON string"},
      {"\"\\ud83dx\"", "unpaired high surrogate in a JSON string"},
      {"\"\\ud83d\"", "unpaired high surrogate in a JSON string"},
      {"\"\\ud83d\\u0041\"", "invalid low surrogate in a JSON string"},
      {"\"\\ud83d\\u00", "unfinished unicode escape in a JSON string"},
      {"\"\\ud83d\\uzzzz\"", "invalid unicode escape in a JSON string"},
      {"\"\xff\"", "invalid UTF-8 in a JSON string"},
      {"\"\x80\"", "invalid UTF-8 in a JSON string"},
      {"\"\xc3\"", "invalid UTF-8 in a JSON string"},
      {"\"\xf8\x88\x80\x80\x80\"", "invalid UTF-8 in a JSON string"},
      {"[\"ok\", {\"k\": [tru]}]", "invalid JSON literal"},
  };
  for (const auto &[text, message] : cases) {
    EXPECT_EQ(ErrorOf(text), message) << "text: " << text;
  }
}

TEST(ZelJson, NestingLimitCountsArraysAndObjects) {
  EXPECT_EQ(ErrorOf(Nested(64, '[', ']')), "(parsed)");
  EXPECT_EQ(ErrorOf(Nested(65, '[', ']')), "JSON nesting is too deep");
  // 32 objects around 32 arrays make 64; one more array is one too many.
  std::string mixed;
  // Each object is left open right after its key, so whatever is appended becomes the innermost
  // value; `tail` then closes all 32.
  for (int i = 0; i < 32; ++i) mixed += "{\"k\":";
  std::string tail;
  for (int i = 0; i < 32; ++i) tail += "}";
  EXPECT_EQ(ErrorOf(mixed + Nested(32, '[', ']') + tail), "(parsed)");
  EXPECT_EQ(ErrorOf(mixed + Nested(33, '[', ']') + tail), "JSON nesting is too deep");
  // A scalar inside the 64th container is fine.
  EXPECT_EQ(ErrorOf(std::string(64, '[') + "1" + std::string(64, ']')), "(parsed)");
  // Depth is given back as containers close: siblings never add up.
  std::string siblings = "[" + Nested(63, '[', ']') + "," + Nested(63, '[', ']') + "]";
  // The text holds 1 + 63 + 63 = 127 containers but its deepest path is only 64, so a counter that
  // was never lowered would refuse it.
  EXPECT_EQ(ErrorOf(siblings), "(parsed)");
}

// The form of the text decides whether there is an integer: "1.0" and "1e2" are whole numbers but
// have none, and neither has a value outside 64 bits. The double is filled in either way.
// Underflow is accepted as 0 ("1e-400"), unlike the overflow refused in ErrorMessages.
TEST(ZelJson, Integers) {
  struct Case {
    const char *text;
    bool has_integer;
    std::int64_t integer;
    double number;
  };
  // As doubles, 9223372036854775807 and 9223372036854775808 are the same number, 2^63, so only the
  // integer fields can tell the first and third rows apart.
  const Case cases[] = {
      {"9223372036854775807", true, INT64_MAX, 9223372036854775807.0},
      {"-9223372036854775808", true, INT64_MIN, -9223372036854775808.0},
      {"9223372036854775808", false, 0, 9223372036854775808.0},
      {"-9223372036854775809", false, 0, -9223372036854775809.0},
      {"1.0", false, 0, 1.0},
      {"1e2", false, 0, 100.0},
      {"-0", true, 0, -0.0},
      {"0", true, 0, 0.0},
      {"-12", true, -12, -12.0},
      {"1e-400", false, 0, 0.0},
  };
  for (const Case &c : cases) {
    std::string error;
    std::optional<Value> v = Parse(c.text, &error);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << error;
    EXPECT_EQ(v->kind, Kind::Number) << c.text;
    EXPECT_EQ(v->has_integer, c.has_integer) << c.text;
    // The 0 in rows without an integer is filler, so it is not compared.
    if (c.has_integer) {
      EXPECT_EQ(v->integer, c.integer) << c.text;
    }
    EXPECT_DOUBLE_EQ(v->number, c.number) << c.text;
    EXPECT_EQ(v->AsInt64().has_value(), c.has_integer) << c.text;
  }
  EXPECT_FALSE(Parse("1.5", nullptr)->AsInt64().has_value());
}

TEST(ZelJson, StringsAndEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\u00e9\"", "\xC3\xA9"},
      {"\"\\u20AC\"", "\xE2\x82\xAC"},
      {"\"\\u0000\"", std::string(1, '\0')},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
      {"\"\xC0\x80\"", "\xC0\x80"},  // overlong forms are not refused
      {"\"\x7f\"", "\x7f"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
  };
  for (const auto &[text, decoded] : cases) {
    std::string error;
    std::optional<Value> v = Parse(text, &error);
    ASSERT_TRUE(v.has_value()) << text << ": " << error;
    EXPECT_EQ(v->kind, Kind::String);
    EXPECT_EQ(v->string, decoded) << text;
  }
}

TEST(ZelJson, TreeAndAccessors) {
  std::string error = "untouched";
  std::optional<Value> v =
      Parse(" {\"zeta\": [1, true, null, \"s\"], \"alpha\": {\"n\": -2.5}, \"mid\": false} ", &error);
  ASSERT_TRUE(v.has_value()) << error;
  // A successful parse leaves the caller's error string alone, so only the returned optional tells
  // success from failure.
  EXPECT_EQ(error, "untouched");
  ASSERT_EQ(v->kind, Kind::Object);
  std::string order;
  for (const auto &[key, member] : v->AsObject()) order += key + ",";
  EXPECT_EQ(order, "alpha,mid,zeta,") << "members are ordered by key bytes";

  const Value *zeta = v->Find("zeta");
  ASSERT_NE(zeta, nullptr);
  ASSERT_EQ(zeta->AsArray().size(), 4u);
  EXPECT_EQ(zeta->At(0)->AsInt64().value_or(-1), 1);
  EXPECT_TRUE(zeta->At(1)->boolean);
  EXPECT_EQ(zeta->At(2)->kind, Kind::Null);
  EXPECT_EQ(zeta->At(3)->string, "s");
  EXPECT_EQ(zeta->At(4), nullptr);
  EXPECT_DOUBLE_EQ(v->Find("alpha")->Find("n")->number, -2.5);
  EXPECT_EQ(v->Find("missing"), nullptr);

  // Asking a value of the wrong kind gives a null pointer or an empty container instead of
  // failing, so callers can probe a tree without testing the kind first.
  EXPECT_EQ(zeta->Find("a"), nullptr) << "Find on an array";
  EXPECT_EQ(v->At(0), nullptr) << "At on an object";
  EXPECT_TRUE(v->Find("zeta")->At(3)->AsArray().empty()) << "AsArray on a string";
  EXPECT_TRUE(zeta->AsObject().empty());

  // Copies share their containers.
  Value copy = *v;
  EXPECT_EQ(copy.object.get(), v->object.get());

  EXPECT_STREQ(KindName(Kind::Object), "object");
  EXPECT_STREQ(KindName(static_cast<Kind>(42)), "unknown");
}

TEST(ZelJson, EmptyContainersAndWhitespace) {
  for (const char *text : {"[]", "{}", " [ ] ", "\n{\r\n}\t", "[[], {}]"}) {
    EXPECT_EQ(ErrorOf(text), "(parsed)") << text;
  }
  // Only space, tab, LF and CR are whitespace.
  EXPECT_EQ(ErrorOf("\f1"), "invalid JSON number");
  EXPECT_EQ(ErrorOf("1\v"), "unexpected text after the JSON value");
}
