// Rows of advapi32.dll and processor.dll for builds that do not carry those DLLs yet: visible
// rows without host functions, so their imports take the missing-import path by name.
#include "hle_rows.h"

namespace {

const hle_entry_t k_advapi32[] = {
    {"advapi32.dll", "RegOpenKeyExA", nullptr, 5, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegCreateKeyA", nullptr, 3, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegCloseKey", nullptr, 1, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegQueryValueExA", nullptr, 6, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegSetValueExA", nullptr, 6, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegDeleteValueA", nullptr, 2, HLE_CALLEE_POPS},
};
const hle_entry_t k_processor[] = {
    {"processor.dll", "bGetProcessorInfo", nullptr, 1, HLE_CALLER_POPS},
};

}  // namespace

extern "C" const hle_entry_t *hle_advapi32_table(uint32_t *count) {
  *count = sizeof k_advapi32 / sizeof k_advapi32[0];
  return k_advapi32;
}

extern "C" const hle_entry_t *hle_processor_table(uint32_t *count) {
  *count = sizeof k_processor / sizeof k_processor[0];
  return k_processor;
}
