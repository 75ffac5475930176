// Fuzz target: the cabinet reader, opening arbitrary bytes and reading every listed file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "install_cabinet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dvh::Cabinet cabinet;
  std::string error;
  if (!cabinet.Open(std::vector<uint8_t>(data, data + size), error)) return 0;
  for (const dvh::CabinetFile &file : cabinet.files) {
    if (file.path.find("..") != std::string::npos) std::abort();
    std::vector<uint8_t> out;
    if (cabinet.Read(file, out, error) && out.size() != file.size) std::abort();
  }
  return 0;
}
