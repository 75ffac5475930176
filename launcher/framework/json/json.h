// A strict JSON reader (RFC 8259) for release descriptions and the custom-level records.
// Nesting is limited to 64 containers, duplicate keys and invalid UTF-8 are refused, and
// integers that fit 64 bits are kept exactly beside the double value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::json {

// Containers deeper than this are refused, which also bounds the reader's recursion.
inline constexpr int kMaxDepth = 64;

enum class Kind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

// "null", "bool", "number", "string", "array", "object"; "unknown" for other values.
const char *KindName(Kind kind);

struct Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

// One JSON value. Copies share the elements and members of arrays and objects.
struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::int64_t integer = 0;
  bool has_integer = false;
  std::string string;
  std::shared_ptr<Array> array;
  std::shared_ptr<Object> object;

  // The exact integer of a number written without fraction or exponent that fits 64 bits.
  std::optional<std::int64_t> AsInt64() const;
  // The elements, or an empty vector when this is no array.
  const Array &AsArray() const;
  // The members ordered by key, or an empty map when this is no object.
  const Object &AsObject() const;
  // The member named exactly `key`, or null when this is no object or lacks it.
  const Value *Find(std::string_view key) const;
  // The element at `index`, or null when this is no array or the index is out of range.
  const Value *At(std::uint64_t index) const;
};

// Parses one JSON text. Returns the value, or nothing with the first error's message in
// `*error` (when given).
std::optional<Value> Parse(std::string_view text, std::string *error);

// The reader behind Parse; one per text.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Each reads one item at the current position; false after recording an error.
  bool ParseValue(Value &value);
  bool ParseObject(Value &value);
  bool ParseArray(Value &value);
  bool ParseNumber(Value &value);
  bool ParseString(std::string &out);

  void SkipWhitespace();
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The first recorded error, empty while there is none.
  const std::string &error() const { return error_; }
  // Records `message` unless an earlier error is recorded; returns false.
  bool Fail(const char *message);

 private:
  bool ReadHex4(std::uint32_t &unit);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

}  // namespace zel::json
