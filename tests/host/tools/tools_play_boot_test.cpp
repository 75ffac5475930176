// Level Select, Teleport and the objectives over the stand-in's tools scenario: the keys a
// player presses, the game functions the tools called, the log, and pictures of what the player
// sees.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <sstream>

#include "debug_menu.h"
#include "dvh_cheats.h"
#include "dvh_edition.h"
#include "lx_card.h"
#include "menu_state.h"
#include "objectives_step.h"
#include "tools_boot.h"
#include "tools_slots.h"

namespace {

constexpr uint32_t kF3 = 0x72, kF10 = 0x79, kEnter = 0x0D, kUp = 0x26, kDown = 0x28;
constexpr uint32_t kPlaceAt = standin_tools::kPlacement;  // the movable objects' placement

// The game functions called in that order (others may come between them).
bool in_order(const std::vector<std::string> &calls, const std::vector<std::string> &wanted) {
  size_t at = 0;
  for (const std::string &c : calls)
    if (at < wanted.size() && c == wanted[at]) ++at;
  return at == wanted.size();
}
std::string joined(const std::vector<std::string> &calls) {
  std::string all;
  for (const std::string &c : calls) all += c + "\n";
  return all;
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Writes the picture into the build's picture folder for a person to look at.
void keep_picture(const ToolsBoot::Shot &shot, const char *name) {
  ASSERT_GT(shot.width, 0);
  std::filesystem::create_directories(DVH_PICTURES_DIR);
  const std::string path = std::string(DVH_PICTURES_DIR) + "/" + name + ".png";
  EXPECT_NE(stbi_write_png(path.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3), 0)
      << path;
}

// Presses keys one every other frame from a frame on; the frame after the last.
uint32_t keys(ToolsBoot &boot, uint32_t frame, std::initializer_list<uint32_t> vks) {
  for (uint32_t vk : vks) {
    boot.key(frame, vk);
    frame += 2;
  }
  return frame;
}

TEST(ToolsLevelSelect, InPlayTheLaboratoryLoadsWithNoclipAndTheFreeCameraOffAndTheSpeedKept) {
  // The deferred load keeps the player and camera objects: what the cheats changed on them must
  // be taken back once and the speed applied once, with the camera following the player again.
  ToolsBoot boot;
  boot.setting("cheat_movement_speed = 2");
  // F10 opens on Movement Speed: seven down to Noclip, four more to Fly / Free Camera, one up to
  // Level Select; on its page the Beach is current, two down is the laboratory.
  uint32_t f = keys(boot, 4, {kF10});
  f = keys(boot, f, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter});
  f = keys(boot, f, {kDown, kDown, kDown, kDown, kEnter});
  ToolsBoot::Shot level_select;
  f = keys(boot, f, {kUp, kEnter, kDown, kDown});
  boot.at(f + 1, [&] { level_select = boot.shot(); });
  float before_speed = 0, after_speed = 0;
  uint32_t before_followed = 0, after_followed = 0;
  dm_world_t before{}, after{};
  boot.at(f, [&] {
    before_speed = ToolsBoot::f32(standin_tools::objects().speed_record + 112);
    before = debug_menu_state()->world;
    before_followed = vz_rd32(standin_tools::objects().camera + TOOLS_CAMERA_FOLLOWS);
  });
  f = keys(boot, f + 2, {kEnter});
  boot.at(f + 8, [&] {
    after = debug_menu_state()->world;
    after_speed = ToolsBoot::f32(standin_tools::objects().speed_record + 112);
    after_followed = vz_rd32(standin_tools::objects().camera + TOOLS_CAMERA_FOLLOWS);
  });
  ASSERT_EQ(boot.run(f + 10), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::string log = boot.log.text();
  EXPECT_NE(log.find("[cheats] Noclip On"), std::string::npos) << log;
  EXPECT_NE(log.find("Level Select: lab.scn (CWorld::DeferredLoad)"), std::string::npos) << log;
  EXPECT_NE(log.find("another level: Fly / Free Camera and Noclip off, the other cheats stay"),
            std::string::npos)
      << log;
  EXPECT_TRUE(in_order(standin_tools::calls(), {"deferred load lab.scn"})) << joined(standin_tools::calls());
  EXPECT_FLOAT_EQ(before_speed, 2 * standin_tools::kSpeed);
  EXPECT_EQ(before.noclip, 1);
  EXPECT_EQ(before.camera_mode, 1);
  EXPECT_STREQ(after.level, "LAB");
  EXPECT_EQ(after.noclip, 0);
  EXPECT_EQ(after.camera_mode, 0);
  EXPECT_EQ(after.speed, before.speed) << "Movement Speed stays";
  EXPECT_STREQ(dvh_cheats[0].choices[after.speed].label, "2.0x");
  EXPECT_FLOAT_EQ(after_speed, 2 * standin_tools::kSpeed) << "the speed applied once to the kept record";
  EXPECT_EQ(before_followed, 0u) << "the free camera had detached the camera";
  EXPECT_EQ(after_followed, standin_tools::objects().player) << "the camera follows the player again";
  EXPECT_TRUE(in_order(standin_tools::calls(), {"deferred load lab.scn", "reattach"})) << joined(standin_tools::calls());
  keep_picture(level_select, "level-select");
}

TEST(ToolsLevelSelect, AtTheMainMenuTheDirectLoadEndsTheMainScreen) {
  ToolsBoot boot;
  boot.at(2, [] { standin_tools::show_main_screen(true); });
  // F10 at the main menu opens on Level Select.
  const uint32_t f = keys(boot, 5, {kF10, kEnter, kDown, kDown, kEnter});
  ASSERT_EQ(boot.run(f + 8), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  EXPECT_TRUE(in_order(standin_tools::calls(), {"may start", "direct load lab.scn", "main screen ended 2"}))
      << joined(standin_tools::calls());
  EXPECT_NE(boot.log.text().find("Level Select: lab.scn (the main menu's Direct Load)"), std::string::npos)
      << boot.log.text();
}

TEST(ToolsTeleport, TheTypedPlaceIsReachedThroughTheGamesCallsInOrder) {
  ToolsBoot boot;
  // F10, four up to Teleport, Enter: the Teleport page on X. Type 12.5 into X and -3 into Y, keep Z.
  uint32_t f = keys(boot, 4, {kF10, kUp, kUp, kUp, kUp, kEnter});
  for (char c : std::string("12.5")) boot.key(f++, uint32_t(c), c);
  f = keys(boot, f + 1, {kDown});
  boot.key(f++, 0xBD, '-');  // the minus key
  boot.key(f++, '3', '3');
  f = keys(boot, f + 1, {kDown, kDown, kEnter});
  float at[3] = {};
  boot.at(f + 4, [&] {
    for (uint32_t i = 0; i < 3; ++i)
      at[i] = ToolsBoot::f32(standin_tools::objects().player + kPlaceAt + 4 * i);
  });
  ASSERT_EQ(boot.run(f + 6), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  EXPECT_TRUE(
      in_order(standin_tools::calls(), {"before teleport", "move 12.500 -3.000 1.000", "after teleport 2"}))
      << joined(standin_tools::calls());
  EXPECT_FLOAT_EQ(at[0], 12.5f);
  EXPECT_FLOAT_EQ(at[1], -3.0f);
  EXPECT_FLOAT_EQ(at[2], standin_tools::kStart[2]);
  EXPECT_NE(boot.log.text().find("teleported to 12.500 -3.000 1.000"), std::string::npos) << boot.log.text();
}

TEST(ToolsObjectives, TheHintStepsThePanelAndTheLaboratorysKeycards) {
  ToolsBoot boot;
  boot.setting("waypoints = 1");
  // The address table is the running edition's: read in the steps.
  const auto set_hint = [](uint32_t value) { vz_wr32(dvh_gva[TOOLS_SLOT_HINT], value); };
  ToolsBoot::Shot panel, updated;
  boot.at(6, [&] { set_hint(101); });
  char notice[64] = "unset";
  boot.at(8, [&] {
    updated = boot.shot();
    std::snprintf(notice, sizeof notice, "%s", debug_menu_state()->notice);
  });
  keys(boot, 10, {kF3});
  boot.at(14, [&] { panel = boot.shot(); });
  keys(boot, 15, {kF3});
  boot.at(18, [&] { set_hint(102); });  // the Beach's exit: its route lacks Teleport_start
  // The laboratory: hint 601 aims at the nearer of the two green keycards.
  ob_goal_t keycard{}, reader{};
  boot.at(22, [&] {
    std::snprintf(reinterpret_cast<char *>(g_mem_base + dvh_gva[TOOLS_SLOT_SCENE_FILE]), 20, "lab.scn");
    set_hint(601);
  });
  boot.at(26, [&] {
    if (const ob_goal_t *g = objectives_goal()) keycard = *g;
    // Next to that card, the next keycard objective points at the card reader.
    ToolsBoot::set_f32(standin_tools::objects().player + kPlaceAt, 13.0f);
    ToolsBoot::set_f32(standin_tools::objects().player + kPlaceAt + 4, 22.0f);
    set_hint(603);
  });
  boot.at(30, [&] {
    if (const ob_goal_t *g = objectives_goal()) reader = *g;
  });
  ASSERT_EQ(boot.run(32), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::string log = boot.log.text();
  for (const char *line :
       {"level BE: 3 objectives", "current: Find out where you are (hint 100)",
        "current: Search the construction site for clues (hint 101)", "Objectives opened",
        "Objectives closed", "Teleport_start: route anchor not found, no trail", "level LAB: 6 objectives",
        "current: Find a green keycard (hint 601)", "current: Search the offices for a keycard (hint 603)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_STREQ(notice, "Objective updated") << "the hint's step, with the waypoints on";
  EXPECT_EQ(keycard.target_found, 1);
  EXPECT_FLOAT_EQ(keycard.target[0], 14.0f) << "PCardSctyGRN00-02, the nearer card";
  EXPECT_EQ(reader.target_found, 1);
  EXPECT_FLOAT_EQ(reader.target[0], -20.0f) << "FCrdRderGRN00-00, within 2.5 m of the card";
  keep_picture(updated, "objective-updated");
  keep_picture(panel, "objectives-panel");
}

TEST(ToolsKeys, F5SwitchesTheMinimapAndF4ShowsTheObjective) {
  ToolsBoot boot;
  constexpr uint32_t kF4 = 0x73, kF5 = 0x74, kEsc = 0x1B;
  boot.setting("minimap = 0");
  keys(boot, 4, {kF5});
  ToolsBoot::Shot minimap;
  boot.at(7, [&] { minimap = boot.shot(); });
  keys(boot, 8, {kF10, kF5, kEsc});  // no switch while a menu is open
  keys(boot, 16, {kF4});
  ToolsBoot::Shot reminder;
  lx_card_stats_t hint{};
  int32_t hint_shown = 0;
  boot.at(18, [&] {
    reminder = boot.shot();
    hint_shown = lx_card_hint_shown();
    lx_card_stats(&hint);
  });
  char notice[64] = "unset";
  boot.at(18, [] {
    std::snprintf(reinterpret_cast<char *>(g_mem_base + dvh_gva[TOOLS_SLOT_SCENE_FILE]), 20, "zz.scn");
  });
  keys(boot, 22, {kF4});
  boot.at(24, [&] { std::snprintf(notice, sizeof notice, "%s", debug_menu_state()->notice); });
  ASSERT_EQ(boot.run(26), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::string log = boot.log.text();
  EXPECT_EQ(count_of(log, "[minimap] F5: on"), 1) << log;
  EXPECT_EQ(count_of(log, "[minimap] F5:"), 1) << "the press over the menu switches nothing\n" << log;
  const std::string saved = "minimap = 1 saved to ";
  const size_t at = log.find(saved);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string file = log.substr(at + saved.size(), log.find('\n', at) - at - saved.size());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("minimap = 1"), std::string::npos) << file << ":\n" << text.str();
  EXPECT_NE(log.find("Show Objective: Find out where you are"), std::string::npos) << log;
  EXPECT_STREQ(notice, "No objective") << "a level without objectives";
  keep_picture(minimap, "minimap-on-notice");
  keep_picture(reminder, "show-objective");
  // The reminder is drawn in the marker's yellow under the strip, where the host's controls hint
  // shows at the start of play: it must show whole below the hint's darkened band.
  ASSERT_EQ(hint_shown, 1);
  ASSERT_EQ(hint.rows, 0) << "the one-line hint was laid out";
  int yellow = 0, covered = 0;
  for (int32_t y = 20; y < 120; ++y)
    for (int32_t x = 200; x < 400; ++x) {
      const int r = reminder.at(x, y, 0), g = reminder.at(x, y, 1), b = reminder.at(x, y, 2);
      if (r > 150 && g > r * 7 / 10 && g < r && b < r * 4 / 10) ++(y <= hint.y1 + 2 ? covered : yellow);
    }
  EXPECT_GT(yellow, 100) << "the reminder shows below the hint";
  EXPECT_EQ(covered, 0) << "nothing of it in the hint's band";
}

}  // namespace
