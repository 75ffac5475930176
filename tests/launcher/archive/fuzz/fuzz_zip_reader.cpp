// libFuzzer target for the ZIP reader.
#include "fuzz_archive_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const unsigned char kSignature[] = {0x50, 0x4B, 0x03, 0x04};
  dvh::fuzz::OpenAndExtract(data, size, kSignature, sizeof kSignature);
  return 0;
}
