#include "dvh_script_api.h"

#include <squirrel.h>

#include <string>

#include "dvh_script_vm_internal.h"

namespace dvh::script {

namespace {

constexpr int kMaxMessageDepth = 16;
constexpr const char *kInputOnly = ": only in OnHandleInput or OnHandleModalInput";

void Bind(HSQUIRRELVM v, const char *name, SQFUNCTION native, bool is_static = false) {
  sq_pushstring(v, name, -1);
  sq_newclosure(v, native, 0);
  sq_setnativeclosurename(v, -1, name);
  sq_newslot(v, -3, is_static ? SQTrue : SQFalse);
}

SQInteger Raise(HSQUIRRELVM v, const std::string &message) {
  return sq_throwerror(v, message.c_str());
}

// The script id of `this` when it is one of the VM's own instances (the same object), else 0.
int ScriptOfThis(HSQUIRRELVM v, const dvh_script_vm *vm) {
  if (sq_gettype(v, 1) != OT_INSTANCE) return 0;
  HSQOBJECT self;
  sq_getstackobj(v, 1, &self);
  for (size_t i = 0; i < vm->instances.size(); ++i)
    if (vm->instances[i]._unVal.pInstance == self._unVal.pInstance) return static_cast<int>(i) + 1;
  return 0;
}

SQInteger Key(HSQUIRRELVM v, const char *name, bool hit) {
  dvh_script_vm *vm = VmOf(v);
  if (!vm->input_active) return Raise(v, std::string(name) + kInputOnly);
  SQInteger command = 0;
  const bool integer =
      sq_gettop(v) == 2 && sq_gettype(v, 2) == OT_INTEGER && SQ_SUCCEEDED(sq_getinteger(v, 2, &command));
  int bit = -1;
  for (int n = 0; n < 8 && integer; ++n)
    if (command == (SQInteger{65536} << n)) bit = n;
  if (bit < 0) return Raise(v, std::string(name) + "(uCMD): expects a uCMD_USER command");
  sq_pushbool(v, (((hit ? vm->hit : vm->held) >> bit) & 1) ? SQTrue : SQFalse);
  return 1;
}

SQInteger KeyHit(HSQUIRRELVM v) {
  return Key(v, "bKeyHit", true);
}
SQInteger KeyPressed(HSQUIRRELVM v) {
  return Key(v, "bKeyPressed", false);
}

SQInteger MoveY(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  if (!vm->input_active) return Raise(v, std::string("fGetInputMoveAmountY") + kInputOnly);
  sq_pushfloat(v, vm->move_y);
  return 1;
}

SQInteger SetModal(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const int self = ScriptOfThis(v, vm);
  if (!self || sq_gettop(v) != 2 || sq_gettype(v, 2) != OT_BOOL)
    return Raise(v, "bSetModalMode(bEnable): expects a bool, on a game script");
  SQBool enable;
  sq_getbool(v, 2, &enable);
  bool answer = true;
  if (enable) {
    if (vm->modal == 0 || vm->modal == self)
      vm->modal = self;
    else
      answer = false;
  } else if (vm->modal == self) {
    vm->modal = 0;
  }
  sq_pushbool(v, answer ? SQTrue : SQFalse);
  return 1;
}

SQInteger IsModal(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const int self = ScriptOfThis(v, vm);
  sq_pushbool(v, self && vm->modal == self ? SQTrue : SQFalse);
  return 1;
}

SQInteger SendLGMessage(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const SQInteger top = sq_gettop(v);
  if (top < 2 || top > 3 || sq_gettype(v, 2) != OT_STRING)
    return Raise(v, "SendLGMessage(strMessage [, param]): expects a string");
  if (vm->message_depth >= kMaxMessageDepth) return Raise(v, "SendLGMessage: messages nested deeper than 16");
  // A handler may register receivers while the message runs: send to the list as it was.
  const std::vector<int32_t> receivers = vm->receivers;
  if (receivers.empty()) return 0;
  const SQInteger arguments[] = {2, 3};
  ++vm->message_depth;
  for (const int32_t receiver : receivers) {
    if (receiver == vm->current_receiver) continue;
    CallFromScript(vm, receiver, "OnMessage", arguments, static_cast<int>(top - 1), false);
    if (vm->abandoned) break;
  }
  --vm->message_depth;
  return 0;
}

SQInteger GetRandInt(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  vm->random_state = RandomStep(vm->random_state);
  sq_pushinteger(v, static_cast<int32_t>(vm->random_state));
  return 1;
}

SQInteger GetRandIntRanged(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  int64_t lo = 0, hi = 0;
  if (sq_gettop(v) != 3 || !Integer(v, 2, &lo) || !Integer(v, 3, &hi))
    return Raise(v, "KV_Engine.GetRandIntRanged(u_lo, u_hi): expects two ints");
  const auto low = static_cast<uint32_t>(lo), high = static_cast<uint32_t>(hi);
  uint32_t result = low;
  if (low < high) {
    vm->random_state = RandomStep(vm->random_state);
    result = low + vm->random_state % (high - low);
  }
  sq_pushinteger(v, result);
  return 1;
}

SQInteger GetRandFloatRanged(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  float lo = 0, hi = 0;
  if (sq_gettop(v) != 3 || !Number(v, 2, &lo) || !Number(v, 3, &hi))
    return Raise(v, "KV_Engine.GetRandFloatRanged(f_lo, f_hi): expects two numbers");
  vm->random_state = RandomStep(vm->random_state);
  const double low = lo, high = hi;
  sq_pushfloat(v, static_cast<float>(low + (high - low) * (vm->random_state / 4294967295.0)));
  return 1;
}

SQInteger SoftwareMode(HSQUIRRELVM v) {
  sq_pushbool(v, SQFalse);
  return 1;
}

}  // namespace

uint32_t RandomStep(uint32_t state) {
  if (state == 0) return 1359758873u;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

void BindApi(dvh_script_vm *vm) {
  HSQUIRRELVM v = vm->language;
  vm->random_state = vm->config.random_seed ? vm->config.random_seed : 625341585u;

  sq_pushstring(v, "GameScript", -1);
  sq_newclass(v, SQFalse);
  Bind(v, "bKeyHit", KeyHit, true);
  Bind(v, "bKeyPressed", KeyPressed, true);
  Bind(v, "fGetInputMoveAmountY", MoveY, true);
  Bind(v, "bSetModalMode", SetModal);
  Bind(v, "bIsModalMode", IsModal);
  sq_newslot(v, -3, SQFalse);

  sq_pushstring(v, "LevelScript", -1);
  sq_newclass(v, SQFalse);
  sq_newslot(v, -3, SQFalse);

  sq_pushstring(v, "KV_Engine", -1);
  sq_newtable(v);
  Bind(v, "IsSoftwareMode", SoftwareMode);
  Bind(v, "GetRandInt", GetRandInt);
  Bind(v, "GetRandIntRanged", GetRandIntRanged);
  Bind(v, "GetRandFloatRanged", GetRandFloatRanged);
  sq_newslot(v, -3, SQFalse);

  Bind(v, "SendLGMessage", SendLGMessage);
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "uCMD_USER" + std::to_string(n);
    sq_pushstring(v, name.c_str(), -1);
    sq_pushinteger(v, SQInteger{65536} << (n - 1));
    sq_newslot(v, -3, SQFalse);
  }
}

}  // namespace dvh::script
