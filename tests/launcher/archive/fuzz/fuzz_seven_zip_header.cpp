// libFuzzer target for the judge of 7z headers, over a header's bytes as the SDK would parse them.
#include <cstddef>
#include <cstdint>

#include "seven_zip_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The first byte is the entry limit, so that small inputs reach the counts around it.
  if (size == 0) return 0;
  dvh::JudgeSevenZipHeader({data + 1, size - 1}, data[0]);
  return 0;
}
