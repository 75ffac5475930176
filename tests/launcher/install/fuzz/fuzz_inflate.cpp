// Fuzz target: the raw DEFLATE decoder on arbitrary input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "inflate_raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> out;
  const size_t cap = size ? data[0] * 4096u : 0;  // vary the cap with the input
  const bool ok = dvh::InflateRaw(data, size, out, cap);
  if (out.size() > cap) std::abort();
  // Where the processor has its own path, the portable one must give the same verdict and bytes.
  if (dvh::InflateUsePath("bmi2")) {
    dvh::InflateUsePath("portable");
    std::vector<uint8_t> again;
    const bool again_ok = dvh::InflateRaw(data, size, again, cap);
    dvh::InflateUsePath(nullptr);
    if (again_ok != ok || again != out) std::abort();
  }
  return 0;
}
