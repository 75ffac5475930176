// Fuzz target: the BMP test of replacement textures, over a file's first bytes and its size. A
// header it passes holds what the test promises, checked here by its own reading.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dvh_custom_level.h"

namespace {

uint32_t u32(const uint8_t *b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The file's size from the input's own length, or from its last 8 bytes past the header.
  uint64_t file_size = size;
  if (size >= 62) std::memcpy(&file_size, data + size - 8, 8);
  if (!dvh_custom_level_texture_ok(data, size, file_size)) return 0;
  if (size < 54 || data[0] != 'B' || data[1] != 'M') std::abort();
  const uint32_t width = u32(data + 18);
  const int64_t height = int32_t(u32(data + 22));
  const uint64_t rows = uint64_t(height < 0 ? -height : height);
  if (width < 1 || width > 2048 || rows < 1 || rows > 2048 || (data[28] | data[29] << 8) != 8) std::abort();
  if (u32(data + 30) != 0 || u32(data + 46) > 256 || u32(data + 10) < 54) std::abort();
  if (file_size < u32(data + 10) + rows * ((width + 3) & ~3u)) std::abort();
  return 0;
}
