// The script API a level's scripts see, registered in each VM's root table when it opens.
#pragma once

#include <cstdint>

#include "dvh_script_vm.h"

namespace dvh::script {

// Registers the API in the root table (on the stack top) and sets the VM's random state.
// Written so far: GameScript with its input and modal members, LevelScript, SendLGMessage, the
// uCMD_USER constants, KV_Engine's texts, textures, draws, colours, screen size, random numbers and
// IsSoftwareMode.
void BindApi(dvh_script_vm *vm);
// Gives back the references BindApi keeps, before the interpreter closes.
void ReleaseApi(dvh_script_vm *vm);

// One step of the scripts' random generator.
uint32_t RandomStep(uint32_t state);

}  // namespace dvh::script
