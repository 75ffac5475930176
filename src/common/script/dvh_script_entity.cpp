// The game's world objects as scripts see them: the eight world-object classes, the one script
// value of each object and box, and the natives that reach the game through the engine table.
#include <squirrel.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "dvh_hash.h"
#include "dvh_script_vm_internal.h"

namespace dvh::script {

namespace {

// Only the address of this object matters, since it is unique in the program; its value is never
// read. BindEntities puts the tag on the root class.
const char kEntityTagObject = 0;
const SQUserPointer kEntityTag = const_cast<char *>(&kEntityTagObject);

// Gives a pointer into the instance's own storage, so it is good only while that instance lives.
// It can be null, and callers test for that.
EntityRef *EntityOf(HSQUIRRELVM v, SQInteger index) {
  return static_cast<EntityRef *>(Payload(v, index, kEntityTag));
}

// Dereferences the table unchecked. The natives here call it only after Live has succeeded, which
// rules out a null engine.
const dvh_script_engine_t &EngineOf(HSQUIRRELVM v) {
  return *VmOf(v)->config.engine;
}

// The payload of `this` when it stands for an object of the loaded world (and, with `whole`,
// for the object itself rather than one of its boxes); otherwise null and the error naming
// the member.
const EntityRef *Live(HSQUIRRELVM v, const char *name, bool whole, std::string &error) {
  // The tests lean on their order: the handle is read only once a payload exists, and the game is
  // asked only about a nonzero handle of the current world. A wrapper kept from an earlier world
  // is thus refused before its handle, which may now name something else, reaches the engine. The
  // first test that fails supplies the message, such as "Teleport: its world was unloaded".
  const dvh_script_vm *vm = VmOf(v);
  const EntityRef *ref = EntityOf(v, 1);
  const char *reason = nullptr;
  if (!ref)
    reason = "it is not an object of the world";
  else if (ref->handle == 0)
    reason = "it was made by a script and is no object of the world";
  else if (ref->world != vm->world_generation)
    reason = "its world was unloaded";
  else if (!vm->world_ready || !vm->config.engine)
    reason = "the world is not loaded";
  else if (!vm->config.engine->native_type ||
           !vm->config.engine->native_type(vm->config.engine->context, ref->handle))
    reason = "the object is no longer in the world";
  else if (whole && ref->box >= 0)
    reason = "a boundary box moves with its animate";
  if (!reason) return ref;
  error = std::string(name) + ": " + reason;
  return nullptr;
}

// A missing callback and a zero result both count as having no place. Box -1 asks for the object
// itself, 0 to 7 for one of its boxes.
bool Placement(HSQUIRRELVM v, const EntityRef &ref, int32_t box, float position[3], float rotation[4]) {
  const dvh_script_engine_t &engine = EngineOf(v);
  return engine.placement && engine.placement(engine.context, ref.handle, box, position, rotation);
}

SQInteger Pos(HSQUIRRELVM v) {
  std::string error;
  // Boxes are let through here, and their number goes on to Placement, so a box reports its own
  // position and not that of its animate.
  const EntityRef *ref = Live(v, "v3Pos", false, error);
  if (!ref) return Raise(v, error);
  float position[3] = {}, rotation[4] = {};
  if (!Placement(v, *ref, ref->box, position, rotation)) return Raise(v, "v3Pos: the object has no place");
  PushVector(VmOf(v), {position[0], position[1], position[2]});
  return 1;
}

SQInteger Rot(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "r3Rot", false, error);
  if (!ref) return Raise(v, error);
  float position[3] = {}, rotation[4] = {};
  if (!Placement(v, *ref, ref->box, position, rotation)) return Raise(v, "r3Rot: the object has no place");
  PushRotate(VmOf(v), {rotation[0], rotation[1], rotation[2], rotation[3]});
  return 1;
}

SQInteger InstanceName(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "GetInstanceName", true, error);
  if (!ref) return Raise(v, error);
  // Eight hexadecimal digits and the terminator need 9 bytes. Handle 0x1A2B gives "00001A2B".
  char name[16];
  std::snprintf(name, sizeof name, "%08X", ref->handle);
  sq_pushstring(v, name, -1);
  return 1;
}

SQInteger Handle(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "u4GetUniqueHandle", true, error);
  if (!ref) return Raise(v, error);
  sq_pushinteger(v, ref->handle);
  return 1;
}

SQInteger Teleport(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "Teleport", true, error);
  if (!ref) return Raise(v, error);
  // Slot 1 is `this`, so two arguments make a top of 3. A wrong count leaves both pointers null
  // and ends in the same error as a wrong type.
  const V3 *at = sq_gettop(v) == 3 ? GetVector(v, 2) : nullptr;
  const Q *turn = sq_gettop(v) == 3 ? GetRotate(v, 3) : nullptr;
  if (!at || !turn) return Raise(v, "Teleport(v3Pos, r3Rot): expects a Vector3 and a Rotate3");
  const float position[3] = {at->x, at->y, at->z};
  float rotation[4] = {turn->w, turn->x, turn->y, turn->z};
  for (float value : position)
    if (!std::isfinite(value)) return Raise(v, "Teleport: a position or rotation that is not finite");
  for (float value : rotation)
    if (!std::isfinite(value)) return Raise(v, "Teleport: a position or rotation that is not finite");
  // The game expects a unit rotation; one without a direction becomes the identity.
  const float length = std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] +
                                 rotation[2] * rotation[2] + rotation[3] * rotation[3]);
  // Components 0, 3, 0, 4 have length 5 and become 0, 0.6, 0, 0.8. The second test is needed
  // although each component is finite: values near 1e30 overflow when squared, and dividing by the
  // infinite length would turn them all into 0.
  if (length > 0 && std::isfinite(length)) {
    for (float &value : rotation) value /= length;
  } else {
    rotation[0] = 1;
    rotation[1] = rotation[2] = rotation[3] = 0;
  }
  const dvh_script_engine_t &engine = EngineOf(v);
  if (!engine.teleport || !engine.teleport(engine.context, ref->handle, position, rotation))
    return Raise(v, "Teleport: the object cannot be moved");
  return 0;
}

SQInteger FixedVelocity(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "MoveWithFixedVelocity", true, error);
  if (!ref) return Raise(v, error);
  const SQInteger top = sq_gettop(v);
  // The bool may be left out, in which case fail stays false. Slot 3 is read only when the
  // velocity was found, which already proves that the slot exists.
  const V3 *velocity = top == 3 || top == 4 ? GetVector(v, 2) : nullptr;
  int64_t duration = 0;
  SQBool fail = SQFalse;
  if (!velocity || !Integer(v, 3, &duration) || (top == 4 && sq_gettype(v, 4) != OT_BOOL))
    return Raise(v,
                 "MoveWithFixedVelocity(v3Vel, iDurationMS, bFailIfAlreadyHasFixedVelocity): expects a "
                 "Vector3, an int and a bool");
  if (top == 4) sq_getbool(v, 4, &fail);
  const float speed[3] = {velocity->x, velocity->y, velocity->z};
  for (float value : speed)
    if (!std::isfinite(value)) return Raise(v, "MoveWithFixedVelocity: a velocity that is not finite");
  // Clamped while still 64 bits wide, because narrowing first could wrap a long duration into a
  // negative one. -500 becomes -1 and 3000000000 becomes 2147483647.
  const auto milliseconds = static_cast<int32_t>(duration < -1          ? -1
                                                 : duration > INT32_MAX ? INT32_MAX
                                                                        : duration);
  const dvh_script_engine_t &engine = EngineOf(v);
  // A refusal by the game, or a missing callback, is an answer of false and not a script error.
  const bool moving = engine.fixed_velocity &&
                      engine.fixed_velocity(engine.context, ref->handle, speed, milliseconds, fail ? 1 : 0);
  sq_pushbool(v, moving ? SQTrue : SQFalse);
  return 1;
}

SQInteger ActivateSimStep(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "ActivateSimStep", true, error);
  if (!ref) return Raise(v, error);
  // The type is tested before sq_getbool because `on` has no initial value and is written only
  // when that call succeeds.
  if (sq_gettop(v) != 2 || sq_gettype(v, 2) != OT_BOOL)
    return Raise(v, "ActivateSimStep(bActivate): expects a bool");
  SQBool on;
  sq_getbool(v, 2, &on);
  // The flag is kept in the VM under the handle, not in the script instance, so every script value
  // standing for this object sees the same state.
  dvh_script_vm_set_stepping(VmOf(v), ref->handle, on ? 1 : 0);
  return 0;
}

SQInteger SimStepActive(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "bIsSimStepActive", true, error);
  if (!ref) return Raise(v, error);
  sq_pushbool(v, dvh_script_vm_stepping(VmOf(v), ref->handle) ? SQTrue : SQFalse);
  return 1;
}

SQInteger BoundaryBox(HSQUIRRELVM v) {
  std::string error;
  // A box is accepted at this point so that asking a box for a box gives null further down instead
  // of raising an error.
  const EntityRef *ref = Live(v, "pbbBoundaryBox", false, error);
  if (!ref) return Raise(v, error);
  int64_t box = 0;
  if (sq_gettop(v) != 2 || !Integer(v, 2, &box))
    return Raise(v, "pbbBoundaryBox(EBoundaryBoxes): expects an EBoundaryBoxes value");
  // Filled only to find out whether the box exists; the values are dropped, and the returned box
  // looks up its place again whenever a script asks.
  float position[3], rotation[4];
  // A box of a box, a number past the boxes or an animate without that box: no such object.
  if (ref->box >= 0 || box < 0 || box > 7 ||
      !Placement(v, *ref, static_cast<int32_t>(box), position, rotation))
    return 0;
  PushEntity(VmOf(v), ref->handle, static_cast<int32_t>(box));
  return 1;
}

// One engine call yields both the health and the dead flag. The caller chooses which is pushed,
// and `name` makes the errors speak of the member the script used.
SQInteger HealthOf(HSQUIRRELVM v, const char *name, bool dead_flag) {
  std::string error;
  const EntityRef *ref = Live(v, name, true, error);
  if (!ref) return Raise(v, error);
  const dvh_script_engine_t &engine = EngineOf(v);
  float health = 0;
  int32_t dead = 0;
  if (!engine.health || !engine.health(engine.context, ref->handle, &health, &dead))
    return Raise(v, std::string(name) + ": not an animate");
  if (dead_flag)
    sq_pushbool(v, dead ? SQTrue : SQFalse);
  else
    sq_pushfloat(v, health);
  return 1;
}

SQInteger Health(HSQUIRRELVM v) {
  return HealthOf(v, "GetHealth", false);
}
SQInteger Dead(HSQUIRRELVM v) {
  return HealthOf(v, "bDead", true);
}

SQInteger HeadPos(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "v3GetHeadPos", true, error);
  if (!ref) return Raise(v, error);
  const dvh_script_engine_t &engine = EngineOf(v);
  float position[3] = {};
  if (!engine.head_position || !engine.head_position(engine.context, ref->handle, position))
    return Raise(v, "v3GetHeadPos: the animal has no head");
  PushVector(VmOf(v), {position[0], position[1], position[2]});
  return 1;
}

SQInteger HeldObject(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "pinsHeldObject", true, error);
  if (!ref) return Raise(v, error);
  const dvh_script_engine_t &engine = EngineOf(v);
  // Empty hands, like a missing callback, give handle 0, which PushEntity turns into null.
  PushEntity(VmOf(v), engine.held_object ? engine.held_object(engine.context, ref->handle) : 0, -1);
  return 1;
}

SQInteger HeadRotRel(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "r3HeadRotRel", true, error);
  if (!ref) return Raise(v, error);
  const dvh_script_engine_t &engine = EngineOf(v);
  float rotation[4] = {};
  if (!engine.head_rotation || !engine.head_rotation(engine.context, ref->handle, rotation))
    return Raise(v, "r3HeadRotRel: the player has no head");
  PushRotate(VmOf(v), {rotation[0], rotation[1], rotation[2], rotation[3]});
  return 1;
}

SQInteger PlayerSay(HSQUIRRELVM v) {
  std::string error;
  const EntityRef *ref = Live(v, "Say", true, error);
  if (!ref) return Raise(v, error);
  if (sq_gettop(v) != 2 || sq_gettype(v, 2) != OT_STRING) return Raise(v, "Say(strSample): expects a string");
  const SQChar *text;
  sq_getstring(v, 2, &text);
  // The separators are changed in a copy, since Squirrel shares equal strings and writing into the
  // original would alter it for every holder. "a\b" is looked up as "a/b".
  std::string sample(text);
  for (char &c : sample)
    if (c == '\\') c = '/';
  const uint32_t id = dvh_sample_id(sample.c_str());
  const dvh_script_engine_t &engine = EngineOf(v);
  // An unknown sample is no error of the script: the game simply says nothing.
  if (id != 0 && engine.say) engine.say(engine.context, ref->handle, id);
  return 0;
}

// "iAmmo" or "iMaxAmmo" at slot 2, else null.
const char *GunKey(HSQUIRRELVM v) {
  if (sq_gettype(v, 2) != OT_STRING) return nullptr;
  const SQChar *text;
  sq_getstring(v, 2, &text);
  // Built with the stored length so that the whole key is compared, even one with a zero byte
  // inside.
  const std::string_view key(text, static_cast<size_t>(sq_getsize(v, 2)));
  // The result is one of two literals, which outlive the call and differ at their second
  // character; GunGet and GunSet tell them apart by that 'A' or 'M'.
  return key == "iAmmo" ? "iAmmo" : key == "iMaxAmmo" ? "iMaxAmmo" : nullptr;
}

// Squirrel calls _get only for names that ordinary lookup did not find, so the methods inherited
// from the base classes never pass through here.
SQInteger GunGet(HSQUIRRELVM v) {
  const char *key = GunKey(v);
  if (!key) return Missing(v);
  std::string error;
  const EntityRef *ref = Live(v, key, false, error);
  if (!ref) return Raise(v, error);
  const dvh_script_engine_t &engine = EngineOf(v);
  int32_t rounds = 0, maximum = 0;
  if (!engine.gun_ammo || !engine.gun_ammo(engine.context, ref->handle, &rounds, &maximum))
    return Raise(v, std::string(key) + ": not a gun");
  sq_pushinteger(v, key[1] == 'A' ? rounds : maximum);
  return 1;
}

SQInteger GunSet(HSQUIRRELVM v) {
  const char *key = GunKey(v);
  if (!key) return Missing(v);
  std::string error;
  const EntityRef *ref = Live(v, key, false, error);
  if (!ref) return Raise(v, error);
  int64_t value = 0;
  // Slot 2 holds the key and slot 3 the assigned value. The range test keeps the later cast to 32
  // bits exact.
  if (sq_gettop(v) != 3 || !Integer(v, 3, &value) || value < 0 || value > INT32_MAX)
    return Raise(v, std::string(key) + ": takes an int from 0");
  const dvh_script_engine_t &engine = EngineOf(v);
  // The setter takes both numbers at once, so both are read first and only the named one is
  // replaced.
  int32_t rounds = 0, maximum = 0;
  if (!engine.gun_ammo || !engine.gun_ammo(engine.context, ref->handle, &rounds, &maximum))
    return Raise(v, std::string(key) + ": not a gun");
  (key[1] == 'A' ? rounds : maximum) = static_cast<int32_t>(value);
  // Rounds never exceed the maximum. With 30 of 30, setting iMaxAmmo to 10 also lowers the rounds
  // to 10, while setting iAmmo to 50 leaves 30.
  if (maximum < rounds) rounds = maximum;
  if (engine.set_gun_ammo) engine.set_gun_ammo(engine.context, ref->handle, rounds, maximum);
  return 0;
}

struct Member {
  const char *name;
  SQFUNCTION native;
};

constexpr Member kPartitionMembers[] = {{"v3Pos", Pos}, {"r3Rot", Rot}};
constexpr Member kInstanceMembers[] = {{"GetInstanceName", InstanceName},
                                       {"u4GetUniqueHandle", Handle},
                                       {"Teleport", Teleport},
                                       {"MoveWithFixedVelocity", FixedVelocity},
                                       {"ActivateSimStep", ActivateSimStep},
                                       {"bIsSimStepActive", SimStepActive}};
constexpr Member kAnimateMembers[] = {
    {"pbbBoundaryBox", BoundaryBox}, {"GetHealth", Health}, {"bDead", Dead}};
constexpr Member kAnimalMembers[] = {{"v3GetHeadPos", HeadPos}};
constexpr Member kPlayerMembers[] = {
    {"pinsHeldObject", HeldObject}, {"r3HeadRotRel", HeadRotRel}, {"Say", PlayerSay}};
// Squirrel treats these two names as metamethods of the class, so reading gun.iAmmo runs GunGet
// and assigning to it runs GunSet.
constexpr Member kGunMembers[] = {{"_get", GunGet}, {"_set", GunSet}};

struct EntityClass {
  const char *name;
  const char *base;  // null for the root, which carries the tag and the payload
  std::span<const Member> members;
};

// Every base stands before the classes derived from it: a derived class copies its base's
// methods when it is made.
const EntityClass kEntityClasses[] = {
    {"CPartition", nullptr, kPartitionMembers}, {"CInstance", "CPartition", kInstanceMembers},
    {"CBoundaryBox", "CInstance", {}},          {"CEntity", "CInstance", {}},
    {"CAnimate", "CEntity", kAnimateMembers},   {"CAnimal", "CAnimate", kAnimalMembers},
    {"CPlayer", "CAnimate", kPlayerMembers},    {"CGun", "CEntity", kGunMembers},
};

}  // namespace

// Accepts only a whole object with a handle, and leaves *handle untouched on false. Unlike Live,
// it checks neither the world generation nor whether the game still knows the object.
bool GetEntity(HSQUIRRELVM v, SQInteger index, uint32_t *handle) {
  const EntityRef *ref = EntityOf(v, index);
  if (!ref || ref->handle == 0 || ref->box >= 0) return false;
  *handle = ref->handle;
  return true;
}

bool SetEntity(HSQUIRRELVM v, SQInteger index, uint32_t handle, int32_t box, uint32_t world) {
  EntityRef *ref = EntityOf(v, index);
  if (!ref) return false;
  *ref = {handle, box, world};
  return true;
}

// Leaves exactly one value on the stack: null for handle 0, else the script value attached to the
// object, else its cached wrapper, else a new wrapper. Repeated calls give the same instance, so
// scripts can compare objects with ==.
void PushEntity(dvh_script_vm *vm, uint32_t handle, int32_t box) {
  HSQUIRRELVM v = vm->language;
  if (handle == 0) {
    sq_pushnull(v);
    return;
  }
  if (box < 0) {
    // All negative box numbers mean the whole object; making them -1 gives them one common key
    // below.
    box = -1;
    const auto attached = vm->attached.find(handle);
    if (attached != vm->attached.end()) {
      sq_pushobject(v, attached->second);
      return;
    }
  }
  // The low 8 bits hold box + 1, so handle 0x12 gives 0x1200 for the object and 0x1204 for its box
  // 3. The world generation is not part of the key: a wrapper left in the map across a world
  // change would be found again for a reused handle, and Live would refuse it.
  const uint64_t key = (uint64_t{handle} << 8) | static_cast<uint32_t>(box + 1);
  const auto cached = vm->wrappers.find(key);
  if (cached != vm->wrappers.end()) {
    sq_pushobject(v, cached->second);
    return;
  }
  // The class is chosen once, when the wrapper is made.
  std::string name = box >= 0 ? "CBoundaryBox" : "CInstance";
  const dvh_script_engine_t *engine = vm->config.engine;
  if (box < 0 && vm->world_ready && engine && engine->native_type) {
    const char *type = engine->native_type(engine->context, handle);
    // A type that has no registered class keeps CInstance, so the lookup by name below always
    // succeeds.
    if (type && vm->classes.count(type)) name = type;
  }
  sq_pushobject(v, vm->classes.at(name));
  // sq_createinstance runs no constructor, so the payload has to be filled by SetEntity before a
  // script sees the instance. Removing the class from under it leaves the instance alone on top.
  sq_createinstance(v, -1);
  sq_remove(v, -2);
  SetEntity(v, -1, handle, box, vm->world_generation);
  HSQOBJECT instance;
  sq_getstackobj(v, -1, &instance);
  // The map owns this reference, which keeps the wrapper alive when no script holds it. Dropping
  // an entry needs a matching sq_release.
  sq_addref(v, &instance);
  vm->wrappers[key] = instance;
}

// Finds the nearest registered class, beginning with cls itself. For a script class derived from
// CGun the first pass finds nothing and the second returns "CGun"; a class with no registered
// ancestor gives an empty string.
std::string NativeBase(dvh_script_vm *vm, HSQOBJECT cls) {
  HSQUIRRELVM v = vm->language;
  const SQInteger top = sq_gettop(v);
  sq_pushobject(v, cls);
  std::string name;
  // Each sq_getbase pushes one more value, and a null once there is no base, which ends the loop.
  // The pushed values stay on the stack until sq_settop drops them together.
  for (int looked = 0; looked < 64 && name.empty() && sq_gettype(v, -1) == OT_CLASS; ++looked) {
    HSQOBJECT current;
    sq_getstackobj(v, -1, &current);
    // Classes are matched by identity, not by name, so a script class that reuses a registered
    // name is not taken for it.
    for (const auto &[class_name, object] : vm->classes)
      if (object._unVal.pClass == current._unVal.pClass) name = class_name;
    if (name.empty() && SQ_FAILED(sq_getbase(v, -1))) break;
  }
  sq_settop(v, top);
  return name;
}

// Expects the receiving table on top of the stack and leaves it there after each class.
void BindEntities(dvh_script_vm *vm) {
  HSQUIRRELVM v = vm->language;
  for (const EntityClass &row : kEntityClasses) {
    sq_pushstring(v, row.name, -1);
    if (row.base) {
      sq_pushobject(v, vm->classes.at(row.base));
      // Pops the base and passes on its type tag and payload size, which is why only the root sets
      // them.
      sq_newclass(v, SQTrue);
    } else {
      sq_newclass(v, SQFalse);
      sq_settypetag(v, -1, kEntityTag);
      sq_setclassudsize(v, -1, sizeof(EntityRef));
    }
    HSQOBJECT cls;
    sq_getstackobj(v, -1, &cls);
    // The VM's own reference lets PushEntity go on using the class even if a script overwrites its
    // name in the table.
    sq_addref(v, &cls);
    const auto [slot, fresh] = vm->classes.try_emplace(row.name, cls);
    if (!fresh) {
      // When the name was already registered, try_emplace keeps the old entry, so its reference is
      // given back before the new class takes its place.
      sq_release(v, &slot->second);
      slot->second = cls;
    }
    for (const Member &member : row.members) Bind(v, member.name, member.native);
    // Stores the class under the name pushed at the start of the pass and pops both; the table is
    // at -3 only if the steps between left the stack balanced.
    sq_newslot(v, -3, SQFalse);
  }
}

SQInteger Player(HSQUIRRELVM v) {
  dvh_script_vm *vm = VmOf(v);
  const dvh_script_engine_t *engine = vm->config.engine;
  // Before the world is ready scripts get null here and not an error, the same answer as when the
  // game reports no player.
  if (!vm->world_ready || !engine) return 0;
  PushEntity(vm, engine->player ? engine->player(engine->context) : 0, -1);
  return 1;
}

SQInteger ElapsedSimTime(HSQUIRRELVM v) {
  const dvh_script_engine_t *engine = VmOf(v)->config.engine;
  // Only a missing engine table raises; world_ready is not consulted, and a table without the
  // clock callback reads as 0.
  if (!engine) return Raise(v, "KV_Engine.GetElapsedSimTime: the world is not loaded");
  sq_pushfloat(v, engine->sim_time ? engine->sim_time(engine->context) : 0.0f);
  return 1;
}

}  // namespace dvh::script
