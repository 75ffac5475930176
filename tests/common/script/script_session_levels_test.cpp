/*
 * Drives script sessions through level changes, restarts, saves and frame hooks, and checks what
 * they log and answer. A test hands a Harness its script sources in memory, registers level files
 * or references, calls level_begin to plan the level and make its VM, then level_ready to start
 * the scripts. Results are read mostly from the log: Take returns the lines since the previous
 * Take, so a discarded Take between two steps keeps earlier lines out of the next comparison.
 * Registration comes before level_begin, and a hook is called after level_ready.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dvh_script_state.h"
#include "script_session_support.h"

using dvh::script::testing::Harness;
using Package = std::map<std::string, std::string>;

namespace {

// The newline anchors the end of the line but nothing anchors its start, so a text that is the
// tail of a longer log line also matches.
bool Has(const std::string &log, const std::string &line) {
  return log.find(line + "\n") != std::string::npos;
}

// The harness runs with uses_only set, so the level file lists registered here matter. gone.nut is
// listed for two.scn but is not in the package, which makes its read fail.
TEST(ScriptSessionLevels, ListsScansAndRefusals) {
  const char kDoor[] = "class Door extends CEntity { function OnSimStep(dt) {} }";
  Harness h(Package{{"door.nut", kDoor}}, true);
  // The directory and the letter case do not take part in matching: the level begun below as
  // LEVEL3.scn finds this entry and the d1 reference.
  dvh_script_session_add_level_file(h.session, "levels\\Level3.SCN", "door.nut");
  dvh_script_session_add_level_file(h.session, "two.scn", "door.nut");
  dvh_script_session_add_level_file(h.session, "two.scn", "gone.nut");
  dvh_script_session_add_reference(h.session, "levels\\Level3.SCN", "d1", "Door", 0);
  // The null class shows up as an empty name in the refusal expected below, between "script class
  // " and the comma.
  dvh_script_session_add_reference(h.session, "two.scn", "d1", nullptr, 0);  // stored with no class
  dvh_script_session_add_reference(h.session, "two.scn", "", "Door", 0);     // not stored
  h.world.Add("d1", 0x10, "CEntity");

  // A session that never opened a VM ends without a line.
  { Harness idle(Package{}); }

  dvh_script_level_begin(h.session, "LEVEL3.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  EXPECT_EQ(dvh_script_session_has_vm(h.session), 1);
  dvh_script_level_ready(h.session, 1);
  EXPECT_EQ(dvh_script_session_scripts(h.session, nullptr), 1u);
  h.Take();
  // A file that cannot be read declares nothing, so no plan needs it.
  // A name without the extension is another level: no uses, no references, nothing runs.
  dvh_script_level_begin(h.session, "level3", DVH_SCRIPT_ENTRY_CHANGE, nullptr, 0);
  // The VM of LEVEL3.scn is gone as well: beginning a level that plans nothing still ends the one
  // before it.
  EXPECT_EQ(dvh_script_session_has_vm(h.session), 0);
  dvh_script_level_begin(h.session, "two.scn", DVH_SCRIPT_ENTRY_CHANGE, nullptr, 0);
  EXPECT_EQ(dvh_script_session_has_vm(h.session), 0);
  // This Take also holds what the two begins before it logged, hence a search for one line and not
  // a comparison of the whole text.
  EXPECT_TRUE(
      Has(h.Take(),
          "[script] level=two.scn vm=none result=refused error=its scripts need what the port does not "
          "have: d1 names the script class , which no script of the package declares"))
      << h.lines.back();
  dvh_script_level_begin(h.session, "two.scn", DVH_SCRIPT_ENTRY_RESTART, nullptr, 0);
  EXPECT_EQ(h.reads["door.nut"], 1 + 1);  // scanned once, loaded once into the one VM
  // A failed read is remembered like a good one: two.scn was begun twice, yet gone.nut was asked
  // for once.
  EXPECT_EQ(h.reads["gone.nut"], 1);
  // The generation counts VMs made, not levels begun. Four levels were begun here and three of
  // them made no VM, so it stays at 1.
  EXPECT_EQ(dvh_script_session_generation(h.session), 1u);
}

// FindInstance is listed before OnPaint although the source mentions OnPaint first, so the missing
// names do not follow source order. The problems with the references x and y come after them.
TEST(ScriptSessionLevels, MissingNamesAndProblemsJoinInOrder) {
  Harness h(Package{{"g.nut", "class G extends GameScript { function OnPaint() { FindInstance(); } }"}});
  dvh_script_session_add_reference(h.session, "a.scn", "x", "Nope", 0);
  // The last argument, 1 here and 0 for x, makes G the ScriptAT of y, which is what the refusal
  // objects to.
  dvh_script_session_add_reference(h.session, "a.scn", "y", "G", 1);
  dvh_script_level_begin(h.session, "a.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  // The whole text is compared, which also proves that no "vm create" or "loaded" line was logged
  // for the refused level.
  EXPECT_EQ(
      h.Take(),
      "[script] level=a.scn vm=none result=refused error=its scripts need what the port does not have: "
      "FindInstance,OnPaint,x names the script class Nope, which no script of the package declares,y names "
      "the script class G, a game script, as its ScriptAT\n");
}

// The two steps differ so that n tells which callbacks ran: OnLevelStart adds 10 and OnLevelEnd
// adds 1, so 11 means one start and one end. OnScriptInit prints n before OnLevelStart touches it.
const char kCounter[] =
    "class Counter extends GameScript {\n"
    "  nvram = null;\n"
    "  constructor() { nvram = { n = 0 }; }\n"
    "  function OnScriptInit(carried) { print(\"init \" + carried + \" n=\" + nvram.n); }\n"
    "  function OnLevelStart() { nvram.n += 10; }\n"
    "  function OnLevelEnd(done) { nvram.n += 1; print(\"end \" + done); }\n"
    "  function OnWorldPurge() { print(\"purge\"); }\n"
    "  function destructor() { print(\"destructor\"); }\n"
    "}\n";

// Walks one session through five begins, each of which makes a VM: one.scn is generation 1,
// two.scn 2, its restart 3, three.scn 4 and four.scn 5. A begin added in between shifts the
// numbers expected below.
TEST(ScriptSessionLevels, GameStateAcrossChangesRestartsAndFailedLoads) {
  Harness h(Package{{"c.nut", kCounter}});
  dvh_script_level_begin(h.session, "one.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  dvh_script_level_ready(h.session, 1);
  EXPECT_TRUE(Has(h.Take(), "[script] print: init false n=0"));
  // A level change carries the state OnLevelEnd left.
  dvh_script_level_begin(h.session, "two.scn", DVH_SCRIPT_ENTRY_CHANGE, nullptr, 0);
  std::string log = h.Take();
  EXPECT_TRUE(Has(log, "[script] print: end true"));
  EXPECT_TRUE(Has(log, "[script] callback level_end level=one.scn scripts=1"));
  EXPECT_TRUE(Has(log, "[script] print: purge"));
  // The peak memory figure cannot be known in advance, so it is cut out of the log itself: the
  // text from 5 characters after "peak=" up to " abandoned". The level, the generation and
  // abandoned=0 are still checked.
  EXPECT_TRUE(Has(log, "[script] vm destroy level=one.scn generation=1 peak=" +
                           log.substr(log.find("peak=") + 5, log.find(" abandoned") - log.find("peak=") - 5) +
                           " abandoned=0"));
  dvh_script_level_ready(h.session, 1);
  dvh_script_level_ready(h.session, 1);  // a second ready does nothing
  // n is 0 + 10 from the start of one.scn + 1 from its end. The exact comparison also shows that
  // the second ready logged nothing and did not run OnLevelStart again.
  EXPECT_EQ(h.Take(),
            "[script] print: init true n=11\n[script] callback level_start level=two.scn scripts=1\n");
  // A restart of the level the snapshot belongs to starts from it: n as two.scn began.
  dvh_script_level_begin(h.session, "TWO.scn", DVH_SCRIPT_ENTRY_RESTART, nullptr, 0);
  // By now the running script had n = 21, 11 plus the 10 of its own OnLevelStart. The 11 expected
  // next therefore comes from the snapshot, and the init argument is false because a restart is
  // not a carry-over.
  dvh_script_level_ready(h.session, 1);
  EXPECT_TRUE(Has(h.Take(), "[script] print: init false n=11"));
  // A change while the level still loads ends its VM without OnLevelEnd.
  dvh_script_level_begin(h.session, "three.scn", DVH_SCRIPT_ENTRY_CHANGE, nullptr, 0);
  // two.scn was running, and a change away from a running level prints "end true", as seen above.
  // Those lines are dropped here so that they cannot upset the EXPECT_FALSE below.
  h.Take();
  dvh_script_level_begin(h.session, "four.scn", DVH_SCRIPT_ENTRY_CHANGE, nullptr, 0);
  log = h.Take();
  EXPECT_FALSE(Has(log, "[script] print: end true")) << log;
  // A failed load stops the scripts.
  dvh_script_level_ready(h.session, 0);
  // No "init" line appears, since the scripts of four.scn never got a successful ready, yet
  // OnWorldPurge and the destructor still run before the VM goes. Reading the peak from
  // lines.back() relies on "vm destroy" being the last line logged; Take leaves the lines in
  // place, so it does not matter which of the two is evaluated first.
  EXPECT_EQ(h.Take(),
            "[script] level=four.scn the game's load failed: its scripts stop\n[script] print: purge\n"
            "[script] print: destructor\n" +
                std::string("[script] vm destroy level=four.scn generation=5 peak=") +
                h.lines.back().substr(h.lines.back().find("peak=") + 5) + "\n");
  EXPECT_EQ(dvh_script_session_has_vm(h.session), 0);
}

// One bad reference does not refuse the level: a missing object and an object of the wrong type
// are each reported, and the other doors are attached. Plain and Free extend no engine class and
// no reference names them, so they add nothing to the count.
TEST(ScriptSessionLevels, AttachingChecksTheWorld) {
  Harness h(Package{{"s.nut",
                     "class Door extends CEntity { function OnSimStep(dt) {} }\n"
                     "class Plain { function OnSimStep(dt) {} }\n"
                     "class Free extends Plain {}\n"}});
  h.world.Add("d1", 0x10, "CEntity");
  h.world.Add("animal", 0x11, "CAnimal");
  h.world.Add("d3", 0x12, "CEntity");
  for (const char *object : {"d1", "gone", "d3", "animal"})
    dvh_script_session_add_reference(h.session, "a.scn", object, "Door", 0);
  dvh_script_level_begin(h.session, "a.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  dvh_script_level_ready(h.session, 1);
  const std::string log = h.Take();
  EXPECT_TRUE(Has(
      log, "[script] level=a.scn script=Door:gone result=missing error=the world has no object of that name"))
      << log;
  EXPECT_TRUE(
      Has(log,
          "[script] level=a.scn script=Door:animal result=disabled error=the class extends CEntity, the "
          "object is a CAnimal"));
  // Of the four references, d1 and d3 are left.
  EXPECT_EQ(dvh_script_session_scripts(h.session, nullptr), 2u);
}

TEST(ScriptSessionLevels, SavedStateThatDoesNotFit) {
  Harness h(Package{{"c.nut", kCounter}});
  // Two little-endian 32-bit numbers, version 3 and a count of 0 entries, so that the version is
  // the sole ground for refusal.
  const uint8_t bad[] = {3, 0, 0, 0, 0, 0, 0, 0};
  dvh_script_level_begin(h.session, "a.scn", DVH_SCRIPT_ENTRY_SAVE, bad, sizeof bad);
  EXPECT_TRUE(Has(h.Take(),
                  "[script] level=a.scn save state ignored: its version 3 is not known; the scripts start "
                  "from their constructors"));
  // Saved level and instance state for a level that now plans nothing is dropped; game state for
  // a game script the level no longer has is reported.
  std::vector<dvh::script::Entry> entries(3);
  // The fields are role, kind, name, object, slots and stepping. An instance entry also carries
  // the name of its object, which the log shows as Door:d1.
  entries[0] = {dvh::script::kRoleSaved, dvh::script::kLevel, "Old", "", {}, false};
  entries[1] = {dvh::script::kRoleSaved, dvh::script::kInstance, "Door", "d1", {}, true};
  entries[2] = {dvh::script::kRoleSaved, dvh::script::kGame, "Gone", "", {}, false};
  const std::vector<uint8_t> state = dvh::script::EncodeState(entries);
  Harness empty(Package{{"x.nut", "class X {}"}});
  dvh_script_level_begin(empty.session, "a.scn", DVH_SCRIPT_ENTRY_SAVE, state.data(), state.size());
  // The package of this session declares just a class without a script base, so no VM is planned.
  // The count is 2 of the 3 entries, since Gone is game state and not a level script.
  EXPECT_EQ(empty.Take(),
            "[script] level=a.scn save state of 2 level scripts skipped: the level needs no script now\n");
  // This session does plan a script, Counter, so it gets a VM and the same three entries are now
  // matched and reported one by one.
  dvh_script_level_begin(h.session, "a.scn", DVH_SCRIPT_ENTRY_SAVE, state.data(), state.size());
  dvh_script_level_ready(h.session, 1);
  const std::string log = h.Take();
  EXPECT_TRUE(Has(
      log, "[script] level=a.scn save state of script=Gone skipped: the level has no such game script now"));
  EXPECT_TRUE(Has(
      log, "[script] level=a.scn save state of script=Old skipped: the level has no such level script now"));
  EXPECT_TRUE(Has(log,
                  "[script] level=a.scn save state of script=Door:d1 skipped: the level has no such instance "
                  "script now"));
  // Nothing to keep: no block.
  Harness quiet(Package{{"q.nut", "class Q extends GameScript { function OnSimStep(dt) {} }"}});
  dvh_script_level_begin(quiet.session, "a.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  dvh_script_level_ready(quiet.session, 1);
  quiet.Take();
  // Starts at 1 so that the check below can tell a length set to 0 from one left untouched.
  size_t length = 1;
  EXPECT_EQ(dvh_script_session_save(quiet.session, &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(quiet.Take(), "");
}

const char kHooks[] =
    "class A extends GameScript {\n"
    "  function OnConsoleCommand(c, a) { return 1; }\n"
    "  function OnPaintHW3D() { KV_Engine.DrawTexture(KV_Engine.GetTexture(\"a\"), 0, 0, 1, 1, 1, 0, 1, 1, "
    "0, 0); }\n"
    "}\n"
    "class B extends GameScript {\n"
    "  function OnConsoleCommand(c, a) { return c == \"god\"; }\n"
    "  function OnPaintHW3D() { KV_Engine.DrawTexture(KV_Engine.GetTexture(\"b\"), 0, 0, 1, 1, 2, 0, 1, 1, "
    "0, 0);"
    "    throw \"painter broke\"; }\n"
    "  function OnHandleInput() { if (bKeyHit(uCMD_USER1)) bSetModalMode(true); }\n"
    "  function OnHandleModalInput() { throw \"modal broke\"; }\n"
    "}\n"
    "class C extends GameScript {\n"
    "  function OnConsoleCommand(c, a) { print(\"C asked \" + c); return true; }\n"
    "  function OnPaintHW3D() { KV_Engine.DrawTexture(KV_Engine.GetTexture(\"c\"), 0, 0, 1, 1, 3, 0, 1, 1, "
    "0, 0); }\n"
    "}\n"
    "class Slow extends CPlayer { function fGetSpeedFactor(s) {} function OnJump() { print(\"jump\"); }\n"
    "  function OnActBite(target, where, value, feint) { print(\"bite \" + where.x + \" \" + value + \" \" + "
    "feint); } }\n";

// Each hook is called from the game's side with all three game scripts running and Slow attached
// to the player, handle 0x20.
TEST(ScriptSessionLevels, FrameHooks) {
  Harness h(Package{{"h.nut", kHooks}});
  h.world.Add("player", 0x20, "CPlayer");
  h.world.player = 0x20;
  dvh_script_session_add_reference(h.session, "a.scn", "player", "Slow", 0);
  dvh_script_level_begin(h.session, "a.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  dvh_script_level_ready(h.session, 1);
  h.Take();

  // A number does not claim a command; B claims god, so C is not asked.
  EXPECT_EQ(dvh_script_level_console(h.session, "god", nullptr), 1);
  EXPECT_EQ(dvh_script_level_console(h.session, "fly", "high"), 1);
  // C answers true to whatever it is asked, so the 0 shows that an empty command is claimed by no
  // script.
  EXPECT_EQ(dvh_script_level_console(h.session, "", nullptr), 0);
  const std::string log = h.Take();
  EXPECT_TRUE(Has(log, "[script] level=a.scn console command=god handled by script=B"));
  EXPECT_TRUE(Has(log, "[script] print: C asked fly"));
  EXPECT_FALSE(Has(log, "[script] print: C asked god"));

  // The failed painter's draw is dropped; the others stay in order.
  const dvh_script_frame_t *frame = dvh_script_level_paint(h.session);
  // B draws before it throws, so its draw had already been made when the painter failed. A's at x
  // = 1 and C's at x = 3 remain.
  ASSERT_EQ(frame->draw_count, 2);
  EXPECT_EQ(frame->draws[0].x, 1.0f);
  EXPECT_EQ(frame->draws[1].x, 3.0f);
  // Makes the world's screen_size callback answer 0; without a screen size the frame has no draws.
  h.world.screen = false;
  EXPECT_EQ(dvh_script_level_paint(h.session)->draw_count, 0);
  EXPECT_TRUE(Has(h.Take(),
                  "[script] level=a.scn script=B file=h.nut callback=OnPaintHW3D line=7 result=disabled "
                  "error=painter broke"));

  // Slow's fGetSpeedFactor returns nothing, so the speed passed in comes back. Slow has no
  // fGetJumpFactor at all, and the factor is then 1.
  EXPECT_EQ(dvh_script_level_speed_factor(h.session, 0x20, 4.5f), 4.5f);
  EXPECT_EQ(dvh_script_level_jump_factor(h.session, 0x20), 1.0f);
  dvh_script_level_jump(h.session, 0x20);
  const float where[3] = {7, 8, 9};
  // The last two arguments change places on the way to the script: the 1 arrives as feint, printed
  // as true, and the 0.5 as value, so "bite 7 0.5 true" would expose a swap.
  dvh_script_level_act_bite(h.session, 0x20, 0, where, 1, 0.5f);
  EXPECT_EQ(h.Take(), "[script] print: jump\n[script] print: bite 7 0.5 true\n");
}

TEST(ScriptSessionLevels, ModalHolderThatStopsOrWhosePlayerDies) {
  Harness h(Package{{"h.nut", kHooks}});
  h.world.Add("player", 0x20, "CPlayer");
  h.world.player = 0x20;
  dvh_script_level_begin(h.session, "a.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  dvh_script_level_ready(h.session, 1);
  dvh_script_input_result_t result{};
  const dvh_script_input_t user1{1, 1, 0, 0};
  // The same input is sent twice. This first call runs B's OnHandleInput, which takes the modal
  // mode; the second goes to OnHandleModalInput, which throws.
  dvh_script_level_input(h.session, &user1, &result);
  EXPECT_EQ(result.modal, 1);
  h.Take();
  // B's modal handler fails and stops B: the mode is released once.
  dvh_script_level_input(h.session, &user1, &result);
  EXPECT_EQ(result.modal, 0);
  const std::string log = h.Take();
  EXPECT_TRUE(Has(log, "[script] level=a.scn modal mode released: its script stopped")) << log;
  // With the mode released, the key is not taken and stays with the game.
  EXPECT_EQ(dvh_script_level_key(h.session, 65, 1, 0, 0, 0), 0);

  // M asks for the mode on each OnHandleInput without waiting for a key, so it takes it again as
  // soon as it can.
  Harness dies(Package{{"m.nut",
                        "class M extends GameScript { function OnHandleInput() { bSetModalMode(true); }\n"
                        "  function OnModalAborted() { print(\"aborted\"); } }"}});
  dies.world.Add("player", 0x20, "CPlayer");
  dies.world.player = 0x20;
  dvh_script_level_begin(dies.session, "a.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
  dvh_script_level_ready(dies.session, 1);
  dvh_script_level_input(dies.session, &user1, &result);
  EXPECT_EQ(result.modal, 1);
  dies.world.objects[0x20].dead = 1;
  dies.Take();
  // The death is noticed before the normal input hook runs, all within this one call: the abort
  // first, then OnHandleInput.
  dvh_script_level_input(dies.session, &user1, &result);
  EXPECT_EQ(dies.Take(),
            "[script] level=a.scn script=M modal mode aborted: the player died\n[script] print: aborted\n");
  EXPECT_EQ(result.modal, 1);  // OnHandleInput took it again at once
}

}  // namespace
