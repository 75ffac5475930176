// Fuzz target: a picture decoded, its mips completed and its largest levels dropped.
#include <cstdint>
#include <cstdlib>

#include "dvh_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dvh_picture p;
  if (!dvh_picture_decode(data, size, &p)) return 0;
  uint64_t bytes = 0;
  for (int n = 0; n < p.levels; ++n) {
    uint32_t w, h;
    if (!dvh_picture_level(&p, n, &w, &h)) std::abort();
    bytes += uint64_t(w) * h * 4;
  }
  if (bytes != p.bytes) std::abort();
  if (uint64_t(p.width) * p.height <= 1u << 20) dvh_picture_complete(&p, int(size & 1));
  dvh_picture_limit(&p, 64);
  dvh_picture_free(&p);
  return 0;
}
