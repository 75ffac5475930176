// One script VM of a custom level: the interpreter under an instruction budget and a
// byte-budgeted heap, with the calls the host makes into it and the log it writes.
// Every operation runs on the game's thread; the record has no lock.
#pragma once

#include <cstdint>

#include "dvh_script_engine.h"
#include "dvh_script_heap.h"

struct dvh_script_vm;

typedef void (*dvh_script_log_fn)(uint64_t user, const char *line);

// The creation parameters; a null pointer means every default.
struct dvh_script_vm_config_t {
  dvh_script_log_fn log;  // every log line of the VM; none: the VM logs nothing
  uint64_t log_user;
  int64_t instruction_budget;             // per outermost call; 0 or less: 1,000,000
  int32_t print_lines;                    // script output lines logged per level; 0 or less: 200
  uint64_t heap_limit;                    // 0: 16 MiB
  const dvh_script_allocator *allocator;  // null: malloc, realloc and free
  const dvh_script_engine_t *engine;      // may be null
  uint32_t random_seed;                   // 0: the fixed default state
};

struct dvh_script_memory_t {
  uint64_t used, peak, limit, allocations, reallocations, releases, released, refused_budget, refused_system;
  int32_t abandoned;
};

// One argument of a host-to-script call. kind: 0 boolean, 1 number, 2 text, 3 integer, 4 vector,
// 5 world object; any other value passes null.
struct dvh_script_arg {
  uint32_t kind;
  int32_t boolean;
  float number;
  const char *text;  // null: the empty text
  int32_t integer;
  float vector[3];
  uint32_t world_object;
};

// Call results: 0 ran and returned; 1 nothing ran (no VM, name, instance or function); 2 ran and
// failed (the script is now disabled) or the VM was abandoned; 3 nothing ran: the VM is
// abandoned or the script disabled.
enum : int { DVH_SCRIPT_OK = 0, DVH_SCRIPT_NONE = 1, DVH_SCRIPT_FAILED = 2, DVH_SCRIPT_REFUSED = 3 };

dvh_script_vm *dvh_script_vm_create(const dvh_script_vm_config_t *config);
void dvh_script_vm_destroy(dvh_script_vm *vm);
// Sets the level named in every log line.
void dvh_script_vm_set_level(dvh_script_vm *vm, const char *level);
// 0 compiled and ran, 2 refused or failed, 3 abandoned VM.
int dvh_script_vm_load(dvh_script_vm *vm, const char *name, const void *bytes, uint64_t size);
int dvh_script_vm_memory(const dvh_script_vm *vm, dvh_script_memory_t *out);
// Calls the root-table function `name` with no arguments.
int dvh_script_vm_call(dvh_script_vm *vm, const char *script, const char *name);
// A new instance of a root-table class, its constructor run; its handle, or 0.
int dvh_script_vm_instantiate(dvh_script_vm *vm, const char *script, const char *class_name);
// A new instance of a root-table class bound to a world object, its constructor run; from then
// on the object's script value is that instance. Its handle, or 0.
int dvh_script_vm_attach(dvh_script_vm *vm, const char *script, const char *class_name,
                         uint32_t world_object);
// The world-object class that the root-table class is or derives from, or "": valid until the
// next call or the VM's end.
const char *dvh_script_vm_native_base(dvh_script_vm *vm, const char *class_name);
int dvh_script_vm_invoke(dvh_script_vm *vm, int handle, const char *script, const char *method,
                         const dvh_script_arg *args, int count);
// kind: 0 no number, 1 an integer or float in *number, 2 a boolean as 1.0 or 0.0.
int dvh_script_vm_invoke_number(dvh_script_vm *vm, int handle, const char *script, const char *method,
                                const dvh_script_arg *args, int count, double *number, int *kind);
// 1 when the script failed in this level or the VM is abandoned.
int dvh_script_vm_disabled(const dvh_script_vm *vm, const char *script);
// Empties the disabled list and the printed-line count for the next level.
void dvh_script_vm_end_level(dvh_script_vm *vm);
