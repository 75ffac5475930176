/*
 * Runs level scripts in a Squirrel interpreter under an instruction budget and a memory limit, and
 * keeps one failing script from stopping the others. The host creates a VM, loads files that
 * declare functions and classes, makes instances and then calls their methods through handles.
 * Host calls that run script code enter through Guarded, which turns a heap failure into the end
 * of the whole VM, and then through Call, which sets the budget and disables the script on an
 * error. The list of disabled scripts, the last error and the running receiver are kept in the VM
 * and shared by all these paths. Ending a level re-enables disabled scripts but does not revive an
 * abandoned VM.
 */
#include "dvh_script_vm.h"

#include <squirrel.h>
// The standard libraries' headers rely on squirrel.h coming first.
#include <sqstdblob.h>
#include <sqstdmath.h>
#include <sqstdstring.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "dvh_script_api.h"
#include "dvh_script_vm_internal.h"

namespace dvh::script {

namespace {

// The first three apply when the configuration leaves a limit at zero, so zero does not mean
// unlimited. The file size limit is fixed and cannot be configured.
constexpr int64_t kDefaultBudget = 1000000;
constexpr int32_t kDefaultPrintLines = 200;
constexpr uint64_t kDefaultHeap = 16777216;
constexpr uint64_t kMaxFile = 1048576;
// Call compares this with the recorded error message, so it has to match the interpreter's own
// wording to the letter.
constexpr const char *kBudgetError = "instruction budget exceeded";

// Base functions no level script may reach: each would let code run without a budget, outside
// the host's error handler, or beyond the VM's own tables.
constexpr const char *kRemoved[] = {"seterrorhandler", "setdebughook", "enabledebuginfo", "setroottable",
                                    "setconsttable",   "newthread",    "suspend"};

// Where a heap failure came from: the script and callback that the abandonment lines name.
struct Abandoned {
  // Selects the wording of the reason; the size is reported only when this is false.
  bool over_budget;
  uint64_t size;
};

// Ends the VM for good after a failed allocation. The log lines come first, while the state they
// describe is still there.
void Abandon(dvh_script_vm *vm, const char *script, const char *callback, Abandoned failure) {
  char reason[160];
  if (failure.over_budget)
    std::snprintf(reason, sizeof reason, "memory budget exceeded (limit %" PRIu64 " bytes)", vm->heap->limit);
  else
    std::snprintf(reason, sizeof reason, "out of memory (the system refused %" PRIu64 " bytes)",
                  failure.size);
  Log(vm, "[script] level=%s script=%s callback=%s result=vm_disabled error=%s", Field(vm->level).c_str(),
      Field(script).c_str(), Field(callback).c_str(), reason);
  Log(vm, "[script] level=%s result=vm_disabled every script of this VM stops", Field(vm->level).c_str());
  // The interpreter may be half-way through the refused change: it is never touched again, and
  // its memory comes back only through the heap.
  vm->language = nullptr;
  // From here on the entry points test this flag and refuse to run anything, for every script and
  // not just the one that failed.
  vm->abandoned = true;
  // The object lists are emptied without sq_release: releasing would enter the broken interpreter.
  // With no instances left, every handle stops resolving.
  vm->instances.clear();
  vm->instance_scripts.clear();
  vm->receivers.clear();
  vm->draws.clear();
  vm->draw_owners.clear();
  vm->modal = 0;
  vm->classes.clear();
  vm->wrappers.clear();
  vm->attached.clear();
  vm->attached_handles.clear();
  // Comes last, when nothing in the VM points into the interpreter's memory any more.
  vm->heap->ReleaseAll();
}

// An exact, case-sensitive comparison, so a script has to be named the same way in each call for
// its disabling to hold.
bool Disabled(const dvh_script_vm *vm, std::string_view script) {
  for (const std::string &name : vm->disabled)
    if (name == script) return true;
  return false;
}

// Writes one log line from the error fields and disables the script. The fields must already
// describe this failure, set by RuntimeError or by the caller. File, line and function appear only
// when known, and the function only when it differs from the callback.
void Stop(dvh_script_vm *vm, const char *script, const char *callback, const char *failure_word) {
  std::string line = "[script] level=" + Field(vm->level) + " script=" + Field(script);
  if (!vm->error_source.empty()) line += " file=" + Field(vm->error_source);
  line += std::string(" callback=") + Field(callback);
  if (vm->error_line > 0) line += " line=" + std::to_string(vm->error_line);
  if (!vm->error_function.empty() && vm->error_function != callback)
    line += " function=" + Field(vm->error_function);
  line += std::string(" result=") + failure_word;
  line += " error=" + (vm->error_message.empty() ? std::string("error") : vm->error_message);
  // The line goes through "%s" because it holds script text, where a percent sign would otherwise
  // be read as a format.
  Log(vm, "%s", line.c_str());
  // The name is added whatever the failure word says, so a file whose top-level code fails is
  // listed here too.
  if (!Disabled(vm, script)) vm->disabled.emplace_back(script);
}

// Runs what is pushed (the callee and `params` parameters, `this` included) under the budget.
int Call(dvh_script_vm *vm, const char *script, const char *callback, SQInteger params, bool keep,
         const char *failure_word) {
  HSQUIRRELVM v = vm->language;
  // Clears what an earlier failure left, so that this call cannot be logged with another error's
  // file or line.
  vm->error_message.clear();
  vm->error_source.clear();
  vm->error_function.clear();
  vm->error_line = 0;
  // Nested calls (a native calling back, a message to another script) share the running
  // allowance; only the outermost call fills it and empties it again.
  const bool outermost = sq_getinstructionbudget(v) < 0;
  if (outermost) sq_setinstructionbudget(v, vm->config.instruction_budget);
  // With keep, the result stays on top of the callee; without it, only the callee remains. Either
  // way the caller has to restore the stack top.
  const bool ok = SQ_SUCCEEDED(sq_call(v, params, keep ? SQTrue : SQFalse, SQTrue));
  // Has to be read before the budget is reset below. Both tests are needed: an ordinary error
  // raised on the very last instruction also leaves zero, but carries another message.
  const bool overrun = sq_getinstructionbudget(v) == 0 && vm->error_message == kBudgetError;
  if (outermost) sq_setinstructionbudget(v, -1);
  if (ok) return DVH_SCRIPT_OK;
  // Adds the limit to the message, as in "instruction budget exceeded (1000000)" with the default
  // budget.
  if (overrun) vm->error_message += " (" + std::to_string(vm->config.instruction_budget) + ")";
  Stop(vm, script, callback, failure_word);
  return DVH_SCRIPT_FAILED;
}

// Each kind must push one value, since Invoke tells Call to expect one parameter per argument. An
// unknown kind therefore pushes null rather than nothing.
void PushArg(HSQUIRRELVM v, const dvh_script_arg &arg) {
  switch (arg.kind) {
    case 0:
      sq_pushbool(v, arg.boolean ? SQTrue : SQFalse);
      break;
    case 1:
      sq_pushfloat(v, arg.number);
      break;
    case 2:
      // A null text reaches the script as an empty string, so the parameter keeps its type.
      sq_pushstring(v, arg.text ? arg.text : "", -1);
      break;
    case 3:
      sq_pushinteger(v, arg.integer);
      break;
    case 4:
      PushVector(VmOf(v), {arg.vector[0], arg.vector[1], arg.vector[2]});
      break;
    case 5:
      PushEntity(VmOf(v), arg.world_object, -1);
      break;
    default:
      sq_pushnull(v);
      break;
  }
}

__attribute__((format(printf, 2, 3))) void Print(HSQUIRRELVM v, const SQChar *format, ...);

// Splits the text at newlines so that each log line gets its own prefix. "a\nb" gives two lines;
// "a\n" gives one, because nothing is left after the last newline. Text beyond the buffer is cut
// off.
void Print(HSQUIRRELVM v, const SQChar *format, ...) {
  dvh_script_vm *vm = VmOf(v);
  if (!vm) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string piece(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (vm->printed_lines < vm->config.print_lines)
      Log(vm, "[script] print: %s", Clean(piece.c_str()).c_str());
    else if (vm->printed_lines == vm->config.print_lines)
      Log(vm, "[script] print: further output of this level is not logged");
    // The counter stops one past the limit, which makes the notice appear once. With a limit of
    // 200, pieces 1 to 200 are logged, piece 201 is replaced by the notice, and later ones are
    // dropped silently.
    if (vm->printed_lines <= vm->config.print_lines) vm->printed_lines++;
  }
}

// Only records the error; Stop logs it after the call has returned. The place has to be taken
// here, while the failing functions are still on the call stack.
SQInteger RuntimeError(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  if (!vm) return 0;
  const SQChar *message = nullptr;
  if (sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_tostring(v, 2))) {
    sq_getstring(v, -1, &message);
    // Copies the text before the pop, since the pointer belongs to the interpreter's string.
    vm->error_message = Clean(message);
    sq_pop(v, 1);
  } else {
    vm->error_message = "error";
  }
  vm->error_source.clear();
  vm->error_function.clear();
  vm->error_line = 0;
  SQStackInfos info;
  // Walks outwards from the innermost function and skips natives. An error raised inside a native
  // such as the Vector3 constructor is thus reported at the script line that called it.
  for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &info)); ++level) {
    if (!info.source || std::strcmp(info.source, "NATIVE") == 0) continue;
    vm->error_source = info.source;
    vm->error_line = info.line;
    vm->error_function = info.funcname ? info.funcname : "unknown";
    break;
  }
  return 0;
}

// Logs at once, because a file that does not compile never reaches Call and so never reaches Stop.
// For the same reason its name is not added to the disabled scripts.
void CompileError(HSQUIRRELVM v, const SQChar *description, const SQChar *source, SQInteger line,
                  SQInteger column) {
  dvh_script_vm *vm = VmOf(v);
  if (!vm) return;
  Log(vm, "[script] level=%s file=%s callback=load line=%lld column=%lld result=failed error=%s",
      Field(vm->level).c_str(), Field(source).c_str(), static_cast<long long>(line),
      static_cast<long long>(column), Clean(description).c_str());
}

// The steps depend on their order: the foreign pointer comes before the handlers that look up the
// VM through it, and the root table has to be on the stack for the libraries, the removals and
// BindApi.
void Open(dvh_script_vm *vm) {
  HSQUIRRELVM v = sq_open(1024);
  vm->language = v;
  sq_setforeignptr(v, vm);
  sq_setprintfunc(v, Print, Print);
  sq_setcompilererrorhandler(v, CompileError);
  sq_enabledebuginfo(v, SQTrue);
  sq_newclosure(v, RuntimeError, 0);
  sq_seterrorhandler(v);
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sqstd_register_bloblib(v);
  // Runs before any script is loaded, so no script can have kept a reference to one of these
  // functions.
  for (const char *name : kRemoved) {
    sq_pushstring(v, name, -1);
    sq_deleteslot(v, -2, SQFalse);
  }
  BindApi(vm);
  sq_pop(v, 1);
}

// Returns NONE when there is nothing to call, REFUSED when the script or the VM is stopped, and
// FAILED when the call itself goes wrong.
int Invoke(dvh_script_vm *vm, int handle, const char *script, const char *method, const dvh_script_arg *args,
           int count, double *number, int *kind) {
  // Set before any return, so a kind of 0 tells the caller that number was not written.
  if (kind) *kind = 0;
  if (!vm || !method) return DVH_SCRIPT_NONE;
  if (!script) script = method;
  // Comes before the handle lookup, because an abandoned VM has no instances left and would
  // otherwise answer NONE instead of REFUSED.
  if (vm->abandoned || Disabled(vm, script)) return DVH_SCRIPT_REFUSED;
  const HSQOBJECT *instance = InstanceOf(vm, handle);
  if (!vm->language || !instance || count < 0 || (count > 0 && !args)) return DVH_SCRIPT_NONE;
  const bool keep = number && kind;
  // Stays in force when a heap failure leaves the work below early, as no later assignment is
  // reached then.
  int result = DVH_SCRIPT_FAILED;
  Guarded(vm, script, method, [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    if (!PushMethod(v, *instance, method)) {
      result = DVH_SCRIPT_NONE;
      return;
    }
    sq_pushobject(v, *instance);
    for (int i = 0; i < count; ++i) PushArg(v, args[i]);
    // Saved and put back because calls nest: a method can reach another instance, and the outer
    // one must be the receiver again afterwards.
    const int32_t receiver = vm->current_receiver;
    vm->current_receiver = handle;
    result = Call(vm, script, method, count + 1, keep, "disabled");
    vm->current_receiver = receiver;
    if (result == DVH_SCRIPT_OK && keep) {
      SQInteger integer;
      SQFloat real;
      SQBool boolean;
      // An integer 7 gives 7 with kind 1, and true gives 1 with kind 2. Any other type leaves kind
      // at 0. Integers pass through a float and are exact up to 16777216.
      switch (sq_gettype(v, -1)) {
        case OT_INTEGER:
          sq_getinteger(v, -1, &integer);
          *number = static_cast<float>(integer);
          *kind = 1;
          break;
        case OT_FLOAT:
          sq_getfloat(v, -1, &real);
          *number = real;
          *kind = 1;
          break;
        case OT_BOOL:
          sq_getbool(v, -1, &boolean);
          *number = boolean ? 1.0 : 0.0;
          *kind = 2;
          break;
        default:
          break;
      }
    }
    sq_settop(v, top);
  });
  return result;
}

// Whether an instance may be made for the script (null: the class's name) in this VM.
bool Creatable(const dvh_script_vm *vm, const char *class_name, const char *&script) {
  // The script name is filled in through the reference, so the caller goes on with the class's
  // name when it passed null.
  if (!vm || !class_name) return false;
  if (!script) script = class_name;
  return !vm->abandoned && vm->language && !Disabled(vm, script);
}

// Keeps a reference to a new instance in the instances; its handle.
int AddInstance(dvh_script_vm *vm, HSQOBJECT instance, const char *script) {
  // The reference keeps the instance alive after the stack is reset. The two lists grow together,
  // so one index serves both, and the handle is that index plus one: the first instance gets 1,
  // which leaves 0 free to mean failure.
  sq_addref(vm->language, &instance);
  vm->instances.push_back(instance);
  vm->instance_scripts.emplace_back(script);
  return static_cast<int>(vm->instances.size());
}

}  // namespace

// Leaves the function `name` of the object on the stack, or nothing.
bool PushMethod(HSQUIRRELVM v, HSQOBJECT object, const char *name) {
  sq_pushobject(v, object);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_get(v, -2))) {
    // sq_get has already taken the key off, so only the object is left to remove.
    sq_pop(v, 1);
    return false;
  }
  sq_remove(v, -2);
  const SQObjectType type = sq_gettype(v, -1);
  // A member that exists but is not a function counts as absent, and the stack is put back as it
  // was.
  if (type == OT_CLOSURE || type == OT_NATIVECLOSURE) return true;
  sq_pop(v, 1);
  return false;
}

// The instance behind a handle, or nothing when the handle is out of range.
const HSQOBJECT *InstanceOf(const dvh_script_vm *vm, int handle) {
  if (handle < 1 || static_cast<size_t>(handle) > vm->instances.size()) return nullptr;
  // Points into the vector, so it holds only until another instance is added. Invoke and
  // CallFromScript therefore finish with it before they run script code.
  return &vm->instances[static_cast<size_t>(handle) - 1];
}

// On success the root table stays below the class. On failure one or two values may be left, so
// callers note the stack top beforehand and restore it in both cases.
bool PushRootClass(HSQUIRRELVM v, const char *name) {
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  return SQ_SUCCEEDED(sq_rawget(v, -2)) && sq_gettype(v, -1) == OT_CLASS;
}

// Runs the work with the VM's heap in effect and turns an allocation failure into Abandon. After a
// false result the interpreter is gone, so work hands back its outcome through captured variables
// and callers do not touch the language again.
bool Guarded(dvh_script_vm *vm, const char *script, const char *callback, const std::function<void()> &work) {
  ScriptHeapScope scope(vm->heap.get());
  try {
    work();
    return true;
  } catch (const ScriptHeapFailure &failure) {
    Abandon(vm, script, callback, {failure.over_budget, failure.size});
  } catch (const std::bad_alloc &) {
    // A plain bad_alloc carries no size, so the log shows 0 bytes.
    Abandon(vm, script, callback, {false, 0});
  }
  return false;
}

// Does nothing without a log callback. A longer line is cut to 1023 characters.
void Log(dvh_script_vm *vm, const char *format, ...) {
  if (!vm || !vm->config.log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  vm->config.log(vm->config.log_user, line);
}

// Turns control characters into spaces so that script text cannot break a log line in two, and
// keeps at most 300 bytes. Bytes from 0x80 up pass unchanged, which preserves UTF-8 text. A null
// gives an empty string.
std::string Clean(const char *text) {
  std::string out;
  if (!text) return out;
  for (; *text && out.size() < 300; ++text) {
    const auto byte = static_cast<unsigned char>(*text);
    out += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
  }
  return out;
}

// Makes text fit a space-separated key=value line: "my door" becomes my_door, and an empty value
// becomes "-" so that the key is never left bare.
std::string Field(const char *text) {
  std::string out = Clean(text);
  for (char &c : out)
    if (c == ' ') c = '_';
  return out.empty() ? "-" : out;
}

dvh_script_vm *VmOf(HSQUIRRELVM v) {
  return static_cast<dvh_script_vm *>(sq_getforeignptr(v));
}

// Calls an instance's method from inside a native, with arguments that already lie on the script
// stack. It has no Guarded of its own, so a heap failure travels up to the one around the outer
// call.
int CallFromScript(dvh_script_vm *vm, int handle, const char *method, const SQInteger *stack_indices,
                   int count, bool keep) {
  if (!vm || !vm->language || !method || count < 0) return DVH_SCRIPT_NONE;
  const HSQOBJECT *instance = InstanceOf(vm, handle);
  if (!instance) return DVH_SCRIPT_NONE;
  // A copy, because the called method may add instances and so move the strings in the list.
  const std::string script = vm->instance_scripts[static_cast<size_t>(handle) - 1];
  if (vm->abandoned || Disabled(vm, script)) return DVH_SCRIPT_REFUSED;
  HSQUIRRELVM v = vm->language;
  const SQInteger top = sq_gettop(v);
  // Positions relative to the top move as values are pushed: make them absolute first.
  std::vector<SQInteger> positions(stack_indices, stack_indices + count);
  // With a top of 5, -1 becomes 5 and -2 becomes 4; positive positions are already absolute.
  for (SQInteger &position : positions)
    if (position < 0) position = top + position + 1;
  if (!PushMethod(v, *instance, method)) return DVH_SCRIPT_NONE;
  sq_pushobject(v, *instance);
  for (SQInteger position : positions) sq_push(v, position);
  const int32_t receiver = vm->current_receiver;
  vm->current_receiver = handle;
  const int result = Call(vm, script.c_str(), method, count + 1, keep, "disabled");
  vm->current_receiver = receiver;
  if (result == DVH_SCRIPT_OK && keep) {
    HSQOBJECT value;
    // The extra reference keeps the result alive while the stack is cut back to its old top. It is
    // then pushed again, so the caller finds exactly one new value there; in all other cases the
    // stack is unchanged.
    sq_getstackobj(v, -1, &value);
    sq_addref(v, &value);
    sq_settop(v, top);
    sq_pushobject(v, value);
    sq_release(v, &value);
  } else {
    sq_settop(v, top);
  }
  return result;
}

bool Integer(HSQUIRRELVM v, SQInteger index, int64_t *out) {
  switch (sq_gettype(v, index)) {
    case OT_INTEGER: {
      SQInteger value;
      sq_getinteger(v, index, &value);
      *out = value;
      return true;
    }
    case OT_FLOAT: {
      SQFloat value;
      sq_getfloat(v, index, &value);
      // NaN and the infinities have no integer to stand for them, so they are refused rather than
      // clamped.
      if (!std::isfinite(value)) return false;
      // 2^63 is exact as a float; a plain conversion at or past it is undefined.
      constexpr double kLimit = 9223372036854775808.0;
      // Finite values outside the range are clamped and the rest lose their fraction: 1e30 gives
      // INT64_MAX and -2.9 gives -2. Exactly -2^63 fits and takes the ordinary conversion.
      if (value >= kLimit)
        *out = INT64_MAX;
      else if (value < -kLimit)
        *out = INT64_MIN;
      else
        *out = static_cast<int64_t>(value);
      return true;
    }
    default:
      return false;
  }
}

// Accepts integers as well as floats, but not booleans or strings that look like numbers. On
// false, out is not written.
bool Number(HSQUIRRELVM v, SQInteger index, float *out) {
  const SQObjectType type = sq_gettype(v, index);
  if (type != OT_INTEGER && type != OT_FLOAT) return false;
  SQFloat value;
  sq_getfloat(v, index, &value);
  *out = value;
  return true;
}

}  // namespace dvh::script

using namespace dvh::script;

// The caller owns the result and ends it with dvh_script_vm_destroy.
dvh_script_vm *dvh_script_vm_create(const dvh_script_vm_config_t *config) {
  auto vm = std::make_unique<dvh_script_vm>();
  if (config) vm->config = *config;
  if (vm->config.instruction_budget <= 0) vm->config.instruction_budget = kDefaultBudget;
  if (vm->config.print_lines <= 0) vm->config.print_lines = kDefaultPrintLines;
  if (vm->config.heap_limit == 0) vm->config.heap_limit = kDefaultHeap;
  // The heap has to exist before Open, since Guarded puts it in effect for the interpreter's very
  // first allocation.
  vm->heap = std::make_unique<ScriptHeap>(vm->config.heap_limit, vm->config.allocator);
  // A heap too small for the interpreter itself ends here with null; the unique_ptr frees the
  // rest.
  if (!Guarded(vm.get(), "the interpreter", "open", [&] { Open(vm.get()); })) return nullptr;
  return vm.release();
}

void dvh_script_vm_destroy(dvh_script_vm *vm) {
  if (!vm) return;
  // An abandoned VM has no interpreter left, and its heap has already been released.
  if (vm->language) {
    Guarded(vm, "the interpreter", "close", [&] {
      // The references are given back before sq_close, because releasing an object needs a live
      // interpreter.
      for (HSQOBJECT &instance : vm->instances) sq_release(vm->language, &instance);
      vm->instances.clear();
      ReleaseApi(vm);
      sq_close(vm->language);
      vm->language = nullptr;
    });
  }
  // Read only after the interpreter has closed, when any remaining byte is one that was not given
  // back.
  if (vm->heap->used != 0)
    Log(vm, "[script] %" PRIu64 " bytes were still held when the VM closed", vm->heap->used);
  delete vm;
}

// A null level becomes an empty name, which the log shows as "-".
void dvh_script_vm_set_level(dvh_script_vm *vm, const char *level) {
  if (vm) vm->level = level ? level : "";
}

int dvh_script_vm_load(dvh_script_vm *vm, const char *name, const void *bytes, uint64_t size) {
  if (!name) name = "script";
  if (!vm || !bytes) return DVH_SCRIPT_FAILED;
  if (vm->abandoned || !vm->language) return DVH_SCRIPT_REFUSED;
  // A file of exactly 1,048,576 bytes is still accepted.
  if (size > kMaxFile) {
    Log(vm, "[script] level=%s file=%s callback=load result=failed error=larger than %u bytes, not read",
        Field(vm->level).c_str(), Field(name).c_str(), static_cast<unsigned>(kMaxFile));
    return DVH_SCRIPT_FAILED;
  }
  const auto *text = static_cast<const char *>(bytes);
  // Skips a UTF-8 byte order mark. The size test keeps the comparison within the buffer.
  if (size > 2 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    size -= 3;
  }
  int result = DVH_SCRIPT_FAILED;
  Guarded(vm, name, "load", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_compilebuffer(v, text, static_cast<SQInteger>(size), name, SQTrue))) {
      sq_settop(v, top);
      return;
    }
    // The file's top-level code runs with the root table as `this`, which is where later calls
    // look up its functions and classes.
    sq_pushroottable(v);
    result = Call(vm, name, "load", 1, false, "failed");
    sq_settop(v, top);
  });
  return result;
}

// Also works after the VM was abandoned, since the heap object and its counters outlive the
// interpreter.
int dvh_script_vm_memory(const dvh_script_vm *vm, dvh_script_memory_t *out) {
  if (!vm || !out) return 0;
  const ScriptHeap &heap = *vm->heap;
  *out = {heap.used,     heap.peak,     heap.limit,          heap.allocations,    heap.reallocations,
          heap.releases, heap.released, heap.refused_budget, heap.refused_system, vm->abandoned ? 1 : 0};
  return 1;
}

int dvh_script_vm_call(dvh_script_vm *vm, const char *script, const char *name) {
  if (!vm || !name) return DVH_SCRIPT_NONE;
  if (!script) script = name;
  if (vm->abandoned || Disabled(vm, script)) return DVH_SCRIPT_REFUSED;
  if (!vm->language) return DVH_SCRIPT_NONE;
  int result = DVH_SCRIPT_FAILED;
  Guarded(vm, script, name, [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    const bool found = SQ_SUCCEEDED(sq_rawget(v, -2));
    const SQObjectType type = found ? sq_gettype(v, -1) : OT_NULL;
    // A name that is absent or not a function is not an error: nothing is logged and the script
    // stays enabled, so callers can try optional callbacks.
    if (type != OT_CLOSURE && type != OT_NATIVECLOSURE) {
      result = DVH_SCRIPT_NONE;
      sq_settop(v, top);
      return;
    }
    sq_pushroottable(v);
    result = Call(vm, script, name, 1, false, "disabled");
    sq_settop(v, top);
  });
  return result;
}

int dvh_script_vm_instantiate(dvh_script_vm *vm, const char *script, const char *class_name) {
  if (!Creatable(vm, class_name, script)) return 0;
  int handle = 0;
  Guarded(vm, script, "constructor", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    if (!PushRootClass(v, class_name)) {
      // No script code has run, so RuntimeError has not filled these fields; they are set by hand
      // before Stop reads them.
      vm->error_message = "the class " + Clean(class_name) + " is not declared";
      vm->error_source.clear();
      vm->error_function.clear();
      vm->error_line = 0;
      Stop(vm, script, "constructor", "disabled");
      sq_settop(v, top);
      return;
    }
    sq_pushroottable(v);
    // Calling a class makes an instance and runs its constructor. The result is kept because it is
    // the instance, and AddInstance must take its reference before the stack is reset.
    if (Call(vm, script, "constructor", 1, true, "disabled") == DVH_SCRIPT_OK &&
        sq_gettype(v, -1) == OT_INSTANCE) {
      HSQOBJECT instance;
      sq_getstackobj(v, -1, &instance);
      handle = AddInstance(vm, instance, script);
    }
    sq_settop(v, top);
  });
  return handle;
}

// Unlike dvh_script_vm_instantiate, this makes the instance first, ties it to the world object and
// only then runs the constructor, so that the constructor can already use the object.
int dvh_script_vm_attach(dvh_script_vm *vm, const char *script, const char *class_name,
                         uint32_t world_object) {
  if (world_object == 0 || !Creatable(vm, class_name, script)) return 0;
  int handle = 0;
  Guarded(vm, script, "constructor", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    HSQOBJECT instance;
    const bool made = PushRootClass(v, class_name) && SQ_SUCCEEDED(sq_createinstance(v, -1)) &&
                      SetEntity(v, -1, world_object, -1, vm->world_generation);
    // An undeclared class or one that cannot hold a world object gives handle 0 without a log
    // line, and the script is not disabled.
    if (!made) {
      sq_settop(v, top);
      return;
    }
    sq_getstackobj(v, -1, &instance);
    // This reference belongs to the attached map; AddInstance takes a second one for the instances
    // list.
    sq_addref(v, &instance);
    sq_settop(v, top);
    // From here on, already in the constructor, the object's script value is this instance.
    const auto [slot, fresh] = vm->attached.try_emplace(world_object, instance);
    if (!fresh) {
      // The map holds one instance per world object, so the replaced one gives up the map's
      // reference here.
      sq_release(v, &slot->second);
      slot->second = instance;
    }
    if (PushMethod(v, instance, "constructor")) {
      sq_pushobject(v, instance);
      const int32_t receiver = vm->current_receiver;
      // The instance has no handle yet, so the next free one is used: with three instances held,
      // the constructor runs as receiver 4.
      vm->current_receiver = static_cast<int32_t>(vm->instances.size()) + 1;
      const int result = Call(vm, script, "constructor", 1, false, "disabled");
      vm->current_receiver = receiver;
      sq_settop(v, top);
      if (result != DVH_SCRIPT_OK) {
        // Undoes the registration made before the constructor ran, the map entry as well as its
        // reference, and leaves the handle at 0.
        vm->attached.erase(world_object);
        sq_release(v, &instance);
        return;
      }
    }
    handle = AddInstance(vm, instance, script);
    vm->attached_handles[world_object] = handle;
  });
  return handle;
}

// Never returns null. The text is stored in the VM and stays valid only until the next call of
// this function or the end of the VM, so a caller that needs it longer has to copy it.
const char *dvh_script_vm_native_base(dvh_script_vm *vm, const char *class_name) {
  static const char kNone[] = "";
  if (!vm) return kNone;
  vm->native_base.clear();
  if (!class_name || vm->abandoned || !vm->language) return kNone;
  Guarded(vm, class_name, "class", [&] {
    HSQUIRRELVM v = vm->language;
    const SQInteger top = sq_gettop(v);
    if (PushRootClass(v, class_name)) {
      HSQOBJECT cls;
      sq_getstackobj(v, -1, &cls);
      vm->native_base = NativeBase(vm, cls);
    }
    sq_settop(v, top);
  });
  // The lookup itself can exhaust the heap, in which case the VM has just been abandoned and the
  // answer is the empty string.
  return vm->abandoned ? kNone : vm->native_base.c_str();
}

int dvh_script_vm_invoke(dvh_script_vm *vm, int handle, const char *script, const char *method,
                         const dvh_script_arg *args, int count) {
  return Invoke(vm, handle, script, method, args, count, nullptr, nullptr);
}

int dvh_script_vm_invoke_number(dvh_script_vm *vm, int handle, const char *script, const char *method,
                                const dvh_script_arg *args, int count, double *number, int *kind) {
  return Invoke(vm, handle, script, method, args, count, number, kind);
}

int dvh_script_vm_disabled(const dvh_script_vm *vm, const char *script) {
  if (!vm) return 0;
  // An abandoned VM counts as disabled for any script name, even a null one.
  if (vm->abandoned) return 1;
  return script && Disabled(vm, script) ? 1 : 0;
}

// Gives every disabled script a new chance and restarts the print allowance. Instances and their
// handles stay as they are.
void dvh_script_vm_end_level(dvh_script_vm *vm) {
  if (!vm) return;
  vm->disabled.clear();
  vm->printed_lines = 0;
}
