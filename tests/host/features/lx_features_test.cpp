// The host feature start-up over the stand-in edition, the UI step, the control-input
// replacement and the input bridge, with the window system played by a table of fakes.
#include "lx_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "debug_menu.h"
#include "dvh_edition.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "lx_guest_ui.h"
#include "menu_state.h"
#include "overlay_frame.h"
#include "user32.h"

namespace {

// What the fakes below record and, in blocks, main_window and the cursor fields, what they answer.
// It is global because lambdas without captures are all that fits a table of plain function
// pointers.
struct Seen {
  int pad_steps = 0, overlay_steps = 0, reads_around = 0;
  int32_t blocks = 0;
  std::vector<int32_t> codepages;
  struct Event {
    int32_t kind;
    uint32_t code;
    int32_t down;
  };
  std::vector<Event> events;
  struct Post {
    uint32_t hwnd, message, wparam, lparam;
  };
  std::vector<Post> posts;
  uint32_t main_window = 0x10001;
  int32_t cursor_known = 1, cursor_x = 0, cursor_y = 0;
  // A copy of the control words taken right after the game's read, before a blocking overlay has
  // them cleared.
  uint32_t words_seen_by_pad[6] = {};
};
Seen g_seen;

// The members are filled by position, so the order must follow lx_features_window_t. A nullptr is
// an empty slot, which the bridge has to bear.
const lx_features_window_t kWindow = {
    [](uint32_t vk) { return int32_t(vk == 0x20); },
    [](int32_t kind, uint32_t code, int32_t down) {
      g_seen.events.push_back({kind, code, down});
    },
    [](uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
      g_seen.posts.push_back({hwnd, message, wparam, lparam});
      return int32_t(1);
    },
    [] { return g_seen.main_window; },
    [](int32_t *x, int32_t *y) {
      *x = g_seen.cursor_x;
      *y = g_seen.cursor_y;
      return g_seen.cursor_known;
    },
    [](int32_t x, int32_t y) {
      g_seen.cursor_x = x;
      g_seen.cursor_y = y;
    },
    nullptr,
    nullptr,
    [] { return 0x81u; },
    nullptr,
    [] { ++g_seen.pad_steps; },
    [](uint32_t object, void (*game_read)(uint32_t)) {
      ++g_seen.reads_around;
      // If the callback relied on the register still holding the object, the game's read would now
      // write its words to address 12 and not into the object.
      g_ecx = 0;  // the game's read is handed its object
      game_read(object);
      for (uint32_t i = 0; i < 6; ++i) g_seen.words_seen_by_pad[i] = vz_rd32(object + 12 + 4 * i);
    },
    [] { ++g_seen.overlay_steps; },
    [] { return g_seen.blocks; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](int32_t codepage) { g_seen.codepages.push_back(codepage); },
};

// The game's control-input read: fills the six control words of its object (thiscall).
uint32_t g_reads = 0;
void control_read_body() {
  // The address comes from the edition's table, so the body is the same function the registry
  // lists under this slot.
  GUEST_BEGIN(dvh_lift_data(0)->addresses[LX_FEATURES_SLOT_CONTROL_READ]);
  ++g_reads;
  // Word i gets i + 1 at offset 12 + 4 * i, so the object holds 1 to 6 at offsets 12 to 32. None
  // is 0, which tells a cleared word from a read one.
  for (uint32_t i = 0; i < 6; ++i) vz_wr32(ecx + 12 + 4 * i, i + 1);
  GUEST_RET(0);
}
// These two stand at slots 138 and 139, for the heaps' reserve and commit; tests look only at
// which function their slots hold.
void plain_body() {}
void other_body() {}
lx_native_fn g_slots[3] = {control_read_body, plain_body, other_body};
// The game's window centring, which the HD menus replace.
void centre_body() {}
lx_native_fn g_centre_slot = centre_body;
// The partition's child insertion, which the Official 1.1 fixes replace.
void add_child_body() {}
lx_native_fn g_add_child_slot = add_child_body;
// The game functions the game fixes replace and those the HD loading screen replaces (screen
// message, level load, loading window's draw), which with the centring come before the three
// above by address.
constexpr uint32_t kFixSlots[] = {4, 8, 13, 16, 25, 34, 72, 92, 98, 99, 100, 119, 147};
constexpr uint32_t kFixes = sizeof kFixSlots / sizeof kFixSlots[0];
void fix_body() {}
lx_native_fn g_fix_slots[kFixes];
// 13 game functions, the centring, the child insertion and the three control and heap functions
// make 18 entries.
constexpr uint32_t kEntries = kFixes + 2 + 3;
// Calls through the slot as a guest caller would, so it reaches the replacement once that is
// installed.
void control_read_entry() {
  g_slots[0]();
}

uint32_t gva_of(uint32_t slot) {
  return dvh_lift_data(0)->addresses[slot];
}

// Builds a registry over the addresses of edition 0 and puts the fakes in place of the window
// system. Starting is left to each test, because some check what holds before a start or without
// one.
class Features : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    g_reads = 0;
    lx_features_set_window(&kWindow);
    const uint32_t *gva = dvh_lift_data(0)->addresses;
    ASSERT_NE(gva, nullptr) << "the stand-in edition is linked in as edition 0";
    for (uint32_t i = 0; i < kFixes; ++i) {
      // Slots are filled again for each test, since a start writes its replacements into them and
      // they are globals.
      g_fix_slots[i] = fix_body;
      entries[i] = {gva[kFixSlots[i]], 0, &g_fix_slots[i], fix_body, 1, 0};
    }
    const lx_native_fn bodies[3] = {control_read_body, plain_body, other_body};
    g_centre_slot = centre_body;
    entries[kFixes] = {gva[10], 0, &g_centre_slot, centre_body, 1, 0};
    g_add_child_slot = add_child_body;
    entries[kFixes + 1] = {gva[84], 0, &g_add_child_slot, add_child_body, 1, 0};
    for (uint32_t i = 0; i < 3; ++i) {
      g_slots[i] = bodies[i];
      // Only these three have 0 in the fifth field, and they are the three the first test expects
      // among the required ones.
      entries[kFixes + 2 + i] = {gva[137 + i], 0, &g_slots[i], bodies[i], 0, 0};
    }
    // The registry is searched by address.
    std::sort(entries, entries + kEntries,
              [](const override_entry_t &x, const override_entry_t &y) { return x.va < y.va; });
    registry.entries = entries;
    registry.count = kEntries;
    lx_overrides_set_lift_registry(&registry, 0);
  }
  void TearDown() override {
    // Called whether or not the test started anything, or already stopped it, so both must do no
    // harm. The registry is a member, so the runtime's pointer to it is dropped before the fixture
    // goes.
    lx_features_stop();
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    lx_features_set_window(nullptr);
    // Not every test sets up guest memory, hence the question first.
    if (gm_ready()) gm_shutdown();
  }
  int start(const char *version = "en-116") {
    dvh_config_t settings;
    dvh_config_defaults(&settings);
    return lx_features_start(&settings, "/games/dravenholt", version, nullptr, nullptr);
  }
  override_entry_t entries[kEntries];
  override_registry_t registry{};
};

// Runs a whole round: UI step before the start, start, one step, stop, step, second start. Each
// slot must hold its own body again after the stop, or the second start would not find the entries
// as the first did.
TEST_F(Features, StartInstallsOverTheEditionAndStopPutsEverythingBack) {
  lx_host_ui_loop();
  EXPECT_EQ(g_seen.pad_steps + g_seen.overlay_steps, 0) << "the UI step does nothing before the start";
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(lx_features_running(), 1);
  EXPECT_EQ(dvh_active_lift(), 0);
  lx_override_counts_t c;
  lx_overrides_counts(&c);
  // All 18 entries but slot 34, which is off with the default settings used by start().
  EXPECT_EQ(c.installed, 17u)
      << "the window centring, the loading screen's three, the control-input read, the heaps' reserve "
         "and commit, the partition's child insertion and the game fixes (the physics and player "
         "fixes among them)";
  EXPECT_EQ(c.required_installed, 3u);
  EXPECT_EQ(lx_overrides_state(gva_of(34)), uint32_t(OVERRIDE_UNTOUCHED)) << "Skip Intro is off by default";
  EXPECT_EQ(c.required_refusals, 0u);
  EXPECT_EQ(guest_overrides_check(), 1);
  EXPECT_EQ(g_slots[0], cinput_read);
  EXPECT_NE(g_centre_slot, centre_body) << "the HD menus' centring";
  char data[64];
  EXPECT_EQ(guest_data_dir(data, sizeof data), 1);
  EXPECT_STREQ(data, "/games/dravenholt/data");

  lx_host_ui_loop();
  EXPECT_EQ(g_seen.pad_steps, 1);
  EXPECT_EQ(g_seen.overlay_steps, 1);

  lx_features_stop();
  EXPECT_EQ(lx_features_running(), 0);
  EXPECT_EQ(g_slots[0], control_read_body);
  EXPECT_EQ(g_slots[1], plain_body);
  EXPECT_EQ(g_slots[2], other_body);
  EXPECT_EQ(g_centre_slot, centre_body);
  for (lx_native_fn slot : g_fix_slots) EXPECT_EQ(slot, fix_body);
  EXPECT_EQ(dvh_active_lift(), -1) << "the profile is reset";
  EXPECT_EQ(guest_data_dir(data, sizeof data), 0);
  ASSERT_FALSE(g_seen.codepages.empty());
  // The stop leaves code page 1252 as the last one set, whatever the start chose.
  EXPECT_EQ(g_seen.codepages.back(), 1252);
  lx_host_ui_loop();
  EXPECT_EQ(g_seen.pad_steps, 1) << "nothing after the stop";

  // A second start begins from untouched entries, as the self-check's two starts do.
  ASSERT_EQ(start(), 1);
  lx_overrides_counts(&c);
  EXPECT_EQ(c.installed, 17u);
  EXPECT_EQ(c.refusals, 0u);
}

TEST_F(Features, AnUnknownVersionOrAnUnfitRegistryStartsNothing) {
  EXPECT_EQ(start("xx-999"), 0);
  EXPECT_EQ(lx_features_running(), 0);
  EXPECT_EQ(dvh_active_lift(), -1);
  // The version is turned down before the registry is touched, so the entries are still in their
  // first state.
  EXPECT_EQ(registry.enabled, 0u);
  for (const override_entry_t &e : entries) EXPECT_EQ(e.state, 0u);

  // Two equal addresses are enough: the search needs them strictly rising. This start gets further
  // than the one above and must still leave the profile and the slots as they were.
  entries[1].va = entries[0].va;  // not sorted: the registry refuses, the profile is reset
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(dvh_active_lift(), -1);
  EXPECT_EQ(g_slots[0], control_read_body);
}

TEST_F(Features, ControlInputReadPassesThroughOrIsClearedWhenBlocked) {
  ASSERT_EQ(gm_init(nullptr, 0), 1);
  g_mem_base = gm_base();
  const uint32_t page = gm_alloc_pages(0, 0x10000, "test");
  ASSERT_NE(page, 0u);
  ASSERT_EQ(start(), 1);
  const uint32_t object = page + 0x100;
  // Plays a guest caller: the object in ecx, as thiscall wants it, and a return address on the
  // stack. The function has no stack arguments, so only that address is taken off and esp ends 4
  // higher.
  auto read = [&] {
    g_ecx = object;
    g_esp = page + 0x8000;
    vz_wr32(g_esp, LX_RETURN_MARKER);
    control_read_entry();
    EXPECT_EQ(g_esp, page + 0x8004);
  };

  read();
  EXPECT_EQ(g_seen.reads_around, 1) << "the gamepad layer reads around the game's read";
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(vz_rd32(object + 12 + 4 * i), i + 1) << i;

  g_seen.blocks = 1;  // a host overlay blocks gameplay: the game sees no control input
  // The words are cleared after the gamepad layer has read them, not by skipping the read. In the
  // other order the pad could no longer work the overlay that blocks the game.
  read();
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(vz_rd32(object + 12 + 4 * i), 0u) << i;
    EXPECT_EQ(g_seen.words_seen_by_pad[i], i + 1) << "the gamepad layer still saw the input, word " << i;
  }

  // The overlay still blocks, yet the words come through: the replacement steps aside entirely, so
  // the gamepad layer's count stays at 2 while the game's reads reach 3.
  g_alias_entry = 0x401234;  // an alias entry reaches the translated read untouched
  read();
  g_alias_entry = 0;
  EXPECT_EQ(g_seen.reads_around, 2);
  EXPECT_EQ(g_reads, 3u);
  EXPECT_EQ(vz_rd32(object + 12), 1u);
}

// Needs no start: the bridge only looks at the table set in SetUp.
TEST_F(Features, InputBridgeInjectsAndPostsThroughTheWindowSystem) {
  EXPECT_EQ(host_key_held(0x20), 1);
  EXPECT_EQ(host_key_held(0x21), 0);
  EXPECT_EQ(host_pad_buttons(), 0x81u);
  EXPECT_EQ(host_input_focused(), 0) << "an empty slot answers 0";
  host_post_key(0x1B);
  host_post_key_up(0x0D);
  host_post_char(0x141);
  // A posted key is a press and its release, two events; the key-up and the character are one
  // each.
  ASSERT_EQ(g_seen.events.size(), 4u);
  // Kind 2 is a key and kind 3 a character. Of the character 0x141 only the low byte, 0x41, is
  // passed on.
  const Seen::Event want[] = {{2, 0x1B, 1}, {2, 0x1B, 0}, {2, 0x0D, 0}, {3, 0x41, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g_seen.events[i].kind, want[i].kind) << i;
    EXPECT_EQ(g_seen.events[i].code, want[i].code) << i;
    EXPECT_EQ(g_seen.events[i].down, want[i].down) << i;
  }

  g_seen.cursor_x = 320;
  g_seen.cursor_y = 240;
  struct Case {
    int kind;
    uint32_t message, wparam;
  };
  // The numbers are the Windows messages for left button down, left button up, double click and
  // mouse move; wparam 1 says the left button is held, so only the release has 0.
  const Case cases[] = {{0, 513, 1}, {1, 514, 0}, {2, 515, 1}, {3, 512, 1}};
  for (const Case &c : cases) {
    g_seen.posts.clear();
    host_post_mouse(c.kind);
    ASSERT_EQ(g_seen.posts.size(), 1u) << c.kind;
    EXPECT_EQ(g_seen.posts[0].hwnd, 0x10001u) << c.kind;
    EXPECT_EQ(g_seen.posts[0].message, c.message) << c.kind;
    EXPECT_EQ(g_seen.posts[0].wparam, c.wparam) << c.kind;
    // The cursor position is packed as Windows does it, y in the high half and x in the low: 320,
    // 240 becomes 0x00F00140.
    EXPECT_EQ(g_seen.posts[0].lparam, (240u << 16) | 320u) << c.kind;
  }
  g_seen.posts.clear();
  // Four calls that must post nothing: two kinds outside 0 to 3, no main window, and an unknown
  // cursor position. The window is put back before the last, so that only the cursor can be the
  // cause there.
  host_post_mouse(4);
  host_post_mouse(-1);
  g_seen.main_window = 0;
  host_post_mouse(0);
  g_seen.main_window = 0x10001;
  g_seen.cursor_known = 0;
  host_post_mouse(0);
  EXPECT_TRUE(g_seen.posts.empty()) << g_seen.posts.size() << " posted";

  // The position goes out through one fake and comes back through another, so both directions of
  // the cursor are covered.
  host_pad_cursor_set(10, 20);
  int32_t x = 0, y = 0;
  g_seen.cursor_known = 1;
  EXPECT_EQ(host_game_cursor(&x, &y), 1);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // Started at 7 so that the zeros below can only have been written by the call.
  int shown = 7, second = 7;
  tutorial_prompts_overlay_state(&shown, &second);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(host_perf_logging(), 0);
}

// The main menu in front alone, as the guest UI probe reports it.
int32_t main_menu_probe(lx_guest_ui_t *record) {
  *record = lx_guest_ui_t{};
  record->screen = 1, record->class_kind = 4, record->window = 0x1000, record->count = 1;
  return 1;
}

// Follows the panel from hidden to shown and back: no menu, the frame counter alone, the menu
// opened by F10, a click on a row, and closed. The pointer is taken only while the menu is up.
TEST_F(Features, PointerAndPanelsFollowTheInGameMenu) {
  EXPECT_EQ(lx_features_pointer_move(5, 5), 0);
  EXPECT_EQ(lx_features_pointer_button(1, 1, 5, 5), 0);
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(lx_features_pointer_button(1, 1, 5, 5), 0) << "no menu is shown";
  EXPECT_EQ(host_panel_visible(), 0);
  // The panel step hands the frame counter's text to the painter, which draws its box at the
  // top right; with nothing to show it draws nothing.
  std::vector<uint32_t> pixels(320 * 240, 0x00FFFFFFu);
  EXPECT_EQ(lx_panel_draw(pixels.data(), 320, 240, 320, nullptr), 0);
  EXPECT_EQ(lx_panel_draw(pixels.data(), 320, 240, 320, ""), 0);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x00FFFFFFu), 320 * 240) << "nothing drawn";
  EXPECT_EQ(lx_panel_wanted(0), 0);
  ASSERT_EQ(lx_panel_draw(pixels.data(), 320, 240, 320, "FPS: 60.0"), 1);
  // The box is filled dark blue at 190/255 over white: its inside reads that mix exactly.
  const uint32_t inside = pixels[size_t(36 * 320 + 295)];
  EXPECT_EQ(inside, 0x00464851u) << std::hex << inside;
  EXPECT_EQ(pixels[size_t(200 * 320 + 10)], 0x00FFFFFFu) << "the rest of the frame is the game's";
  EXPECT_EQ(static_cast<const dmp_hits_t *>(lx_panel_hits())->valid, 0) << "no panel, no hit list";

  // F10 with nothing usable in front opens nothing; at the main menu it opens the Cheats menu,
  // which the panel step draws, and takes the pointer.
  debug_menu_f10();
  EXPECT_EQ(host_panel_visible(), 0);
  lx_guest_ui_set_probe(main_menu_probe);
  debug_menu_f10();
  EXPECT_EQ(host_panel_visible(), 1);
  EXPECT_EQ(lx_panel_wanted(0), 1);
  // Painted white again, so the count further down sees what the menu drew and not the frame
  // counter's box.
  std::fill(pixels.begin(), pixels.end(), 0x00FFFFFFu);
  ASSERT_EQ(lx_panel_draw(pixels.data(), 320, 240, 320, nullptr), 1) << "the menu alone is drawn";
  // The list scrolls to the focused row in the frame after it is first drawn.
  ASSERT_EQ(lx_panel_draw(pixels.data(), 320, 240, 320, nullptr), 1);
  const auto *hits = static_cast<const dmp_hits_t *>(lx_panel_hits());
  ASSERT_EQ(hits->valid, 1);
  EXPECT_EQ(hits->page, 0) << "the Cheats menu's list";
  int32_t level_select = -1;
  // Item 0 is Level Select. The hit list holds what was drawn, so its place is searched for and
  // not assumed; -1 stays if the row is missing.
  for (int32_t i = 0; i < hits->count; ++i)
    if (hits->entries[i].item == 0) level_select = i;
  ASSERT_GE(level_select, 0) << "Level Select has its clickable row";
  EXPECT_LT(std::count(pixels.begin(), pixels.end(), 0x00FFFFFFu), 320 * 240 / 2) << "the panel covers the frame";
  const dmp_hit_t &row = hits->entries[level_select];
  // The middle of the row, taken from the hit list of the last draw; a click is judged against
  // that list, so the panel has to be drawn before.
  EXPECT_EQ(lx_features_pointer_move(int32_t(row.x + row.w / 2), int32_t(row.y + row.h / 2)), 1);
  EXPECT_EQ(lx_features_pointer_button(1, 1, int32_t(row.x + row.w / 2), int32_t(row.y + row.h / 2)), 1);
  EXPECT_EQ(debug_menu_state()->page, 1) << "the click opened the Level Select page";
  debug_menu_close();
  EXPECT_EQ(host_panel_visible(), 0);
  EXPECT_EQ(lx_features_pointer_button(1, 1, 5, 5), 0);
  // The probe is global and outlives the fixture, so it is taken out here for the tests that
  // follow.
  lx_guest_ui_set_probe(nullptr);
  lx_panel_release();
  struct Case {
    int32_t height;
    float scale;
  };
  // The scale is the height divided by 400, held between 1 and 4: 480 gives 1.2 and 960 gives 2.4,
  // while 300 would be 0.75 and 2400 would be 6.
  for (const Case &c : {Case{2400, 4.0f}, Case{300, 1.0f}, Case{480, 1.2f}, Case{960, 2.4f}})
    EXPECT_FLOAT_EQ(lx_panel_scale(c.height), c.scale) << c.height;
}

}  // namespace

namespace {

// The table over the program's window system: keys injected through it reach user32's key table.
TEST(FeaturesWindowSystem, KeysGoThroughTheEmulatedKeyTable) {
  // Uses the real table and not the fakes, and checks first the slots that must not be empty here.
  const lx_features_window_t *table = lx_features_window_system();
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table->key_held, nullptr);
  EXPECT_NE(table->inject_event, nullptr);
  EXPECT_NE(table->pad_read_around, nullptr);
  // The key table has to exist before the first key is injected into it.
  hle_user32_init();
  lx_features_set_window(table);
  table->inject_event(2, 0x41, 1);
  EXPECT_EQ(host_key_held(0x41), 1);
  host_post_key_up(0x41);
  EXPECT_EQ(host_key_held(0x41), 0);
  // The release follows the press at once, so the key is up again when asked; only an event
  // without its release, as with 0x41 above, stays held.
  host_post_key(0x42);
  EXPECT_EQ(host_key_held(0x42), 0) << "a press and its release";
  EXPECT_EQ(host_pad_buttons(), 0u) << "no pad without the gamepad layer";
  // The window table leads into user32, so it is taken out before user32 is shut down.
  lx_features_set_window(nullptr);
  hle_user32_shutdown();
}

}  // namespace
