// The scripts' draw list, textures, input, modal input and stepping, as the overlay and the
// session's frame hooks see them.
#pragma once

#include <cstdint>
#include <vector>

#include "dvh_script_vm.h"

// One textured draw. blend: 0 opaque, 1 blended with the texture's and the colour's alpha, 2 additive.
struct dvh_draw_cmd_t {
  uint32_t texture;  // 1 for the first
  float source_x, source_y, source_width, source_height;
  float x, y, width, height;  // in the game screen's pixels
  uint32_t colour;            // ARGB
  int32_t blend;
};

struct dvh_draw_texture_t {
  uint32_t index;
  int32_t width, height;
  const uint8_t
      *pixels;  // width x height texels (blue, green, red, alpha) as the engine loaded them; owned by the VM
};

void dvh_script_vm_begin_paint(dvh_script_vm *vm);
void dvh_script_vm_end_paint(dvh_script_vm *vm);
// Removes the draws `handle` made, keeping the order of the others.
void dvh_script_vm_drop_draws(dvh_script_vm *vm, int handle);
const std::vector<dvh_draw_cmd_t> &dvh_script_vm_draw_list(const dvh_script_vm *vm);
uint32_t dvh_script_vm_texture_count(const dvh_script_vm *vm);
bool dvh_script_vm_texture(const dvh_script_vm *vm, uint32_t index, dvh_draw_texture_t *out);
void dvh_script_vm_set_input(dvh_script_vm *vm, int active, uint32_t held, uint32_t hit, float move_x,
                             float move_y);
int dvh_script_vm_modal(const dvh_script_vm *vm);
void dvh_script_vm_release_modal(dvh_script_vm *vm);
int dvh_script_vm_stepping(const dvh_script_vm *vm, uint32_t handle);
void dvh_script_vm_set_stepping(dvh_script_vm *vm, uint32_t handle, int on);
