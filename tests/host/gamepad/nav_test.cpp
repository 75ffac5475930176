// Menu navigation: the chord filter, direction, repeat and nearest-control rules, the UI step
// over a recording host, and the menu frame over game windows built in guest memory.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvh_edition.h"
#include "fake_pads.h"
#include "gm_memory.h"
#include "pad_menu.h"
#include "pad_play.h"
#include "test_edition.h"

namespace {

// One filter state runs through the whole test, so each phase starts only after a step with both
// chord buttons up. Times are absolute milliseconds and must keep rising.
TEST(PadChord, SinglePressIsLateBothTogetherFire) {
  pad_chord_t c{};
  uint32_t out = 0;
  // L3 alone: held back up to 50 ms, then let through.
  EXPECT_EQ(pad_chord_update(&c, PAD_CHORD_MASK, LX_PAD_LSTICK | LX_PAD_SOUTH, 1000, &out), 0);
  // South is outside the chord mask, so it passes in the very call that holds L3 back.
  EXPECT_EQ(out, (uint32_t)LX_PAD_SOUTH);
  // Pressed at 1000, L3 is still hidden after 49 ms and appears at exactly 50 ms, so the limit
  // itself counts as expired.
  pad_chord_update(&c, PAD_CHORD_MASK, LX_PAD_LSTICK, 1049, &out);
  EXPECT_EQ(out, 0u);
  pad_chord_update(&c, PAD_CHORD_MASK, LX_PAD_LSTICK, 1050, &out);
  EXPECT_EQ(out, (uint32_t)LX_PAD_LSTICK);
  pad_chord_update(&c, PAD_CHORD_MASK, 0, 1100, &out);
  EXPECT_EQ(out, 0u);
  // A quick tap: delivered late, for up to 80 ms.
  pad_chord_update(&c, PAD_CHORD_MASK, LX_PAD_RSTICK, 2000, &out);
  // The release at 2020 comes before the 50 ms are up, so the tap is played from that moment:
  // visible through 2099, gone at 2020 + 80 = 2100.
  pad_chord_update(&c, PAD_CHORD_MASK, 0, 2020, &out);
  EXPECT_EQ(out, (uint32_t)LX_PAD_RSTICK);
  pad_chord_update(&c, PAD_CHORD_MASK, 0, 2099, &out);
  EXPECT_EQ(out, (uint32_t)LX_PAD_RSTICK);
  pad_chord_update(&c, PAD_CHORD_MASK, 0, 2100, &out);
  EXPECT_EQ(out, 0u);
  // Both within 50 ms: the chord fires once and neither reaches the UI.
  EXPECT_EQ(pad_chord_update(&c, PAD_CHORD_MASK, LX_PAD_LSTICK, 3000, &out), 0);
  EXPECT_EQ(pad_chord_update(&c, PAD_CHORD_MASK, PAD_CHORD_MASK, 3030, &out), 1);
  EXPECT_EQ(out, 0u);
  // Holding both buttons well past the 50 ms limit must neither fire the chord again nor let the
  // two presses through as single ones.
  for (uint32_t t = 3040; t < 3400; t += 40) {
    EXPECT_EQ(pad_chord_update(&c, PAD_CHORD_MASK, PAD_CHORD_MASK, t, &out), 0);
    EXPECT_EQ(out, 0u) << t;
  }
  // L3 is up but R3 has stayed down since the chord, so it must not turn into a late single press.
  pad_chord_update(&c, PAD_CHORD_MASK, LX_PAD_RSTICK, 3400, &out);
  EXPECT_EQ(out, 0u) << "swallowed until released";
  pad_chord_update(&c, PAD_CHORD_MASK, 0, 3500, &out);
  EXPECT_EQ(out, 0u);
  // Both in one step.
  EXPECT_EQ(pad_chord_update(&c, PAD_CHORD_MASK, PAD_CHORD_MASK, 4000, &out), 1);
}

// Positive y is down. A direction starts somewhere above 0.5 but is kept down to between 0.3 and
// 0.36, so a stick resting near the limit does not flicker. A tie of 0.6 and 0.6 goes to the
// vertical axis, a kept Left at -0.36 beats a stronger 0.9 down, and the d-pad overrides the
// stick, with Up winning over Right.
TEST(PadNav, DirectionWithHysteresis) {
  struct Case {
    uint32_t held;
    int32_t previous;
    float x, y;
    int32_t want;
  } cases[] = {
      {0, -1, 0, 0.5f, -1},
      {0, -1, 0, 0.6f, PAD_DOWN},
      {0, PAD_DOWN, 0, 0.4f, PAD_DOWN},
      {0, PAD_DOWN, 0, 0.3f, -1},
      {0, -1, 0.6f, 0.6f, PAD_DOWN},
      {0, -1, -0.7f, 0.6f, PAD_LEFT},
      {0, -1, 0, -0.9f, PAD_UP},
      {0, PAD_LEFT, -0.36f, 0.9f, PAD_LEFT},
      {LX_PAD_DPRIGHT | LX_PAD_DPUP, -1, 0, 1, PAD_UP},
      {LX_PAD_DPLEFT, PAD_RIGHT, 1, 0, PAD_LEFT},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pad_nav_direction(c.held, c.previous, c.x, c.y), c.want)
        << "held " << c.held << " prev " << c.previous << " at " << c.x << "," << c.y;
}

// The second step is due at 1000 + 380 = 1380 and the third at 1380 + 110 = 1490; one millisecond
// earlier gives -1.
TEST(PadNav, RepeatOnceThenAfter380ThenEvery110) {
  pad_repeat_t r;
  pad_repeat_reset(&r);
  EXPECT_EQ(pad_repeat_update(&r, PAD_DOWN, 1000), PAD_DOWN);
  EXPECT_EQ(pad_repeat_update(&r, PAD_DOWN, 1379), -1);
  EXPECT_EQ(pad_repeat_update(&r, PAD_DOWN, 1380), PAD_DOWN);
  EXPECT_EQ(pad_repeat_update(&r, PAD_DOWN, 1489), -1);
  EXPECT_EQ(pad_repeat_update(&r, PAD_DOWN, 1490), PAD_DOWN);
  EXPECT_EQ(pad_repeat_update(&r, PAD_UP, 1491), PAD_UP) << "a new direction acts at once";
  // No direction clears the repeat, so Up at 1501 counts as a fresh press although Up last acted
  // only 10 ms before.
  EXPECT_EQ(pad_repeat_update(&r, -1, 1500), -1);
  EXPECT_EQ(pad_repeat_update(&r, PAD_UP, 1501), PAD_UP);
}

// The result is an index into rects, or -1 when nothing lies that way. The focused rectangle is
// itself in the array and must not be picked.
TEST(PadNav, PickPrefersOverlapOnTheCrossAxis) {
  const pad_rect_t rects[] = {
      {0, 0, 100, 40},     // focused
      {300, 0, 400, 40},   // to the right, same row
      {110, 50, 210, 90},  // below and to the right, closer
  };
  // Rectangle 2 is only 10 pixels away but starts at y 50, below the focused row. Rectangle 1 is
  // 200 pixels away on the same row and wins.
  EXPECT_EQ(pad_nav_pick(rects, 3, &rects[0], PAD_RIGHT), 1);
  // Rectangle 2 starts at x 110 while the focused one ends at 100, so overlap is a preference and
  // not a condition.
  EXPECT_EQ(pad_nav_pick(rects, 3, &rects[0], PAD_DOWN), 2);
  EXPECT_EQ(pad_nav_pick(rects, 3, &rects[0], PAD_LEFT), -1);
  // The same rule going back: the gap to rectangle 2 is 90 and to rectangle 0 it is 200, yet the
  // one on the same row is chosen.
  EXPECT_EQ(pad_nav_pick(rects, 3, &rects[1], PAD_LEFT), 0);
  EXPECT_EQ(pad_nav_pick(rects, 3, &rects[2], PAD_UP), 0) << "overlaps horizontally";
  EXPECT_EQ(pad_nav_pick(rects, 3, &rects[0], 9), -1);
}

// ---- The UI step and the menu frame over a recording host ------------------------------

struct Recorder {
  // One string for each host call, in call order, so a test can check order and arguments
  // together. It is static because the host table takes plain function pointers with no object to
  // pass along.
  static std::vector<std::string> calls;
  static lx_pad_probe_t probe;
  static int card;
  static int32_t cursor_x, cursor_y;
  // False until the code under test has placed the cursor once in this test. It also keeps a
  // position left by an earlier test from being reported.
  static bool cursor_known;
  static void add(const std::string &s) { calls.push_back(s); }
  // Reports success only when a test has set a window or a screen, so a freshly installed recorder
  // answers that there is no game state.
  static int32_t do_probe(lx_pad_probe_t *out) {
    *out = probe;
    return probe.window || probe.screen ? 1 : 0;
  }
  static void key(uint32_t vk) { add("key " + std::to_string(vk)); }
  static void key_up(uint32_t vk) { add("keyup " + std::to_string(vk)); }
  static void chr(uint32_t c) { add(std::string("char ") + (char)c); }
  // m indexes names directly, so it must be 0 to 3, in the order down, up, double, move.
  static void mouse(int32_t m, int32_t x, int32_t y) {
    static const char *names[] = {"down", "up", "double", "move"};
    add(std::string("mouse ") + names[m] + " " + std::to_string(x) + "," + std::to_string(y));
  }
  // Besides logging, this remembers the position, which game_cursor then reports as the game's
  // own. Pointer movement therefore continues from the last place the menu put it.
  static void cursor(int32_t x, int32_t y) {
    cursor_x = x;
    cursor_y = y;
    cursor_known = true;
    add("cursor " + std::to_string(x) + "," + std::to_string(y));
  }
  static int32_t game_cursor(int32_t *x, int32_t *y) {
    if (!cursor_known) return 0;
    *x = cursor_x;
    *y = cursor_y;
    return 1;
  }
  static void overlay(int32_t kind, const char *label) {
    add("overlay " + std::to_string(kind) + " " + label);
  }
  // The overlay callback does not change this value; a test that wants a card on screen sets it by
  // hand.
  static int32_t card_shown() { return card; }
  static int32_t hint() {
    add("hint");
    return 1;
  }
  static void objective() { add("objective"); }
  static void chord(const char *label) { add(std::string("chord ") + label); }
  // A fixed text of 16 characters, so the characters typed into the save field can be compared
  // exactly.
  static void time_text(char *out, uint32_t size) { snprintf(out, size, "2026-12-19 01:02"); }
  // The members are static and outlive each test, so they are cleared here before the callbacks
  // are handed over.
  static void install() {
    calls.clear();
    probe = {};
    card = 0;
    cursor_known = false;
    lx_pad_host_t h = {};
    h.probe = do_probe;
    h.post_key = key;
    h.post_key_up = key_up;
    h.post_char = chr;
    h.post_mouse = mouse;
    h.cursor_set = cursor;
    h.game_cursor = game_cursor;
    h.overlay_request = overlay;
    h.card_shown = card_shown;
    h.hint = hint;
    h.debug_menu_show_objective = objective;
    h.chord_action = chord;
    h.local_time = time_text;
    lx_gamepad_set_host(&h);
  }
  // Every entry is followed by a separator, the last one too, so expected strings end in "; " and
  // an empty log gives an empty string.
  static std::string joined() {
    std::string s;
    for (const std::string &c : calls) s += c + "; ";
    return s;
  }
};
std::vector<std::string> Recorder::calls;
lx_pad_probe_t Recorder::probe;
int Recorder::card;
int32_t Recorder::cursor_x, Recorder::cursor_y;
bool Recorder::cursor_known;

// Drives the UI step directly, without the polling layer. Between steps only ui, settings and the
// clock persist; the input is built anew each time.
class PadUi : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::install();
    dvh_gamepad_defaults(&settings);
    ui = pad_ui_t{};
  }
  void TearDown() override { lx_gamepad_set_host(nullptr); }
  // Runs one frame of 16 ms with centred sticks. The clock advances before it is used, so the
  // first step happens at 1016. buttons is what is held, not what was pressed: the same value
  // twice is a hold, and a fresh press needs a step without the button in between.
  void step(uint32_t buttons, uint32_t chord_fired = 0) {
    pad_ui_input_t in = {};
    in.settings = &settings;
    in.buttons = buttons;
    in.now = now += 16;
    in.dt = 0.016f;
    in.pad_in_use = 1;
    in.chord_fired = chord_fired;
    in.stick_dz = 0.15f;
    in.chord_action = Recorder::chord;
    gamepad_ui_step(&ui, &in);
  }
  dvh_gamepad_settings_t settings;
  pad_ui_t ui;
  uint32_t now = 1000;
};

// Start is down when gameplay begins and must do nothing until it has been released, hence the
// empty step before the log is checked.
TEST_F(PadUi, GameplayShortcuts) {
  Recorder::probe = {3, 1, 0x5000};
  step(LX_PAD_START);  // held as gameplay begins: suppressed
  EXPECT_EQ(ui.mode, 1u);
  step(0);
  EXPECT_EQ(Recorder::joined(), "hint; ") << "the hint is asked for once per gameplay stretch";
  Recorder::calls.clear();
  // Each step holds a different button alone, which releases the one before, so every step is a
  // new press without empty steps between them.
  step(LX_PAD_START);
  step(LX_PAD_BACK);
  step(LX_PAD_SOUTH);
  step(LX_PAD_DPLEFT);
  step(LX_PAD_DPRIGHT);
  step(LX_PAD_DPDOWN);
  step(LX_PAD_DPUP);  // bound to Stow: no shortcut
  // The chord reaches the UI step through its own flag and needs no buttons held.
  step(0, 1);
  EXPECT_EQ(Recorder::joined(),
            "key 27; overlay 1 View; key 32; overlay 4 D-pad Left; overlay 2 D-pad Right; objective; chord "
            "L3 + R3; ");
  // A d-pad direction bound to an action is the action's, not a shortcut.
  settings.bindings[4] = 13;
  Recorder::calls.clear();
  // Left was released in the steps above, so this is a new press and only the binding keeps it
  // silent.
  step(LX_PAD_DPLEFT);
  EXPECT_EQ(Recorder::joined(), "");
}

TEST_F(PadUi, CardShownClosesWithBViewOrMenu) {
  Recorder::probe = {3, 1, 0x5000};
  // One step with no card enters gameplay and gets the hint request out of the way before the log
  // is cleared.
  step(0);
  Recorder::card = 1;
  Recorder::calls.clear();
  // B and Menu pressed in one frame close the card once, under B's label.
  step(LX_PAD_EAST | LX_PAD_START);
  step(0);
  step(LX_PAD_START);
  step(0);
  step(LX_PAD_BACK);
  step(0);
  // With a card up, this direction still asks for its own overlay instead of closing the card.
  step(LX_PAD_DPRIGHT);
  EXPECT_EQ(Recorder::joined(), "overlay 0 B; overlay 0 Menu; overlay 0 View; overlay 2 D-pad Right; ");
}

TEST_F(PadUi, VideoAndLoaderCountAsNothing) {
  Recorder::probe = {1, 5, 0x6000};
  step(0);
  step(LX_PAD_START);
  EXPECT_EQ(ui.mode, 0u);
  EXPECT_EQ(Recorder::joined(), "");
  gamepad_ui_video(&ui, LX_PAD_SOUTH);
  EXPECT_EQ(ui.mode, 3u);
  gamepad_ui_video(&ui, 0);
  gamepad_ui_video(&ui, LX_PAD_SOUTH);
  EXPECT_EQ(Recorder::joined(), "keyup 27; ") << "the press held on entering does not count";
}

// Game windows and controls built in guest memory.
class PadMenu : public PadUi {
 protected:
  void SetUp() override {
    PadUi::SetUp();
    // Drops guest memory left by an earlier test, so gm_init starts from nothing.
    gm_shutdown();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    heap = gm_alloc_pages(0, 0x10000, "menu objects");
    ASSERT_NE(heap, 0u);
    next = heap;
    // The menu keeps its focus and pointer state outside ui, so resetting ui is not enough to
    // separate tests.
    gamepad_menu_reset();
  }
  void TearDown() override {
    gm_shutdown();
    PadUi::TearDown();
  }
  // Hands out consecutive blocks rounded up to 16 bytes, so 20 bytes take 32. Nothing is returned
  // and the end is not checked: one test's objects must fit in the 0x10000 bytes from SetUp.
  uint32_t alloc(uint32_t size) {
    const uint32_t at = next;
    next += (size + 15) & ~15u;
    return at;
  }
  void put(uint32_t address, uint32_t value) { memcpy(gm_ptr(address, 4), &value, 4); }
  // Builds just the fields the tests need. The first word, looked up by slot, tells the menu what
  // kind of control this is; the rectangle follows as four signed values from 0x10.
  uint32_t control(uint32_t slot, uint32_t flags, int32_t id, pad_rect_t r) {
    const uint32_t c = alloc(0x60);
    put(c, dvh_gva_or_canonical(slot));
    put(c + 0x08, flags);
    put(c + 0x0C, (uint32_t)id);
    put(c + 0x10, (uint32_t)r.x0);
    put(c + 0x14, (uint32_t)r.y0);
    put(c + 0x18, (uint32_t)r.x1);
    put(c + 0x1C, (uint32_t)r.y1);
    return c;
  }
  // Children are found through a begin and an end address, the end being one past the last entry:
  // two children give an end of array + 8. The spare 4 bytes give an empty window an array block
  // of its own.
  uint32_t window(uint32_t slot, const std::vector<uint32_t> &children) {
    const uint32_t w = alloc(0x40);
    const uint32_t array = alloc(4 * (uint32_t)children.size() + 4);
    for (size_t i = 0; i < children.size(); ++i) put(array + 4 * (uint32_t)i, children[i]);
    put(w, dvh_gva_or_canonical(slot));
    put(w + 0x20, array);
    put(w + 0x24, array + 4 * (uint32_t)children.size());
    return w;
  }
  // A list of `items` rows of 20 pixels, `per_page` visible from `top`, with its arrows.
  uint32_t list(pad_rect_t r, int32_t items, int32_t per_page, int32_t top, int32_t selected, uint32_t up,
                uint32_t down) {
    const uint32_t l = control(164, 0x6, 0, r);
    const uint32_t records = alloc(12 * (uint32_t)items + 12);
    // The item count is not stored; it follows from the distance between the two addresses at 12
    // bytes an item, so 10 items end 120 bytes on.
    put(l + 0x24, records);
    put(l + 0x28, records + 12 * (uint32_t)items);
    put(l + 0x30, up);
    put(l + 0x34, down);
    put(l + 0x3C, (uint32_t)selected);
    put(l + 0x40, (uint32_t)top);
    put(l + 0x44, (uint32_t)per_page);
    // This width is taken off the right side when a row is aimed at: a list from 100 to 316 has
    // rows up to 300, and so a row centre of 200.
    put(l + 0x48, 16);
    put(l + 0x4C, 20);
    return l;
  }
  // Only changes what the next probe returns; the menu notices the window on the following step.
  void show(uint32_t w) { Recorder::probe = {1, 7, w}; }
  uint32_t heap = 0, next = 0;
};

// A control is aimed at by its centre, here (100 + 200) / 2 and (100 + 140) / 2. The mouse button
// goes down with A and stays down while A is held, so the second identical step logs nothing.
TEST_F(PadMenu, AOnAButtonPressesAndReleasesWithA) {
  const uint32_t ok = control(162, 0x6, 1, {100, 100, 200, 140});
  const uint32_t off = control(162, 0x4, 2, {100, 200, 200, 240});  // not active
  show(window(173, {ok, off}));
  step(0);
  EXPECT_EQ(Recorder::joined(), "cursor 150,120; ") << "the initial focus";
  Recorder::calls.clear();
  step(LX_PAD_SOUTH);
  step(LX_PAD_SOUTH);
  EXPECT_EQ(Recorder::joined(), "cursor 150,120; mouse down 150,120; ");
  step(0);
  EXPECT_EQ(Recorder::joined(), "cursor 150,120; mouse down 150,120; mouse up 150,120; ");
  Recorder::calls.clear();
  step(LX_PAD_DPDOWN);
  EXPECT_EQ(Recorder::joined(), "") << "the inactive button is no target";
  step(LX_PAD_EAST);
  EXPECT_EQ(Recorder::joined(), "key 27; ");
}

TEST_F(PadMenu, HeldDirectionStepsAfter380ThenEvery110) {
  std::vector<uint32_t> buttons;
  // The centres lie at x 50 and y 20, 70, 120 and so on, which makes each step visible as a cursor
  // call.
  for (int i = 0; i < 8; ++i) buttons.push_back(control(165, 0x6, i, {0, 50 * i, 100, 50 * i + 40}));
  show(window(173, buttons));
  step(0);
  Recorder::calls.clear();
  // step adds 16 before using the clock, so the press lands on exactly 10000.
  now = 10000 - 16;
  step(LX_PAD_DPDOWN);  // 10000: acts at once
  int moves = 0;
  std::vector<uint32_t> at;
  for (uint32_t t = 10016; t <= 10600; t += 16) {
    const size_t before = Recorder::calls.size();
    step(LX_PAD_DPDOWN);
    if (Recorder::calls.size() > before) at.push_back(now - 10000);
    ++moves;
  }
  // Stops the test here if repeats are missing, since both entries are read below.
  ASSERT_GE(at.size(), 2u) << Recorder::joined();
  EXPECT_GE(at[0], 380u);
  EXPECT_LT(at[0], 380u + 16);
  // Frames come every 16 ms, so the repeats land on the first frame at or after their due time:
  // 384 ms, then 112 ms later.
  EXPECT_GE(at[1] - at[0], 110u);
  EXPECT_LT(at[1] - at[0], 110u + 16);
  EXPECT_EQ(Recorder::calls.front(), "cursor 50,70") << "the first step from the initial focus";
  // A new window opened while the stick is held down waits 380 ms (a held d-pad is ignored
  // until released, as every button held when a window opens).
  show(window(173, buttons));
  // The same buttons sit in a newly built window, so it is the window's address that makes the
  // menu treat it as just opened.
  Recorder::calls.clear();
  // The time of the first frame that sees the new window, from which the wait is measured.
  const uint32_t opened = now + 16;
  std::vector<uint32_t> later;
  for (int i = 0; i < 30; ++i) {
    const size_t before = Recorder::calls.size();
    // Built by hand because step always leaves the sticks centred.
    pad_ui_input_t in = {};
    in.settings = &settings;
    in.state.left_y = 1.0f;
    in.now = now += 16;
    in.pad_in_use = 1;
    in.stick_dz = 0.15f;
    gamepad_ui_step(&ui, &in);
    // The first frame is left out because it places the cursor on the initial focus, which is not
    // a repeat.
    if (Recorder::calls.size() > before && i > 0) later.push_back(now - opened);
  }
  ASSERT_FALSE(later.empty());
  EXPECT_GE(later[0], 380u) << Recorder::joined();
}

// Row centres are 100 + 20 * row + 10 at x 200, so row 1 is at y 130. Nothing plays the game's
// part here: the clicks never change the selected row or the top row stored in guest memory.
TEST_F(PadMenu, ListRowsClickDoubleClickAndScroll) {
  const uint32_t up = control(162, 0x6, 10, {300, 100, 316, 116});
  const uint32_t down = control(162, 0x6, 11, {300, 164, 316, 180});
  const uint32_t l = list({100, 100, 316, 180}, 10, 4, 0, 1, up, down);
  show(window(179 + 1, {l, up, down}));
  step(0);
  EXPECT_EQ(Recorder::joined(), "cursor 200,130; ") << "focus on the selected row (row 1)";
  Recorder::calls.clear();
  // The focused row is also the selected one, so A sends a double click and its release in the
  // same frame.
  step(LX_PAD_SOUTH);
  EXPECT_EQ(Recorder::joined(), "cursor 200,130; mouse double 200,130; mouse up 200,130; ");
  step(0);
  Recorder::calls.clear();
  step(LX_PAD_DPDOWN);  // row 2: visible, one click queued
  step(0);
  EXPECT_EQ(Recorder::joined(), "cursor 200,150; mouse down 200,150; mouse up 200,150; ");
  Recorder::calls.clear();
  step(LX_PAD_SOUTH);  // row 2 is not the selected row in guest memory: a single click
  EXPECT_EQ(Recorder::joined(), "cursor 200,150; mouse down 200,150; mouse up 200,150; ");
  step(0);
  step(LX_PAD_DPDOWN);  // row 3, the last visible
  step(0);
  step(0);  // the frame that plays a queued step looks at no direction
  std::string seen = Recorder::joined();
  Recorder::calls.clear();
  // The arrow's centre is 308,172. Scrolling by one would bring row 4 to where row 3 was, so the
  // second click goes to y 170 again.
  step(LX_PAD_DPDOWN);  // row 4 is out of view: the down arrow, then the same row position
  step(0);
  step(0);
  EXPECT_EQ(Recorder::joined(),
            "cursor 308,172; mouse down 308,172; mouse up 308,172; "
            "cursor 200,170; mouse down 200,170; mouse up 200,170; ")
      << seen;
}

TEST_F(PadMenu, SliderThumbMovesNinePixelsOverThreeFrames) {
  const uint32_t s = control(167, 0x6, 5, {100, 100, 200, 120});
  const uint32_t thumb = alloc(16);
  put(thumb + 8, 10);
  put(s + 0x40, thumb);
  // With 11 positions over a 100 pixel track and a 10 pixel thumb, one position is (100 - 10) /
  // (11 - 1) = 9 pixels. At position 0 the thumb's centre is 100 + 5 = 105, so the drag ends at
  // 114.
  put(s + 0x2C, 11);
  put(s + 0x30, 0);
  show(window(173, {s}));
  step(0);
  Recorder::calls.clear();
  // The press only queues the drag; press, move and release are then played one per frame, in the
  // three empty steps below.
  step(LX_PAD_DPRIGHT);
  EXPECT_EQ(Recorder::joined(), "");
  step(0);
  step(0);
  step(0);
  EXPECT_EQ(Recorder::joined(),
            "cursor 105,110; mouse down 105,110; cursor 114,110; mouse move 114,110; "
            "cursor 114,110; mouse up 114,110; ");
}

TEST_F(PadMenu, SaveWindowGetsTheTimeStampOnce) {
  // This field has the flags that keep a button from being a target, yet Up reaches it later in
  // the test.
  const uint32_t name = control(168, 0x4, 1004, {100, 50, 300, 70});
  const uint32_t text = alloc(16);
  // An empty text. The recorder writes no typed characters back, so the field is still empty when
  // A is pressed on it.
  put(text, 0);
  put(name + 0x24, text);
  const uint32_t l = list({100, 100, 316, 180}, 3, 4, 0, 0, 0, 0);
  const uint32_t w = window(179, {name, l});
  show(w);
  step(0);
  const std::string typed =
      "char 2; char 0; char 2; char 6; char -; char 1; char 2; char -; char 1; char 9; "
      "char  ; char 0; char 1; char :; char 0; char 2; ";
  // Searched for instead of compared whole, since other calls in the same frame do not matter
  // here.
  EXPECT_NE(Recorder::joined().find(typed), std::string::npos) << Recorder::joined();
  Recorder::calls.clear();
  step(0);
  EXPECT_EQ(Recorder::joined(), "") << "once per window";
  step(LX_PAD_DPUP);  // to the name field
  step(0);
  Recorder::calls.clear();
  step(LX_PAD_SOUTH);
  EXPECT_EQ(Recorder::joined(), "cursor 200,60; " + typed) << "A on the empty field types again";
}

TEST_F(PadMenu, RightStickFreesThePointer) {
  const uint32_t ok = control(162, 0x6, 1, {100, 100, 200, 140});
  show(window(173, {ok}));
  step(0);
  pad_ui_input_t in = {};
  in.settings = &settings;
  in.state.right_x = 1.0f;
  in.now = now += 16;
  // A long frame makes the distance easy to check: 420 * 0.1 = 42 pixels from the button's centre
  // at x 150.
  in.dt = 0.1f;
  in.pad_in_use = 1;
  in.stick_dz = 0.15f;
  gamepad_ui_step(&ui, &in);
  EXPECT_EQ(gamepad_menu_pointer_free(), 1u);
  EXPECT_EQ(Recorder::cursor_x, 150 + 42) << "420 pixels a second at full tilt";
  Recorder::calls.clear();
  // Once the pointer is free, A clicks where it stands, so no cursor call to a control comes
  // first.
  step(LX_PAD_SOUTH);
  EXPECT_EQ(Recorder::joined(), "mouse down 192,120; ");
}

TEST_F(PadMenu, LabelsUnderButtonsAndControlsWindowIds) {
  const uint32_t label = control(170, 0x6, 1001, {0, 0, 200, 40});
  const uint32_t button = control(165, 0x6, 1002, {50, 10, 150, 30});  // centre inside the label
  const uint32_t free_label = control(170, 0x6, 1003, {0, 100, 200, 140});
  const uint32_t key_label = control(170, 0x6, 1012, {0, 200, 200, 240});
  // The first label and the button share the centre 100,20, the free label is at 100,120 and the
  // last one would be at 100,220.
  show(window(176, {label, button, free_label, key_label}));  // the controls window
  step(0);
  EXPECT_EQ(Recorder::joined(), "cursor 100,20; ") << "the button, not the label under it";
  step(LX_PAD_DPDOWN);
  step(0);
  // The release in between makes this a second press. It finds nothing further down, so the log
  // stays at two cursor calls.
  step(LX_PAD_DPDOWN);
  EXPECT_EQ(Recorder::joined(), "cursor 100,20; cursor 100,120; ") << "ids 1010 to 1024 are no targets there";
}

TEST(PadEdges, ResetUpdateResume) {
  pad_edges_t e;
  // South counts as already held at the start, so it is hidden from both the held and the pressed
  // result until it has been let go.
  pad_edges_reset(&e, LX_PAD_SOUTH);
  uint32_t pressed = 0;
  EXPECT_EQ(pad_edges_update(&e, LX_PAD_SOUTH | LX_PAD_EAST, &pressed), (uint32_t)LX_PAD_EAST);
  EXPECT_EQ(pressed, (uint32_t)LX_PAD_EAST);
  EXPECT_EQ(pad_edges_update(&e, LX_PAD_EAST, &pressed), (uint32_t)LX_PAD_EAST);
  EXPECT_EQ(pressed, 0u);
  EXPECT_EQ(pad_edges_update(&e, LX_PAD_SOUTH | LX_PAD_EAST, &pressed),
            (uint32_t)(LX_PAD_SOUTH | LX_PAD_EAST));
  EXPECT_EQ(pressed, (uint32_t)LX_PAD_SOUTH) << "released once, so it counts again";
  // East was already known to be held and stays so without a new press. West is first seen here
  // and is suppressed until released.
  pad_edges_resume(&e, LX_PAD_EAST | LX_PAD_WEST);
  EXPECT_EQ(e.held, (uint32_t)LX_PAD_EAST);
  EXPECT_EQ(e.suppressed, (uint32_t)LX_PAD_WEST);
}

// The whole UI loop through the layer: poll, chord filter, edges and the step.
class PadUiLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::install();
    FakePads::reset();
    lx_gamepad_set_backend(FakePads::table());
    dvh_gamepad_settings_t s;
    dvh_gamepad_defaults(&s);
    ASSERT_EQ(lx_gamepad_init(&s), 1);
    FakePads::pads[0].plugged = true;
    Recorder::probe = {3, 1, 0x5000};
    // The first frame enters gameplay and uses up the hint request, so the tests start with an
    // empty log.
    frame(0);
    Recorder::calls.clear();
  }
  // The layer shuts down while its backend and host are still in place; only then are they
  // removed.
  void TearDown() override {
    lx_gamepad_shutdown();
    lx_gamepad_set_backend(nullptr);
    lx_gamepad_set_host(nullptr);
  }
  // Both clocks describe the same moment: 5016 ms is 5,016,000 ticks at 1,000,000 a second.
  void frame(uint32_t buttons) {
    FakePads::pads[0].state.buttons = buttons;
    now += 16;
    lx_gamepad_ui_loop_at(now, (uint64_t)now * 1000, 1000000);
  }
  uint32_t now = 5000;
};

TEST_F(PadUiLoop, ChordTogglesOnceAndSinglePressesPassLate) {
  frame(LX_PAD_LSTICK);
  frame(LX_PAD_LSTICK | LX_PAD_RSTICK);
  // Ten more frames hold both buttons for 160 ms, long past the chord window, and must add
  // nothing.
  for (int i = 0; i < 10; ++i) frame(LX_PAD_LSTICK | LX_PAD_RSTICK);
  frame(0);
  EXPECT_EQ(Recorder::joined(), "chord L3 + R3; ");
  frame(LX_PAD_START);
  frame(0);
  EXPECT_EQ(Recorder::joined(), "chord L3 + R3; key 27; ");
}

TEST_F(PadUiLoop, OverlayChangeKeepsThePressFromActingAgain) {
  frame(LX_PAD_BACK);
  EXPECT_EQ(Recorder::joined(), "overlay 1 View; ");
  // Called while View is down, this makes the held press stale, so the next frame cannot take it
  // as a request to close the card.
  lx_gamepad_overlay_changed();  // the card opened while View is held
  Recorder::card = 1;
  frame(LX_PAD_BACK);
  frame(LX_PAD_BACK);
  EXPECT_EQ(Recorder::joined(), "overlay 1 View; ") << "the held View does not close the card";
  frame(0);
  frame(LX_PAD_BACK);
  EXPECT_EQ(Recorder::joined(), "overlay 1 View; overlay 0 View; ");
}

}  // namespace
