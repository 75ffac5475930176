// Binding rows of processor.dll.
#include "hle_entry.h"
#include "processor.h"

namespace {

const hle_entry_t k_rows[] = {
    {"processor.dll", "bGetProcessorInfo", p_bGetProcessorInfo, 1, HLE_CALLER_POPS},
};

}  // namespace

// The import binding's table of processor.dll.
extern "C" const hle_entry_t *hle_processor_table(uint32_t *count) {
  if (count) *count = sizeof k_rows / sizeof k_rows[0];
  return k_rows;
}
