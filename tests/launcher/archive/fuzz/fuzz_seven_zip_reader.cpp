// libFuzzer target for the 7z reader, its block streaming and spool.
#include "fuzz_archive_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const unsigned char kSignature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  dvh::fuzz::OpenAndExtract(data, size, kSignature, sizeof kSignature);
  return 0;
}
