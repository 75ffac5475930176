// Fuzz target: deriving the strings file from an arbitrary executable.
#include <cstddef>
#include <cstdint>

#include "strings_from_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> image(data, data + size), table;
  std::string error;
  dvh::DeriveStringTable(image, {}, table, error);
  return 0;
}
