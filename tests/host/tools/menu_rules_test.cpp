// The Cheats menu and the Objectives panel over plain records: rows, cursor, edits, requests,
// and which keys and characters the game does not see.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "menu_state.h"

namespace {

// Drives the Cheats menu and the Objectives panel with plain records: dm_world_t says what the
// game is doing, and dm_state_t holds the open menu, page, cursor and pending request. Keys,
// characters, mouse and pad change the state or queue a request, which the test takes out and
// inspects. Nothing here carries requests out, so the tests play the game's part by editing the
// world record between keys. The last test covers the separate record for a level start that waits
// its turn.
dm_world_t level_in_play() {
  dm_world_t w = {};
  w.scene = 2;
  std::strcpy(w.scene_file, "be.scn");
  std::strcpy(w.level, "BE");
  w.player_known = 1;
  w.player_rot[0] = 1;
  w.ai_frozen = 0, w.invulnerable = 0, w.infinite_ammo = 0;
  w.health = 30, w.max_health = 100;
  w.camera_attached = 1;
  w.speed = 1, w.jump = 1;
  return w;
}

// Scene 1 is the main menu and 2 a level. The -1 marks a switch whose setting is unknown, which is
// different from 0 for off.
dm_world_t main_menu() {
  dm_world_t w = {};
  w.scene = 1;
  w.ai_frozen = w.invulnerable = w.infinite_ammo = -1;
  return w;
}

// Joins one menu state with its own copy of a world, so a test can change m.w without touching
// another menu.
struct Menu {
  dm_state_t s;
  dm_world_t w;
  explicit Menu(const dm_world_t &world) : w(world) { dm_init(&s); }
  // Sends a full press and release, so no key stays marked as held for the next step. The answer
  // is the press's: 1 when the game must not see it.
  int32_t key(uint32_t vk, int32_t shift = 0, int32_t control = 0) {
    const int32_t withheld = dm_key(&s, &w, vk, 1, 0, shift, control);
    dm_key(&s, &w, vk, 0, 0, shift, control);
    return withheld;
  }
  void type(const char *text) {
    for (const char *p = text; *p; ++p) dm_char(&s, &w, uint32_t(*p));
  }
  // The request starts zeroed, so type 0 reads as nothing queued. Taking a request also removes
  // it, which lets the tests check each key on its own.
  dm_request_t take() {
    dm_request_t r = {};
    dm_take(&s, &r);
    return r;
  }
  // dm_rows returns how many rows it wrote; the vector starts at the largest size and is cut to
  // that count.
  std::vector<dmp_row_t> rows() {
    std::vector<dmp_row_t> out(DMP_MAX_ROWS);
    out.resize(size_t(dm_rows(&s, &w, out.data(), DMP_MAX_ROWS)));
    return out;
  }
};

// These are Windows virtual-key codes. For Esc the character has the same value, 27, which a later
// test relies on.
constexpr uint32_t kEnter = 13, kEsc = 27, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kBack = 8;

TEST(MenuRules, OpeningAndSwitching) {
  Menu m(main_menu());
  EXPECT_EQ(dm_toggle(&m.s, &m.w, 1), 0) << "no Objectives panel at the main menu";
  ASSERT_EQ(dm_toggle(&m.s, &m.w, 0), 1);
  // The cursor opens on the first item that can be used: Level Select here, Movement Speed in a
  // level.
  EXPECT_EQ(m.s.cursor, DM_LEVEL_SELECT);
  EXPECT_EQ(dm_toggle(&m.s, &m.w, 1), 1) << "F3 with the Cheats menu open outside a level closes it";
  EXPECT_EQ(m.s.open, 0);

  Menu l(level_in_play());
  ASSERT_EQ(dm_toggle(&l.s, &l.w, 1), 1);
  EXPECT_EQ(l.s.menu, 1);
  EXPECT_EQ(l.s.cursor, DM_CLOSE);
  // Asking for the other menu while one is open switches in place: the state stays open and the
  // cursor moves to the new menu's first item.
  ASSERT_EQ(dm_toggle(&l.s, &l.w, 0), 1) << "F10 over the Objectives panel switches";
  EXPECT_EQ(l.s.open, 1);
  EXPECT_EQ(l.s.menu, 0);
  EXPECT_EQ(l.s.cursor, DM_SPEED);
  EXPECT_EQ(dm_toggle(&l.s, &l.w, 0), 1) << "the open menu's own key closes it";
  EXPECT_EQ(l.s.open, 0);
  // Scene 0 is neither the main menu nor a level, so nothing opens.
  l.w.scene = 0;
  EXPECT_EQ(dm_toggle(&l.s, &l.w, 0), 0);
}

TEST(MenuRules, AtTheMainMenuOnlyLevelSelectAndCloseTakeTheCursor) {
  Menu m(main_menu());
  dm_toggle(&m.s, &m.w, 0);
  int items = 0;
  // All 13 items are still listed at the main menu; the disabled ones are shown and skipped by the
  // cursor.
  for (const dmp_row_t &r : m.rows()) items += r.kind == DMP_ROW_ITEM;
  EXPECT_EQ(items, 13);
  std::vector<int32_t> seen;
  // From Level Select the first Down reaches Close, and the second goes round past the disabled
  // items to Level Select again.
  for (int i = 0; i < 5; ++i) {
    m.key(kDown);
    seen.push_back(m.s.cursor);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{DM_CLOSE, DM_LEVEL_SELECT, DM_CLOSE, DM_LEVEL_SELECT, DM_CLOSE}));
}

TEST(MenuRules, ChoicesStopAtTheirEndsAndEnterWraps) {
  Menu m(level_in_play());
  dm_toggle(&m.s, &m.w, 0);
  // speed is an index into the list of choices, not a factor: 0 is 0.5x, 1 is 1.0x and 7 is 10.0x.
  // It is set by hand because taking a request does not change the world.
  m.w.speed = 0;
  m.key(kLeft);
  EXPECT_EQ(m.take().type, 0) << "Left at 0.5x queues nothing";
  m.key(kRight);
  dm_request_t r = m.take();
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.value, 1);
  m.w.speed = 7;
  // The arrows stop at the ends, but Enter steps on and comes round, so that one key can reach
  // each choice.
  m.key(kEnter);
  r = m.take();
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.value, 0) << "Enter at 10.0x comes round to 0.5x";
  m.key(kDown);
  m.w.jump = 5;
  m.key(kRight);
  EXPECT_EQ(m.take().type, 0) << "Right at 5.0x queues nothing";
}

TEST(MenuRules, TeleportFieldsEditAndAdjust) {
  Menu m(level_in_play());
  dm_toggle(&m.s, &m.w, 0);
  // Placing the cursor directly saves walking down to the row; Enter then opens page 2 on its X
  // field.
  m.s.cursor = DM_TELEPORT;
  m.key(kEnter);
  ASSERT_EQ(m.s.page, 2);
  ASSERT_EQ(m.s.cursor, DM_X);
  // Typing starts an edit, and moving off the field stores it.
  m.type("12.5");
  m.key(kDown);
  EXPECT_FLOAT_EQ(m.s.teleport[0], 12.5f);
  EXPECT_EQ(m.s.cursor, DM_Y);
  m.key(kUp);
  // A number past the bound is dropped when the cursor leaves the field, but the cursor still
  // moves, so the Up below is needed to return to X.
  m.type("1000000000");
  m.key(kDown);
  EXPECT_FLOAT_EQ(m.s.teleport[0], 12.5f) << "past 100000: unchanged";
  m.key(kUp);
  // Starting 5 below the bound shows the step being cut short at exactly 100000 instead of passing
  // it.
  m.s.teleport[0] = 99995;
  m.key(kRight, 1);
  EXPECT_FLOAT_EQ(m.s.teleport[0], 100000.0f) << "Shift+Right stops at the bound";
  m.key(kLeft, 1, 1);
  EXPECT_FLOAT_EQ(m.s.teleport[0], 100000.0f - 0.1f) << "Control takes precedence over Shift";
  m.key(kBack);
  EXPECT_EQ(m.s.editing, 1);
  // The float nearest to 99999.9 is 99999.8984375, which shows as 99999.898 with three decimals.
  // Without its last digit that is 99999.89.
  EXPECT_STREQ(m.s.edit, "99999.89") << "Backspace starts from the value and removes its last character";
  // Esc works one level at a time: here it drops the edit and stays on the page, and the next one,
  // below, returns to the row that opened the page.
  m.key(kEsc);
  EXPECT_EQ(m.s.editing, 0);
  EXPECT_FLOAT_EQ(m.s.teleport[0], 100000.0f - 0.1f) << "Esc drops the edit";
  m.s.cursor = DM_TELEPORT_GO;
  m.key(kEnter);
  const dm_request_t r = m.take();
  EXPECT_EQ(r.type, 2);
  EXPECT_FLOAT_EQ(r.target[0], 100000.0f - 0.1f);
  // Set directly, past the checks that editing makes, to show that the Go row tests the
  // coordinates itself.
  m.s.teleport[1] = 100000.5f;
  EXPECT_EQ(dm_item_enabled(&m.s, &m.w, DM_TELEPORT_GO), 0);
  m.key(kEsc);
  EXPECT_EQ(m.s.page, 0);
  EXPECT_EQ(m.s.cursor, DM_TELEPORT);
}

TEST(MenuRules, KeysAndCharactersTheGameDoesNotSee) {
  Menu m(level_in_play());
  dm_toggle(&m.s, &m.w, 0);
  // Esc closes the menu: it, its character, its auto-repeat and its release stay from the game.
  EXPECT_EQ(dm_key(&m.s, &m.w, kEsc, 1, 0, 0, 0), 1);
  EXPECT_EQ(m.s.open, 0);
  // The press that closed the menu is followed by its character, and the menu is already closed by
  // then. Without the remembered mark the game would receive an Esc character.
  EXPECT_EQ(dm_char(&m.s, &m.w, 27), 1);
  EXPECT_EQ(dm_char(&m.s, &m.w, 'a'), 0) << "only the one character";
  EXPECT_EQ(dm_key(&m.s, &m.w, kEsc, 1, 1, 0, 0), 1) << "auto-repeat";
  EXPECT_EQ(dm_key(&m.s, &m.w, kEsc, 0, 0, 0, 0), 1) << "release";
  // The first release clears the mark on the key, so this one goes through.
  EXPECT_EQ(dm_key(&m.s, &m.w, kEsc, 0, 0, 0, 0), 0) << "a second release is the game's";
  // Here held means the key went down while the menu was open. An open menu withholds every case;
  // a closed one withholds just the repeats and the release of a held key. A new press after that,
  // {0, 1, 1, 0, 0}, belongs to the game.
  struct Case {
    int32_t open, held, down, repeat, withheld;
  } cases[] = {
      {1, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {0, 1, 1, 1, 1}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 0}, {0, 1, 0, 0, 1}, {0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Menu k(level_in_play());
    if (c.held) {
      dm_toggle(&k.s, &k.w, 0);
      dm_key(&k.s, &k.w, 'Q', 1, 0, 0, 0);
      // Closing by call instead of by key leaves Q marked as held, which is the state these cases
      // need.
      dm_close(&k.s);
    }
    if (c.open) dm_toggle(&k.s, &k.w, 0);
    EXPECT_EQ(dm_key(&k.s, &k.w, 'Q', c.down, c.repeat, 0, 0), c.withheld)
        << "open " << c.open << " held " << c.held << " down " << c.down << " repeat " << c.repeat;
  }
}

TEST(MenuRules, LevelSelectWithoutLevelsKeepsTheBackRow) {
  Menu m(level_in_play());
  dm_toggle(&m.s, &m.w, 0);
  m.s.cursor = DM_LEVEL_SELECT;
  m.key(kEnter);
  ASSERT_EQ(m.s.page, 1);
  const std::vector<dmp_row_t> rows = m.rows();
  // Without levels the page still has five rows, with a disabled message where the list would be
  // and Back as the one row to stand on.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_STREQ(rows[1].value, "Beach") << "the current level";
  EXPECT_STREQ(rows[3].label, "No scene files in the data folder");
  EXPECT_EQ(rows[3].enabled, 0);
  EXPECT_STREQ(rows[4].label, "< Back");
  EXPECT_EQ(rows[4].selected, 1);
  // Moving both ways in an empty list must leave the index at 0, neither below it nor past the
  // end.
  m.key(kUp);
  m.key(kDown);
  EXPECT_EQ(m.s.level_cursor, 0);
  m.key(kEnter);
  EXPECT_EQ(m.s.page, 0) << "the back row leaves the list";
  EXPECT_EQ(m.s.cursor, DM_LEVEL_SELECT);

  // Added in this order, the list still puts be.scn first by rank. It is the scene in play, so the
  // page opens on index 0 and one Down reaches lab.scn.
  dm_levels_add(&m.s.levels, "lab.scn");
  dm_levels_add(&m.s.levels, "be.scn");
  m.key(kEnter);
  EXPECT_EQ(m.s.level_cursor, 0) << "on the scene in play";
  m.key(kDown);
  m.key(kEnter);
  const dm_request_t r = m.take();
  EXPECT_EQ(r.type, 1);
  EXPECT_STREQ(r.scene, "lab.scn");
  // Choosing a level queues the request and closes the menu in the same key press.
  EXPECT_EQ(m.s.open, 0);
}

TEST(MenuRules, RowsValuesAndRequests) {
  Menu m(level_in_play());
  m.w.ai_frozen = 1;
  // An unknown switch shows "-" and is disabled, as the Infinite Ammo row below expects.
  m.w.infinite_ammo = -1;
  dm_toggle(&m.s, &m.w, 0);
  const std::vector<dmp_row_t> rows = m.rows();
  // One empty row and 13 items, so an item's row index here is its place in the menu counted from
  // 1.
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows[0].kind, uint32_t(DMP_ROW_EMPTY));
  struct Case {
    size_t row;
    int32_t item;
    const char *label, *value;
    int32_t enabled, active;
  } cases[] = {
      {1, DM_SPEED, "Movement Speed", "1.0x", 1, 0},    {4, DM_AMMO, "Infinite Ammo", "-", 0, 0},
      {5, DM_FREEZE, "Freeze Dinosaurs", "On", 1, 1},   {6, DM_HEAL, "Heal", "30 / 100", 1, 0},
      {10, DM_TELEPORT, "Teleport", ">", 1, 0},         {12, DM_CAMERA, "Fly / Free Camera", "Off", 1, 0},
      {13, DM_CLOSE, "Close", "", 1, 0},
  };
  for (const Case &c : cases) {
    const dmp_row_t &r = rows[c.row];
    EXPECT_EQ(r.item, c.item) << c.label;
    EXPECT_STREQ(r.label, c.label);
    EXPECT_STREQ(r.value, c.value) << c.label;
    EXPECT_EQ(r.enabled, c.enabled) << c.label;
    EXPECT_EQ(r.active, c.active) << c.label;
  }
  EXPECT_EQ(rows[1].selected, 1);
  // A switch asks for the opposite of the present setting: the dinosaurs are frozen, so the flag
  // is 0, while invulnerability is off, so it is 1. The camera sends its choice in value instead.
  struct Request {
    int32_t item, type, flag, value;
  } requests[] = {{DM_FREEZE, 3, 0, 0}, {DM_INVULNERABLE, 6, 1, 0}, {DM_HEAL, 8, 0, 0}, {DM_CAMERA, 10, 0, 1},
                  {DM_STEALTH, 12, 1, 0}, {DM_SUPER_HEALTH, 9, 1, 0}};
  for (const Request &q : requests) {
    m.s.cursor = q.item;
    m.key(kEnter);
    const dm_request_t r = m.take();
    EXPECT_EQ(r.type, q.type) << q.item;
    EXPECT_EQ(r.flag, q.flag) << q.item;
    EXPECT_EQ(r.value, q.value) << q.item;
  }
  // The cursor is forced onto a disabled row, where it would not stop by itself, to show that
  // Enter checks the row too.
  m.s.cursor = DM_AMMO;
  m.key(kEnter);
  EXPECT_EQ(m.take().type, 0) << "a disabled item does nothing";
  m.s.cursor = DM_HEAL;
  EXPECT_STREQ(dm_help_text(&m.s, &m.w), "Fill health to maximum");
}

TEST(MenuRules, ObjectivesRows) {
  Menu m(level_in_play());
  m.w.objectives_known = 1;
  m.w.objective_count = 5;
  const int32_t states[5] = {0, 0, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    m.w.objectives[i].state = states[i];
    std::snprintf(m.w.objectives[i].text, sizeof m.w.objectives[i].text, "Objective %d", i + 1);
  }
  // A hint becomes a row of its own kind directly under its objective.
  std::strcpy(m.w.objectives[2].hint, "Look behind the gate.");
  dm_toggle(&m.s, &m.w, 1);
  const std::vector<dmp_row_t> rows = m.rows();
  std::vector<std::string> shown;
  // Kind, item and label are joined into one string per row, so a mismatch prints the whole panel
  // at once.
  for (const dmp_row_t &r : rows) shown.push_back(std::to_string(r.kind) + ":" + std::to_string(r.item) + ":" + r.label);
  EXPECT_EQ(shown, (std::vector<std::string>{"0:-1:Objectives", "2:-1:BE - Beach", "4:0:Objective 1", "4:0:Objective 2",
                                             "4:1:Objective 3", "5:-1:Look behind the gate.", "4:2:???", "3:17:Close"}));
  EXPECT_EQ(rows[6].enabled, 0);
  EXPECT_EQ(rows[7].selected, 1);
  // The five objectives are still in the record, but the flag decides: one message replaces them.
  m.w.objectives_known = 0;
  EXPECT_STREQ(m.rows()[2].label, "Objectives unavailable for this level");
}

TEST(MenuRules, PadRepeatAndPointer) {
  dm_pad_repeat_t r = {};
  constexpr uint32_t kDownButton = 0x1000;
  // A press is reported at once, again after 400 ms (1400), then every 80 ms (1480). The release
  // at 1600 ends it, and a button held at 1700 without a new press is not reported.
  struct Step {
    uint32_t now, held, pressed, reported;
  } steps[] = {{1000, kDownButton, kDownButton, kDownButton}, {1399, kDownButton, 0, 0}, {1400, kDownButton, 0, kDownButton},
               {1479, kDownButton, 0, 0},                    {1480, kDownButton, 0, kDownButton}, {1600, 0, 0, 0},
               {1700, kDownButton, 0, 0}};
  for (const Step &s : steps) EXPECT_EQ(dm_pad_repeat(&r, s.held, s.pressed, s.now), s.reported) << s.now;

  Menu m(level_in_play());
  dm_toggle(&m.s, &m.w, 0);
  // The hit record stands for what was last drawn: each entry is x, y, width, height and the item.
  // The rows cover y 50 to 70 and 70 to 90.
  dmp_hits_t hits = {};
  hits.valid = 1, hits.has_close = 1;
  const float close[4] = {300, 0, 20, 20};
  std::memcpy(hits.close, close, sizeof close);
  hits.count = 2;
  hits.entries[0] = {0, 50, 280, 20, DM_HEAL};
  hits.entries[1] = {0, 70, 280, 20, DM_NOCLIP};
  EXPECT_EQ(dm_mouse_move(&m.s, &m.w, &hits, 10, 55), 1);
  EXPECT_EQ(m.s.cursor, DM_HEAL);
  dm_mouse_click(&m.s, &m.w, &hits, 0, 10, 75);
  EXPECT_EQ(m.take().type, 11) << "a click activates the row under it";
  // The record's mode must match the open page. If a page change left old rectangles in use, the
  // pointer would pick items that are no longer there.
  hits.mode = 2;
  dm_mouse_move(&m.s, &m.w, &hits, 10, 55);
  EXPECT_EQ(m.s.cursor, DM_NOCLIP) << "hits of another page are not used";
  hits.mode = 0;
  dm_mouse_click(&m.s, &m.w, &hits, 0, 305, 5);
  EXPECT_EQ(m.s.open, 0) << "the close box";
  EXPECT_EQ(dm_mouse_move(&m.s, &m.w, &hits, 10, 55), 0);
  // The close box shut the menu, so it is opened again before the pad is tried.
  dm_toggle(&m.s, &m.w, 0);
  dm_pad(&m.s, &m.w, 0x0002, 0);
  EXPECT_EQ(m.s.open, 0) << "B closes the main page";
}

TEST(MenuRules, QueuedLevelStart) {
  // The record is not set up first: even a refused request has to leave it empty, since the next
  // call reads it.
  dm_start_t start;
  EXPECT_EQ(dm_start_request(&start, "bad name.scn"), 0);
  EXPECT_EQ(dm_start_holds_present(&start, 0), 0) << "nothing queued";
  ASSERT_EQ(dm_start_request(&start, "cave.scn"), 1);
  // The waiting time runs from this first call at 1000, not from the request, so 5999 is still
  // inside the 5000 ms and 6000 is not.
  EXPECT_EQ(dm_start_holds_present(&start, 1000), 1);
  EXPECT_EQ(dm_start_holds_present(&start, 5999), 1);
  EXPECT_EQ(dm_start_holds_present(&start, 6000), 0) << "at most 5000 ms";
  // Twenty bytes hold the longest valid scene name, 19 characters, and its terminator.
  char scene[20] = "";
  // The second argument is the scene in front: 0 keeps the start queued, 1 (the main menu) hands
  // it over and clears it, and 2 (a level) drops it.
  EXPECT_EQ(dm_start_due(&start, 0, scene), 0) << "waits while nothing is in front";
  EXPECT_STREQ(start.scene, "cave.scn");
  EXPECT_EQ(dm_start_due(&start, 1, scene), 1);
  EXPECT_STREQ(scene, "cave.scn");
  EXPECT_EQ(start.scene[0], 0);
  ASSERT_EQ(dm_start_request(&start, "cave.scn"), 1);
  EXPECT_EQ(dm_start_due(&start, 2, scene), 0) << "a level already in front drops the start";
  EXPECT_EQ(start.scene[0], 0);
}

}  // namespace
