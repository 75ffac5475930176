/*
 * Drives the script natives for input, random numbers, modal mode and level messages through a VM
 * whose log is captured. A small script library gives the game class a Run method that compiles
 * the text it is passed, so a case is just a line of script code. Answers are read from the last
 * log line, from a returned number or from the VM's own state. Scripts are addressed by the handle
 * that instantiation returned, and the message test registers its scripts as receivers before it
 * sends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dvh_script_api.h"
#include "dvh_script_draw.h"
#include "dvh_script_value.h"
#include "dvh_script_vm_internal.h"
#include "script_test_support.h"

using dvh::script::testing::LoggedVm;

namespace {

// Run binds the compiled code to the instance, so natives called in it see that game script as
// their caller. The counters are set after the classes, which works because a constructor runs
// only at instantiation. The slot assignment yields the new value, so the first Game is named g1.
constexpr const char *kScripts = R"(
class Game extends GameScript {
  name = null;
  constructor() { name = "g" + (::count <- ::count + 1); }
  function Run(code) { return compilestring(code).call(this); }
  function OnMessage(...) { print(name + " got " + vargv.len() + " " + vargv[0]); }
}
class Relay extends LevelScript {
  function OnMessage(text) { ::depth <- ::depth + 1; SendLGMessage(text); }
}
::count <- 0;
::depth <- 0;
)";

struct Native {
  const char *name;
  const char *code;    // run as a method of the first game script
  const char *result;  // the last log line: a print of the result, or the error
  bool input;          // run inside an input handler
};

TEST(ScriptApi, NativesCheckTheirArgumentsAndAnswer) {
  LoggedVm vm;
  ASSERT_EQ(vm.Load(kScripts), 0) << vm.Joined();
  // An omitted last field leaves input false. 65536 is the value of uCMD_USER1, so the float case
  // shows that the type is refused and not the number. The random cases pin exact numbers, so a
  // fresh VM has to start its generator from the same state on each run.
  const Native cases[] = {
      {"modal needs a bool", "bSetModalMode(1)",
       "error=bSetModalMode(bEnable): expects a bool, on a game script"},
      {"modal on a class, not a script", "GameScript.bSetModalMode.call(Game(), true)",
       "error=bSetModalMode(bEnable): expects a bool, on a game script"},
      {"key outside input", "bKeyHit(uCMD_USER1)",
       "error=bKeyHit: only in OnHandleInput or OnHandleModalInput"},
      {"move outside input", "fGetInputMoveAmountY()",
       "error=fGetInputMoveAmountY: only in OnHandleInput or OnHandleModalInput"},
      {"key that is no command", "bKeyPressed(5)", "error=bKeyPressed(uCMD): expects a uCMD_USER command",
       true},
      {"key as a float", "bKeyHit(65536.0)", "error=bKeyHit(uCMD): expects a uCMD_USER command", true},
      {"held key", "print(bKeyPressed(uCMD_USER3) + \" \" + bKeyPressed(uCMD_USER1))", "print: true false",
       true},
      {"hit key", "print(bKeyHit(uCMD_USER8))", "print: true", true},
      {"move", "print(fGetInputMoveAmountY())", "print: -0.5", true},
      {"random sequence",
       "print(KV_Engine.GetRandInt() + \" \" + KV_Engine.GetRandInt() + \" \" + KV_Engine.GetRandInt())",
       "print: -517687750 -1952811861 1692513196"},
      {"ranged", "print(KV_Engine.GetRandIntRanged(10, 20))", "print: 16"},
      {"empty range keeps the state",
       "print(KV_Engine.GetRandIntRanged(7, 7) + \" \" + KV_Engine.GetRandIntRanged(9, 3))", "print: 7 9"},
      {"ranged needs ints", "KV_Engine.GetRandIntRanged(\"a\", 1)",
       "error=KV_Engine.GetRandIntRanged(u_lo, u_hi): expects two ints"},
      {"float range needs numbers", "KV_Engine.GetRandFloatRanged(1.0)",
       "error=KV_Engine.GetRandFloatRanged(f_lo, f_hi): expects two numbers"},
      {"float range of one value", "print(KV_Engine.GetRandFloatRanged(2.5, 2.5))", "print: 2.5"},
      {"software mode", "print(KV_Engine.IsSoftwareMode())", "print: false"},
      {"message needs a string", "SendLGMessage(3)",
       "error=SendLGMessage(strMessage [, param]): expects a string"},
  };
  const int game = dvh_script_vm_instantiate(vm.vm, "g", "Game");
  ASSERT_EQ(game, 1);
  for (const Native &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one script and many of them end in an error, so a level end separates each
    // from the one before.
    dvh_script_vm_end_level(vm.vm);
    // The sets hold bit n - 1 for uCMD_USERn: USER3 held, USER8 newly pressed.
    dvh_script_vm_set_input(vm.vm, c.input, 0x4, 0x80, 0.25f, -0.5f);
    const dvh_script_arg code = {2, 0, 0, c.code, 0};
    dvh_script_vm_invoke(vm.vm, game, "g", "Run", &code, 1);
    dvh_script_vm_set_input(vm.vm, 0, 0, 0, 0, 0);
    ASSERT_FALSE(vm.lines.empty());
    const std::string &last = vm.lines.back();
    // Compares only the tail, since log lines carry a prefix: an 18 character line against a 9
    // character result starts at 9. The min keeps a line shorter than the result from wrapping the
    // unsigned start, which would make substr throw.
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), std::strlen(c.result))), c.result) << last;
  }
}

TEST(ScriptApi, ModalModeHasOneHolder) {
  LoggedVm vm;
  ASSERT_EQ(vm.Load(kScripts), 0);
  const int first = dvh_script_vm_instantiate(vm.vm, "g1", "Game");
  const int second = dvh_script_vm_instantiate(vm.vm, "g2", "Game");
  auto run = [&](int handle, const char *code) {
    const dvh_script_arg arg = {2, 0, 0, code, 0};
    // The presets make an unwritten answer visible: kind 0 fails the check below, and -1 reads as
    // false.
    double number = -1;
    int kind = 0;
    EXPECT_EQ(dvh_script_vm_invoke_number(vm.vm, handle, nullptr, "Run", &arg, 1, &number, &kind), 0)
        << vm.Joined();
    EXPECT_EQ(kind, 2);
    return number == 1.0;
  };
  EXPECT_TRUE(run(first, "return bSetModalMode(true)"));
  EXPECT_FALSE(run(second, "return bSetModalMode(true)"));
  EXPECT_FALSE(run(second, "return bIsModalMode()"));
  // The release answers true although nothing changes: the next line still finds the first script
  // as holder.
  EXPECT_TRUE(run(second, "return bSetModalMode(false)")) << "releasing what one does not hold answers true";
  EXPECT_EQ(dvh_script_vm_modal(vm.vm), first);
  EXPECT_TRUE(run(first, "return bSetModalMode(false)"));
  EXPECT_TRUE(run(second, "return bSetModalMode(true)"));
  EXPECT_TRUE(run(second, "return bIsModalMode()"));
  EXPECT_EQ(dvh_script_vm_modal(vm.vm), second);
}

TEST(ScriptApi, LevelMessagesReachTheOthersAndNestSixteenDeep) {
  LoggedVm vm;
  ASSERT_EQ(vm.Load(kScripts), 0);
  const int a = dvh_script_vm_instantiate(vm.vm, "g1", "Game");
  const int b = dvh_script_vm_instantiate(vm.vm, "g2", "Game");
  const int c = dvh_script_vm_instantiate(vm.vm, "g3", "Game");
  for (int handle : {a, b, c}) dvh_script_vm_set_receiver(vm.vm, handle);
  dvh_script_vm_set_receiver(vm.vm, 0);
  dvh_script_vm_set_receiver(vm.vm, 99);
  const dvh_script_arg send = {2, 0, 0, "SendLGMessage(\"hi\")", 0};
  ASSERT_EQ(dvh_script_vm_invoke(vm.vm, b, "g2", "Run", &send, 1), 0) << vm.Joined();
  // Three receivers but two lines: the sender is left out, and the others hear in the order they
  // were registered.
  ASSERT_EQ(vm.lines.size(), 2u) << vm.Joined();
  EXPECT_EQ(vm.lines[0], "[script] print: g1 got 1 hi");
  EXPECT_EQ(vm.lines[1], "[script] print: g3 got 1 hi");

  // Two relays pass the message back and forth until the seventeenth send is refused.
  LoggedVm relays;
  ASSERT_EQ(relays.Load(kScripts), 0);
  const int r1 = dvh_script_vm_instantiate(relays.vm, "r1", "Relay");
  const int r2 = dvh_script_vm_instantiate(relays.vm, "r2", "Relay");
  dvh_script_vm_set_receiver(relays.vm, r1);
  dvh_script_vm_set_receiver(relays.vm, r2);
  const dvh_script_arg text = {2, 0, 0, "ping", 0};
  // This direct call is no send, so it raises ::depth to 1 and the sixteen allowed sends raise it
  // to 17. The seventeenth fails inside the innermost handler, yet the outermost call still
  // returns 0.
  EXPECT_EQ(dvh_script_vm_invoke(relays.vm, r1, "r1", "OnMessage", &text, 1), 0) << relays.Joined();
  ASSERT_FALSE(relays.lines.empty());
  EXPECT_NE(relays.lines.back().find("error=SendLGMessage: messages nested deeper than 16"),
            std::string::npos)
      << relays.Joined();
  // The nesting count has to unwind through the failed send too, or later messages would be
  // refused early.
  EXPECT_EQ(relays.vm->message_depth, 0);
  EXPECT_EQ(relays.Load("if (::depth != 17) throw \"depth \" + ::depth;"), 0) << relays.Joined();
}

}  // namespace
