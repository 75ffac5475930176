// Fuzz target: the problem reports' JSON reader. A text it accepts holds no value deeper than its
// limit, strings of valid UTF-8 and lookups that find each key's first member; every string
// it read, quoted again, reads back as the same string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_text.h"
#include "report_json.h"

namespace {

using dvh::json::Kind;
using dvh::json::Value;

void CheckString(const std::string &text) {
  if (!dvh::fuzz::ValidUtf8(text)) std::abort();
  const auto again = dvh::json::Parse(dvh::json::Quote(text));
  if (!again || again->kind != Kind::String || again->text != text) std::abort();
}

void Check(const Value &value, int depth) {
  if (depth > 8) std::abort();
  switch (value.kind) {
    case Kind::String:
      CheckString(value.text);
      break;
    case Kind::Array:
      for (const Value &item : value.items) Check(item, depth + 1);
      break;
    case Kind::Object:
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        const auto &member = value.members[i];
        CheckString(member.key);
        // The first of two equal keys wins.
        const Value *found = value.Find(member.key);
        std::size_t first = 0;
        while (value.members[first].key != member.key) ++first;
        if (found != &value.members[first].value) std::abort();
        if (first == i && member.value.kind == Kind::String &&
            value.StringOr(member.key) != member.value.text)
          std::abort();
        Check(member.value, depth + 1);
      }
      break;
    default:
      if (!value.items.empty() || !value.members.empty()) std::abort();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (const auto value = dvh::json::Parse(text)) {
    Check(*value, 0);
  }
  // Quoting any bytes gives one string literal of valid UTF-8.
  const auto quoted = dvh::json::Parse(dvh::json::Quote(text));
  if (!quoted || quoted->kind != Kind::String || (dvh::fuzz::ValidUtf8(text) && quoted->text != text))
    std::abort();
  return 0;
}
