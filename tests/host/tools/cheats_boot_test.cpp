// The Cheats menu and the cheats in play over the stand-in's tools scenario: the menu's rows and
// cursor, the guest writes each request makes, the log lines, and the keys, characters and
// releases the menu keeps from the game's window procedure.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "debug_menu.h"
#include "menu_state.h"
#include "standin_addresses.h"
#include "tools_boot.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

enum : uint32_t {
  kF10 = 0x79,
  kEsc = 0x1B,
  kEnter = 0x0D,
  kUp = 0x26,
  kDown = 0x28,
  kRight = 0x27,
  kShift = 0x10,
};

void save_png(const ToolsBoot::Shot &s, const char *name) {
  const std::filesystem::path out = std::filesystem::path(DVH_TEST_BINARY_DIR) / "host" / "tools";
  std::filesystem::create_directories(out);
  const std::string png = (out / name).string();
  ASSERT_GT(s.width, 0) << name;
  EXPECT_NE(stbi_write_png(png.c_str(), s.width, s.height, 3, s.rgb.data(), s.width * 3), 0) << png;
}

// Several presses of one key in one frame, as a quick player gives them.
void keys(ToolsBoot &boot, uint32_t frame, uint32_t vk, int times) {
  for (int i = 0; i < times; ++i) boot.key(frame, vk);
}

uint8_t byte_at(uint32_t address) {
  return vz_rd8(address);
}

// What a step saw of the player, the AI and the menu.
struct Seen {
  float health = -1, max_health = -1, speed = -1;
  uint8_t invulnerable = 0, ammo = 0, frozen = 0;
  int32_t open = -1, cursor = -1;
  uint8_t flags[8] = {};  // the stealth flags bytes between two perception calls
};
Seen look() {
  const standin_tools::Objects &o = standin_tools::objects();
  Seen s;
  s.health = ToolsBoot::f32(o.player + 80);
  s.max_health = ToolsBoot::f32(o.player + 84);
  s.speed = ToolsBoot::f32(o.speed_record + 112);
  s.invulnerable = byte_at(o.player + 221);
  s.ammo = byte_at(standin_addresses::gva(257) + 1);
  s.frozen = byte_at(o.ai + 82);
  s.open = debug_menu_state()->open;
  s.cursor = debug_menu_state()->cursor;
  for (int i = 0; i < 8; ++i) s.flags[i] = o.stealth_flags[i] ? byte_at(o.stealth_flags[i]) : 0;
  return s;
}

// One pass through the menu: Movement Speed up a step, Super Health on and off, Invulnerability,
// Infinite Ammo, Freeze Dinosaurs and Stealth Mode on, then Esc; every request's guest write is
// looked at two frames after its key.
TEST(CheatsInPlay, EachRequestWritesTheGameAndTheMenuKeepsItsKeysFromTheGame) {
  ToolsBoot boot;
  std::vector<Seen> seen(12);
  dmp_frame_t rows_frame = {};
  int32_t row_count = 0;
  std::vector<dmp_row_t> rows;
  ToolsBoot::Shot menu_shot;
  const auto at = [&](uint32_t frame, int index) { boot.at(frame, [&seen, index] { seen[size_t(index)] = look(); }); };
  int32_t relative_in_play = -1, relative_in_menu = -1;
  ToolsBoot::Shot hud_shot;
  boot.at(1, [&] {
    relative_in_play = lx_virtual_state()->relative_mouse;
    hud_shot = boot.shot();
  });
  boot.at(4, [&] { relative_in_menu = lx_virtual_state()->relative_mouse; });
  at(1, 0);
  boot.key(2, kF10);
  boot.at(4, [&] {
    debug_menu_fill_frame(&rows_frame);
    row_count = rows_frame.row_count;
    rows.assign(rows_frame.rows, rows_frame.rows + row_count);
  });
  at(4, 1);
  boot.key(4, kRight);  // Movement Speed 1.0x -> 1.5x
  at(6, 2);
  keys(boot, 6, kDown, 6);  // to Super Health
  at(8, 3);
  boot.key(8, kEnter);  // Super Health on
  at(10, 4);
  boot.at(10, [&] { menu_shot = boot.shot(); });
  boot.key(10, kEnter);  // and off
  at(12, 5);
  // One request a frame: a later one replaces a request not yet taken.
  keys(boot, 12, kUp, 4);  // to Invulnerability
  boot.key(12, kEnter);
  boot.key(13, kDown);  // Infinite Ammo
  boot.key(13, kEnter);
  boot.key(14, kDown);  // Freeze Dinosaurs
  boot.key(14, kEnter);
  at(16, 6);
  keys(boot, 16, kDown, 4);  // to Stealth Mode
  boot.key(16, kEnter);
  at(18, 7);
  boot.key(18, kEsc, 27);  // closes the menu: its character and release stay from the game too
  at(20, 8);
  boot.key(20, 'A', 'a');  // the game's key again
  ASSERT_EQ(boot.run(22), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::string log = boot.log.text();
  save_png(menu_shot, "cheats_menu_super_health.png");
  save_png(hud_shot, "hud_in_play.png");
  // Over the game's flat sky only the HUD draws the compass strip at the top of the frame.
  ASSERT_EQ(hud_shot.width, 640);
  int strip = 0;
  for (int32_t y = 2; y < 14; ++y)
    for (int32_t x = 200; x < 440; ++x)
      for (int c = 0; c < 3; ++c)
        if (hud_shot.at(x, y, c) != hud_shot.at(20, 100, c)) {
          ++strip;
          break;
        }
  EXPECT_GT(strip, 240 * 12 / 2) << "the compass strip covers the top centre";
  for (int c = 0; c < 3; ++c) EXPECT_EQ(hud_shot.at(20, 200, c), hud_shot.at(20, 100, c)) << "the sky below is the game's";

  EXPECT_EQ(seen[0].health, 30.0f);
  EXPECT_EQ(seen[0].max_health, 100.0f);
  EXPECT_EQ(seen[1].open, 1) << log;
  EXPECT_EQ(relative_in_play, 1) << "gameplay captures the pointer";
  EXPECT_EQ(relative_in_menu, 0) << "the open menu counts as a menu: the pointer is free";
  EXPECT_EQ(seen[1].cursor, DM_SPEED) << "a level in play opens on Movement Speed";
  ASSERT_EQ(row_count, 14) << "the title row and the main page's 13 items";
  const int32_t order[13] = {6, 7, 8, 9, 5, 10, 11, 14, 15, 12, 0, 13, 17};
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(rows[size_t(i + 1)].kind, 3u) << i;
    EXPECT_EQ(rows[size_t(i + 1)].item, order[i]) << i;
    EXPECT_EQ(rows[size_t(i + 1)].selected, order[i] == DM_SPEED ? 1 : 0) << i;
  }
  EXPECT_STREQ(rows[6].label, "Heal");
  EXPECT_STREQ(rows[6].value, "30 / 100");
  EXPECT_STREQ(rows[1].value, "1.0x");

  EXPECT_EQ(seen[2].speed, 5.0f * 1.5f) << "the speed record times the choice";
  EXPECT_EQ(seen[3].cursor, DM_SUPER_HEALTH);
  EXPECT_EQ(seen[4].max_health, 400.0f) << log;
  EXPECT_EQ(seen[4].health, 400.0f);
  EXPECT_EQ(seen[4].speed, 7.5f) << "re-applied with Super Health";
  EXPECT_EQ(seen[5].max_health, 100.0f);
  EXPECT_EQ(seen[5].health, 100.0f);
  EXPECT_EQ(seen[6].invulnerable, 1);
  EXPECT_EQ(seen[6].ammo, 1);
  EXPECT_EQ(seen[6].frozen, 1);
  EXPECT_EQ(seen[7].cursor, DM_STEALTH);
  // The perception call of a frame saw bit 0x02 set on every flags byte that had it clear, and
  // the bytes are back as they were after it.
  const standin_tools::Perception &p = standin_tools::perception();
  EXPECT_GE(p.calls, 18);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(p.during[i], standin_tools::kStealthFlags[i] | 0x02) << i;
    EXPECT_EQ(seen[8].flags[i], standin_tools::kStealthFlags[i]) << i;
  }
  EXPECT_EQ(seen[8].open, 0);

  for (const char *line : {"[cheats] saved: Movement Speed 1.0x, Jump Height 1.0x, Invulnerability Off, Infinite Ammo "
                           "Off, Freeze Dinosaurs Off, Super Health Off",
                           "[cheats] active in BE: movement=1.0x jump=1.0x super health=Off stealth=Off noclip=Off "
                           "camera=Normal invulnerability=Off infinite ammo=Off",
                           "[debug-menu] Cheats opened", "[cheats] Movement Speed = 1.5x", "[cheats] Super Health = On",
                           "[cheats] Super Health = Off", "[cheats] Invulnerability = On",
                           "[cheats] Infinite Ammo = On", "[cheats] Freeze Dinosaurs = On",
                           "[cheats] Stealth Mode On",
                           "[debug-menu] Cheats closed by Esc, held back from the game until released",
                           "[debug-menu] Cheats closed\n"})
    EXPECT_EQ(boot.log.count(line), 1) << line << "\n" << log;

  // Of all the keys, characters and releases only the last key reached the game.
  const auto messages = ToolsBoot::messages();
  ASSERT_EQ(messages.size(), 3u) << log;
  EXPECT_EQ(messages[0].message, 0x100u);
  EXPECT_EQ(messages[0].wparam, uint32_t('A'));
  EXPECT_EQ(messages[1].message, 0x102u);
  EXPECT_EQ(messages[2].message, 0x101u);
}

// Super Health saved on: the level starts at four times the maximum, a save of the game writes
// the normal values, and the cheat is back at once when the save is closed.
TEST(CheatsInPlay, ASaveKeepsTheNormalMaximumOfSuperHealth) {
  ToolsBoot boot;
  boot.setting("cheat_super_health = 1");
  std::vector<Seen> seen(3);
  boot.at(3, [&] { seen[0] = look(); });
  boot.at(3, [] {
    std::ifstream in(DVH_LEVELDATA_FIXTURES "/save_campaign.scx", std::ios::binary);
    standin_tools::request_save(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  });
  boot.at(4, [&] { seen[1] = look(); });
  boot.at(6, [&] { seen[2] = look(); });
  ASSERT_EQ(boot.run(7), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  EXPECT_EQ(seen[0].health, 400.0f) << boot.log.text();
  EXPECT_EQ(seen[0].max_health, 400.0f);
  const std::vector<std::string> &calls = standin_tools::calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("save 100 100")), 1) << boot.log.text();
  EXPECT_EQ(seen[1].health, 400.0f) << "the save's close put Super Health back";
  EXPECT_EQ(seen[1].max_health, 400.0f);
  EXPECT_EQ(seen[2].max_health, 400.0f);
  EXPECT_TRUE(std::filesystem::exists(boot.saves() / "SAVEGAME.001")) << boot.log.text();
  EXPECT_EQ(boot.log.count("Super Health On"), 1) << boot.log.text();
}

// A save for which no temporary can be made (folders stand at the temporary's name and at every
// spare name beside it) is not made, is said, and gives the cheats back at once as a made one does.
TEST(CheatsInPlay, ASaveThatCannotBeginGivesTheCheatsBack) {
  ToolsBoot boot;
  boot.setting("cheat_super_health = 1");
  std::filesystem::create_directories(boot.saves() / "~save.tmp");
  for (int n = 0; n < 16; ++n)
    std::filesystem::create_directories(
        boot.saves() / ("~save.tmp." + std::to_string(::getpid()) + "." + std::to_string(n)));
  std::vector<Seen> seen(2);
  boot.at(3, [] {
    std::ifstream in(DVH_LEVELDATA_FIXTURES "/save_campaign.scx", std::ios::binary);
    standin_tools::request_save(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  });
  boot.at(4, [&] { seen[0] = look(); });
  ASSERT_EQ(boot.run(5), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::vector<std::string> &calls = standin_tools::calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("save not opened 400 400")), 1)
      << "the game's open failed, and the cheats were back before it went on";
  EXPECT_EQ(seen[0].health, 400.0f) << boot.log.text();
  EXPECT_EQ(seen[0].max_health, 400.0f);
  EXPECT_FALSE(std::filesystem::exists(boot.saves() / "SAVEGAME.001"));
  const std::string last = (boot.saves() / ("~save.tmp." + std::to_string(::getpid()) + ".15")).string();
  EXPECT_EQ(
      boot.log.count("SAVEGAME.001 was not saved, there was no earlier save under that name: its temporary " +
                     last + " cannot be made: File exists"),
      1)
      << boot.log.text();
}

// The keys of an open menu stay from the game as pressed, auto-repeated and released, and so does
// the character of the key that closed it; a fresh press after that is the game's again.
TEST(CheatsInPlay, AKeyThatClosedTheMenuStaysFromTheGameUntilReleased) {
  struct Case {
    const char *name;
    uint32_t vk;
    char ch;
  } cases[] = {{"Esc", kEsc, 27}, {"Enter", kEnter, 13}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ToolsBoot boot;
    boot.key(2, kF10);
    if (c.vk == kEnter) keys(boot, 4, kUp, 1);  // Close, the main page's last item
    boot.at(5, [c] {
      lx_window_event_t e = {};
      e.kind = LX_EV_KEY, e.code = int32_t(c.vk), e.down = 1;
      lx_virtual_queue_event(&e);
      e.kind = LX_EV_CHAR, e.code = c.ch;
      lx_virtual_queue_event(&e);
    });
    boot.key_down(7, c.vk, true);  // the key's auto-repeat, with the menu closed
    boot.key_up(8, c.vk);
    boot.key(10, c.vk);  // a fresh press
    ASSERT_EQ(boot.run(12), LX_BOOT_FRAME_PRESENTED) << boot.result.message;
    EXPECT_EQ(boot.log.count(std::string("[debug-menu] Cheats closed by ") + c.name +
                             ", held back from the game until released"),
              1)
        << boot.log.text();
    const auto messages = ToolsBoot::messages();
    ASSERT_EQ(messages.size(), 2u) << boot.log.text();
    EXPECT_EQ(messages[0].message, 0x100u);
    EXPECT_EQ(messages[0].wparam, c.vk);
    EXPECT_EQ(messages[0].lparam & 0x40000000u, 0u) << "a first press";
    EXPECT_EQ(messages[1].message, 0x101u);
  }
}

// The pad moves the cursor and acts, a click on a row acts as Enter does, Shift makes a Teleport
// field's step ten, and the pad's B and the close box close the menu.
TEST(CheatsInPlay, PadButtonsClicksAndShiftDriveTheMenu) {
  ToolsBoot boot;
  std::vector<Seen> seen(4);
  float x_field = 0;
  boot.key(2, kF10);
  boot.pad(4, 0x1000);  // D-pad down: Jump Height
  boot.pad(5, 0);
  boot.at(6, [&] { seen[0] = look(); });
  boot.pad(6, 0x0001);  // A: the next Jump Height choice
  boot.pad(7, 0);
  boot.click(9, DM_INVULNERABLE);
  boot.at(11, [&] { seen[1] = look(); });
  boot.pad(11, 0x0002);  // B closes
  boot.pad(12, 0);
  boot.at(14, [&] { seen[2] = look(); });
  boot.key(14, kF10);
  keys(boot, 16, kDown, 9);  // Teleport, the page of the fields
  boot.key(16, kEnter);
  boot.key_down(18, kShift);
  boot.key(18, kRight);  // X + 10
  boot.key_up(18, kShift);
  boot.at(20, [&] { x_field = debug_menu_state()->teleport[0]; });
  boot.click(20, -1);
  boot.at(22, [&] { seen[3] = look(); });
  ASSERT_EQ(boot.run(23), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::string log = boot.log.text();
  EXPECT_EQ(seen[0].cursor, DM_JUMP) << log;
  EXPECT_EQ(boot.log.count("[cheats] Jump Height = 1.5x"), 1) << log;
  EXPECT_EQ(seen[1].cursor, DM_INVULNERABLE);
  EXPECT_EQ(seen[1].invulnerable, 1) << log;
  EXPECT_EQ(seen[2].open, 0);
  EXPECT_EQ(boot.log.count("[debug-menu] Cheats closed by B, held back from the game until released"), 1) << log;
  EXPECT_EQ(x_field, standin_tools::kStart[0] + 10.0f) << log;
  EXPECT_EQ(seen[3].open, 0);
  EXPECT_EQ(boot.log.count("[debug-menu] Cheats closed by the mouse, held back from the game until released"), 1)
      << log;
}

// The free camera detaches the game camera through the game's placement setter and gives it back
// through its re-attach function.
TEST(CheatsInPlay, TheFreeCameraDetachesAndGivesTheCameraBack) {
  ToolsBoot boot;
  uint32_t followed_on = 1, word_on = 1, followed_off = 0;
  boot.key(2, kF10);
  keys(boot, 4, kDown, 11);  // Fly / Free Camera
  boot.key(4, kEnter);
  boot.at(6, [&] {
    const uint32_t camera = standin_tools::objects().camera;
    followed_on = vz_rd32(camera + 80), word_on = vz_rd32(camera + 84);
  });
  boot.key(6, kEnter);
  boot.at(8, [&] { followed_off = vz_rd32(standin_tools::objects().camera + 80); });
  ASSERT_EQ(boot.run(9), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  EXPECT_EQ(followed_on, 0u) << boot.log.text();
  EXPECT_EQ(word_on, 0u);
  EXPECT_EQ(followed_off, standin_tools::objects().player);
  const std::vector<std::string> &calls = standin_tools::calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "place"), calls.end());
  EXPECT_EQ(calls.back(), "reattach");
  EXPECT_EQ(boot.log.count("[cheats] Camera = Free Camera"), 1) << boot.log.text();
  EXPECT_EQ(boot.log.count("[cheats] Camera = Normal"), 1) << boot.log.text();
  EXPECT_EQ(boot.log.count("[camera] Normal -> Free Camera"), 1) << boot.log.text();
}

// Super Health at 350 of 400 survives a Movement Speed change (suspended to 100 and applied
// again), and a dead player stays dead under it.
TEST(CheatsInPlay, SuperHealthAtItsEdges) {
  ToolsBoot boot;
  boot.setting("cheat_super_health = 1");
  std::vector<Seen> seen(2);
  boot.at(2, [] { ToolsBoot::set_f32(standin_tools::objects().player + 80, 350.0f); });
  boot.key(2, kF10);
  boot.key(4, kRight);  // Movement Speed 1.5x: the cheats are suspended and applied again
  boot.at(6, [&] { seen[0] = look(); });
  boot.at(6, [] { ToolsBoot::set_f32(standin_tools::objects().player + 80, 0.0f); });
  boot.key(6, 0x25);  // Movement Speed back to 1.0x: applied again over a dead player
  boot.at(8, [&] { seen[1] = look(); });
  ASSERT_EQ(boot.run(9), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::string log = boot.log.text();
  EXPECT_EQ(seen[0].health, 350.0f) << log;
  EXPECT_EQ(seen[0].max_health, 400.0f);
  EXPECT_EQ(seen[0].speed, 7.5f);
  EXPECT_EQ(seen[1].health, 0.0f);
  EXPECT_EQ(seen[1].max_health, 400.0f);
}

// F10 over the Objectives panel switches to the Cheats menu; at the main menu the Cheats menu
// opens on Level Select and F3 opens nothing; a menu whose level went away closes.
TEST(CheatsInPlay, TheMenusFollowTheSceneInFront) {
  ToolsBoot boot;
  int32_t switched_cursor = -1, main_cursor = -1, open_after_f3 = -1, open_at_main_menu = -1;
  boot.key(2, 0x72);  // F3: the Objectives panel
  boot.key(4, kF10);  // switches to the Cheats menu
  boot.at(6, [&] { switched_cursor = debug_menu_state()->cursor; });
  boot.key(6, kF10);  // closes it
  boot.key(8, 0x72);  // the Objectives panel again, then the main menu comes to the front
  boot.at(10, [] { standin_tools::show_main_screen(true); });
  boot.at(12, [&] { open_at_main_menu = debug_menu_state()->open; });
  boot.key(12, 0x72);  // nothing opens at the main menu
  boot.at(14, [&] { open_after_f3 = debug_menu_state()->open; });
  boot.key(14, kF10);
  boot.at(16, [&] { main_cursor = debug_menu_state()->cursor; });
  ASSERT_EQ(boot.run(17), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  const std::string log = boot.log.text();
  EXPECT_EQ(switched_cursor, DM_SPEED) << log;
  EXPECT_EQ(open_at_main_menu, 0) << "the Objectives panel closes without its level";
  EXPECT_EQ(open_after_f3, 0);
  EXPECT_EQ(main_cursor, DM_LEVEL_SELECT) << log;
  for (const char *line : {"[debug-menu] Objectives opened\n", "[debug-menu] Cheats opened\n",
                           "[debug-menu] F3: no level and no main menu in front (CMainScreenWnd)"})
    EXPECT_GE(boot.log.count(line), 1) << line << "\n" << log;
  EXPECT_EQ(boot.log.count("[debug-menu] Objectives closed\n"), 2) << "for the Cheats menu, then by the main menu"
                                                                  << log;
  EXPECT_EQ(boot.log.count("[debug-menu] Objectives opened\n"), 2) << log;
}

}  // namespace
