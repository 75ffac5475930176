// The problem-report client's own JSON reader and writer. It is a second reader on purpose,
// beside the framework's zel::json: the report service's rules differ (whole numbers of
// at most 18 digits, at most 8 levels of nesting, the first of two repeated members wins, no
// error message), and the updater and the custom-level records keep the framework's reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvh::json {

enum class Kind { Null, Boolean, Number, String, Array, Object };

struct Member;

// One JSON value, owning its children. A key given twice is kept twice among `members`; the
// lookups see only the first.
struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t number = 0;
  std::string text;  // a string's bytes after its escapes, always valid UTF-8
  std::vector<Value> items;
  // A vector of a type declared later: std::pair would need Value whole here, which clang's
  // library refuses.
  std::vector<Member> members;

  // The first member named `key`, or null when this is no object or has no such member.
  const Value *Find(std::string_view key) const;
  // The first member's text when it is a string, else empty.
  std::string StringOr(std::string_view key) const;
  // The first member's number when it is a number, else 0.
  std::int64_t NumberOr(std::string_view key) const;
  // The first member's value when it is a boolean, else false.
  bool BoolOr(std::string_view key) const;
};

// One member of an object, in the order the text gives it.
struct Member {
  std::string key;
  Value value;
};

// The value of the whole text, or nothing when the text is not one accepted JSON value.
std::optional<Value> Parse(std::string_view text);

// The JSON string literal of a byte string, quotes included. Valid UTF-8 is copied; each byte
// that does not begin a well-formed sequence becomes \ufffd, so the result is always valid.
std::string Quote(std::string_view text);

}  // namespace dvh::json
