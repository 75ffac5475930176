// Fuzz target: the strict JSON reader. A text it accepts holds no deeper nesting than its limit,
// exact integers that agree with their numbers and members found under their own keys; a text
// it refuses says why. (Its strings are UTF-8 by structure only, overlong forms allowed.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json.h"

namespace {

using zel::json::Kind;
using zel::json::Value;

void check(const Value &value, int depth) {
  if (depth > zel::json::kMaxDepth) std::abort();
  switch (value.kind) {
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
        if (value.Find(key) != &member) std::abort();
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
      zel::json::Parse(std::string_view(reinterpret_cast<const char *>(data), size), &error);
  if (value) {
    check(*value, value->kind == Kind::Array || value->kind == Kind::Object ? 1 : 0);
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
