/*
 * Parses JSON text by recursive descent into a tree of Value, and offers lookups that answer a
 * wrong kind with null or an empty container. Parser moves one position through the text, and each
 * successful parse step leaves it just past what was read. The first failure is recorded and
 * handed up as false through every level, after which the position and the partly built Value mean
 * nothing. Parse drives it all and accepts only whitespace after the value.
 */
#include "json.h"

#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "utf8.h"

namespace zel::json {
namespace {

// One shared instance, so AsArray can return a reference for a value that holds no array.
const Array &EmptyArray() {
  static const Array empty;
  return empty;
}

const Object &EmptyObject() {
  static const Object empty;
  return empty;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Structure only: overlong forms, encoded surrogates and values above U+10FFFF pass.
bool IsStructurallyUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t follow;
    // The high bits of the lead byte give the number of bytes that follow: 0xE2 starts with 1110
    // and needs two. A stray continuation byte such as 0x80 fits no form and fails.
    if (c < 0x80)
      follow = 0;
    else if ((c & 0xE0) == 0xC0)
      follow = 1;
    else if ((c & 0xF0) == 0xE0)
      follow = 2;
    else if ((c & 0xF8) == 0xF0)
      follow = 3;
    else
      return false;
    // `i` is below the size here, so the subtraction cannot wrap; a sequence cut off by the end of
    // the text fails.
    if (s.size() - i - 1 < follow) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

// The number grammar has already been checked; strtod in the C locale so a user locale
// with a decimal comma cannot change the result.
bool ToDouble(const std::string &text, double &out) {
  // Made once, on first use, and kept for the life of the process. If it cannot be made, every
  // number is refused.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c_locale == static_cast<locale_t>(0)) return false;
  char *end = nullptr;
  errno = 0;
  double value = strtod_l(text.c_str(), &end, c_locale);
  if (end != text.c_str() + text.size()) return false;
  // An underflow reads as the nearest tiny value or zero; an overflow is refused below.
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

}  // namespace

const char *KindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "unknown";
}

std::optional<std::int64_t> Value::AsInt64() const {
  // A literal with a fraction or exponent, such as 2.0, or one beyond 64 bits yields nothing here
  // instead of a rounded integer.
  if (kind == Kind::Number && has_integer) return integer;
  return std::nullopt;
}

const Array &Value::AsArray() const {
  return (kind == Kind::Array && array) ? *array : EmptyArray();
}

const Object &Value::AsObject() const {
  return (kind == Kind::Object && object) ? *object : EmptyObject();
}

const Value *Value::Find(std::string_view key) const {
  if (kind != Kind::Object || !object) return nullptr;
  auto it = object->find(key);
  // The pointer leads into the container and is good only while that member exists.
  return it == object->end() ? nullptr : &it->second;
}

const Value *Value::At(std::uint64_t index) const {
  // The index is compared in full width first, so the narrowing below loses nothing.
  if (kind != Kind::Array || !array || index >= array->size()) return nullptr;
  return &(*array)[static_cast<std::size_t>(index)];
}

// The first message wins, since it is set where the trouble was found. The result is false in
// every case, so callers can return the call itself.
bool Parser::Fail(const char *message) {
  if (error_.empty()) error_ = message;
  return false;
}

void Parser::SkipWhitespace() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

bool Parser::ParseValue(Value &value) {
  SkipWhitespace();
  if (AtEnd()) return Fail("unexpected end of JSON");
  char c = text_[pos_];
  switch (c) {
    case '"':
      value.kind = Kind::String;
      return ParseString(value.string);
    case '[':
      return ParseArray(value);
    case '{':
      return ParseObject(value);
    case 't':
    case 'f':
    case 'n': {
      // substr stops at the end of the text, so a cut-off "tru" merely compares unequal. Letters
      // after a complete literal, as in "truex", are left for the caller to refuse.
      std::string_view rest = text_.substr(pos_);
      if (rest.substr(0, 4) == "true") {
        value.kind = Kind::Bool;
        value.boolean = true;
        pos_ += 4;
      } else if (rest.substr(0, 5) == "false") {
        value.kind = Kind::Bool;
        value.boolean = false;
        pos_ += 5;
      } else if (rest.substr(0, 4) == "null") {
        value.kind = Kind::Null;
        pos_ += 4;
      } else {
        return Fail("invalid JSON literal");
      }
      return true;
    }
    // Any other character lands here too and is refused there unless it is a minus or a digit.
    default:
      return ParseNumber(value);
  }
}

bool Parser::ParseNumber(Value &value) {
  std::size_t start = pos_;
  bool negative = false;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (AtEnd() || !IsDigit(text_[pos_])) return Fail("invalid JSON number");
  // A leading zero stands alone: in "012" the number ends after the "0", and the caller then fails
  // on the "1".
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }
  std::size_t integer_end = pos_;
  bool integral = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (AtEnd() || !IsDigit(text_[pos_])) return Fail("invalid JSON number");
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (AtEnd() || !IsDigit(text_[pos_])) return Fail("invalid JSON number");
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }

  value.has_integer = false;
  value.integer = 0;
  if (integral) {
    // Accumulate towards the negative side, which holds the most negative value too.
    std::int64_t acc = 0;
    bool fits = true;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = start + (negative ? 1 : 0); i < integer_end; ++i) {
      int digit = text_[i] - '0';
      // Asks whether acc * 10 - digit would fall below kMin without computing it, as signed
      // overflow is undefined. At acc = -922337203685477580, digit 8 gives that same bound and
      // fits, while digit 9 gives -922337203685477579 and does not.
      if (acc < (kMin + digit) / 10) {
        fits = false;
        break;
      }
      acc = acc * 10 - digit;
    }
    // 9223372036854775808 without a minus has no 64-bit form, and negating kMin would overflow.
    if (fits && !negative && acc == kMin) fits = false;
    if (fits) {
      value.integer = negative ? acc : -acc;
      value.has_integer = true;
    }
  }
  double number = 0.0;
  // The double is filled for integers as well, so one too large for 64 bits is still a valid
  // number. The text is copied because strtod needs a terminating NUL, which a view does not
  // promise.
  if (!ToDouble(std::string(text_.substr(start, pos_ - start)), number)) {
    value.has_integer = false;
    return Fail("invalid JSON number");
  }
  value.number = number;
  value.kind = Kind::Number;
  return true;
}

bool Parser::ReadHex4(std::uint32_t &unit) {
  // The position never passes the end, so the difference cannot wrap.
  if (text_.size() - pos_ < 4) return Fail("unfinished unicode escape in a JSON string");
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = HexDigit(text_[pos_ + i]);
    if (digit < 0) return Fail("invalid unicode escape in a JSON string");
    unit = unit * 16 + static_cast<std::uint32_t>(digit);
  }
  pos_ += 4;
  return true;
}

bool Parser::ParseString(std::string &out) {
  if (AtEnd() || text_[pos_] != '"') return Fail("expected a JSON string");
  ++pos_;
  out.clear();
  while (true) {
    if (AtEnd()) return Fail("unfinished JSON string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      break;
    }
    // Line breaks and tabs inside a string must be written as escapes.
    if (c < 0x20) return Fail("control character in a JSON string");
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    ++pos_;
    if (AtEnd()) return Fail("unfinished escape in a JSON string");
    char e = text_[pos_++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t unit = 0;
        if (!ReadHex4(unit)) return false;
        // A low surrogate counts only directly after a high one, and the branch below consumes
        // that pair together.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("unpaired low surrogate in a JSON string");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            return Fail("unpaired high surrogate in a JSON string");
          pos_ += 2;
          std::uint32_t low = 0;
          if (!ReadHex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return Fail("invalid low surrogate in a JSON string");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
          // 0x1F600.
          dvh::text::AppendUtf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
        } else {
          dvh::text::AppendUtf8(out, unit);
        }
        break;
      }
      default:
        return Fail("invalid escape in a JSON string");
    }
  }
  // Raw bytes were copied one at a time, so their sequences can be judged only on the finished
  // string.
  if (!IsStructurallyUtf8(out)) return Fail("invalid UTF-8 in a JSON string");
  return true;
}

bool Parser::ParseArray(Value &value) {
  // Arrays and objects share this count, which bounds the recursion and so the stack. It is not
  // lowered on a failure, because the whole parse ends there.
  if (++depth_ > kMaxDepth) return Fail("JSON nesting is too deep");
  ++pos_;
  value.kind = Kind::Array;
  value.array = std::make_shared<Array>();
  SkipWhitespace();
  // The empty array is settled before the loop, where a value must follow each comma; "[1,]"
  // therefore fails.
  if (!AtEnd() && text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return true;
  }
  while (true) {
    Value element;
    if (!ParseValue(element)) return false;
    value.array->push_back(std::move(element));
    SkipWhitespace();
    if (!AtEnd() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (!AtEnd() && text_[pos_] == ']') {
      ++pos_;
      break;
    }
    return Fail("expected ',' or ']' in a JSON array");
  }
  --depth_;
  return true;
}

bool Parser::ParseObject(Value &value) {
  if (++depth_ > kMaxDepth) return Fail("JSON nesting is too deep");
  ++pos_;
  value.kind = Kind::Object;
  value.object = std::make_shared<Object>();
  SkipWhitespace();
  if (!AtEnd() && text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return true;
  }
  while (true) {
    SkipWhitespace();
    std::string key;
    // A key has to begin with a quote, so a comma before the closing brace fails here.
    if (!ParseString(key)) return false;
    SkipWhitespace();
    if (AtEnd() || text_[pos_] != ':') return Fail("expected ':' after a JSON object key");
    ++pos_;
    Value member;
    if (!ParseValue(member)) return false;
    // A repeated key ends the parse instead of one value silently winning. The check comes after
    // the member is read, so an error inside that member is reported first.
    if (value.object->find(key) != value.object->end()) return Fail("duplicate JSON object key");
    value.object->emplace(std::move(key), std::move(member));
    SkipWhitespace();
    if (!AtEnd() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (!AtEnd() && text_[pos_] == '}') {
      ++pos_;
      break;
    }
    return Fail("expected ',' or '}' in a JSON object");
  }
  --depth_;
  return true;
}

std::optional<Value> Parse(std::string_view text, std::string *error) {
  Parser parser(text);
  Value value;
  if (!parser.ParseValue(value)) {
    // `error` may be null, and is written only on failure.
    if (error) *error = parser.error();
    return std::nullopt;
  }
  parser.SkipWhitespace();
  // Text such as "1 2" holds a valid value first and is refused only by this check.
  if (!parser.AtEnd()) {
    parser.Fail("unexpected text after the JSON value");
    if (error) *error = parser.error();
    return std::nullopt;
  }
  return value;
}

}  // namespace zel::json
