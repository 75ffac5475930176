// World objects as scripts see them, against the in-memory world behind the engine table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvh_hash.h"
#include "dvh_script_value.h"
#include "dvh_script_vm_internal.h"
#include "script_test_support.h"
#include "script_test_world.h"

using dvh::script::Slot;
using dvh::script::Value;
using dvh::script::testing::LoggedVm;
using dvh::script::testing::TestWorld;

namespace {

// The test world records handles in decimal, so kPlayer shows up as 32, kGun as 48 and kCrate as
// 65, while GetInstanceName gives eight hex digits.
constexpr uint32_t kAnimal = 0x1A2B, kPlayer = 0x20, kGun = 0x30, kDoor = 0x40, kCrate = 0x41, kGone = 0x50,
                   kTurret = 0x60;

// Run puts return in front, so a case must be an expression; one that needs statements wraps them
// in a function called on the spot. Results go through show because a bare null would print as a
// pointer. Door and Relay extend Runner so that they can both take messages and be run by handle.
constexpr const char *kScripts = R"(
class Game extends GameScript {
  nvram = null;
  constructor() { nvram = {}; }
  function Keep(name, o) { ::getroottable()[name] <- o; }
  function Run(code) { ::show(compilestring("return " + code).call(this)); }
}
class Runner extends CInstance {
  function Run(code) { ::show(compilestring("return " + code).call(this)); }
}
class Door extends Runner {
  constructor() { ::made <- ::made + 1; }
  function OnMessage(from, text, ...) {
    ::heard.append(text + " " + vargv.len() + " " + (from == null ? "null" : from.GetInstanceName()));
    return "door:" + text;
  }
}
class Relay extends Runner {
  function OnMessage(from, text) { ::depth <- ::depth + 1; return SendMessage(from, text); }
}
class Broken extends CInstance { constructor() { throw "no"; } }
class Painted extends CInstance {
  constructor() { KV_Engine.DrawTexture(KV_Engine.GetTexture("sign"), 0, 0, 1, 1, 0, 0, 8, 8, 0, 1); }
}
class Turret extends CGun {}
function show(value) { print(value == null ? "null" : value); }
::made <- 0;
::heard <- [];
::depth <- 0;
)";

// A VM over the test world with the world loaded; its game script has put every object into
// the root table under a name through a world-object argument.
struct Stage {
  // Declared before the VM so that it is destroyed after it: the VM is configured with a pointer
  // to this world's engine table.
  TestWorld world;
  std::unique_ptr<LoggedVm> vm;
  int game = 0;

  explicit Stage(bool with_engine = true, bool loaded = true) {
    auto &objects = world.objects;
    objects[kAnimal] = {"CAnimal", {1, 2, 3}};
    // Bits by box number: 0 is ebbBODY and 3 is ebbHEAD, so a request for another box answers
    // null.
    objects[kAnimal].boxes = (1u << 0) | (1u << 3);
    objects[kAnimal].health = 75;
    objects[kPlayer] = {"CPlayer", {5, 6, 7}};
    objects[kPlayer].held = kGun;
    objects[kGun] = {"CGun"};
    objects[kGun].gun = true;
    objects[kGun].rounds = 10;
    objects[kGun].maximum = 30;
    objects[kDoor] = {"CInstance"};
    // Makes Teleport fail with an error, but MoveWithFixedVelocity merely answer false.
    objects[kDoor].movable = false;
    objects[kCrate] = {"CEntity"};
    // An empty class name stands for an object that has left the world while its handle can still
    // be passed around.
    objects[kGone] = {""};
    // Natively a CInstance, though a script class derived from CGun is attached to it later; that
    // mismatch is what reaches the errors for an object that is not a gun.
    objects[kTurret] = {"CInstance"};
    world.player = kPlayer;
    dvh_script_vm_config_t config{};
    if (with_engine) config.engine = &world.engine;
    vm = std::make_unique<LoggedVm>(config);
    EXPECT_EQ(vm->Load(kScripts), 0) << vm->Joined();
    // Has to come before any Keep, because a wrapper's class is settled when the object is first
    // passed to a script.
    dvh_script_vm_set_world(vm->vm, 1, loaded ? 1 : 0);
    game = dvh_script_vm_instantiate(vm->vm, "game.nut", "Game");
    EXPECT_EQ(game, 1);
  }

  void Keep(const char *name, uint32_t handle) {
    // Kind 2 carries text in the fourth field. Kind 5 carries an object handle in the last one,
    // and the script receives the object's value, or null for handle 0.
    const dvh_script_arg args[] = {{2, 0, 0, name, 0}, {5, 0, 0, nullptr, 0, {}, handle}};
    EXPECT_EQ(dvh_script_vm_invoke(vm->vm, game, "game.nut", "Keep", args, 2), 0) << vm->Joined();
  }
  void KeepAll() {
    const std::pair<const char *, uint32_t> named[] = {
        {"animal", kAnimal}, {"player", kPlayer}, {"gun", kGun}, {"door", kDoor},
        {"crate", kCrate},   {"gone", kGone},     {"none", 0}};
    for (const auto &[name, handle] : named) Keep(name, handle);
  }

  // The printed answer of the expression, run as a method of the script `handle`, or its error.
  std::string Run(const std::string &expression, int handle = 0) {
    dvh_script_vm_end_level(vm->vm);
    const dvh_script_arg arg = {2, 0, 0, expression.c_str(), 0};
    const size_t before = vm->lines.size();
    dvh_script_vm_invoke(vm->vm, handle ? handle : game, "run", "Run", &arg, 1);
    if (vm->lines.size() == before) return "(nothing)";
    const std::string &last = vm->lines.back();
    const size_t error = last.find("error=");
    if (error != std::string::npos) return last.substr(error + 6);
    // Cuts a prefix of fixed length, so the last line must be a print; the error form has been
    // handled above.
    return last.substr(std::string("[script] print: ").size());
  }
};

struct Case {
  std::string expression;
  std::string answer;
  std::string call = {};  // the world's last change afterwards, when given
};

// The cases share one stage and run in order, and some lean on those before: r3Rot reads the
// rotation left by the last Teleport, and setting iMaxAmmo to 0 also lowers the 30 rounds left by
// an earlier write.
TEST(ScriptEntity, NativesCheckTheirObjectAndAnswer) {
  Stage stage;
  stage.KeepAll();
  ASSERT_GT(dvh_script_vm_attach(stage.vm->vm, "turret.nut", "Turret", kTurret), 0) << stage.vm->Joined();
  // Kept only after attaching, so that the name holds the Turret instance with its iAmmo member
  // and not a plain wrapper.
  stage.Keep("turret", kTurret);
  // The sample is identified by the hash of its name in lower case with forward slashes, whatever
  // spelling the script used. The case with an empty name expects this same last call, which shows
  // that it sent nothing.
  const std::string say = "say 32 " + std::to_string(dvh_sample_id("voice/hello.wav"));
  // Many values are brought into range instead of refused: rotation (0, 0, 3, 4) is divided by its
  // length 5 to (0, 0, 0.6, 0.8), an all-zero one becomes the identity, a duration of 3000000000
  // stops at 2147483647 and -5 becomes -1. 1e39 is refused because it does not fit a float. Box
  // number 0.9 is cut to 0.
  const Case cases[] = {
      {"::animal instanceof CAnimal && ::player instanceof CPlayer && ::gun instanceof CGun", "true"},
      {"::door instanceof CInstance && ::crate instanceof CEntity && ::none == null", "true"},
      {"::animal.v3Pos()", "Vector3(1, 2, 3)"},
      {"::animal.r3Rot()", "Rotate3(1, 0, 0, 0)"},
      {"::animal.GetInstanceName()", "00001A2B"},
      {"::animal.u4GetUniqueHandle()", "6699"},
      {"::animal.pbbBoundaryBox(EBoundaryBoxes.ebbHEAD).v3Pos()", "Vector3(41, 2, 3)"},
      {"::animal.pbbBoundaryBox(3) == ::animal.pbbBoundaryBox(EBoundaryBoxes.ebbHEAD)", "true"},
      {"::animal.pbbBoundaryBox(3) instanceof CBoundaryBox", "true"},
      {"::animal.pbbBoundaryBox(3).r3Rot()", "Rotate3(1, 0, 0, 0)"},
      {"::animal.pbbBoundaryBox(EBoundaryBoxes.ebbTAIL)", "null"},
      {"::animal.pbbBoundaryBox(8)", "null"},
      {"::animal.pbbBoundaryBox(-1)", "null"},
      {"::animal.pbbBoundaryBox(0.9) == ::animal.pbbBoundaryBox(0)", "true"},
      {"CAnimate.pbbBoundaryBox.call(::animal.pbbBoundaryBox(3), 3)", "null"},
      {"::animal.pbbBoundaryBox(\"head\")",
       "pbbBoundaryBox(EBoundaryBoxes): expects an EBoundaryBoxes value"},
      {"::animal.pbbBoundaryBox(3).Teleport(Vector3(), Rotate3())",
       "Teleport: a boundary box moves with its animate"},
      {"::animal.pbbBoundaryBox(0).u4GetUniqueHandle()",
       "u4GetUniqueHandle: a boundary box moves with its animate"},
      {"CInstance().Teleport(Vector3(), Rotate3())",
       "Teleport: it was made by a script and is no object of the world"},
      {"CGun().iAmmo", "iAmmo: it was made by a script and is no object of the world"},
      {"CPartition.v3Pos.call(Vector3())", "v3Pos: it is not an object of the world"},
      {"::gone.v3Pos()", "v3Pos: the object is no longer in the world"},
      {"::crate.Teleport(Vector3(1, 2, 3))", "Teleport(v3Pos, r3Rot): expects a Vector3 and a Rotate3"},
      {"::crate.Teleport(Rotate3(), Vector3())", "Teleport(v3Pos, r3Rot): expects a Vector3 and a Rotate3"},
      {"::crate.Teleport(Vector3(1e39, 0, 0), Rotate3())",
       "Teleport: a position or rotation that is not finite"},
      {"::crate.Teleport(Vector3(1, 2, 3), Rotate3(0, 0, 0, 0))", "null", "teleport 65 1 2 3 1 0 0 0"},
      {"::crate.Teleport(Vector3(1, 2, 3), Rotate3(2, 0, 0, 0))", "null", "teleport 65 1 2 3 1 0 0 0"},
      {"::crate.Teleport(Vector3(1, 2, 3), Rotate3(0, 0, 3, 4))", "null", "teleport 65 1 2 3 0 0 0.6 0.8"},
      {"::crate.r3Rot()", "Rotate3(0, 0, 0.6, 0.8)"},
      {"::door.Teleport(Vector3(), Rotate3())", "Teleport: the object cannot be moved"},
      {"::crate.MoveWithFixedVelocity(Vector3(1, 0, 0), -5)", "true", "velocity 65 1 0 0 -1 0"},
      {"::crate.MoveWithFixedVelocity(Vector3(1, 0, 0), 3000000000, true)", "true",
       "velocity 65 1 0 0 2147483647 1"},
      {"::crate.MoveWithFixedVelocity(Vector3(1, 0, 0), 2.9, false)", "true", "velocity 65 1 0 0 2 0"},
      {"::crate.MoveWithFixedVelocity(Vector3(1, 0, 0), 5, 1)",
       "MoveWithFixedVelocity(v3Vel, iDurationMS, bFailIfAlreadyHasFixedVelocity): expects a Vector3, an int "
       "and a bool"},
      {"::crate.MoveWithFixedVelocity(Vector3(1e39, 0, 0), 5)",
       "MoveWithFixedVelocity: a velocity that is not finite"},
      {"::door.MoveWithFixedVelocity(Vector3(), 5)", "false"},
      {"::crate.ActivateSimStep(1)", "ActivateSimStep(bActivate): expects a bool"},
      {"::crate.ActivateSimStep(true) == null && ::crate.bIsSimStepActive() && !::door.bIsSimStepActive()",
       "true"},
      {"::animal.GetHealth()", "75"},
      {"::animal.bDead()", "false"},
      {"CAnimate.GetHealth.call(::gun)", "GetHealth: not an animate"},
      {"CAnimate.bDead.call(::gun)", "bDead: not an animate"},
      {"::animal.v3GetHeadPos()", "Vector3(1, 2, 4)"},
      {"CAnimal.v3GetHeadPos.call(::player)", "v3GetHeadPos: the animal has no head"},
      {"::player.v3GetHeadPos", "the index 'v3GetHeadPos' does not exist"},
      {"::player.pinsHeldObject() == ::gun", "true"},
      {"CPlayer.pinsHeldObject.call(::animal)", "null"},
      {"::player.r3HeadRotRel()", "Rotate3(0.5, 0.5, 0.5, 0.5)"},
      {"CPlayer.r3HeadRotRel.call(::animal)", "r3HeadRotRel: the player has no head"},
      {"::player.Say(\"Voice\\\\Hello.WAV\")", "null", say},
      {"::player.Say(\"\")", "null", say},
      {"::player.Say(3)", "Say(strSample): expects a string"},
      {"::gun.iAmmo + \" \" + ::gun.iMaxAmmo", "10 30"},
      {"(function () { ::gun.iAmmo = 50; return ::gun.iAmmo; })()", "30", "ammo 48 30 30"},
      {"(function () { ::gun.iAmmo = -1; })()", "iAmmo: takes an int from 0"},
      {"(function () { ::gun.iMaxAmmo = \"many\"; })()", "iMaxAmmo: takes an int from 0"},
      {"(function () { ::gun.iMaxAmmo = 0; return ::gun.iAmmo; })()", "0", "ammo 48 0 0"},
      {"::gun.iFoo", "the index 'iFoo' does not exist"},
      {"::turret.iAmmo", "iAmmo: not a gun"},
      {"(function () { ::turret.iMaxAmmo = 3; })()", "iMaxAmmo: not a gun"},
      {"KV_Engine.GetPlayer() == ::player", "true"},
      {"KV_Engine.GetElapsedSimTime()", "12.5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(stage.Run(c.expression), c.answer);
    if (!c.call.empty()) {
      ASSERT_FALSE(stage.world.calls.empty());
      EXPECT_EQ(stage.world.calls.back(), c.call);
    }
  }
  // The crate's step was switched on by a case above and must still be on after the later ones.
  EXPECT_EQ(dvh_script_vm_stepping(stage.vm->vm, kCrate), 1);
}

TEST(ScriptEntity, WorldsThatAreNotLoadedOrGone) {
  // The engine is there but the world is not loaded, so the object's native class is not used and
  // the handle gets a plain CInstance wrapper.
  Stage stage(true, false);
  stage.Keep("early", kAnimal);
  const Case before[] = {
      {"::early instanceof CInstance && !(::early instanceof CAnimate)", "true"},
      {"::early.v3Pos()", "v3Pos: the world is not loaded"},
      {"KV_Engine.GetPlayer()", "null"},
      {"KV_Engine.GetElapsedSimTime()", "12.5"},
  };
  for (const Case &c : before) EXPECT_EQ(stage.Run(c.expression), c.answer) << c.expression;
  dvh_script_vm_set_world(stage.vm->vm, 1, 1);
  // A wrapper is reused for the same handle, so the object keeps the CInstance value it got early,
  // even though the world now names it CAnimal. The position works because the loaded flag is
  // checked at the call, not when the wrapper is made.
  stage.Keep("again", kAnimal);
  const Case loaded[] = {
      {"::again == ::early && !(::again instanceof CAnimal)", "true"},
      {"::early.v3Pos()", "Vector3(1, 2, 3)"},
  };
  for (const Case &c : loaded) EXPECT_EQ(stage.Run(c.expression), c.answer) << c.expression;
  // A new world number, though the same objects are still behind the table: the wrapper belongs to
  // the world it was made in and refuses.
  dvh_script_vm_set_world(stage.vm->vm, 2, 1);
  EXPECT_EQ(stage.Run("::early.v3Pos()"), "v3Pos: its world was unloaded");
  EXPECT_EQ(stage.Run("::early.GetInstanceName()"), "GetInstanceName: its world was unloaded");

  // A loaded flag without an engine. Elapsed time now fails, whereas the unloaded world above
  // still answered 12.5, so it depends on the engine and not on the flag.
  Stage bare(false, true);
  bare.Keep("animal", kAnimal);
  EXPECT_EQ(bare.Run("::animal instanceof CInstance && !(::animal instanceof CAnimate)"), "true");
  EXPECT_EQ(bare.Run("::animal.r3Rot()"), "r3Rot: the world is not loaded");
  EXPECT_EQ(bare.Run("KV_Engine.GetPlayer()"), "null");
  EXPECT_EQ(bare.Run("KV_Engine.GetElapsedSimTime()"),
            "KV_Engine.GetElapsedSimTime: the world is not loaded");
}

TEST(ScriptEntity, OneScriptValuePerObjectAndAttachedScriptsWin) {
  Stage stage;
  stage.world.objects[0x70] = {"Door"};  // a native name that is no world-object class
  stage.KeepAll();
  stage.Keep("odd", 0x70);
  // Door is also a script class here. A native class name may select only a built-in world class,
  // so this object falls back to CInstance.
  EXPECT_EQ(stage.Run("::odd instanceof CInstance && !(::odd instanceof Door)"), "true");
  dvh_script_vm *vm = stage.vm->vm;
  // The key is the handle shifted by 8, with the box number plus one in the low byte: 0 for the
  // whole object, 4 for box 3 below.
  EXPECT_EQ(vm->wrappers.count((uint64_t{kAnimal} << 8) | 0), 1u);
  EXPECT_EQ(stage.Run("::animal.pbbBoundaryBox(3) != null"), "true");
  EXPECT_EQ(vm->wrappers.count((uint64_t{kAnimal} << 8) | 4), 1u);

  // Reading values back: only a whole object of the world is one.
  dvh::script::Guarded(vm, "test", "read", [&] {
    HSQUIRRELVM v = vm->language;
    // The pushes below stay on the VM's stack, so its height is kept here and restored at the end.
    const SQInteger top = sq_gettop(v);
    uint32_t handle = 0;
    dvh::script::PushEntity(vm, kAnimal, -1);
    dvh::script::PushEntity(vm, kAnimal, -1);
    HSQOBJECT a, b;
    sq_getstackobj(v, -1, &a);
    sq_getstackobj(v, -2, &b);
    // Scripts compare world objects with ==, which holds for two instances only when they are the
    // same one, so both pushes must yield one instance.
    EXPECT_EQ(a._unVal.pInstance, b._unVal.pInstance);
    EXPECT_TRUE(dvh::script::GetEntity(v, -1, &handle));
    EXPECT_EQ(handle, kAnimal);
    dvh::script::PushEntity(vm, 0, 3);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    dvh::script::PushEntity(vm, kAnimal, 3);
    // A box does not pass for its animal, and the bare integer further down is refused although it
    // equals a valid handle.
    EXPECT_FALSE(dvh::script::GetEntity(v, -1, &handle));
    dvh::script::PushVector(vm, {1, 2, 3});
    EXPECT_FALSE(dvh::script::GetEntity(v, -1, &handle));
    sq_pushinteger(v, kAnimal);
    EXPECT_FALSE(dvh::script::GetEntity(v, -1, &handle));
    EXPECT_FALSE(dvh::script::SetEntity(v, -1, 1, -1, 1));
    sq_settop(v, top);
  });
  EXPECT_EQ(
      stage.Run("(function () { local c = CInstance(); return ::CInstance.u4GetUniqueHandle.call(c); })()"),
      "u4GetUniqueHandle: it was made by a script and is no object of the world");

  // An attached script replaces the wrapper as the object's value, already in its constructor.
  const int first = dvh_script_vm_attach(vm, "door.nut", "Door", kDoor);
  ASSERT_GT(first, 0) << stage.vm->Joined();
  stage.Keep("door2", kDoor);
  // ::door still holds the wrapper kept before the attachment and door2 holds the script's own
  // instance, so they differ.
  EXPECT_EQ(stage.Run("::door2 instanceof Door && ::door2 != ::door && ::made == 1"), "true");
  EXPECT_EQ(stage.Run("::door2.GetInstanceName()", first), "00000040");
  const int second = dvh_script_vm_attach(vm, "door.nut", "Door", kDoor);
  // Handles count up by one, and the newest script on an object becomes its value. The earlier
  // script is not withdrawn and can still be run under its own handle.
  ASSERT_EQ(second, first + 1);
  EXPECT_EQ(vm->attached_handles.at(kDoor), second);
  stage.Keep("door3", kDoor);
  EXPECT_EQ(stage.Run("::door3 != ::door2 && ::made == 2"), "true");
  EXPECT_EQ(stage.Run("::door2.GetInstanceName()", first), "00000040") << "the first keeps its handle";

  // The constructor runs as the script its instance becomes: its draws are that script's.
  dvh_script_vm_begin_paint(vm);
  const int painted = dvh_script_vm_attach(vm, "painted.nut", "Painted", kGun);
  dvh_script_vm_end_paint(vm);
  ASSERT_EQ(painted, second + 1) << stage.vm->Joined();
  // The owner equals the handle that attach returns only afterwards, so the handle has to be
  // settled before the constructor runs.
  EXPECT_EQ(vm->draw_owners, std::vector<int32_t>{painted});

  // A constructor that fails withdraws the attachment; names that are no class answer 0 quietly.
  const size_t lines = stage.vm->lines.size();
  EXPECT_EQ(dvh_script_vm_attach(vm, "broken.nut", "Broken", kCrate), 0);
  EXPECT_EQ(stage.vm->lines.size(), lines + 1);
  EXPECT_NE(stage.vm->lines.back().find("script=broken.nut"), std::string::npos);
  EXPECT_NE(stage.vm->lines.back().find("result=disabled error=no"), std::string::npos)
      << stage.vm->lines.back();
  EXPECT_EQ(vm->attached.count(kCrate), 0u);
  stage.Keep("crate2", kCrate);
  // With the attachment gone, the object's value is again the wrapper it had before, the very
  // instance first kept.
  EXPECT_EQ(stage.Run("::crate2 == ::crate"), "true");
  const size_t quiet = stage.vm->lines.size();
  EXPECT_EQ(dvh_script_vm_attach(vm, "x", "Missing", kCrate), 0);
  // The name exists in the root table but holds an integer, so finding it is not enough.
  EXPECT_EQ(dvh_script_vm_attach(vm, "x", "made", kCrate), 0);
  EXPECT_EQ(dvh_script_vm_attach(vm, "x", "Door", 0), 0);
  EXPECT_EQ(dvh_script_vm_attach(vm, "x", "Game", kCrate), 0) << "a class that is no world object";
  EXPECT_EQ(stage.vm->lines.size(), quiet) << stage.vm->Joined();
}

TEST(ScriptEntity, NativeBaseWalksSixtyFourClasses) {
  LoggedVm vm;
  // The walk looks at 64 classes, the start included: from S63 the 64th is CAnimal, while from S64
  // it would be the 65th, so the answer is empty. The loop must run upwards, as each class needs
  // its parent defined.
  std::string chain = "class S1 extends CAnimal {}\n";
  for (int i = 2; i <= 64; ++i)
    chain += "class S" + std::to_string(i) + " extends S" + std::to_string(i - 1) + " {}\n";
  // Vector3 is built in but no object of the world, so neither it nor a class derived from it has
  // a native base.
  chain += "class Plain {}\nclass V extends Vector3 {}\n";
  ASSERT_EQ(vm.Load(chain), 0) << vm.Joined();
  const std::pair<const char *, const char *> cases[] = {
      {"S63", "CAnimal"},
      {"S64", ""},
      {"S1", "CAnimal"},
      {"CPlayer", "CPlayer"},
      {"CGun", "CGun"},
      {"Plain", ""},
      {"V", ""},
      {"Vector3", ""},
      {"Missing", ""},
      {"KV_Engine", ""},
      {"CPartition", "CPartition"},
  };
  for (const auto &[name, base] : cases) EXPECT_STREQ(dvh_script_vm_native_base(vm.vm, name), base) << name;
  // Null arguments give an empty string and not a null pointer, so the caller can compare the
  // result directly.
  EXPECT_STREQ(dvh_script_vm_native_base(vm.vm, nullptr), "");
  EXPECT_STREQ(dvh_script_vm_native_base(nullptr, "S1"), "");
}

TEST(ScriptEntity, SendMessageReachesTheAttachedScript) {
  Stage stage;
  stage.KeepAll();
  dvh_script_vm *vm = stage.vm->vm;
  const int door = dvh_script_vm_attach(vm, "door.nut", "Door", kDoor);
  const int crate = dvh_script_vm_attach(vm, "crate.nut", "Door", kCrate);
  ASSERT_GT(crate, door);
  // Kept again after attaching: KeepAll stored the wrappers, and these names must now hold the
  // scripts' own instances.
  stage.Keep("door", kDoor);
  stage.Keep("crate", kCrate);
  const std::string argument_error =
      "SendMessage(pinsTo, strMessage [, param]): expects an object of the world and a string";
  struct Message {
    std::string expression;
    int from;  // 0: the game script
    std::string answer;
    std::string heard;  // the last line the doors heard
  };
  // The game script is no world object, so its messages arrive with a null sender. A message to
  // oneself, to null or to an object without a script answers null, and the unchanged heard line
  // shows that no handler ran. Wrong arguments raise an error instead.
  const Message cases[] = {
      {"SendMessage(::door, \"hi\")", 0, "door:hi", "hi 0 null"},
      {"SendMessage(::door, \"hi\", 7)", 0, "door:hi", "hi 1 null"},
      {"SendMessage(::crate, \"ping\", [1])", door, "door:ping", "ping 1 00000040"},
      {"SendMessage(::door, \"self\")", door, "null", "ping 1 00000040"},
      {"SendMessage(null, \"x\")", 0, "null", "ping 1 00000040"},
      {"SendMessage(::animal, \"x\")", 0, "null", "ping 1 00000040"},
      {"SendMessage(::animal.pbbBoundaryBox(3), \"x\")", 0, argument_error, ""},
      {"SendMessage(CInstance(), \"x\")", 0, argument_error, ""},
      {"SendMessage(::door)", 0, argument_error, ""},
      {"SendMessage(::door, 3)", 0, argument_error, ""},
      {"SendMessage(::door, \"a\", 1, 2)", 0, argument_error, ""},
  };
  for (const Message &c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(stage.Run(c.expression, c.from ? c.from : stage.game), c.answer);
    if (!c.heard.empty()) {
      EXPECT_EQ(stage.Run("::heard.top()"), c.heard);
    }
  }

  // Two relays send back and forth until the seventeenth send fails in the handler that tried.
  const int r1 = dvh_script_vm_attach(vm, "r1.nut", "Relay", kAnimal);
  ASSERT_GT(dvh_script_vm_attach(vm, "r2.nut", "Relay", kGun), 0);
  stage.Keep("r2", kGun);
  // The innermost send fails in its handler, which then answers null, and each relay hands that
  // null back, so the first send still succeeds. The error sits earlier in the log than the
  // printed null, which is why the whole log is searched below.
  EXPECT_EQ(stage.Run("SendMessage(::r2, \"ping\")", r1), "null");
  EXPECT_NE(stage.vm->Joined().find("error=SendMessage: messages nested deeper than 16"), std::string::npos);
  EXPECT_EQ(vm->message_depth, 0);
  // The first send comes from Run, outside OnMessage, so the sixteen allowed sends give sixteen
  // handler entries and the refused one adds none.
  EXPECT_EQ(stage.Run("::depth"), "16");
}

TEST(ScriptEntity, WorldObjectsInSavesAndCallArguments) {
  Stage stage;
  stage.KeepAll();
  dvh_script_vm *vm = stage.vm->vm;
  ASSERT_GT(dvh_script_vm_attach(vm, "door.nut", "Door", kDoor), 0);
  stage.Keep("door", kDoor);
  // Fills the saved table with what can and cannot be stored: whole objects, a box, an instance
  // made by a script, and an array that mixes an object with a box.
  EXPECT_EQ(stage.Run("(function () { nvram.animal <- ::animal; nvram.door <- ::door; nvram.box <- "
                      "::animal.pbbBoundaryBox(3); nvram.made <- CInstance(); nvram.list <- [::gun, "
                      "::animal.pbbBoundaryBox(0)]; })()"),
            "null");
  std::vector<Slot> slots;
  std::vector<std::string> notes;
  ASSERT_EQ(dvh_script_vm_get_nvram(vm, stage.game, &slots, &notes), 1);
  std::map<std::string, Value> seen;
  // Looked up by name, as the notes are sorted below, because a script table is walked in no
  // promised order.
  for (const Slot &slot : slots) seen[slot.name] = slot.value;
  // Five entries went in; box and made are left out with a note each, so three remain.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen["animal"].kind, 9);
  EXPECT_EQ(seen["animal"].handle, kAnimal);
  EXPECT_EQ(seen["door"].handle, kDoor);
  ASSERT_EQ(seen["list"].items.size(), 2u);
  EXPECT_EQ(seen["list"].items[0].kind, 9);
  EXPECT_EQ(seen["list"].items[0].handle, kGun);
  // Inside an array the box is replaced by null and not removed, so the array keeps its length.
  EXPECT_EQ(seen["list"].items[1].kind, 0);
  std::sort(notes.begin(), notes.end());
  const std::vector<std::string> expected_notes = {
      "box: an instance that is no blob, Vector3, Rotate3 or object of the world",
      "list: a blob inside an array",
      "made: an instance that is no blob, Vector3, Rotate3 or object of the world",
  };
  EXPECT_EQ(notes, expected_notes);

  // Restored, each handle is the object's one value again; handle 0 is null.
  Value none;
  none.kind = 9;
  std::vector<Slot> back = {{"a2", seen["animal"]}, {"d2", seen["door"]}, {"n2", none}};
  ASSERT_EQ(dvh_script_vm_set_nvram(vm, stage.game, back), 1);
  // Equality needs the same instance, so restoring has to find the animal's existing wrapper and,
  // for the door, the attached script.
  EXPECT_EQ(stage.Run("nvram.a2 == ::animal && nvram.d2 == ::door && nvram.n2 == null"), "true");
}

TEST(ScriptEntity, RootTableHoldsTheApi) {
  LoggedVm vm;
  // The script does the checking: a mismatch throws the name at fault, so Load returns nonzero and
  // the log tells which entry it was. The length checks catch extra entries: ten box names share
  // eight values, since ebbFOOT and ebbRIGHT_FOOT are both 1, and ebbLEFT_FOOT and ebbARM both 5.
  // Inherited members count for the in operator, so CPlayer is also checked for those of its
  // bases.
  const char *check = R"(
local want = { TEXT_FORMAT_CENTER = 1, TEXT_FORMAT_LEFT = 2, TEXT_FORMAT_RIGHT = 4, TEXT_FORMAT_TOP = 8,
  TEXT_FORMAT_BOTTOM = 16, TEXT_FORMAT_SOLID = 512, uCMD_USER1 = 65536, uCMD_USER8 = 8388608,
  VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_RIGHT = 39 };
foreach (name, value in want)
  if (::getroottable().rawget(name) != value) throw name;
foreach (name in ["VK_UP", "VK_DOWN"])
  if (name in ::getroottable()) throw name;
local types = { ettALL = 0, ettUNKNOWN = 1, ettSUBTITLE = 2, ettTUTORIAL = 3 };
foreach (name, value in types) if (ETextType[name] != value) throw name;
if (ETextType.len() != 4) throw "ETextType";
local boxes = { ebbBODY = 0, ebbFOOT = 1, ebbRIGHT_FOOT = 1, ebbHAND = 2, ebbHEAD = 3, ebbTAIL = 4,
  ebbLEFT_FOOT = 5, ebbARM = 5, ebbFRIGHT_FOOT = 6, ebbFLEFT_FOOT = 7 };
foreach (name, value in boxes) if (EBoundaryBoxes[name] != value) throw name;
if (EBoundaryBoxes.len() != 10) throw "EBoundaryBoxes";
foreach (name in ["v3Pos", "r3Rot", "GetInstanceName", "u4GetUniqueHandle", "Teleport",
    "MoveWithFixedVelocity", "ActivateSimStep", "bIsSimStepActive", "pbbBoundaryBox", "GetHealth",
    "bDead", "pinsHeldObject", "r3HeadRotRel", "Say"])
  if (!(name in CPlayer)) throw "CPlayer." + name;
if ("v3GetHeadPos" in CPlayer || !("v3GetHeadPos" in CAnimal) || "pbbBoundaryBox" in CGun) throw "members";
if (CBoundaryBox.getbase() != CInstance || CGun.getbase() != CEntity || CPartition.getbase() != null)
  throw "bases";
foreach (name in ["GetPlayer", "GetElapsedSimTime", "GetTexture", "IsSoftwareMode"])
  if (!(name in KV_Engine)) throw "KV_Engine." + name;
if (!("GetWidth" in KV_Engine.Texture) || typeof SendMessage != "function") throw "texture";
)";
  EXPECT_EQ(vm.Load(check), 0) << vm.Joined();
}

}  // namespace
