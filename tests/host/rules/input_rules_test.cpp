/*
 * Checks the input and window rules: which input state applies, what happens to the pointer and
 * the mouse counts, which keys the host takes, and how frame rate, titles, activation and SDL
 * ownership are tracked. Most rules are pure or keep their state in a record the test owns, such
 * as a motion residue or an open press. The quick keys are the exception: they are set by one call
 * and then shared by later key decisions, so the key tests set them first and put them back
 * afterwards. Where a rule carries state, the calls in a test form one sequence and their order
 * matters.
 */
#include "input_rules.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>

namespace {

// The values are Windows virtual key codes, with F1 to F12 running without a gap from 0x70 to
// 0x7B.
constexpr int32_t kEsc = 27, kF1 = 0x70, kF2 = 0x71, kF3 = 0x72, kF4 = 0x73, kF5 = 0x74, kF6 = 0x75,
                  kF7 = 0x76, kF8 = 0x77, kF9 = 0x78, kF10 = 0x79, kF11 = 0x7A, kF12 = 0x7B;
constexpr uint32_t kDown = RULES_WM_KEYDOWN, kUp = RULES_WM_KEYUP, kSysDown = RULES_WM_SYSKEYDOWN,
                   kSysUp = RULES_WM_SYSKEYUP;

// The facts are judged in order, and the first that applies wins: shutdown, fullscreen transition,
// moving window, then the probe. Probe 2 means a dialog and 3 means gameplay, which counts as
// captured only with focus and without a released pointer. Other probe values tried, including the
// unknown 9, fall back to the menu.
TEST(RulesInputState, FromFacts) {
  const struct {
    input_facts_t facts;
    int32_t want;
  } cases[] = {
      {{1, 1, 1, 1, 1, 3}, INPUT_SHUTDOWN},  // shutdown wins over everything
      {{0, 1, 1, 1, 0, 3}, INPUT_FULLSCREEN_TRANSITION},
      {{0, 0, 1, 1, 0, 3}, INPUT_MOVING_WINDOW},
      {{0, 0, 0, 1, 0, 2}, INPUT_DIALOG},
      {{0, 0, 0, 1, 0, 3}, INPUT_GAMEPLAY_CAPTURED},
      {{0, 0, 0, 0, 0, 3}, INPUT_GAMEPLAY_RELEASED},  // not focused
      {{0, 0, 0, 1, 1, 3}, INPUT_GAMEPLAY_RELEASED},  // pointer released
      {{0, 0, 0, 1, 0, 1}, INPUT_MENU},
      {{0, 0, 0, 1, 0, 0}, INPUT_MENU},
      {{0, 0, 0, 1, 0, 9}, INPUT_MENU},
  };
  for (const auto &c : cases) {
    const int32_t got = input_state_from(&c.facts);
    EXPECT_EQ(got, c.want) << "probe " << c.facts.probe << " got " << input_state_name(got);
  }
}

TEST(RulesInputState, NamesAndPointerPredicates) {
  // States are written as plain numbers so that the table also pins the values behind the names. A
  // number outside 0 to 6 must give "?" and 0 from each predicate.
  const struct {
    int32_t state;
    const char *name;
    int32_t captured, cursor_virtual, hide_game_shown, hide_game_hidden;
  } cases[] = {
      {0, "INPUT_MENU", 0, 0, 0, 1},
      {1, "INPUT_GAMEPLAY_CAPTURED", 1, 1, 1, 1},
      {2, "INPUT_GAMEPLAY_RELEASED", 0, 1, 0, 0},
      {3, "INPUT_DIALOG", 0, 0, 0, 1},
      {4, "INPUT_MOVING_WINDOW", 0, 1, 0, 0},
      {5, "INPUT_FULLSCREEN_TRANSITION", 0, 1, 0, 0},
      {6, "INPUT_SHUTDOWN", 0, 1, 0, 0},
      {7, "?", 0, 0, 0, 0},
      {-1, "?", 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    EXPECT_STREQ(input_state_name(c.state), c.name);
    EXPECT_EQ(input_captured(c.state), c.captured);
    EXPECT_EQ(input_cursor_virtual(c.state), c.cursor_virtual);
    // With the second argument at 0 the pointer is hidden in captured gameplay alone. With 1 it is
    // hidden in the menu and in dialogs too.
    EXPECT_EQ(input_hide_pointer(c.state, 0), c.hide_game_shown);
    EXPECT_EQ(input_hide_pointer(c.state, 1), c.hide_game_hidden);
  }
}

TEST(RulesInputState, PadAndClip) {
  EXPECT_EQ(input_pad_hides_pointer(INPUT_MENU, 1), 1);
  EXPECT_EQ(input_pad_hides_pointer(INPUT_DIALOG, 1), 1);
  EXPECT_EQ(input_pad_hides_pointer(INPUT_GAMEPLAY_CAPTURED, 1), 0);
  EXPECT_EQ(input_pad_hides_pointer(INPUT_MENU, 0), 0);
  // Clipping needs captured gameplay. There it is left out for just one combination of the last
  // two arguments, 0 and 1; a 1 in the second argument overrides the third.
  EXPECT_EQ(input_should_clip(INPUT_GAMEPLAY_CAPTURED, 0, 0), 1);
  EXPECT_EQ(input_should_clip(INPUT_GAMEPLAY_CAPTURED, 0, 1), 0);
  EXPECT_EQ(input_should_clip(INPUT_GAMEPLAY_CAPTURED, 1, 1), 1);
  EXPECT_EQ(input_should_clip(INPUT_MENU, 1, 0), 0);
}

// The pointer is centred when captured gameplay is entered from a state that is not gameplay, a
// moving window or a transition. Centring after a mere release or transition would throw away the
// position the game still uses. Halves are cut down, so width 641 gives 320, and a width or height
// of 0 or below is refused.
TEST(RulesPointer, RecaptureCentresFromMenuOrDialog) {
  const struct {
    int32_t old_state, new_state, width, height, want, x, y;
  } cases[] = {
      {INPUT_MENU, INPUT_GAMEPLAY_CAPTURED, 641, 480, 1, 320, 240},
      {INPUT_DIALOG, INPUT_GAMEPLAY_CAPTURED, 800, 600, 1, 400, 300},
      {7, INPUT_GAMEPLAY_CAPTURED, 800, 600, 1, 400, 300},  // unknown old state is no gameplay
      {INPUT_GAMEPLAY_RELEASED, INPUT_GAMEPLAY_CAPTURED, 800, 600, 0, -1, -1},
      {INPUT_GAMEPLAY_CAPTURED, INPUT_GAMEPLAY_CAPTURED, 800, 600, 0, -1, -1},
      {INPUT_FULLSCREEN_TRANSITION, INPUT_GAMEPLAY_CAPTURED, 800, 600, 0, -1, -1},
      {INPUT_MENU, INPUT_DIALOG, 800, 600, 0, -1, -1},
      {INPUT_MENU, INPUT_GAMEPLAY_CAPTURED, 0, 600, 0, -1, -1},
      {INPUT_MENU, INPUT_GAMEPLAY_CAPTURED, 800, -1, 0, -1, -1},
  };
  for (const auto &c : cases) {
    // The -1 values show that a refused call leaves both coordinates alone.
    int32_t x = -1, y = -1;
    EXPECT_EQ(pointer_recapture(c.old_state, c.new_state, &x, &y, c.width, c.height), c.want)
        << "old " << c.old_state << " new " << c.new_state;
    EXPECT_EQ(x, c.x) << "old " << c.old_state;
    EXPECT_EQ(y, c.y) << "old " << c.old_state;
  }
}

TEST(RulesPointer, RelativeMotionOnlyInCapturedGameplay) {
  int64_t x = 10, y = 20;
  EXPECT_EQ(pointer_add_relative(INPUT_GAMEPLAY_CAPTURED, &x, &y, 3, -25), 1);
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, -5);
  // A motion of 0, 0 returns 0 even in captured gameplay, so the result tells whether the position
  // changed and not merely whether the state allowed it.
  EXPECT_EQ(pointer_add_relative(INPUT_GAMEPLAY_CAPTURED, &x, &y, 0, 0), 0);
  EXPECT_EQ(pointer_add_relative(INPUT_MENU, &x, &y, 5, 5), 0);
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, -5);
  x = INT32_MAX;
  EXPECT_EQ(pointer_add_relative(INPUT_GAMEPLAY_CAPTURED, &x, &y, 1, 0), 1);
  EXPECT_EQ(x, static_cast<int64_t>(INT32_MAX) + 1) << "64-bit sum";
}

// Slow motion must not get lost when a scale below 1 cuts counts to whole numbers. The part cut
// off stays in the residue and joins the next count: 0.5 gives 0, then 0.5 + 0.5 gives 1 and
// empties it.
TEST(RulesMouse, ScaleCountsCarriesResidue) {
  motion_residue_t r = {0, 0};
  // The outputs start at a value no step produces, so a result of 0 proves that the function wrote
  // it.
  int32_t dx = -99, dy = -99;
  mouse_scale_counts(&r, 1, 0, &dx, &dy, 0.5);
  EXPECT_EQ(dx, 0);
  EXPECT_DOUBLE_EQ(r.x, 0.5);
  mouse_scale_counts(&r, 1, 0, &dx, &dy, 0.5);
  EXPECT_EQ(dx, 1) << "residue " << r.x;
  EXPECT_DOUBLE_EQ(r.x, 0.0);

  // Negative motion truncates towards 0 and keeps a negative residue.
  r = {0, 0};
  mouse_scale_counts(&r, 0, -3, &dx, &dy, 0.5);
  // The scaled motion is -3 * 0.5 = -1.5, which gives -1 and leaves -0.5. Rounding down instead
  // would give -2 and make leftward or upward motion faster than its opposite.
  EXPECT_EQ(dy, -1);
  EXPECT_DOUBLE_EQ(r.y, -0.5);

  // Scale 1 (and scales not above 0) pass counts through and clear the residue.
  const double passthrough[] = {1.0, 0.0, -2.0};
  for (double scale : passthrough) {
    // The residue starts nonzero so that clearing it can be seen. A residue left from another
    // scale would otherwise leak into later motion.
    r = {0.75, -0.25};
    mouse_scale_counts(&r, 7, -4, &dx, &dy, scale);
    EXPECT_EQ(dx, 7) << "scale " << scale;
    EXPECT_EQ(dy, -4) << "scale " << scale;
    EXPECT_EQ(r.x, 0.0) << "scale " << scale;
    EXPECT_EQ(r.y, 0.0) << "scale " << scale;
  }

  // A scaled count beyond 32 bits saturates instead of wrapping.
  r = {0, 0};
  // Converting a double that is out of range to a 32-bit integer is undefined in C and C++, so the
  // limit has to be applied before the conversion.
  mouse_scale_counts(&r, INT32_MAX, INT32_MIN, &dx, &dy, 4.0);
  EXPECT_EQ(dx, INT32_MAX);
  EXPECT_EQ(dy, INT32_MIN);
}

TEST(RulesMouse, MotionCountsAndRelativeFilter) {
  motion_residue_t r = {0, 0};
  int32_t x = 0, y = 0;
  // The sums run 0.4, 0.8, 1.2, so the third step gives the first whole count and leaves about
  // 0.2. The y axis gets the same motion negated and must mirror x exactly.
  const double steps[] = {0.4, 0.4, 0.4};
  const int32_t want[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    motion_counts(&r, &x, &y, steps[i], -steps[i]);
    EXPECT_EQ(x, want[i]) << "step " << i << " residue " << r.x;
    EXPECT_EQ(y, -want[i]) << "step " << i << " residue " << r.y;
  }
  // 0.4 has no exact binary form, so the residue is compared with a small tolerance.
  EXPECT_NEAR(r.x, 0.2, 1e-12);
  motion_counts(&r, &x, &y, NAN, 1.0);
  // The residue is cleared as well, because a NaN kept there would spoil each later sum.
  EXPECT_EQ(x, 0) << "a NaN motion is dropped";
  EXPECT_EQ(r.x, 0.0);

  // Motion is accepted from the given time on, with the limit itself included, and not at all if
  // the first argument is 0.
  EXPECT_EQ(relative_motion_accepted(1, 100, 100), 1);
  EXPECT_EQ(relative_motion_accepted(1, 99, 100), 0);
  EXPECT_EQ(relative_motion_accepted(0, 200, 100), 0);
}

// Low edges are raised to 0 and high edges lowered to the width and height. The clipped edges are
// written back even when nothing is left: 650 to 700 in a width of 640 becomes 650 to 640, and the
// result 0 tells the caller not to use it.
TEST(RulesRaster, SourceClip) {
  const struct {
    rules_rect_t in;
    int32_t w, h;
    rules_rect_t out;
    int32_t want;
  } cases[] = {
      {{-5, -5, 700, 500}, 640, 480, {0, 0, 640, 480}, 1},
      {{10, 20, 30, 40}, 640, 480, {10, 20, 30, 40}, 1},
      {{650, 0, 700, 10}, 640, 480, {650, 0, 640, 10}, 0},
      {{5, 5, 5, 10}, 640, 480, {5, 5, 5, 10}, 0},
  };
  for (const auto &c : cases) {
    rules_rect_t r = c.in;
    EXPECT_EQ(raster_source_clip(&r, c.w, c.h), c.want) << "x0 " << c.in.x0;
    EXPECT_EQ(r.x0, c.out.x0);
    EXPECT_EQ(r.y0, c.out.y0);
    EXPECT_EQ(r.x1, c.out.x1) << "x1 seen " << r.x1;
    EXPECT_EQ(r.y1, c.out.y1);
  }
}

TEST(RulesRaster, ButtonPicturePoint) {
  // The offset inside the rectangle is scaled by picture size over rectangle size and added back
  // to the corner. For x 299 that is 199 * 100 / 200 = 99, cut down from 99.5, so 199. Because x1
  // is excluded, the result stays inside the picture.
  const rules_rect_t wide = {100, 50, 300, 70};  // 200 x 20 over a 100 x 20 picture
  const struct {
    rules_rect_t rect;
    int32_t pw, ph;
    rules_point_t in;
    int32_t want;
    rules_point_t out;
  } cases[] = {
      {wide, 100, 20, {200, 60}, 1, {150, 60}},  // x halves, y unchanged
      {wide, 100, 20, {299, 69}, 1, {199, 69}},
      {wide, 100, 20, {300, 60}, 0, {300, 60}},  // outside (x1 is excluded)
      {wide, 100, 20, {99, 60}, 0, {99, 60}},
      {wide, 200, 20, {200, 60}, 0, {200, 60}},  // not larger than the picture
      {wide, 0, 20, {200, 60}, 0, {200, 60}},
      {{0, 0, 64, 64}, 32, 16, {63, 63}, 1, {31, 15}},
  };
  for (const auto &c : cases) {
    rules_point_t p = c.in;
    EXPECT_EQ(button_picture_point(&c.rect, c.pw, c.ph, &p), c.want) << "point " << c.in.x << "," << c.in.y;
    EXPECT_EQ(p.x, c.out.x) << "point " << c.in.x << "," << c.in.y;
    EXPECT_EQ(p.y, c.out.y) << "point " << c.in.x << "," << c.in.y;
  }
}

struct KeyCase {
  uint32_t message;
  int32_t key, repeat, ctrl, alt;
  int32_t want;
};

// Decisions depend on the quick keys set last, so a caller has to set them before it calls this
// helper. The case number in the message finds the failing row, as many rows share a key.
void expect_keys(const KeyCase *cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const KeyCase &c = cases[i];
    const int32_t got = key_policy(c.message, c.key, c.repeat, c.ctrl, c.alt);
    EXPECT_EQ(got, c.want) << "case " << i << ": message 0x" << std::hex << c.message << " key 0x" << c.key
                           << std::dec << " repeat " << c.repeat << " ctrl " << c.ctrl << " alt " << c.alt
                           << " got " << got << " (" << key_action_name(got) << ")";
  }
}

TEST(RulesHostKeys, PolicyWithoutQuickKeys) {
  // The quick keys outlive a test, so they are cleared here and the result does not depend on
  // which tests ran before.
  key_policy_set_quick_keys(0, 0);
  const KeyCase cases[] = {
      {kDown, 0, 0, 0, 0, KEY_PASS},
      {0x0102, kF2, 0, 0, 0, KEY_PASS},  // WM_CHAR is not judged
      {kDown, kEsc, 0, 0, 0, KEY_PASS},
      {kDown, kEsc, 1, 0, 0, KEY_SWALLOW},
      {kUp, kEsc, 0, 0, 0, KEY_PASS},
      {kDown, kF1, 1, 0, 0, KEY_SWALLOW},
      {kSysDown, kF1, 1, 0, 1, KEY_SWALLOW},
      {kDown, kF2, 0, 0, 0, KEY_CONTROLS_CARD},
      {kDown, kF3, 0, 0, 0, KEY_OBJECTIVES},
      {kDown, kF3, 1, 0, 0, KEY_SWALLOW},  // a held F3 opens the objectives once
      {kUp, kF3, 0, 0, 0, KEY_SWALLOW},
      {kDown, kF5, 0, 0, 0, KEY_TOGGLE_MINIMAP},
      {kDown, kF6, 0, 0, 0, KEY_FRAME_COUNTER},
      {kDown, kF9, 0, 0, 0, KEY_PHYSICS_WATCH},
      {kDown, kF10, 0, 0, 0, KEY_CHEATS_MENU},
      {kSysDown, kF10, 0, 0, 0, KEY_CHEATS_MENU},  // F10 comes as a system key
      {kSysUp, kF10, 0, 0, 0, KEY_SWALLOW},
      {kSysDown, kF4, 0, 0, 1, KEY_CLOSE_REQUEST},
      {kSysDown, kF4, 1, 0, 1, KEY_SWALLOW},
      {kSysUp, kF4, 0, 0, 1, KEY_SWALLOW},
      {kDown, kF4, 0, 0, 0, KEY_SHOW_OBJECTIVE},
      {kSysDown, kF4, 0, 0, 0, KEY_SWALLOW},  // only a plain WM_KEYDOWN shows the objective
      {kDown, kF4, 1, 0, 0, KEY_SWALLOW},
      {kUp, kF4, 0, 0, 0, KEY_SWALLOW},
      {kDown, kF11, 0, 0, 0, KEY_TOGGLE_FULLSCREEN},
      {kDown, kF11, 1, 0, 0, KEY_SWALLOW},
      {kDown, kF11, 0, 1, 0, KEY_SWALLOW},
      {kDown, kF12, 0, 0, 0, KEY_SWALLOW},
      {kUp, kF12, 0, 0, 0, KEY_SWALLOW},
      {kDown, kF7, 0, 0, 0, KEY_PASS},
      {kDown, kF8, 0, 0, 0, KEY_PASS},
      {kDown, 'W', 0, 0, 0, KEY_PASS},
  };
  expect_keys(cases, sizeof cases / sizeof cases[0]);
}

TEST(RulesHostKeys, QuickKeysTakeOverTheirKeys) {
  // A quick key is looked up before the key's usual meaning, so F5 saves and no longer toggles the
  // minimap. Repeats, releases and the system key forms are swallowed, which keeps half of a key
  // press from reaching the game.
  key_policy_set_quick_keys(kF5, kF8);
  const KeyCase with_both[] = {
      {kDown, kF5, 0, 0, 0, KEY_QUICK_SAVE},  // no longer the minimap
      {kDown, kF5, 1, 0, 0, KEY_SWALLOW},    {kUp, kF5, 0, 0, 0, KEY_SWALLOW},
      {kSysDown, kF5, 0, 0, 1, KEY_SWALLOW}, {kSysUp, kF5, 0, 0, 0, KEY_SWALLOW},
      {kDown, kF8, 0, 0, 0, KEY_QUICK_LOAD}, {kUp, kF8, 0, 0, 0, KEY_SWALLOW},
  };
  expect_keys(with_both, sizeof with_both / sizeof with_both[0]);

  key_policy_set_quick_keys(kF5, kF5);  // a load key equal to the save key means none
  const KeyCase same_key[] = {
      {kDown, kF5, 0, 0, 0, KEY_QUICK_SAVE},
      {kDown, kF8, 0, 0, 0, KEY_PASS},
  };
  expect_keys(same_key, sizeof same_key / sizeof same_key[0]);

  // This hands F5 back to the minimap and leaves no quick keys set for tests that run later.
  key_policy_set_quick_keys(0, 0);
  const KeyCase after_reset[] = {{kDown, kF5, 0, 0, 0, KEY_TOGGLE_MINIMAP}};
  expect_keys(after_reset, 1);
  EXPECT_STREQ(key_action_name(99), "?");
}

TEST(RulesHostKeys, OpensGameWindow) {
  // Only the first plain WM_KEYDOWN of Esc or F1 counts. Repeats, releases, the system key form
  // and F2 do not.
  EXPECT_EQ(key_opens_game_window(kDown, kEsc, 0), 1);
  EXPECT_EQ(key_opens_game_window(kDown, kF1, 0), 1);
  EXPECT_EQ(key_opens_game_window(kDown, kEsc, 1), 0);
  EXPECT_EQ(key_opens_game_window(kSysDown, kEsc, 0), 0);
  EXPECT_EQ(key_opens_game_window(kUp, kEsc, 0), 0);
  EXPECT_EQ(key_opens_game_window(kDown, kF2, 0), 0);
}

TEST(RulesOpenPress, ReleaseOfThePressThatOpenedAWindowIsKept) {
  open_press_t p;
  open_press_reset(&p);
  // Esc over the game view opens the game's menu: the window count grows from 1 to 2.
  open_press_keydown(&p, kEsc, 0, 1, 1);
  open_press_keydown(&p, kEsc, 1, 1, 2);  // a repeat changes nothing
  // The repeat came with a count of 2. Had it replaced the stored depth, the release at 2 would no
  // longer see any growth and would not be kept.
  EXPECT_EQ(p.depth, 1);
  // The wrong key is refused without disarming, as the matching release in the next line still
  // succeeds.
  EXPECT_EQ(open_press_keyup(&p, kF1, 2), 0) << "another key";
  EXPECT_EQ(open_press_keyup(&p, kEsc, 2), 1);
  EXPECT_EQ(open_press_keyup(&p, kEsc, 2), 0) << "the release disarmed it";

  // The window count did not grow: the release reaches the game, and disarms.
  open_press_keydown(&p, kF1, 0, 1, 2);
  // The press was recorded at depth 2 and the count is still 2 on release, so no window was opened
  // by it.
  EXPECT_EQ(open_press_keyup(&p, kF1, 2), 0);
  EXPECT_EQ(p.armed, 0);

  // Pressed while a menu is on top: not armed.
  open_press_keydown(&p, kEsc, 0, 0, 1);
  EXPECT_EQ(p.armed, 0);
  EXPECT_EQ(open_press_keyup(&p, kEsc, 3), 0);

  // Other keys are not recorded.
  open_press_reset(&p);
  open_press_keydown(&p, kF2, 0, 1, 1);
  // F2 leaves the reset record as it was, so its release can never be taken for one that opened a
  // window.
  EXPECT_EQ(p.key, 0);
}

TEST(RulesFrameRate, CounterWindows) {
  fps_counter_t c;
  fps_counter_init(&c, 1000, 0);
  int renewed = 0;
  // Frame 60 falls at 983 and frame 61 exactly at 1000, so the window closes once, on the last
  // frame. The rate is 61 frames over 1000 ticks; the window's frame count restarts while the
  // total runs on.
  for (int i = 1; i <= 61; ++i) renewed += fps_counter_present(&c, static_cast<int64_t>(i) * 1000 / 61);
  EXPECT_EQ(renewed, 1);
  EXPECT_DOUBLE_EQ(c.rate, 61.0);
  EXPECT_EQ(c.total, 61u);
  EXPECT_EQ(c.frames, 0u);

  // A late frame: 29 frames inside the first second, the 30th at 1500 ms.
  fps_counter_init(&c, 1000, 0);
  for (int i = 1; i <= 29; ++i) EXPECT_EQ(fps_counter_present(&c, i * 30), 0) << "frame " << i;
  EXPECT_EQ(fps_counter_present(&c, 1500), 1);
  // The rate divides by the time that really passed and not by the period: 30 frames in 1500 ms
  // give 20 per second.
  EXPECT_DOUBLE_EQ(c.rate, 20.0);

  // Idle for two periods drops the rate once.
  EXPECT_EQ(fps_counter_idle(&c, 3499), 0);
  EXPECT_EQ(fps_counter_idle(&c, 3500), 1);
  EXPECT_EQ(c.rate, 0.0);
  EXPECT_EQ(fps_counter_idle(&c, 3600), 0) << "already 0";

  fps_counter_init(&c, 0, 5);
  EXPECT_EQ(c.period, 1) << "period at least 1";
}

TEST(RulesFrameRate, TitleTexts) {
  char buf[32];
  title_fps_text(buf, sizeof buf, 59.94);
  EXPECT_STREQ(buf, "FPS: 59.9");
  // Six bytes hold five characters and the terminator, so the number is cut off but the text still
  // ends properly.
  title_fps_text(buf, 6, 59.94);
  EXPECT_STREQ(buf, "FPS: ");
  buf[0] = 'x';
  title_fps_text(buf, 0, 1.0);
  EXPECT_EQ(buf[0], 'x') << "size 0 writes nothing";

  // The size part needs its flag and a width above 0, and the rate part needs its flag and a rate
  // above 0; a part left out takes its separator with it. A buffer of 16 holds 15 characters,
  // which ends the text at "Dravenholt | 12". A null name counts as empty text, but the separator
  // after it stays.
  const struct {
    title_parts_t parts;
    size_t size;
    const char *want;
  } cases[] = {
      {{"Dravenholt", 1, 1280, 720, 1, 60.0}, 64, "Dravenholt | 1280x720 | FPS: 60.0"},
      {{"Dravenholt", 0, 1280, 720, 1, 60.0}, 64, "Dravenholt | FPS: 60.0"},
      {{"Dravenholt", 1, 0, 720, 1, 0.0}, 64, "Dravenholt"},
      {{"Dravenholt", 1, 1280, 720, 0, 60.0}, 64, "Dravenholt | 1280x720"},
      {{"Dravenholt", 1, 1280, 720, 1, 60.0}, 16, "Dravenholt | 12"},
      {{nullptr, 1, 640, 480, 0, 0.0}, 64, " | 640x480"},
  };
  for (const auto &c : cases) {
    char out[64];
    title_compose(&c.parts, out, c.size);
    EXPECT_STREQ(out, c.want) << "size " << c.size;
  }
}

TEST(RulesLifecycle, ActivationDeferredWhileLoading) {
  activation_defer_t a;
  activation_defer_init(&a);
  int32_t state = -1;
  EXPECT_EQ(activation_message(&a, 1, 0), 0);
  EXPECT_EQ(a.deferred, 1);
  // The held state 0 differs from the last one delivered, so it is handed out now and recorded as
  // delivered. Asking again finds nothing left.
  EXPECT_EQ(activation_after_load(&a, &state), 1);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(a.delivered, 0);
  EXPECT_EQ(activation_after_load(&a, &state), 0) << "nothing deferred any more";

  // Deactivated and activated again while loading: nothing to deliver.
  EXPECT_EQ(activation_message(&a, 0, 1), 1);
  EXPECT_EQ(activation_message(&a, 1, 0), 0);
  EXPECT_EQ(activation_message(&a, 1, 1), 0);
  state = -1;
  EXPECT_EQ(activation_after_load(&a, &state), 0);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(a.deferred, 0);

  int32_t out = -1;
  // A nonzero value is reduced to 1, both in the output and in the result, so callers can compare
  // states directly.
  EXPECT_EQ(activation_delivered(&out, 5), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(activation_delivered(&out, 0), 0);
  EXPECT_EQ(out, 0);
}

TEST(RulesLifecycle, SdlOwnership) {
  sdl_life_t l = {0, 0, nullptr};
  // Owners are told apart by address alone; the values of these variables play no part.
  int owner = 0, other = 0;
  EXPECT_EQ(sdl_life_may_start(&l), 1);
  EXPECT_EQ(sdl_life_may_stop(&l, &owner), 0);
  sdl_life_started(&l, &owner);
  EXPECT_EQ(sdl_life_may_start(&l), 0);
  // While SDL is running, only the owner that started it may stop it. After the stop nobody owns
  // it, so even the former owner is refused.
  EXPECT_EQ(sdl_life_may_stop(&l, &other), 0);
  EXPECT_EQ(sdl_life_may_stop(&l, &owner), 1);
  sdl_life_stopped(&l);
  EXPECT_EQ(sdl_life_may_stop(&l, &owner), 0);
}

TEST(RulesLifecycle, MessagesThatSkipSdl) {
  const uint32_t skip[] = {0x0F,  0x14,  0x21,  0x46,  0x47,  0x83,  0x84,  0x112,
                           0x200, 0x201, 0x20E, 0x233, 0x240, 0x2CC, 0x2E0, 0x2E4};
  // Several of these values sit right beside skipped ones: 0x1FF and 0x20F bound the run from
  // 0x200 to 0x20E, 0x234 follows 0x233, and 0x2E1 lies between 0x2E0 and 0x2E4. A range drawn one
  // step too wide fails here.
  const uint32_t keep[] = {0x01, 0x10, 0x1C, 0x100, 0x111, 0x1FF, 0x20F, 0x234, 0x2E1, 0x400};
  for (uint32_t m : skip) EXPECT_EQ(window_message_skips_sdl(m), 1) << "message 0x" << std::hex << m;
  for (uint32_t m : keep) EXPECT_EQ(window_message_skips_sdl(m), 0) << "message 0x" << std::hex << m;
}

}  // namespace
