// Binding rows of advapi32.dll and their stack adapters.
#include "advapi32.h"
#include "hle_entry.h"

extern "C" {

uint64_t a_RegOpenKeyExA(const uint32_t *args, void *) {
  return hle_result(a_reg_open_key(args[0], a_gptr(args[1]), args[2], args[3], a_gptr(args[4])), 0);
}

uint64_t a_RegCreateKeyA(const uint32_t *args, void *) {
  return hle_result(a_reg_create_key(args[0], a_gptr(args[1]), a_gptr(args[2])), 0);
}

// Closing changes no state: the handle is a constant, so it still works after a close.
uint64_t a_RegCloseKey(const uint32_t *args, void *) {
  return hle_result(a_reg_close_key(args[0]), 0);
}

uint64_t a_RegQueryValueExA(const uint32_t *args, void *) {
  // A null args[4] with a size address copies no data but still writes the size; a DWORD read into
  // 2 bytes answers 234 and writes 4 as the size needed.
  return hle_result(a_reg_query_value(args[0], a_gptr(args[1]), a_gptr(args[2]), a_gptr(args[3]),
                                      a_gptr(args[4]), a_gptr(args[5])),
                    0);
}

uint64_t a_RegSetValueExA(const uint32_t *args, void *) {
  return hle_result(a_reg_set_value(args[0], a_gptr(args[1]), args[2], args[3], a_gptr(args[4]), args[5]), 0);
}

uint64_t a_RegDeleteValueA(const uint32_t *args, void *) {
  return hle_result(a_reg_delete_value(args[0], a_gptr(args[1])), 0);
}

}  // extern "C"

namespace {

// Each number is one more than the highest args index its adapter reads, such as 6 for args[5].
// These are stdcall functions, so a wrong count would leave the guest's stack pointer off after
// the call.
const hle_entry_t k_rows[] = {
    {"advapi32.dll", "RegOpenKeyExA", a_RegOpenKeyExA, 5, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegCreateKeyA", a_RegCreateKeyA, 3, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegCloseKey", a_RegCloseKey, 1, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegQueryValueExA", a_RegQueryValueExA, 6, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegSetValueExA", a_RegSetValueExA, 6, HLE_CALLEE_POPS},
    {"advapi32.dll", "RegDeleteValueA", a_RegDeleteValueA, 2, HLE_CALLEE_POPS},
};

}  // namespace

// The import binding's table of advapi32.dll.
extern "C" const hle_entry_t *hle_advapi32_table(uint32_t *count) {
  // Taken from the array itself, so a new row needs no change here.
  if (count) *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
