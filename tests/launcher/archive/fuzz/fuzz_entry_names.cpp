// libFuzzer target for the entry-name decoders: every result must be UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::string from1252 = dvh::FromWindows1252(bytes);
  if (!dvh::IsUtf8(from1252)) std::abort();
  // Units are built low byte first, so 3D D8 gives D83D. An odd last byte is left out: 5 bytes
  // make 2 units.
  std::vector<unsigned short> units(size / 2);
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<unsigned short>(data[2 * i] | (data[2 * i + 1] << 8));
  if (!dvh::IsUtf8(dvh::FromUtf16(units.data(), units.size()))) std::abort();
  const std::string slashes = dvh::ForwardSlashes(bytes);
  // The replacement must be one byte for one byte, so a changed length is as much a failure as a
  // backslash left over.
  if (slashes.size() != bytes.size() || slashes.find('\\') != std::string::npos) std::abort();
  return 0;
}
