/*
 * Carries values between the Squirrel stack and plain Value records, and uses that to read and
 * write the nvram table of a script instance. ToValue and PushValue are the two directions and
 * must agree on the kind numbers and on the order of the floats, which the saved block shares. The
 * functions that work on the VM's stack do so inside Guarded, note the stack top first and return
 * to it on their way out, so that a failed lookup leaves nothing behind. The remaining functions
 * answer questions about classes and methods or set fields of the VM record.
 */
#include "dvh_script_value.h"

#include <squirrel.h>
// The standard libraries' headers rely on squirrel.h coming first.
#include <sqstdblob.h>

#include <cstring>

#include "dvh_script_vm_internal.h"

namespace dvh::script {

// Converts the value on the stack top; false when a save cannot hold it. `reason` receives why a
// value was refused or cut, and is left alone otherwise.
bool ToValue(HSQUIRRELVM v, Value &out, bool inside_array, std::string &reason) {
  // Clears what an earlier use left in out. A default Value stands for null, which is why the null
  // case sets nothing.
  out = Value{};
  switch (sq_gettype(v, -1)) {
    case OT_NULL:
      return true;
    case OT_BOOL: {
      SQBool b;
      sq_getbool(v, -1, &b);
      out.kind = 3;
      out.boolean = b != 0;
      return true;
    }
    case OT_INTEGER: {
      SQInteger i;
      sq_getinteger(v, -1, &i);
      out.kind = 1;
      out.integer = i;
      return true;
    }
    case OT_FLOAT: {
      SQFloat f;
      sq_getfloat(v, -1, &f);
      out.kind = 2;
      out.real[0] = f;
      return true;
    }
    case OT_STRING: {
      const SQChar *text;
      sq_getstring(v, -1, &text);
      out.kind = 4;
      // The size comes from the VM and not from a terminator, so zero bytes inside the string are
      // kept.
      out.bytes.assign(text, static_cast<size_t>(sq_getsize(v, -1)));
      return true;
    }
    case OT_ARRAY: {
      if (inside_array) {
        reason = "an array inside an array";
        return false;
      }
      out.kind = 6;
      SQInteger size = sq_getsize(v, -1);
      if (size > static_cast<SQInteger>(kMaxArray)) {
        reason = "an array past 65536 elements";
        // The array is cut, not refused: of 70000 elements the first 65536 are saved and the
        // reason tells of the cut. Decoder refuses a count above the same limit.
        size = static_cast<SQInteger>(kMaxArray);
      }
      for (SQInteger i = 0; i < size; ++i) {
        sq_pushinteger(v, i);
        if (SQ_FAILED(sq_rawget(v, -2))) break;
        std::string element_reason;
        Value element;
        // A refused element becomes null instead of being left out, so later elements keep their
        // index: [1, [2], 3] is saved as 1, null, 3.
        if (!ToValue(v, element, true, element_reason)) element = Value{};
        // Only the first reason is kept, and a cut noted above comes before that of any element.
        if (!element_reason.empty() && reason.empty()) reason = element_reason;
        out.items.push_back(std::move(element));
        sq_pop(v, 1);
      }
      return true;
    }
    case OT_INSTANCE: {
      // Vectors, rotations and world objects are tested before the check on inside_array, because
      // an array may hold them but not a blob.
      if (const V3 *vector = GetVector(v, -1)) {
        out.kind = 7;
        out.real[0] = vector->x;
        out.real[1] = vector->y;
        out.real[2] = vector->z;
        return true;
      }
      if (const Q *rotation = GetRotate(v, -1)) {
        out.kind = 8;
        // The rotation is stored with w first, then x, y and z; saves depend on this order.
        out.real[0] = rotation->w;
        out.real[1] = rotation->x;
        out.real[2] = rotation->y;
        out.real[3] = rotation->z;
        return true;
      }
      if (GetEntity(v, -1, &out.handle)) {
        out.kind = 9;
        return true;
      }
      if (inside_array) {
        reason = "a blob inside an array";
        return false;
      }
      SQUserPointer data = nullptr;
      const SQInteger size = sqstd_getblobsize(v, -1);
      // The pointer refers to the blob's own memory in the VM, so the bytes are copied into out
      // below.
      if (size >= 0 && SQ_SUCCEEDED(sqstd_getblob(v, -1, &data))) {
        out.kind = 5;
        size_t kept = static_cast<size_t>(size);
        if (kept > kMaxBlob) {
          reason = "a blob past 262144 bytes";
          kept = kMaxBlob;
        }
        out.bytes.assign(static_cast<const char *>(data), kept);
        return true;
      }
      reason = "an instance that is no blob, Vector3, Rotate3 or object of the world";
      return false;
    }
    default:
      reason = "a value of a type a save does not hold";
      return false;
  }
}

// Callers count on one new stack entry for each call, as sq_newslot and sq_arrayappend take the
// value from the top. An unknown kind therefore pushes null instead of nothing.
void PushValue(HSQUIRRELVM v, const Value &value) {
  switch (value.kind) {
    case 7:
      PushVector(VmOf(v), {value.real[0], value.real[1], value.real[2]});
      break;
    case 8:
      PushRotate(VmOf(v), {value.real[0], value.real[1], value.real[2], value.real[3]});
      break;
    case 1:
      sq_pushinteger(v, value.integer);
      break;
    case 2:
      sq_pushfloat(v, value.real[0]);
      break;
    case 3:
      sq_pushbool(v, value.boolean ? SQTrue : SQFalse);
      break;
    case 4:
      sq_pushstring(v, value.bytes.data(), static_cast<SQInteger>(value.bytes.size()));
      break;
    case 5: {
      SQUserPointer data = sqstd_createblob(v, static_cast<SQInteger>(value.bytes.size()));
      if (!data) {
        // Stands in for the blob that could not be made, so the stack keeps its expected depth.
        sq_pushnull(v);
        break;
      }
      if (!value.bytes.empty()) std::memcpy(data, value.bytes.data(), value.bytes.size());
      break;
    }
    case 9:
      PushEntity(VmOf(v), value.handle, -1);
      break;
    case 6:
      sq_newarray(v, 0);
      for (const Value &item : value.items) {
        PushValue(v, item);
        // Takes the item off the stack, which leaves the array on top for the next round.
        sq_arrayappend(v, -2);
      }
      break;
    default:
      sq_pushnull(v);
      break;
  }
}

}  // namespace dvh::script

using namespace dvh::script;

// Returns 1 with no slots for an empty table and 0 when there is no table. slots is cleared first,
// but notes is only added to.
int dvh_script_vm_get_nvram(dvh_script_vm *vm, int handle, std::vector<Slot> *slots,
                            std::vector<std::string> *notes) {
  if (slots) slots->clear();
  if (!vm || !vm->language || !slots || !notes) return 0;
  const HSQOBJECT *instance = InstanceOf(vm, handle);
  if (!instance) return 0;
  bool read = false;
  const bool alive = Guarded(vm, "nvram", "OnPrepareSave", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    sq_pushobject(v, *instance);
    sq_pushstring(v, "nvram", -1);
    if (SQ_FAILED(sq_get(v, -2)) || sq_gettype(v, -1) != OT_TABLE) {
      sq_settop(v, top);
      return;
    }
    // The null is the start mark for sq_next. Each step puts key and value above the iterator, so
    // every path through the loop must pop exactly two entries.
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
      if (sq_gettype(v, -2) != OT_STRING) {
        notes->emplace_back("a slot whose name is not a string");
        sq_pop(v, 2);
        continue;
      }
      const SQChar *name;
      sq_getstring(v, -2, &name);  // up to its first zero byte
      Slot slot{name, {}};
      std::string reason;
      // A refused value loses its slot, while a value that was only cut is stored and noted as
      // well.
      if (ToValue(v, slot.value, false, reason)) slots->push_back(std::move(slot));
      // name points to the VM's string, whose key is still on the stack, so it stays usable after
      // slot has been moved.
      if (!reason.empty()) notes->push_back(Clean(name) + ": " + reason);
      sq_pop(v, 2);
    }
    sq_settop(v, top);
    // Set only at the end, so an early return from the body gives 0 even if Guarded itself reports
    // success.
    read = true;
  });
  return alive && read ? 1 : 0;
}

// Saved slots are merged into the table: a slot of the same name is overwritten, and one that the
// save does not hold keeps its present value.
int dvh_script_vm_set_nvram(dvh_script_vm *vm, int handle, const std::vector<Slot> &slots) {
  if (!vm || !vm->language) return 0;
  const HSQOBJECT *instance = InstanceOf(vm, handle);
  if (!instance) return 0;
  bool written = false;
  const bool alive = Guarded(vm, "nvram", "load", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    sq_pushobject(v, *instance);
    sq_pushstring(v, "nvram", -1);
    if (SQ_FAILED(sq_get(v, -2))) {
      sq_settop(v, top);
      return;
    }
    // A script may declare nvram as null; it gets a fresh table here. sq_set takes key and table
    // off the stack, so the member is read again to have the table on top, as in the other path.
    if (sq_gettype(v, -1) == OT_NULL) {
      sq_pop(v, 1);
      sq_pushstring(v, "nvram", -1);
      sq_newtable(v);
      if (SQ_FAILED(sq_set(v, -3))) {
        sq_settop(v, top);
        return;
      }
      sq_pushstring(v, "nvram", -1);
      sq_get(v, -2);
    }
    if (sq_gettype(v, -1) != OT_TABLE) {
      sq_settop(v, top);
      return;
    }
    for (const Slot &slot : slots) {
      sq_pushstring(v, slot.name.data(), static_cast<SQInteger>(slot.name.size()));
      PushValue(v, slot.value);
      sq_newslot(v, -3, SQFalse);
    }
    sq_settop(v, top);
    written = true;
  });
  return alive && written ? 1 : 0;
}

void dvh_script_vm_set_world(dvh_script_vm *vm, uint32_t generation, int ready) {
  if (!vm) return;
  vm->world_generation = generation;
  vm->world_ready = ready != 0;
}

void dvh_script_vm_set_receiver(dvh_script_vm *vm, int handle) {
  // The handle must name an instance of this VM, else nothing is added.
  if (vm && vm->language && InstanceOf(vm, handle)) vm->receivers.push_back(handle);
}

// A class counts as extending itself. With C derived from B and B from A, asking whether C extends
// A compares C, B and then A, and answers 1 at the third step.
int dvh_script_vm_extends(dvh_script_vm *vm, const char *class_name, const char *base) {
  if (!vm || !class_name || !base || vm->abandoned || !vm->language) return 0;
  int answer = 0;
  Guarded(vm, class_name, "extends", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    if (!PushRootClass(v, base)) {
      sq_settop(v, top);
      return;
    }
    HSQOBJECT wanted;
    sq_getstackobj(v, -1, &wanted);
    if (!PushRootClass(v, class_name)) {
      sq_settop(v, top);
      return;
    }
    // Classes are compared by identity, not by name. The bound allows the class itself and 63
    // ancestors; the walk ends sooner when sq_getbase gives no class.
    for (int compared = 0; compared < 64; ++compared) {
      HSQOBJECT current;
      sq_getstackobj(v, -1, &current);
      if (current._unVal.pClass == wanted._unVal.pClass) {
        answer = 1;
        break;
      }
      if (SQ_FAILED(sq_getbase(v, -1)) || sq_gettype(v, -1) != OT_CLASS) break;
    }
    sq_settop(v, top);
  });
  return answer;
}

// Looks the method up without calling it; whatever the lookup pushed is dropped again.
int dvh_script_vm_has_method(dvh_script_vm *vm, int handle, const char *method) {
  if (!vm || !method || !vm->language) return 0;
  const HSQOBJECT *instance = InstanceOf(vm, handle);
  if (!instance) return 0;
  int answer = 0;
  Guarded(vm, method, method, [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    answer = PushMethod(v, *instance, method) ? 1 : 0;
    sq_settop(v, top);
  });
  return answer;
}

int dvh_script_vm_define_class(dvh_script_vm *vm, const char *class_name) {
  if (!vm || !class_name || vm->abandoned || !vm->language) return 0;
  int answer = 0;
  Guarded(vm, class_name, "define", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, class_name, -1);
    // Makes an empty class without a base. sq_newslot then puts it in the root table under
    // class_name, replacing what that name held before.
    sq_newclass(v, SQFalse);
    answer = SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)) ? 1 : 0;
    sq_settop(v, top);
  });
  return answer;
}
