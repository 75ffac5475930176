// Fuzz target: TGA decoding. An accepted picture has the size its header gives, opaque pixels,
// and decodes again the same; a refused one leaves the outputs untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fa_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint32_t *px = nullptr;
  int32_t w = -7, h = -7;
  if (!fa_tga_decode(data, size, &px, &w, &h)) {
    if (px || w != -7 || h != -7) std::abort();
    return 0;
  }
  if (size < 18 || w != (data[12] | data[13] << 8) || h != (data[14] | data[15] << 8)) std::abort();
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
    if ((px[i] >> 24) != 0xFF) std::abort();
  uint32_t *again = nullptr;
  int32_t w2, h2;
  if (!fa_tga_decode(data, size, &again, &w2, &h2) || std::memcmp(px, again, size_t(w) * size_t(h) * 4) != 0)
    std::abort();
  std::free(px);
  std::free(again);
  return 0;
}
