// The script API a level's scripts see, registered in each VM's root table when it opens.
#pragma once

#include <cstdint>

#include "dvh_script_vm.h"

namespace dvh::script {

// Registers the API in the root table (on the stack top) and sets the VM's random state:
// GameScript, LevelScript, Vector3, Rotate3, the eight world-object classes, KV_Engine with its
// picture classes, the two message functions and the constants.
void BindApi(dvh_script_vm *vm);
// Gives back the references BindApi keeps and the world objects' script values, before the
// interpreter closes.
void ReleaseApi(dvh_script_vm *vm);

// One step of the scripts' random generator.
uint32_t RandomStep(uint32_t state);

}  // namespace dvh::script
