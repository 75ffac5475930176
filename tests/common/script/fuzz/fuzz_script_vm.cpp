// Fuzz target: any bytes loaded as a level script into a fresh VM and run under a small budget
// and heap. Whatever the script does, the load answers 0, 2 or 3, and a VM the heap abandoned
// holds no block afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dvh_script_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dvh_script_vm_config_t config{};
  config.instruction_budget = 20000;
  config.heap_limit = 4u << 20;
  dvh_script_vm *vm = dvh_script_vm_create(&config);
  if (!vm) std::abort();
  const int loaded = dvh_script_vm_load(vm, "fuzz.nut", data, size);
  if (loaded != 0 && loaded != 2) std::abort();
  // A second entry after whatever the first left behind.
  dvh_script_vm_call(vm, "fuzz.nut", "main");
  dvh_script_memory_t memory;
  if (!dvh_script_vm_memory(vm, &memory)) std::abort();
  if (memory.abandoned && memory.used != 0) std::abort();
  if (memory.used > memory.limit) std::abort();
  dvh_script_vm_destroy(vm);
  return 0;
}
