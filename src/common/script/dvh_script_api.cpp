/*
 * Builds the native side of the scripting interface: global classes, tables, constants and
 * functions that Squirrel scripts call. BindApi installs them on a new VM, and ReleaseApi drops
 * the object references the VM record holds. Each native finds that record through VmOf, checks
 * its arguments by stack position, then reads or changes shared state such as input bits, modal
 * owner, message depth, random state, textures and draw list. Input and paint natives work only
 * while their flag in the record is set, and text and texture loading need a ready world. Messages
 * go back into script code through CallFromScript, so natives can nest.
 */
#include "dvh_script_api.h"

#include <squirrel.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "dvh_script_vm_internal.h"

namespace dvh::script {

// Expects the receiving table or class on top of the stack and leaves it there. After the two
// pushes the container sits at -3, and sq_newslot pops name and closure. The closure name is what
// call stacks and error reports show.
void Bind(HSQUIRRELVM v, const char *name, SQFUNCTION native, bool is_static) {
  sq_pushstring(v, name, -1);
  sq_newclosure(v, native, 0);
  sq_setnativeclosurename(v, -1, name);
  sq_newslot(v, -3, is_static ? SQTrue : SQFalse);
}

// Yields SQ_ERROR, which the calling native must return for the script to see the exception.
// Squirrel copies the text, so a temporary string will do.
SQInteger Raise(HSQUIRRELVM v, const std::string &message) {
  return sq_throwerror(v, message.c_str());
}

// The payload of an instance whose class or a base of it carries `tag`, or null. Walks the
// bases through the public interface, since 3.1's sq_getinstanceup records a mismatch as the
// VM's last error.
void *Payload(HSQUIRRELVM v, SQInteger index, SQUserPointer tag) {
  if (sq_gettype(v, index) != OT_INSTANCE) return nullptr;
  // The walk pushes one class per step. Restoring this height before sq_getinstanceup lets a
  // negative index name the same slot again.
  const SQInteger top = sq_gettop(v);
  bool tagged = false;
  sq_getclass(v, index);
  int depth = 0;
  // A class without a base makes sq_getbase push null, which ends the loop through the type test.
  // The bound of 64 caps the work on very deep hierarchies.
  for (; depth < 64 && sq_gettype(v, -1) == OT_CLASS; ++depth) {
    SQUserPointer class_tag = nullptr;
    sq_gettypetag(v, -1, &class_tag);
    if (class_tag == tag) {
      tagged = true;
      break;
    }
    if (SQ_FAILED(sq_getbase(v, -1))) break;
  }
  sq_settop(v, top);
  // The walk is short and done: past the budget the next instruction fails instead.
  sq_chargework(v, depth, 0);
  SQUserPointer up = nullptr;
  // The tag has already been matched on a base, so null is passed here to skip Squirrel's own tag
  // check.
  if (!tagged || SQ_FAILED(sq_getinstanceup(v, index, &up, nullptr))) return nullptr;
  return up;
}

namespace {

// Shared by SendLGMessage and SendMessage through one counter, so a chain that alternates between
// them is bounded too.
constexpr int kMaxMessageDepth = 16;
constexpr size_t kMaxTextures = 256;
// 64 MiB of four-byte texels for all kept textures together: four pictures of 2048 x 2048 take
// 16777216 bytes each and fill it exactly.
constexpr uint64_t kMaxTextureBytes = 67108864;
constexpr size_t kMaxDraws = 4096;
// Distinct addresses mark the native layouts.
const char kTextureTagObject = 0;
// Set on the Image class only. Squirrel does not inherit type tags, so a Texture instance is
// recognised by Payload climbing to its base.
const SQUserPointer kTextureTag = const_cast<char *>(&kTextureTagObject);
constexpr const char *kInputOnly = ": only in OnHandleInput or OnHandleModalInput";

struct Constant {
  const char *name;
  SQInteger value;
};
// These six bits together make 0x21F, the mask DisplayFormattedString applies to its flags; a flag
// added here must be added there.
constexpr Constant kTextFormats[] = {{"TEXT_FORMAT_CENTER", 1},  {"TEXT_FORMAT_LEFT", 2},
                                     {"TEXT_FORMAT_RIGHT", 4},   {"TEXT_FORMAT_TOP", 8},
                                     {"TEXT_FORMAT_BOTTOM", 16}, {"TEXT_FORMAT_SOLID", 512}};
constexpr Constant kTextTypes[] = {{"ettALL", 0}, {"ettUNKNOWN", 1}, {"ettSUBTITLE", 2}, {"ettTUTORIAL", 3}};
// The up and down arrows (38 and 40) are not among them.
constexpr Constant kVirtualKeys[] = {{"VK_PRIOR", 33}, {"VK_NEXT", 34}, {"VK_END", 35},
                                     {"VK_HOME", 36},  {"VK_LEFT", 37}, {"VK_RIGHT", 39}};
// Several names share a box: the feet and the arm have two names each.
constexpr Constant kBoxes[] = {
    {"ebbBODY", 0}, {"ebbFOOT", 1},      {"ebbRIGHT_FOOT", 1}, {"ebbHAND", 2},        {"ebbHEAD", 3},
    {"ebbTAIL", 4}, {"ebbLEFT_FOOT", 5}, {"ebbARM", 5},        {"ebbFRIGHT_FOOT", 6}, {"ebbFLEFT_FOOT", 7}};

// The script id of `this` when it is one of the VM's own instances (the same object), else 0.
int ScriptOfThis(HSQUIRRELVM v, const dvh_script_vm *vm) {
  // Slot 1 of a native's stack holds `this`.
  if (sq_gettype(v, 1) != OT_INSTANCE) return 0;
  HSQOBJECT self;
  sq_getstackobj(v, 1, &self);
  sq_chargework(v, static_cast<SQInteger>(vm->instances.size()), 0);
  // Identity is the instance pointer, not equality. Ids start at 1, position plus one, which
  // leaves 0 free to mean no script.
  for (size_t i = 0; i < vm->instances.size(); ++i)
    if (vm->instances[i]._unVal.pInstance == self._unVal.pInstance) return static_cast<int>(i) + 1;
  return 0;
}

// Shared body of the two key natives: `hit` selects the bits of vm->hit, otherwise those of
// vm->held. Outside the input handlers it raises an error instead of answering from old state.
SQInteger Key(HSQUIRRELVM v, const char *name, bool hit) {
  dvh_script_vm *vm = VmOf(v);
  if (!vm->input_active) return Raise(v, std::string(name) + kInputOnly);
  SQInteger command = 0;
  const bool integer =
      sq_gettop(v) == 2 && sq_gettype(v, 2) == OT_INTEGER && SQ_SUCCEEDED(sq_getinteger(v, 2, &command));
  int bit = -1;
  // The command must equal one of eight single-bit values. 262144 is 65536 << 2, so it tests bit
  // 2; a combination of two commands matches none and is refused.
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

// Modal mode has one owner at a time, kept as a script id in vm->modal. Enabling it again as owner
// succeeds, and enabling it while another script owns it answers false and changes nothing.
// Disabling answers true even for a script that is not the owner, but only the owner's call clears
// it.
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
  // The test of `self` matters: when nobody is modal vm->modal is 0, the same value ScriptOfThis
  // gives for a foreign `this`.
  sq_pushbool(v, self && vm->modal == self ? SQTrue : SQFalse);
  return 1;
}

// Broadcasts to the registered receivers except the one now running. Results of the handlers are
// ignored, so one failing receiver does not keep the rest from the message; only an abandoned VM
// stops the loop.
SQInteger SendLGMessage(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const SQInteger top = sq_gettop(v);
  if (top < 2 || top > 3 || sq_gettype(v, 2) != OT_STRING)
    return Raise(v, "SendLGMessage(strMessage [, param]): expects a string");
  if (vm->message_depth >= kMaxMessageDepth) return Raise(v, "SendLGMessage: messages nested deeper than 16");
  // A handler may register receivers while the message runs: send to the list as it was.
  const std::vector<int32_t> receivers = vm->receivers;
  if (receivers.empty()) return 0;
  if (SQ_FAILED(sq_chargework(v, static_cast<SQInteger>(receivers.size()), 0))) return SQ_ERROR;
  // Stack positions handed on to OnMessage. The count is top - 1, so without a parameter only slot
  // 2, the message, is passed.
  const SQInteger arguments[] = {2, 3};
  ++vm->message_depth;
  for (const int32_t receiver : receivers) {
    if (receiver == vm->current_receiver) continue;
    CallFromScript(vm, receiver, "OnMessage", arguments, static_cast<int>(top - 1), false);
    if (vm->abandoned) break;
  }
  // The early exit above is a break, not a return, so that the depth is lowered on that path too.
  --vm->message_depth;
  return 0;
}

// Delivers to one script and gives its answer back. A null target, one without a script, or the
// sender itself yields null without an error; a target that is neither null nor an entity raises
// one.
SQInteger SendMessage(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const SQInteger top = sq_gettop(v);
  uint32_t to = 0;
  if (top < 3 || top > 4 || sq_gettype(v, 3) != OT_STRING ||
      (sq_gettype(v, 2) != OT_NULL && !GetEntity(v, 2, &to)))
    return Raise(v, "SendMessage(pinsTo, strMessage [, param]): expects an object of the world and a string");
  const auto target = vm->attached_handles.find(to);
  // A script does not message itself.
  if (to == 0 || target == vm->attached_handles.end() || target->second == vm->current_receiver) return 0;
  if (vm->message_depth >= kMaxMessageDepth) return Raise(v, "SendMessage: messages nested deeper than 16");
  uint32_t sender = 0;
  if (SQ_FAILED(sq_chargework(v, static_cast<SQInteger>(vm->attached_handles.size()), 0))) return SQ_ERROR;
  // The map runs from handle to script, so finding the sender's own handle takes a full scan. It
  // stays 0 when the running script is attached to nothing.
  for (const auto &[handle, script] : vm->attached_handles)
    if (script == vm->current_receiver) sender = handle;
  PushEntity(vm, sender, -1);
  // The sender was just pushed, so it sits at top + 1. With top 4 the handler gets slots 5, 3 and
  // 4: sender, message, parameter. With top 3 the count of 2 leaves the parameter out.
  const SQInteger arguments[] = {top + 1, 3, 4};
  ++vm->message_depth;
  const int result =
      CallFromScript(vm, target->second, "OnMessage", arguments, static_cast<int>(top - 1), true);
  --vm->message_depth;
  // Returning 1 hands the script whatever is on top of the stack, so a failed or abandoned call
  // must return 0, which the script sees as null.
  return result == DVH_SCRIPT_OK && !vm->abandoned ? 1 : 0;
}

SQInteger GetRandInt(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  vm->random_state = RandomStep(vm->random_state);
  // The 32-bit state is read as signed, so about half of the results are negative.
  sq_pushinteger(v, static_cast<int32_t>(vm->random_state));
  return 1;
}

SQInteger GetRandIntRanged(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  int64_t lo = 0, hi = 0;
  if (sq_gettop(v) != 3 || !Integer(v, 2, &lo) || !Integer(v, 3, &hi))
    return Raise(v, "KV_Engine.GetRandIntRanged(u_lo, u_hi): expects two ints");
  // Both bounds are taken as unsigned 32-bit values, and the upper one is excluded. With 3, 7 and
  // a new state of 10 the result is 3 + 10 % 4 = 5. If low is not below high, low comes back and
  // the random state does not advance, which also avoids a modulo by zero.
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
  // The state divided by its largest value lies above 0 and reaches 1, so f_hi itself can come
  // out. Bounds in reverse order work as well, and the arithmetic stays in double until the final
  // cast.
  sq_pushfloat(v, static_cast<float>(low + (high - low) * (vm->random_state / 4294967295.0)));
  return 1;
}

SQInteger DisplayFormattedString(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const SQInteger count = sq_gettop(v) - 1;
  float seconds = 0;
  // Filled in argument order from stack slot 4. Four arguments set flags and colour only, a fifth
  // the previous text, a sixth the type; the rest keep these defaults.
  int64_t numbers[4] = {0, 0, 0, 1};  // flags, colour, previous text, text type (ettUNKNOWN)
  bool fits = count >= 4 && count <= 6 && sq_gettype(v, 2) == OT_STRING && Number(v, 3, &seconds);
  for (SQInteger i = 0; fits && i < count - 2; ++i) fits = Integer(v, 4 + i, &numbers[i]);
  if (!fits)
    return Raise(v,
                 "KV_Engine.u4DisplayFormattedString(str_text, f_time, i_fmt_flags, rgb_color, handle_prev, "
                 "ETextType): expects a string, a number and ints");
  if (!std::isfinite(seconds) || seconds < 0)
    return Raise(v, "u4DisplayFormattedString: a time that is not a number of seconds from 0");
  const dvh_script_engine_t *engine = vm->config.engine;
  if (!vm->world_ready || !engine) return Raise(v, "u4DisplayFormattedString: the world is not loaded");
  if (sq_getsize(v, 2) >= 1024) return Raise(v, "u4DisplayFormattedString: a text of 1024 bytes or more");
  const SQChar *text;
  sq_getstring(v, 2, &text);
  // Unknown format bits and the top byte of the colour are masked off before the engine sees them.
  // An engine without show_text makes the answer 0.
  const uint32_t shown =
      engine->show_text
          ? engine->show_text(engine->context, text, static_cast<uint32_t>(numbers[0]) & 0x21F,
                              static_cast<uint32_t>(numbers[1]) & 0xFFFFFF, static_cast<uint32_t>(numbers[2]),
                              static_cast<uint32_t>(numbers[3]), seconds)
          : 0;
  sq_pushinteger(v, shown);
  return 1;
}

SQInteger FindSequenceEnd(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  int64_t type = 0;
  if (sq_gettop(v) != 2 || !Integer(v, 2, &type))
    return Raise(v, "KV_Engine.u4FindSequenceEnd(ETextType): expects an ETextType value");
  const dvh_script_engine_t *engine = vm->config.engine;
  if (!vm->world_ready || !engine) return Raise(v, "u4FindSequenceEnd: the world is not loaded");
  sq_pushinteger(v, engine->text_end ? engine->text_end(engine->context, static_cast<uint32_t>(type)) : 0);
  return 1;
}

SQInteger SoftwareMode(HSQUIRRELVM v) {
  sq_pushbool(v, SQFalse);
  return 1;
}

// Resolves a script's texture object to its entry, or fills `error`. The payload holds the world
// generation in its high 32 bits and a 1-based id in the low ones; a generation mismatch catches
// objects kept from an earlier world. The pointer leads into vm->textures and must not be kept
// across a GetTexture call, which may grow that vector.
const Texture *TextureAt(HSQUIRRELVM v, SQInteger index, const char *name, std::string &error) {
  dvh_script_vm *vm = VmOf(v);
  const auto *payload = static_cast<const uint64_t *>(Payload(v, index, kTextureTag));
  if (!payload) {
    error = std::string(name) + ": not a texture of KV_Engine.GetTexture";
    return nullptr;
  }
  const auto id = static_cast<uint32_t>(*payload);
  if (static_cast<uint32_t>(*payload >> 32) != vm->world_generation || id < 1 || id > vm->textures.size()) {
    error = std::string(name) + ": the texture belongs to a world that is gone";
    return nullptr;
  }
  return &vm->textures[id - 1];
}

void PushTexture(dvh_script_vm *vm, uint32_t id) {
  HSQUIRRELVM v = vm->language;
  sq_pushobject(v, vm->texture_class);
  // Creates the instance without running a constructor, so the payload has to be written before
  // the script can see the object.
  sq_createinstance(v, -1);
  sq_remove(v, -2);
  SQUserPointer up = nullptr;
  sq_getinstanceup(v, -1, &up, nullptr);
  *static_cast<uint64_t *>(up) = (uint64_t{vm->world_generation} << 32) | id;
}

// Answers a texture object for a file name, or null when the picture cannot be loaded or kept.
// Known names are looked up first, so asking again for a kept picture costs no decoding even when
// the table is full.
SQInteger GetTexture(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const SQChar *name = nullptr;
  if (sq_gettop(v) != 2 || sq_gettype(v, 2) != OT_STRING)
    return Raise(v, "KV_Engine.GetTexture(strFileName): expects a string");
  sq_getstring(v, 2, &name);
  if (!vm->world_ready || !vm->config.engine || !vm->config.engine->load_texture)
    return Raise(v, "KV_Engine.GetTexture: the world is not loaded");
  // The name is normalised and compared with the name of every texture loaded or refused so far.
  const auto known = static_cast<SQInteger>(vm->textures.size() + vm->refused_textures.size());
  if (SQ_FAILED(sq_chargework(v, known, sq_getsize(v, 2) * 2))) return SQ_ERROR;
  std::string normal(name, static_cast<size_t>(sq_getsize(v, 2)));
  // Makes spellings of one path compare equal: "UI\Map.TGA" becomes "ui/map.tga". Only ASCII
  // letters are lowered.
  for (char &c : normal) c = c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (size_t i = 0; i < vm->textures.size(); ++i) {
    if (vm->textures[i].name == normal) {
      PushTexture(vm, static_cast<uint32_t>(i + 1));
      return 1;
    }
  }
  // With the table full a new name could not be kept, so it gets null before any decoding.
  if (vm->textures.size() >= kMaxTextures) return 0;
  for (const std::string &refused : vm->refused_textures)
    if (refused == normal) return 0;
  uint32_t width = 0, height = 0;
  const dvh_script_engine_t &engine = *vm->config.engine;
  // The loader gets the name as the script wrote it, not the normalised form. The texels belong to
  // this function afterwards and go back through std::free, so the engine must allocate them with
  // malloc.
  uint8_t *texels = engine.load_texture(engine.context, name, &width, &height);
  const uint64_t size = uint64_t{width} * height * 4;
  // Sides must be positive as int32_t, the type they are stored in. That also keeps width * height
  // * 4 below 2^64, so the size compared with the remaining budget has not wrapped.
  if (!texels || static_cast<int32_t>(width) <= 0 || static_cast<int32_t>(height) <= 0 ||
      kMaxTextureBytes - vm->texture_bytes < size) {
    // Only pictures that decoded and were then turned away are remembered. A load that gave no
    // texels is tried again at the next request.
    const bool decoded = texels != nullptr;
    std::free(texels);
    // A kept picture is decoded once in the VM's life and a refused one once while there is room
    // to remember it; past that, every decoding is charged.
    if (decoded && vm->refused_textures.size() < kMaxTextures)
      vm->refused_textures.push_back(normal);
    else if (decoded && SQ_FAILED(sq_chargework(v, 0, static_cast<SQInteger>(size))))
      return SQ_ERROR;
    return 0;
  }
  Texture texture{normal, static_cast<int32_t>(width), static_cast<int32_t>(height),
                  std::vector<uint8_t>(texels, texels + size)};
  std::free(texels);
  vm->textures.push_back(std::move(texture));
  vm->texture_bytes += size;
  PushTexture(vm, static_cast<uint32_t>(vm->textures.size()));
  return 1;
}

SQInteger TextureSide(HSQUIRRELVM v, const char *name, bool width) {
  std::string error;
  const Texture *texture = TextureAt(v, 1, name, error);
  if (!texture) return Raise(v, error);
  sq_pushinteger(v, width ? texture->width : texture->height);
  return 1;
}

SQInteger TextureWidth(HSQUIRRELVM v) {
  return TextureSide(v, "GetWidth", true);
}
SQInteger TextureHeight(HSQUIRRELVM v) {
  return TextureSide(v, "GetHeight", false);
}

// Queues one textured rectangle for the frame being painted. Every argument is checked before the
// rectangle is judged empty, so a bad colour raises an error even for a draw that would show
// nothing.
SQInteger DrawTexture(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  if (!vm->painting) return Raise(v, "KV_Engine.DrawTexture: only in OnPaintHW3D");
  if (sq_gettop(v) != 12)
    return Raise(
        v,
        "KV_Engine.DrawTexture(texture, iSrcX, iSrcY, iSrcW, iSrcH, iDstX, iDstY, iDstW, iDstH, argb, "
        "iBlendMode): expects 11 arguments");
  std::string error;
  const Texture *texture = TextureAt(v, 2, "DrawTexture", error);
  if (!texture) return Raise(v, error);
  // Stack slots 3 to 10: source x, y, width, height, then the same four for the destination.
  float rect[8];
  for (int i = 0; i < 8; ++i)
    if (!Number(v, 3 + i, &rect[i]) || !std::isfinite(rect[i]))
      return Raise(v, "KV_Engine.DrawTexture: a rectangle of numbers");
  int64_t argb = 0, blend = 0;
  if (!Integer(v, 11, &argb) || !Integer(v, 12, &blend) || blend < 0 || blend > 2)
    return Raise(v, "KV_Engine.DrawTexture: an ARGB int and a blend mode 0, 1 or 2");
  if (vm->draws.size() >= kMaxDraws)
    return Raise(v, "KV_Engine.DrawTexture: more than 4096 draws in a frame");
  // A width or height of zero or less, on either side, drops the draw without an error and takes
  // no place in the list.
  if (rect[2] <= 0 || rect[3] <= 0 || rect[6] <= 0 || rect[7] <= 0) return 0;
  // The entry's position in the vector gives back its 1-based id, which the draw stores instead of
  // a pointer.
  const auto id = static_cast<uint32_t>(texture - vm->textures.data()) + 1;
  vm->draws.push_back({id, rect[0], rect[1], rect[2], rect[3], rect[4], rect[5], rect[6], rect[7],
                       static_cast<uint32_t>(argb), static_cast<int32_t>(blend)});
  // Runs parallel to vm->draws: entry n names the script that queued draw n, so the two lists must
  // grow and shrink together.
  vm->draw_owners.push_back(vm->current_receiver);
  return 0;
}

// The colour natives: integer or float channels, alpha optional for the "a" forms.
SQInteger Colour(HSQUIRRELVM v, bool floats, bool alpha, const char *message) {
  const SQInteger count = sq_gettop(v) - 1;
  if (count < 3 || count > (alpha ? 4 : 3)) return Raise(v, message);
  // Red, green, blue, alpha. A missing alpha stays 255, opaque.
  uint32_t channel[4] = {0, 0, 0, 255};
  for (SQInteger i = 0; i < count; ++i) {
    if (floats) {
      float value;
      if (!Number(v, 2 + i, &value)) return Raise(v, message);
      // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. NaN fails both comparisons and
      // becomes 0, so it never reaches the integer cast.
      channel[i] = value >= 1.0f ? 255u : value > 0.0f ? static_cast<uint32_t>(value * 255.0f + 0.5f) : 0u;
    } else {
      int64_t value;
      if (!Integer(v, 2 + i, &value)) return Raise(v, message);
      channel[i] = static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
  }
  // Packs as ARGB: 255, 128, 0 with the default alpha gives 0xFFFF8000. Alpha is widened to
  // SQInteger before the shift, which keeps an opaque colour positive.
  sq_pushinteger(v, (SQInteger{channel[3]} << 24) | (channel[0] << 16) | (channel[1] << 8) | channel[2]);
  return 1;
}

SQInteger Rgb(HSQUIRRELVM v) {
  return Colour(v, false, false, "KV_Engine.rgb(r, g, b): expects three ints");
}
SQInteger Rgba(HSQUIRRELVM v) {
  return Colour(v, false, true, "KV_Engine.rgba(r, g, b, a): expects three or four ints");
}
SQInteger Frgb(HSQUIRRELVM v) {
  return Colour(v, true, false, "KV_Engine.frgb(fr, fg, fb): expects three numbers");
}
SQInteger Frgba(HSQUIRRELVM v) {
  return Colour(v, true, true, "KV_Engine.frgba(fr, fg, fb, fa): expects three or four numbers");
}

// Raises `message` when there is no engine, no size function, or the function reports failure.
SQInteger ScreenSide(HSQUIRRELVM v, bool width, const char *message) {
  dvh_script_vm *vm = VmOf(v);
  const dvh_script_engine_t *engine = vm->config.engine;
  uint32_t w = 0, h = 0;
  if (!engine || !engine->screen_size || !engine->screen_size(engine->context, &w, &h))
    return Raise(v, message);
  sq_pushinteger(v, width ? w : h);
  return 1;
}

SQInteger ScreenWidth(HSQUIRRELVM v) {
  return ScreenSide(v, true, "KV_Engine.GetScreenWidth: no screen");
}
SQInteger ScreenHeight(HSQUIRRELVM v) {
  return ScreenSide(v, false, "KV_Engine.GetScreenHeight: no screen");
}

// Constants are ordinary slots holding integers, so scripts may read them like any value.
void BindIntegers(HSQUIRRELVM v, std::span<const Constant> constants) {
  for (const Constant &constant : constants) {
    sq_pushstring(v, constant.name, -1);
    sq_pushinteger(v, constant.value);
    sq_newslot(v, -3, SQFalse);
  }
}

void BindTable(HSQUIRRELVM v, const char *name, std::span<const Constant> constants) {
  sq_pushstring(v, name, -1);
  sq_newtable(v);
  BindIntegers(v, constants);
  sq_newslot(v, -3, SQFalse);
}

void BindEngine(dvh_script_vm *vm) {
  HSQUIRRELVM v = vm->language;
  sq_pushstring(v, "KV_Engine", -1);
  sq_newtable(v);
  sq_pushstring(v, "Image", -1);
  sq_newclass(v, SQFalse);
  // Tag, payload size and methods must be in place before Texture is derived below, because
  // Squirrel copies the size and the members of the base when the new class is made.
  sq_settypetag(v, -1, kTextureTag);
  sq_setclassudsize(v, -1, sizeof(uint64_t));
  Bind(v, "GetWidth", TextureWidth);
  Bind(v, "GetHeight", TextureHeight);
  sq_pushstring(v, "Texture", -1);
  // Pushes Image a second time as the base; sq_newclass with SQTrue pops that copy.
  sq_push(v, -2);
  sq_newclass(v, SQTrue);
  sq_getstackobj(v, -1, &vm->texture_class);
  // The VM record holds its own reference, so PushTexture still has the class if a script removes
  // the Texture slot. ReleaseApi gives it up.
  sq_addref(v, &vm->texture_class);
  // Above the table lie "Image", its class, "Texture" and its class, which puts the table at -5.
  // Once this pair is popped it is at -3 for the next line.
  sq_newslot(v, -5, SQFalse);  // Texture into KV_Engine
  sq_newslot(v, -3, SQFalse);  // Image into KV_Engine
  Bind(v, "GetTexture", GetTexture);
  Bind(v, "DrawTexture", DrawTexture);
  Bind(v, "GetScreenWidth", ScreenWidth);
  Bind(v, "GetScreenHeight", ScreenHeight);
  Bind(v, "IsSoftwareMode", SoftwareMode);
  Bind(v, "GetElapsedSimTime", ElapsedSimTime);
  Bind(v, "GetRandInt", GetRandInt);
  Bind(v, "GetRandIntRanged", GetRandIntRanged);
  Bind(v, "GetRandFloatRanged", GetRandFloatRanged);
  Bind(v, "GetPlayer", Player);
  Bind(v, "rgb", Rgb);
  Bind(v, "rgba", Rgba);
  Bind(v, "frgb", Frgb);
  Bind(v, "frgba", Frgba);
  Bind(v, "u4DisplayFormattedString", DisplayFormattedString);
  Bind(v, "u4FindSequenceEnd", FindSequenceEnd);
  sq_newslot(v, -3, SQFalse);

  BindIntegers(v, kTextFormats);
  BindTable(v, "ETextType", kTextTypes);
  Bind(v, "SendLGMessage", SendLGMessage);
  Bind(v, "SendMessage", SendMessage);
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "uCMD_USER" + std::to_string(n);
    sq_pushstring(v, name.c_str(), -1);
    // uCMD_USER1 is 65536 and uCMD_USER8 is 8388608, the same eight bits that Key accepts.
    sq_pushinteger(v, SQInteger{65536} << (n - 1));
    sq_newslot(v, -3, SQFalse);
  }
  BindIntegers(v, kVirtualKeys);
  BindTable(v, "EBoundaryBoxes", kBoxes);
}

}  // namespace

// One xorshift step on 32 bits; a state of 1 becomes 270369. A nonzero state never leads to 0, but
// 0 would map to itself for ever, so it is replaced by a fixed value.
uint32_t RandomStep(uint32_t state) {
  if (state == 0) return 1359758873u;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Must run while the language VM is still open, since sq_release works on it. Clearing the maps
// and resetting the three class handles to null means a second call has nothing left to release.
void ReleaseApi(dvh_script_vm *vm) {
  HSQUIRRELVM v = vm->language;
  for (auto &[key, object] : vm->wrappers) sq_release(v, &object);
  for (auto &[handle, object] : vm->attached) sq_release(v, &object);
  for (auto &[name, object] : vm->classes) sq_release(v, &object);
  vm->wrappers.clear();
  vm->attached.clear();
  vm->classes.clear();
  for (HSQOBJECT *held : {&vm->vector_class, &vm->rotate_class, &vm->texture_class}) {
    sq_release(v, held);
    sq_resetobject(held);
  }
}

// Fills the root table, which must be on top of the stack because each sq_newslot here addresses
// it at -3. The natives expect vm->config to be set before scripts run.
void BindApi(dvh_script_vm *vm) {
  HSQUIRRELVM v = vm->language;
  // A seed of 0 selects a fixed one, so a VM without a configured seed draws the same sequence
  // each time.
  vm->random_state = vm->config.random_seed ? vm->config.random_seed : 625341585u;

  sq_pushstring(v, "GameScript", -1);
  sq_newclass(v, SQFalse);
  // The input natives are static members, held by the class itself, while the modal ones are
  // ordinary methods because ScriptOfThis needs the instance as `this`.
  Bind(v, "bKeyHit", KeyHit, true);
  Bind(v, "bKeyPressed", KeyPressed, true);
  Bind(v, "fGetInputMoveAmountY", MoveY, true);
  Bind(v, "bSetModalMode", SetModal);
  Bind(v, "bIsModalMode", IsModal);
  sq_newslot(v, -3, SQFalse);

  sq_pushstring(v, "LevelScript", -1);
  sq_newclass(v, SQFalse);
  sq_newslot(v, -3, SQFalse);

  BindVectors(vm);
  BindEntities(vm);
  BindEngine(vm);
}

}  // namespace dvh::script
