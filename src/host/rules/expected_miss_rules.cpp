/*
 * Both recognisers look only at the file part of the path, after ruling out null texts, and keep
 * no state between calls.
 */
#include "expected_miss_rules.h"

#include <string.h>

#include "rules_text.h"

int32_t host_expected_miss(const char *call_name, const char *path, uint32_t error) {
  if (call_name == nullptr || path == nullptr) return 0;
  if (strcmp(call_name, "FindFirstFileA") != 0 || error != 2u) return 0;
  return rules_text::equals_nocase(rules_text::file_part(path, false), "*.swp") ? 1 : 0;
}

int32_t host_unavailable_library(const char *path) {
  if (path == nullptr) return 0;
  return rules_text::equals_nocase(rules_text::file_part(path, false), "A3d.dll") ? 1 : 0;
}
