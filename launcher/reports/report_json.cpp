/*
 * Reads JSON by recursive descent into a tree of values, and writes single strings back as
 * literals. One cursor moves forward through the text: ParseValue picks the parser by the first
 * character after the blanks, and that parser leaves the cursor just past its value. A false from
 * a parser ends the whole parse, so no partly filled tree reaches a caller. The typed lookups give
 * the same default for a missing member as for one of another kind. Reader and writer both take a
 * Utf8Size of zero as a malformed sequence, which the reader refuses and the writer replaces.
 */
#include "report_json.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "utf8.h"

namespace dvh::json {
namespace {

using dvh::text::Utf8Size;

// A value may lie inside at most this many arrays or objects.
constexpr int kMaxDepth = 8;
// The largest number this lets through, 999999999999999999, is below the 64-bit limit of about
// 9.22e18, so strtoll cannot overflow.
constexpr std::size_t kMaxDigits = 18;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Only blanks may follow the value: "{} " is accepted, "1 2" is not.
  std::optional<Value> ParseAll() {
    Value value;
    if (!ParseValue(0, value)) return std::nullopt;
    SkipSpace();
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }
  // The cursor never passes the end of the text, so the subtraction cannot wrap around.
  bool Remains(std::size_t n) const { return text_.size() - pos_ >= n; }
  // Only the prefix is compared. "trueish" matches here and fails afterwards, when the caller
  // finds "i" where it needs a separator or the end.
  bool Word(std::string_view word) {
    if (!Remains(word.size()) || text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ParseValue(int depth, Value &out) {
    // The outermost value has depth 0, so one inside eight containers still passes and one inside
    // nine fails, plain numbers and strings included. This also bounds the recursion on hostile or
    // broken input.
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') return ParseObject(depth, out);
    if (c == '[') return ParseArray(depth, out);
    if (c == '"') {
      out.kind = Kind::String;
      return ParseString(out.text);
    }
    if (Word("true")) {
      out.kind = Kind::Boolean;
      out.boolean = true;
      return true;
    }
    if (Word("false")) {
      out.kind = Kind::Boolean;
      return true;
    }
    // Neither null nor false has a value to store: each caller hands in a fresh Value, whose
    // defaults are already Null and false.
    if (Word("null")) return true;
    return ParseNumber(out);
  }

  bool ParseObject(int depth, Value &out) {
    out.kind = Kind::Object;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // After a comma the loop demands another key, so the trailing comma in {"a":1,} is refused:
    // the closing brace is not a quote.
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') return false;
      std::string key;
      if (!ParseString(key)) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return false;
      ++pos_;
      Value member;
      if (!ParseValue(depth + 1, member)) return false;
      out.members.push_back(Member{std::move(key), std::move(member)});
      SkipSpace();
      if (pos_ >= text_.size()) return false;
      const char next = text_[pos_++];
      if (next == '}') return true;
      if (next != ',') return false;
    }
  }

  bool ParseArray(int depth, Value &out) {
    out.kind = Kind::Array;
    ++pos_;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Value item;
      // In "[1,]" the bracket after the comma reaches ParseNumber, which finds no digits and
      // fails.
      if (!ParseValue(depth + 1, item)) return false;
      out.items.push_back(std::move(item));
      SkipSpace();
      if (pos_ >= text_.size()) return false;
      const char next = text_[pos_++];
      if (next == ']') return true;
      if (next != ',') return false;
    }
  }

  // Whatever ParseValue does not recognise lands here, so this is also where stray characters are
  // refused, by the digit count of zero.
  bool ParseNumber(Value &out) {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    const std::size_t digits = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    const std::size_t count = pos_ - digits;
    if (count == 0 || count > kMaxDigits) return false;
    // A lone "0" or "-0" passes, "007" does not.
    if (text_[digits] == '0' && count > 1) return false;
    // Without this check 1.5 would be read as 1, with the rest left to confuse the caller.
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
      return false;
    // strtoll needs a terminated string, which a view into the middle of the text is not.
    const std::string number(text_.substr(start, pos_ - start));
    out.kind = Kind::Number;
    out.number = std::strtoll(number.c_str(), nullptr, 10);
    return true;
  }

  // Moves the cursor only when all four digits are valid.
  bool ReadHex4(std::uint32_t &cp) {
    if (!Remains(4)) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = HexValue(text_[pos_ + i]);
      if (v < 0) return false;
      cp = cp * 16 + static_cast<std::uint32_t>(v);
    }
    pos_ += 4;
    return true;
  }

  bool ParseString(std::string &out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw control bytes, line feeds among them, must arrive as escapes.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!ParseEscape(out)) return false;
        continue;
      }
      const std::size_t size = Utf8Size(text_, pos_);
      if (size == 0) return false;
      out.append(text_.substr(pos_, size));
      pos_ += size;
    }
  }

  bool ParseEscape(std::string &out) {
    ++pos_;
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    switch (c) {
      case '"': case '/': case '\\': out.push_back(c); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!ReadHex4(cp)) return false;
    // A low surrogate may only come second, after a high one.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!Remains(2) || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return false;
      pos_ += 2;
      if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00);
    }
    dvh::text::AppendUtf8(out, cp);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The pointer leads into this value's own members, so it lasts only while they are neither changed
// nor destroyed.
const Value *Value::Find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto &[name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

std::string Value::StringOr(std::string_view key) const {
  const Value *v = Find(key);
  return v && v->kind == Kind::String ? v->text : std::string();
}

std::int64_t Value::NumberOr(std::string_view key) const {
  const Value *v = Find(key);
  return v && v->kind == Kind::Number ? v->number : 0;
}

bool Value::BoolOr(std::string_view key) const {
  const Value *v = Find(key);
  return v && v->kind == Kind::Boolean && v->boolean;
}

std::optional<Value> Parse(std::string_view text) { return Parser(text).ParseAll(); }

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c >= 0x80) {
      const std::size_t size = Utf8Size(text, i);
      if (size == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      out.append(text.substr(i, size));
      i += size;
      // The index has already moved past the whole sequence, so the shared step at the loop's end
      // must be skipped.
      continue;
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

}  // namespace dvh::json
