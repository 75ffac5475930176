// Fuzz target: SZDD expansion never writes past the size its header names.
#include <cstdint>
#include <cstdlib>

#include "dvh_szdd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t n = 0;
  uint8_t *out = dvh_szdd_expand(data, size, &n);
  if (out) {
    uint32_t expected =
        uint32_t(data[10]) | uint32_t(data[11]) << 8 | uint32_t(data[12]) << 16 | uint32_t(data[13]) << 24;
    if (n > expected) std::abort();
    free(out);
  }
  return 0;
}
