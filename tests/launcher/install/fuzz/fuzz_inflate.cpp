// Fuzz target: the raw DEFLATE decoder on arbitrary input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "inflate_raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> out;
  const size_t cap = size ? data[0] * 4096u : 0;  // vary the cap with the input
  dvh::InflateRaw(data, size, out, cap);
  if (out.size() > cap) std::abort();
  return 0;
}
