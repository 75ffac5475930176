/*
 * Holds what the scripts and the game's frame exchange through the VM: one paint's draws, the
 * loaded textures, the input, the modal value and the stepping handles. draws and draw_owners run
 * in parallel, so whatever changes one must change the other at the same index. Beginning a paint
 * empties both, while ending it only clears the flag, so the list stays readable until the next
 * begin. A null VM is accepted everywhere and reads as empty or zero.
 */
#include "dvh_script_draw.h"

#include <algorithm>

#include "dvh_script_vm_internal.h"

void dvh_script_vm_begin_paint(dvh_script_vm *vm) {
  if (!vm) return;
  vm->draws.clear();
  vm->draw_owners.clear();
  vm->painting = true;
}

void dvh_script_vm_end_paint(dvh_script_vm *vm) {
  if (vm) vm->painting = false;
}

void dvh_script_vm_drop_draws(dvh_script_vm *vm, int handle) {
  if (!vm) return;
  // Compacts both lists in place: with owners 5, 7, 5, 9 and handle 5, the draws of 7 and 9 move
  // to indexes 0 and 1.
  size_t kept = 0;
  for (size_t i = 0; i < vm->draws.size(); ++i) {
    if (vm->draw_owners[i] == handle) continue;
    vm->draws[kept] = vm->draws[i];
    vm->draw_owners[kept] = vm->draw_owners[i];
    ++kept;
  }
  vm->draws.resize(kept);
  vm->draw_owners.resize(kept);
}

const std::vector<dvh_draw_cmd_t> &dvh_script_vm_draw_list(const dvh_script_vm *vm) {
  static const std::vector<dvh_draw_cmd_t> kNone;
  return vm ? vm->draws : kNone;
}

uint32_t dvh_script_vm_texture_count(const dvh_script_vm *vm) {
  return vm ? static_cast<uint32_t>(vm->textures.size()) : 0;
}

bool dvh_script_vm_texture(const dvh_script_vm *vm, uint32_t index, dvh_draw_texture_t *out) {
  // Indexes start at 1, so index 3 reads textures[2] and 0 names no texture.
  if (!vm || !out || index == 0 || index > vm->textures.size()) return false;
  const dvh::script::Texture &texture = vm->textures[index - 1];
  *out = {index, texture.width, texture.height, texture.pixels.data()};
  return true;
}

void dvh_script_vm_set_input(dvh_script_vm *vm, int active, uint32_t held, uint32_t hit, float move_x,
                             float move_y) {
  if (!vm) return;
  vm->input_active = active != 0;
  vm->held = held;
  vm->hit = hit;
  vm->move_x = move_x;
  vm->move_y = move_y;
}

int dvh_script_vm_modal(const dvh_script_vm *vm) {
  return vm ? vm->modal : 0;
}

void dvh_script_vm_release_modal(dvh_script_vm *vm) {
  if (vm) vm->modal = 0;
}

int dvh_script_vm_stepping(const dvh_script_vm *vm, uint32_t handle) {
  return vm && vm->stepping.count(handle) ? 1 : 0;
}

void dvh_script_vm_set_stepping(dvh_script_vm *vm, uint32_t handle, int on) {
  if (!vm) return;
  if (on)
    vm->stepping.insert(handle);
  else
    vm->stepping.erase(handle);
}
