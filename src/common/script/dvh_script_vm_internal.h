// The VM record and the helpers the script API's natives share with the VM.
#pragma once

#include <squirrel.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dvh_script_draw.h"
#include "dvh_script_vm.h"

namespace dvh::script {
struct Texture {
  std::string name;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // blue, green, red, alpha
};
}  // namespace dvh::script

struct dvh_script_vm {
  HSQUIRRELVM language = nullptr;  // null once abandoned or closed
  dvh_script_vm_config_t config{};
  std::unique_ptr<dvh::script::ScriptHeap> heap;
  bool abandoned = false;
  int32_t printed_lines = 0;
  std::vector<std::string> disabled;
  std::vector<HSQOBJECT> instances;  // an instance handle is the position plus 1
  std::vector<std::string> instance_scripts;
  std::string level;
  std::string error_message, error_source, error_function;
  int64_t error_line = 0;
  uint32_t random_state = 0;
  uint32_t world_generation = 0;
  bool world_ready = false;
  int32_t current_receiver = 0;
  int32_t message_depth = 0;
  std::vector<int32_t> receivers;
  std::set<uint32_t> stepping;
  std::vector<dvh::script::Texture> textures;
  uint64_t texture_bytes = 0;
  // Pictures refused for want of texture bytes (by normalised name): the bytes only grow, so each
  // stays refused and is not decoded again.
  std::vector<std::string> refused_textures;
  bool painting = false;
  std::vector<dvh_draw_cmd_t> draws;
  std::vector<int32_t> draw_owners;  // the instance that made each draw
  bool input_active = false;
  uint32_t held = 0, hit = 0;
  float move_x = 0, move_y = 0;
  int32_t modal = 0;  // the instance holding the input, 0 none
  // Held while the interpreter is open, one reference each.
  HSQOBJECT texture_class{}, vector_class{}, rotate_class{};
  std::map<std::string, HSQOBJECT> classes;  // the eight world-object classes by name
  // The one script value of each world object and box: key handle << 8 | (box + 1).
  std::map<uint64_t, HSQOBJECT> wrappers;
  std::map<uint32_t, HSQOBJECT> attached;        // the object script of a world object
  std::map<uint32_t, int32_t> attached_handles;  // the instance handle of that script
  std::string native_base;                       // the last answer of dvh_script_vm_native_base
};

namespace dvh::script {

void Log(dvh_script_vm *vm, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Control bytes become spaces; at most 300 bytes.
std::string Clean(const char *text);
// Clean, then spaces become "_"; empty becomes "-".
std::string Field(const char *text);
inline std::string Field(const std::string &text) {
  return Field(text.c_str());
}

// The VM whose interpreter runs a native.
dvh_script_vm *VmOf(HSQUIRRELVM v);

// Calls `method` of instance `handle` from inside a running script with the values at the given
// stack positions; with keep and a result of 0 the return value is left on the stack top.
int CallFromScript(dvh_script_vm *vm, int handle, const char *method, const SQInteger *stack_indices,
                   int count, bool keep);

// Runs `work` with the VM's heap current; a refusal of the heap or the system abandons the VM
// with the script and callback named. False when the VM was abandoned.
bool Guarded(dvh_script_vm *vm, const char *script, const char *callback, const std::function<void()> &work);
const HSQOBJECT *InstanceOf(const dvh_script_vm *vm, int handle);
// Pushes the root table and its entry `name` (no delegation); true when that entry is a class.
// The caller restores the stack.
bool PushRootClass(HSQUIRRELVM v, const char *name);
bool PushMethod(HSQUIRRELVM v, HSQOBJECT object, const char *name);

// Binds a native as a member of the class or table on the stack top.
void Bind(HSQUIRRELVM v, const char *name, SQFUNCTION native, bool is_static = false);
SQInteger Raise(HSQUIRRELVM v, const std::string &message);
// Raises the null error with which a `_get` or `_set` metamethod says the member is missing.
SQInteger Missing(HSQUIRRELVM v);
// The payload of an instance whose class or a base carries `tag`, or null.
void *Payload(HSQUIRRELVM v, SQInteger index, SQUserPointer tag);
// Registers Vector3 and Rotate3 in the table on the stack top.
void BindVectors(dvh_script_vm *vm);

struct V3 {
  float x, y, z;
};
struct Q {
  float w, x, y, z;
};
void PushVector(dvh_script_vm *vm, V3 value);
void PushRotate(dvh_script_vm *vm, Q value);
// The payloads, or null when the value at the index is no Vector3 or Rotate3.
V3 *GetVector(HSQUIRRELVM v, SQInteger index);
Q *GetRotate(HSQUIRRELVM v, SQInteger index);

// The payload of every world-object instance: handle 0 for one a script made itself, box -1
// for the object itself or 0 to 7 for one of its boundary boxes, and the world generation.
struct EntityRef {
  uint32_t handle;
  int32_t box;
  uint32_t world;
};
// The handle of a world-object instance that stands for a whole object (a non-zero handle, no
// box); false for anything else.
bool GetEntity(HSQUIRRELVM v, SQInteger index, uint32_t *handle);
// Binds the world-object instance at the index; false when the value is none.
bool SetEntity(HSQUIRRELVM v, SQInteger index, uint32_t handle, int32_t box, uint32_t world);
// Pushes the one script value of a world object (box -1) or one of its boxes; null for handle 0.
void PushEntity(dvh_script_vm *vm, uint32_t handle, int32_t box);
// The world-object class that the class is or derives from within 64 classes, or "".
std::string NativeBase(dvh_script_vm *vm, HSQOBJECT cls);
// Registers the eight world-object classes in the table on the stack top.
void BindEntities(dvh_script_vm *vm);
// KV_Engine's GetPlayer and GetElapsedSimTime.
SQInteger Player(HSQUIRRELVM v);
SQInteger ElapsedSimTime(HSQUIRRELVM v);

// An integer argument: an integer, or a finite float truncated toward zero; a float beyond the
// 64-bit range saturates. False for anything else.
bool Integer(HSQUIRRELVM v, SQInteger index, int64_t *out);
// A number argument: an integer or a float, as a 32-bit float.
bool Number(HSQUIRRELVM v, SQInteger index, float *out);

}  // namespace dvh::script
