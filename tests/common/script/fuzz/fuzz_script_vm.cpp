// Fuzz target: any bytes loaded as a level script into a fresh VM over a small loaded world and
// run under a small budget and heap, on a thread with the scripts' stack: an input that runs long
// for its budget shows as a timeout, one that goes deeper than that stack as a crash. Whatever the
// script does, the load answers 0, 2 or 3, and a VM the heap abandoned holds no block afterwards.
// When the script declares a class `Fuzz`, one instance is made and its saved values must come
// back unchanged through a second instance.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../script_stack.h"
#include "../script_test_world.h"
#include "dvh_script_value.h"
#include "dvh_script_vm.h"

namespace {

using dvh::script::Slot;
using dvh::script::Value;

bool Same(const Value &a, const Value &b) {
  if (a.kind != b.kind || a.integer != b.integer || a.boolean != b.boolean || a.handle != b.handle ||
      a.bytes != b.bytes || a.items.size() != b.items.size() ||
      std::memcmp(a.real, b.real, sizeof a.real) != 0)
    return false;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (!Same(a.items[i], b.items[i])) return false;
  return true;
}

// The slots by name, the last of a name winning as it does when they are written back.
std::map<std::string, Value> ByName(const std::vector<Slot> &slots) {
  std::map<std::string, Value> named;
  for (const Slot &slot : slots) named[slot.name] = slot.value;
  return named;
}

void CheckSavedValues(dvh_script_vm *vm) {
  const int first = dvh_script_vm_instantiate(vm, "fuzz.nut", "Fuzz");
  std::vector<Slot> slots, again;
  std::vector<std::string> notes;
  if (first == 0 || !dvh_script_vm_get_nvram(vm, first, &slots, &notes)) return;
  static const char kCopy[] = "class FuzzCopy { nvram = null; }";
  if (dvh_script_vm_load(vm, "copy.nut", kCopy, sizeof kCopy - 1) != 0) return;
  const int copy = dvh_script_vm_instantiate(vm, "copy.nut", "FuzzCopy");
  if (copy == 0 || !dvh_script_vm_set_nvram(vm, copy, slots)) return;
  notes.clear();
  if (!dvh_script_vm_get_nvram(vm, copy, &again, &notes)) return;
  const std::map<std::string, Value> before = ByName(slots), after = ByName(again);
  if (before.size() != after.size()) std::abort();
  for (const auto &[name, value] : before) {
    const auto found = after.find(name);
    if (found == after.end() || !Same(value, found->second)) std::abort();
  }
}

void RunInput(const uint8_t *data, size_t size) {
  dvh::script::testing::TestWorld world;
  world.objects[0x20] = {"CPlayer", {1, 2, 3}};
  world.objects[0x20].held = 0x30;
  world.objects[0x20].boxes = 0x9;
  world.objects[0x30] = {"CGun"};
  world.objects[0x30].gun = true;
  world.player = 0x20;
  dvh_script_vm_config_t config{};
  config.instruction_budget = 5000;
  config.heap_limit = 4u << 20;
  config.engine = &world.engine;
  dvh_script_vm *vm = dvh_script_vm_create(&config);
  if (!vm) std::abort();
  dvh_script_vm_set_world(vm, 1, 1);
  const int loaded = dvh_script_vm_load(vm, "fuzz.nut", data, size);
  if (loaded != 0 && loaded != 2) std::abort();
  // A second entry after whatever the first left behind.
  dvh_script_vm_call(vm, "fuzz.nut", "main");
  CheckSavedValues(vm);
  dvh_script_memory_t memory;
  if (!dvh_script_vm_memory(vm, &memory)) std::abort();
  if (memory.abandoned && memory.used != 0) std::abort();
  if (memory.used > memory.limit) std::abort();
  dvh_script_vm_destroy(vm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A budget of 5000 instructions runs in well under a millisecond even instrumented: a second is
  // a script that holds the game.
  if (dvh::script::testing::RunOnStack(
          dvh::script::testing::kScriptStack, [&] { RunInput(data, size); }, 1) == 0)
    std::abort();
  return 0;
}
