// Fuzz target: the strict JSON reader. A text it accepts holds only valid UTF-8 in its strings
// and keys, no deeper nesting than its limit, and exact integers that agree with their numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "entry_names.h"
#include "json.h"

namespace {

using zel::update::json::Kind;
using zel::update::json::Value;

void check(const Value &value, int depth) {
  if (depth > zel::update::json::kMaxDepth) std::abort();
  switch (value.kind) {
    case Kind::String:
      if (!dvh::IsUtf8(value.string)) std::abort();
      break;
    case Kind::Number:
      if (value.has_integer &&
          (value.AsInt64() != value.integer || static_cast<double>(value.integer) != value.number))
        std::abort();
      break;
    case Kind::Array:
      for (const Value &element : value.AsArray()) check(element, depth + 1);
      break;
    case Kind::Object:
      for (const auto &[key, member] : value.AsObject()) {
        if (!dvh::IsUtf8(key) || value.Find(key) != &member) std::abort();
        check(member, depth + 1);
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  const auto value =
      zel::update::json::Parse(std::string_view(reinterpret_cast<const char *>(data), size), &error);
  if (value) {
    if (!dvh::IsUtf8(std::string(reinterpret_cast<const char *>(data), size))) std::abort();
    check(*value, value->kind == Kind::Array || value->kind == Kind::Object ? 1 : 0);
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
