// The stock interpreter's side of stock_squirrel.h, compiled against the unpatched headers.
#include "stock_squirrel.h"

#include <squirrel.h>
// The standard libraries' headers rely on squirrel.h coming first.
#include <sqstdblob.h>
#include <sqstdmath.h>
#include <sqstdstring.h>

#define STOCK_EXPORT __attribute__((visibility("default")))

namespace {

void Quiet(HSQUIRRELVM, const SQChar *, ...) {}

}  // namespace

struct stock_vm {
  HSQUIRRELVM v;
};

STOCK_EXPORT stock_vm *stock_open() {
  // 1024 is the initial stack size, in slots.
  auto *vm = new stock_vm{sq_open(1024)};
  sq_setprintfunc(vm->v, Quiet, Quiet);
  // The sqstd_register functions add their members to the table on top of the stack, so the root
  // table has to be pushed first and popped once all three are done.
  sq_pushroottable(vm->v);
  sqstd_register_mathlib(vm->v);
  sqstd_register_stringlib(vm->v);
  sqstd_register_bloblib(vm->v);
  sq_pop(vm->v, 1);
  return vm;
}

STOCK_EXPORT void stock_close(stock_vm *vm) {
  sq_close(vm->v);
  delete vm;
}

STOCK_EXPORT bool stock_run(stock_vm *vm, const char *code, size_t size, const char *const *args, int count) {
  HSQUIRRELVM v = vm->v;
  // Restoring this height at the end drops the closure, the arguments and whatever a failed step
  // left, so repeated runs cannot grow the stack.
  const SQInteger top = sq_gettop(v);
  bool ok = SQ_SUCCEEDED(sq_compilebuffer(v, code, SQInteger(size), "bench", SQFalse));
  if (ok) {
    sq_pushroottable(v);
    for (int i = 0; i < count; ++i) sq_pushstring(v, args[i], -1);
    // The root table counts as a parameter because it is the callee's `this`: two strings make a
    // count of 3.
    ok = SQ_SUCCEEDED(sq_call(v, count + 1, SQFalse, SQFalse));
  }
  sq_settop(v, top);
  return ok;
}

STOCK_EXPORT bool stock_call(stock_vm *vm, const char *name, int64_t argument) {
  HSQUIRRELVM v = vm->v;
  const SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  // sq_get replaces the key with the value it finds, which leaves the function in place for
  // sq_call; a missing name pushes nothing and ends in false.
  bool ok = SQ_SUCCEEDED(sq_get(v, -2));
  if (ok) {
    sq_pushroottable(v);
    sq_pushinteger(v, argument);
    ok = SQ_SUCCEEDED(sq_call(v, 2, SQFalse, SQFalse));
  }
  sq_settop(v, top);
  return ok;
}

STOCK_EXPORT void stock_collect(stock_vm *vm) {
  sq_collectgarbage(vm->v);
}
