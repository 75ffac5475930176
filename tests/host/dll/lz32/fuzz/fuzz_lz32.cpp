// Fuzz target: lz32's SZDD expander and its file slots. The input's first byte gives the number
// of calls (up to 15) that follow as 9-byte records (kind, then two little-endian arguments);
// the rest is the file, opened through LZOpenFileA and served by LZRead, LZSeek and LZClose.
// An expansion keeps to its declared size; a read never hands out more than asked or than the
// file holds; a seek lands inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dvh_vpath.h"
#include "fuzz_files.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "lz32.h"

namespace {

constexpr uint32_t kBad = LZ_ERROR_BADINHANDLE;
constexpr uint32_t kBufferSize = 0x10000;

struct Guest {
  uint32_t area = 0;  // the file name, then a buffer the reads may fill
  std::string file;
};

const Guest &guest() {
  static const Guest g = [] {
    Guest made;
    if (!gm_init(nullptr, 0)) std::abort();
    const std::string drive = dvh::fuzz::ScratchFolder() + "/c";
    std::filesystem::create_directories(drive);
    dvh_vpath *vpath = dvh_vpath_new();
    if (!dvh_vpath_mount(vpath, 'C', drive.c_str())) std::abort();
    hle_init(vpath, 0x400000, "C:\\dravholt.exe");
    made.area = gm_alloc_pages(0, 0x1000 + kBufferSize, "lz32 fuzz");
    if (!made.area) std::abort();
    std::memcpy(gm_ptr(made.area, 16), "C:\\LEVEL.GR_", 13);
    made.file = drive + "/level.gr_";
    return made;
  }();
  return g;
}

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Guest &g = guest();
  if (size == 0) return 0;
  const size_t calls = std::min<size_t>(data[0] & 15, (size - 1) / 9);
  const uint8_t *script = data + 1, *file = data + 1 + 9 * calls;
  const size_t file_size = size - 1 - 9 * calls;

  uint8_t *expanded = nullptr;
  size_t expanded_size = 0;
  const int expansion = z_szdd_expand(file, file_size, &expanded, &expanded_size);
  if (expansion == 1 && (file_size < 14 || expanded_size != le32(file + 10))) std::abort();
  std::free(expanded);
  const int64_t served = expansion == 1 ? int64_t(expanded_size) : int64_t(file_size);

  dvh::fuzz::WriteFile(g.file, file, file_size);
  const uint32_t open_args[3] = {g.area, g.area + 0x100, 0};
  const uint32_t handle = uint32_t(z_LZOpenFileA(open_args, nullptr));
  if ((handle == kBad) != (expansion < 0)) std::abort();
  if (handle == kBad) return 0;
  int64_t position = 0;
  for (size_t i = 0; i < calls; ++i) {
    const uint8_t *call = script + 9 * i;
    const uint32_t a = le32(call + 1), b = le32(call + 5);
    if (call[0] & 1) {
      const uint32_t args[3] = {handle, a, b % 3};
      const uint32_t at = uint32_t(z_LZSeek(args, nullptr));
      if (at != kBad) {
        if (at > served) std::abort();
        position = at;
      }
    } else {
      const uint32_t count = b % (kBufferSize + 1);
      const uint32_t args[3] = {handle, g.area + 0x1000, count};
      const uint32_t got = uint32_t(z_LZRead(args, nullptr));
      if (got == kBad || got > count || position + got > served) std::abort();
      position += got;
    }
  }
  const uint32_t close_args[1] = {handle};
  z_LZClose(close_args, nullptr);
  if (lx_lz32_open_count() != 0) std::abort();
  return 0;
}
