// Script values as a save keeps them, and the VM's operations on saved values and per-level state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvh_script_vm.h"

namespace dvh::script {

// kind: 0 null, 1 integer, 2 float, 3 boolean, 4 string, 5 blob (at most 262,144 bytes),
// 6 array (at most 65,536 values, none an array or a blob), 7 Vector3, 8 Rotate3, 9 world object.
struct Value {
  uint8_t kind = 0;
  int64_t integer = 0;
  float real[4] = {};  // the float; the Vector3's x, y, z; the Rotate3's four values
  bool boolean = false;
  uint32_t handle = 0;
  std::string bytes;  // string or blob
  std::vector<Value> items;
};

struct Slot {
  std::string name;
  Value value;
};

inline constexpr size_t kMaxArray = 65536;
inline constexpr size_t kMaxBlob = 262144;

}  // namespace dvh::script

// Reads the instance's nvram table into slots (emptied first); notes name each entry not kept whole.
int dvh_script_vm_get_nvram(dvh_script_vm *vm, int handle, std::vector<dvh::script::Slot> *slots,
                            std::vector<std::string> *notes);
// Writes the slots into the instance's nvram table, making the table when the member holds null.
int dvh_script_vm_set_nvram(dvh_script_vm *vm, int handle, const std::vector<dvh::script::Slot> &slots);
void dvh_script_vm_set_world(dvh_script_vm *vm, uint32_t generation, int ready);
// Adds an instance to the receivers of the scripts' game and level messages.
void dvh_script_vm_set_receiver(dvh_script_vm *vm, int handle);
// 1 when the root-table class is `base` or derives from it within 64 classes.
int dvh_script_vm_extends(dvh_script_vm *vm, const char *class_name, const char *base);
int dvh_script_vm_has_method(dvh_script_vm *vm, int handle, const char *method);
int dvh_script_vm_define_class(dvh_script_vm *vm, const char *class_name);
