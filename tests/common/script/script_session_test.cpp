/*
 * Takes one package of scripts through a level's life and then loads its save into a second
 * session. The script sources are the constants at the top, and their prints show which callbacks
 * ran and in what order. The first session begins the level, makes it ready, paints, takes input,
 * steps and saves; the second gets nothing from it but the saved bytes. Decode and Describe turn a
 * save into text, so both saves can be compared whole. The calls build on each other: the presses,
 * visits and steps in the save count the calls made before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dvh_script_state.h"
#include "script_session_support.h"

using dvh::script::testing::Harness;

namespace {

const char kGame[] =
    "class Hud extends GameScript {\n"
    "  tex = null; nvram = null; presses = 0;\n"
    "  constructor() { nvram = { visits = 0 }; }\n"
    "  function OnScriptInit(loaded) { print(\"hud init \" + loaded); }\n"
    "  function OnGameStart() { print(\"game start\"); }\n"
    "  function OnLevelStart() { nvram.visits += 1; print(\"level start visits \" + nvram.visits); }\n"
    "  function OnPaintHW3D() {\n"
    "    if (tex == null) tex = KV_Engine.GetTexture(\"hud\");\n"
    "    KV_Engine.DrawTexture(tex, 0, 0, 2, 1, 10, 20, 2, 1, 0xFFFFFFFF, 0);\n"
    "  }\n"
    "  function OnHandleInput() {\n"
    "    if (bKeyHit(uCMD_USER1)) { presses += 1; nvram.presses <- presses; print(\"user1\"); }\n"
    "    if (bKeyHit(uCMD_USER2)) bSetModalMode(true);\n"
    "  }\n"
    "  function OnHandleModalInput() { return true; }\n"
    "  function OnModalKey(key, down, shift, control, alt) { print(\"modal key \" + key + \" \" + down); }\n"
    "  function OnModalAborted() { print(\"modal aborted\"); }\n"
    "  function OnPrepareSave() { nvram.saved <- true; }\n"
    "}\n"
    "class Broken extends GameScript { function OnLevelStart() { throw \"no such door\"; } }\n";
// SCN names the levels a level script belongs to, as an array or as one string. Beach matches the
// level begun below; Cave does not, so its print must not appear.
const char kLevel[] =
    "class Beach extends LevelScript {\n"
    "  static SCN = [\"levels\\\\Beach.scn\", \"other.scn\"];\n"
    "  nvram = null;\n"
    "  constructor() { nvram = {}; }\n"
    "  function OnLevelStart() { nvram.started <- 1; print(\"beach start\"); }\n"
    "}\n"
    "class Cave extends LevelScript { static SCN = \"cave.scn\"; function OnLevelStart() { print(\"cave\"); "
    "} }\n";
// ActivateSimStep is called only in a run that is not loaded. After a load, stepping can therefore
// come from nothing but the save, which is what tells the restored doors from the new one.
const char kDoor[] =
    "class Door extends CEntity {\n"
    "  nvram = null;\n"
    "  constructor() { nvram = { steps = 0 }; }\n"
    "  function OnScriptInit(loaded) { if (!loaded) ActivateSimStep(true); }\n"
    "  function OnSimStep(dt) { nvram.steps += 1; }\n"
    "}\n";
const char kPlayer[] =
    "class Runner extends CPlayer {\n"
    "  function fGetSpeedFactor(speed) { return speed * 2; }\n"
    "  function fGetJumpFactor() { return -3; }\n"
    "}\n";

// EXPECT_TRUE is used because the ASSERT macros cannot stand in a function that returns a value. A
// failed decode is reported and the comparison that follows fails too.
std::vector<dvh::script::Entry> Decode(const uint8_t *bytes, size_t length) {
  std::vector<dvh::script::Entry> entries;
  std::string reason;
  EXPECT_TRUE(dvh::script::DecodeState(bytes, length, entries, reason)) << reason;
  return entries;
}

// Each entry as role kind name:object [slot=integer ...] and + when it steps, the slots in name
// order: a save holds them in the order of the script's nvram table, which the string hash, keyed
// per VM, makes differ from one VM to the next.
std::string Describe(const std::vector<dvh::script::Entry> &entries) {
  // Handles integer and boolean slots, the kinds these scripts store. Another kind would print its
  // integer field, which says nothing about its value.
  std::string out;
  for (const auto &entry : entries) {
    out += std::to_string(entry.role) + " " + std::to_string(entry.kind) + " " + entry.name;
    if (!entry.object.empty()) out += ":" + entry.object;
    std::vector<dvh::script::Slot> slots = entry.slots;
    std::sort(slots.begin(), slots.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    for (const auto &slot : slots)
      out += " " + slot.name + "=" +
             (slot.value.kind == 3 ? (slot.value.boolean ? "true" : "false")
                                   : std::to_string(slot.value.integer));
    out += entry.stepping ? " +\n" : "\n";
  }
  return out;
}

TEST(ScriptSession, APackageThroughBeginReadyFramesASaveAndItsLoad) {
  // Declared outside the block so that the bytes outlive the first session, which is destroyed
  // before the second one is made.
  std::vector<uint8_t> saved;
  {
    Harness h({{"game.nut", kGame}, {"level.nut", kLevel}, {"door.nut", kDoor}, {"player.nut", kPlayer}});
    h.world.Add("d1", 0x10, "CEntity");
    h.world.Add("d2", 0x11, "CEntity");
    h.world.Add("player", 0x20, "CPlayer");
    h.world.player = 0x20;
    h.world.objects[0x20].health = 100;
    // This spelling, the plain beach.scn below and the path given to level_begin all mean the same
    // level: the directory, the kind of slash and the letter case are ignored.
    dvh_script_session_add_reference(h.session, "levels\\BEACH.SCN", "d1", "Door", 0);
    dvh_script_session_add_reference(h.session, "beach.scn", "d2", "Door", 0);
    dvh_script_session_add_reference(h.session, "beach.scn", "player", "Runner", 0);

    dvh_script_level_begin(h.session, "data/levels/Beach.scn", DVH_SCRIPT_ENTRY_FRESH, nullptr, 0);
    // The 5 scripts are the classes Hud, Broken, Beach, Door and Runner. Cave belongs to another
    // level, and the two doors share one class.
    EXPECT_EQ(h.Take(),
              "[script] vm create level=Beach.scn generation=1 scripts=5 files=4 memory_limit=16777216\n"
              "[script] loaded file=door.nut\n"
              "[script] loaded file=game.nut\n"
              "[script] loaded file=level.nut\n"
              "[script] loaded file=player.nut\n");
    // The bits of the two commands the sources name, 1 for uCMD_USER1 and 2 for uCMD_USER2.
    EXPECT_EQ(dvh_script_session_user_commands(h.session), 3u);
    // Nothing reaches the scripts before the level is ready.
    EXPECT_EQ(dvh_script_level_paint(h.session)->draw_count, 0);
    EXPECT_EQ(dvh_script_level_speed_factor(h.session, 0x20, 3.0f), 3.0f);

    dvh_script_level_ready(h.session, 1);
    // A throw stops just the script it came from: Beach still starts after Broken. The 6 left are
    // Hud, Beach, two doors and Runner, which makes five, plus the level's count as logged after
    // Broken was disabled.
    EXPECT_EQ(h.Take(),
              "[script] print: hud init false\n"
              "[script] print: game start\n"
              "[script] print: level start visits 1\n"
              "[script] level=Beach.scn script=Broken file=game.nut callback=OnLevelStart line=20 "
              "result=disabled error=no such door\n"
              "[script] print: beach start\n"
              "[script] callback level_start level=Beach.scn scripts=6\n");
    int stepping = 0;
    EXPECT_EQ(dvh_script_session_scripts(h.session, &stepping), 6u);
    // The two doors, which switched stepping on in OnScriptInit.
    EXPECT_EQ(stepping, 2);

    const dvh_script_frame_t *frame = dvh_script_level_paint(h.session);
    ASSERT_EQ(frame->draw_count, 1);
    EXPECT_EQ(frame->generation, 1u);
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->draws[0].x, 10.0f);
    ASSERT_EQ(frame->texture_count, 1);
    EXPECT_EQ(frame->textures[0].width, 2);
    // Hands back the frame that was just painted, the same object, without painting again.
    EXPECT_EQ(dvh_script_level_paint_frame(h.session), frame);

    dvh_script_input_result_t result{};
    const dvh_script_input_t user1{1, 1, 0, 0}, user8{0x80, 0x80, 0, 0}, user2{2, 2, 0, 0};
    dvh_script_level_input(h.session, &user1, &result);
    // Bit 0x80 lies outside the mask of 3 above, so no second "user1" is printed and the save
    // below still has presses=1.
    dvh_script_level_input(h.session, &user8, &result);  // a command the scripts do not use
    EXPECT_EQ(h.Take(), "[script] print: user1\n");
    EXPECT_EQ(result.modal, 0);

    // A step of no time does not reach the scripts: three calls are made here, yet the save shows
    // steps=2.
    dvh_script_level_step(h.session, 0.0f);
    dvh_script_level_step(h.session, 0.1f);
    dvh_script_level_step(h.session, 0.1f);
    // Runner doubles the 3 it is given. Its jump factor of -3 comes back as 0, so a negative
    // factor does not get through.
    EXPECT_EQ(dvh_script_level_speed_factor(h.session, 0x20, 3.0f), 6.0f);
    EXPECT_EQ(dvh_script_level_jump_factor(h.session, 0x20), 0.0f);
    EXPECT_EQ(dvh_script_level_drives_player(h.session), 1);

    // A script takes the keyboard: F-keys stay with the game, Escape ends the mode.
    dvh_script_level_input(h.session, &user2, &result);
    // The mode was taken during this call, so OnHandleModalInput has not run yet and the answer is
    // 0. The next input runs it, and its true becomes the answer 1.
    EXPECT_EQ(result.modal, 1);
    EXPECT_EQ(result.answer, 0);
    dvh_script_level_input(h.session, &user2, &result);
    EXPECT_EQ(result.modal, 1);
    EXPECT_EQ(result.answer, 1);
    // The 0 leaves the key to the game, and the log below has no "modal key 116" line.
    EXPECT_EQ(dvh_script_level_key(h.session, 116, 1, 0, 0, 0), 0);
    EXPECT_EQ(dvh_script_level_key(h.session, 65, 1, 0, 0, 0), 1);
    // A release of Escape is taken but does not end the mode; the press two lines on does. The
    // release that follows that press finds no mode and goes to the game.
    EXPECT_EQ(dvh_script_level_key(h.session, 27, 0, 0, 0, 0), 1);
    EXPECT_EQ(dvh_script_level_modal(h.session), 1);
    EXPECT_EQ(dvh_script_level_key(h.session, 27, 1, 0, 0, 0), 1);
    EXPECT_EQ(dvh_script_level_key(h.session, 27, 0, 0, 0, 0), 0);
    EXPECT_EQ(dvh_script_level_modal(h.session), 0);
    EXPECT_EQ(h.Take(),
              "[script] print: modal key 65 true\n"
              "[script] level=Beach.scn script=Hud modal mode aborted: Escape\n"
              "[script] print: modal aborted\n");

    size_t length = 0;
    uint8_t *bytes = dvh_script_session_save(h.session, &length);
    ASSERT_NE(bytes, nullptr);
    // The block belongs to the caller, so it is copied first and then released with free.
    saved.assign(bytes, bytes + length);
    std::free(bytes);
    // Role 1 is the state at the time of the save, role 2 the state the level began with. Hud's
    // visits is therefore 1 in the first and 0 in the second, taken before OnLevelStart counted.
    // Broken and Runner keep no nvram and have no entry, which leaves the 5 scripts the save line
    // reports.
    EXPECT_EQ(Describe(Decode(saved.data(), saved.size())),
              "1 1 Hud presses=1 saved=true visits=1\n"
              "1 2 Beach started=1\n"
              "1 4 Door:d1 steps=2 +\n"
              "1 4 Door:d2 steps=2 +\n"
              "2 1 Hud visits=0\n");
    EXPECT_EQ(h.Take(), "[script] save level=Beach.scn scripts=5 bytes=" + std::to_string(length) + "\n");
    h.Print("the first run's log:");
  }

  // The save loads into a world with a third door: the first two get their state back.
  Harness h({{"game.nut", kGame}, {"level.nut", kLevel}, {"door.nut", kDoor}, {"player.nut", kPlayer}});
  h.world.Add("d1", 0x10, "CEntity");
  h.world.Add("d2", 0x11, "CEntity");
  h.world.Add("d3", 0x12, "CEntity");
  for (const char *door : {"d1", "d2", "d3"})
    dvh_script_session_add_reference(h.session, "beach.scn", door, "Door", 0);
  dvh_script_level_begin(h.session, "Beach.scn", DVH_SCRIPT_ENTRY_SAVE, saved.data(), saved.size());
  dvh_script_level_ready(h.session, 1);
  // Broken is counted here, since a load does not run OnLevelStart and so it had no chance to
  // throw. The 6 are Hud, Broken, Beach and three doors.
  EXPECT_NE(h.Take().find("[script] callback script_init level=Beach.scn save=1 scripts=6\n"),
            std::string::npos);
  dvh_script_level_step(h.session, 0.1f);
  size_t length = 0;
  uint8_t *bytes = dvh_script_session_save(h.session, &length);
  ASSERT_NE(bytes, nullptr);
  // The restored doors go on from 2 to 3. d3 has no entry in the save, but its OnScriptInit still
  // hears that this is a load, so it does not switch stepping on and stays at 0 without the +.
  // visits is still 1, and the level-start entry passes through unchanged.
  EXPECT_EQ(Describe(Decode(bytes, length)),
            "1 1 Hud presses=1 saved=true visits=1\n"
            "1 2 Beach started=1\n"
            "1 4 Door:d1 steps=3 +\n"
            "1 4 Door:d2 steps=3 +\n"
            "1 4 Door:d3 steps=0\n"
            "2 1 Hud visits=0\n");
  std::free(bytes);
  h.Print("the log of the run that loads the save:");
}

}  // namespace
