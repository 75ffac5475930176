// Fuzz target: the registry file loaded into a store, saved and loaded again: the second store
// holds the same values, byte for byte, under every name the file spelled, and the same lines
// not taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvh_reg.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = dvh::fuzz::ScratchFolder() + "/" DVH_REG_FILE_NAME;
  const std::string copy = dvh::fuzz::ScratchFolder() + "/saved.txt";
  dvh::fuzz::WriteFile(path, data, size);
  dvh_reg *first = dvh_reg_new(), *second = dvh_reg_new();
  int bad = 0;
  const int stored = dvh_reg_load(first, path.c_str(), &bad);
  if (stored < 0 || bad < 0 || dvh_reg_count(first) > stored) std::abort();
  if (!dvh_reg_save(first, copy.c_str())) std::abort();
  // The lines the first load could not take are written back as they stood, and are again not
  // taken.
  const int first_bad = bad;
  bad = 0;
  if (dvh_reg_load(second, copy.c_str(), &bad) < 0 || bad != first_bad) std::abort();
  if (dvh_reg_count(second) != dvh_reg_count(first)) std::abort();
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string name = text.substr(at, std::min(text.find('=', at), end) - at);
    at = end + 1;
    uint32_t type1 = 0, type2 = 0, size1 = 0, size2 = 0;
    const uint8_t *v1 = dvh_reg_get(first, name.c_str(), &type1, &size1);
    const uint8_t *v2 = dvh_reg_get(second, name.c_str(), &type2, &size2);
    if (!v1 != !v2) std::abort();
    if (v1 && (type1 != type2 || size1 != size2 || (size1 && std::memcmp(v1, v2, size1) != 0))) std::abort();
  }
  dvh_reg_free(first);
  dvh_reg_free(second);
  return 0;
}
