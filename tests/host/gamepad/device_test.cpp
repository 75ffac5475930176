// The device side: roster, tracker and activity rules, the layer over a fake backend, and the
// SDL backend over SDL's virtual joystick.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "fake_pads.h"
#include "gm_memory.h"
#include "log_capture.h"
#include "pad_device.h"
#include "pad_menu.h"
#include "pad_play.h"
#include "pad_probe.h"

namespace {

TEST(PadRoster, AddRemoveAndActivity) {
  // Adding a pad returns its slot, or -1 when the id is already there or all eight slots are
  // taken.
  pad_roster_t r;
  pad_roster_init(&r);
  EXPECT_EQ(r.active, -1);
  EXPECT_EQ(pad_roster_add(&r, 7, 0), 0);
  EXPECT_EQ(r.active, 0) << "the first pad to connect is in use";
  EXPECT_EQ(pad_roster_add(&r, 7, 0), -1) << "an id stands in one slot only";
  EXPECT_EQ(pad_roster_add(&r, 8, 1), 1);
  EXPECT_EQ(pad_roster_add(&r, 9, 1), 2);
  EXPECT_EQ(r.active, 0);
  // Activity answers 1 only when the pad in use changes, so the same pad reporting again gives 0.
  EXPECT_EQ(pad_roster_activity(&r, 2), 1);
  EXPECT_EQ(pad_roster_activity(&r, 2), 0);
  EXPECT_EQ(pad_roster_activity(&r, 5), 0) << "a free slot";
  EXPECT_EQ(pad_roster_activity(&r, 9), 0) << "above 7";
  // The most recently used pad takes over from a departing pad in use.
  EXPECT_EQ(pad_roster_activity(&r, 1), 1);
  // Removal answers 1 when the departing pad was in use and another one had to take over.
  EXPECT_EQ(pad_roster_remove(&r, 8), 1);
  EXPECT_EQ(r.active, 2) << "slot 2 was used after slot 0";
  // Removing a pad that is not in use gives 0, the same answer as for an unknown id.
  EXPECT_EQ(pad_roster_remove(&r, 7), 0);
  EXPECT_EQ(pad_roster_remove(&r, 77), 0);
  EXPECT_EQ(pad_roster_add(&r, 10, 0), 0) << "lowest free slot";
  EXPECT_EQ(pad_roster_count(&r), 2);
  EXPECT_EQ(pad_roster_find(&r, 10), 0);
  EXPECT_EQ(pad_roster_find(&r, 8), -1);
  // Ids 10 and 9 hold slots 0 and 2, so these six fill slots 1 and 3 to 7. Id 25 is added last,
  // into slot 7, and so has the newest stamp when id 9 leaves.
  for (uint32_t id = 20; id < 26; ++id) EXPECT_GE(pad_roster_add(&r, id, 0), 0);
  EXPECT_EQ(pad_roster_add(&r, 30, 0), -1) << "a ninth pad";
  EXPECT_EQ(pad_roster_remove(&r, 9), 1);
  EXPECT_EQ(r.active, 7) << "the newest of the rest, by stamp";
}

TEST(PadTracker, SwitchesAndMouseBrushes) {
  pad_tracker_t t;
  pad_tracker_init(&t);
  // The tracker starts on the keyboard, so a key press changes nothing. The three event calls
  // answer 1 only when the device changes.
  EXPECT_EQ(pad_tracker_keyboard(&t), 0);
  EXPECT_EQ(pad_tracker_gamepad(&t), 1);
  EXPECT_EQ(pad_tracker_gamepad(&t), 0);
  // 10 counts every 300 ms: the gathered motion restarts each time.
  for (uint32_t now = 1000; now < 4000; now += 300)
    EXPECT_EQ(pad_tracker_mouse_motion(&t, 6, -4, now), 0) << now;
  EXPECT_EQ(t.device, 1);
  // 10 counts every 100 ms gather: 10, 20, 30 switches.
  EXPECT_EQ(pad_tracker_mouse_motion(&t, 10, 0, 5000), 0);
  EXPECT_EQ(pad_tracker_mouse_motion(&t, 0, 10, 5100), 0);
  EXPECT_EQ(pad_tracker_mouse_motion(&t, 0, 0, 5150), 0) << "no motion counts nothing";
  // Moving back left still adds 10 and does not cancel the earlier motion, so the sum reaches 30.
  EXPECT_EQ(pad_tracker_mouse_motion(&t, -10, 0, 5200), 1);
  EXPECT_EQ(t.motion, 0) << "a switch starts over";
  EXPECT_EQ(t.device, 0);
  EXPECT_EQ(t.changes, 2u);
  pad_tracker_gamepad(&t);
  // While a pad remains the player stays on it. With none left the tracker returns to the
  // keyboard, so the mouse button afterwards finds nothing to change.
  EXPECT_EQ(pad_tracker_pads_left(&t, 1), 0);
  EXPECT_EQ(pad_tracker_pads_left(&t, 0), 1);
  EXPECT_EQ(pad_tracker_mouse_button(&t), 0);
}

TEST(PadActivity, DriftNeverCountsAsUse) {
  const float dz = 0.15f;
  pad_activity_t a;
  pad_activity_reset(&a);
  lx_gamepad_state_t s{};
  // A stick 0.10 beyond the dead zone is taken for drift, however long it stays there; 0.21 beyond
  // it counts as use.
  s.left_x = dz + 0.1f;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 0) << i;
  s.left_x = -(dz + 0.21f);
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 1);
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 0) << "latched";
  // 0.16 is still outside the dead zone of 0.15, so the stick's latch stays set and the next push
  // is not a new one.
  s.left_x = dz + 0.01f;
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 0);
  s.left_x = dz + 0.3f;
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 0) << "not back inside the dead zone yet";
  // Inside the dead zone the latch is released. The update in between is needed, as the rule sees
  // nothing but the states passed to it.
  s.left_x = 0.0f;
  pad_activity_update(&a, &s, dz, 0.12f);
  s.left_x = dz + 0.3f;
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 1);
  // Triggers: 0.15 beyond their dead zone.
  s = {};
  s.right_trigger = 0.12f + 0.1f;
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 0);
  s.right_trigger = 0.12f + 0.16f;
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 1);
  // A new button counts; the trigger bits never do.
  s.buttons = LX_PAD_LTRIGGER;
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 0);
  s.buttons |= LX_PAD_NORTH;
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 1);
  EXPECT_EQ(pad_activity_update(&a, &s, dz, 0.12f), 0);
}

TEST(PadRumble, Motors) {
  // Strengths are limited to 0 to 1, multiplied by 65535 and cut to a whole number: 0.5 gives
  // 32767.5 and so 32767.
  struct Case {
    float strength;
    uint16_t motor;
  } cases[] = {{-0.5f, 0}, {0.5f, 32767}, {2.0f, 65535}, {1.0f, 65535}, {0.0f, 0}};
  for (const Case &c : cases) {
    // Starting from 1 shows that a result of 0 was really written.
    uint16_t lo = 1, hi = 1;
    pad_rumble_motors(&lo, &hi, c.strength, c.strength);
    EXPECT_EQ(lo, c.motor) << c.strength;
    EXPECT_EQ(hi, c.motor) << c.strength;
  }
  // Types up to 11 pass through unchanged; anything outside the range becomes 0, the unknown type.
  EXPECT_EQ(pad_sdl_type(11), 11);
  EXPECT_EQ(pad_sdl_type(12), 0);
  EXPECT_EQ(pad_sdl_type(-1), 0);
}

class PadLayer : public ::testing::Test {
 protected:
  // The fake pads are static and outlive a test, so they are reset first. The backend has to be
  // chosen before a test starts the layer.
  void SetUp() override {
    FakePads::reset();
    lx_gamepad_set_backend(FakePads::table());
    dvh_gamepad_defaults(&settings);
  }
  void TearDown() override {
    // The layer shuts down while the fake is still its backend, so open pads are closed through
    // the table that opened them. Null then brings back the default backend.
    lx_gamepad_shutdown();
    lx_gamepad_set_backend(nullptr);
  }
  // Polls at successive scan times.
  void poll() {
    // 250 ms is more than the 200 ms between scans, so every call both looks for pads and reads
    // them. A test can plug a pad in and see it after one poll.
    now += 250;
    lx_gamepad_poll_at(now);
  }
  dvh_gamepad_settings_t settings;
  uint32_t now = 1000;
  // As a member, the capture opens before SetUp and closes after TearDown, so lines written while
  // the layer starts and stops land in it too.
  LogCapture log;
};

TEST_F(PadLayer, OffAnswersNothing) {
  // When the backend fails to start, the layer stays off: a poll does not even ask for the list of
  // pads, and the other calls give empty answers.
  FakePads::init_fails = true;
  EXPECT_EQ(lx_gamepad_init(&settings), 0);
  EXPECT_EQ(log.count("gamepads are not available: fake backend refused"), 1) << log.text();
  FakePads::pads[0].plugged = true;
  poll();
  EXPECT_EQ(lx_gamepad_connected(), 0);
  EXPECT_EQ(FakePads::lists, 0);
  EXPECT_EQ(lx_gamepad_rumble(100, 1, 1), 0);
  lx_gamepad_prompts_t p;
  gamepad_prompts(&p);
  EXPECT_EQ(p.pad_in_use, 0);
}

TEST_F(PadLayer, TwoPadsSecondTakesOverAndGivesBack) {
  ASSERT_EQ(lx_gamepad_init(&settings), 1);
  EXPECT_EQ(log.count("settings: look 100%/100%, invert Y off, stick deadzone 15%, trigger deadzone 12%"), 1)
      << log.text();
  FakePads::pads[0].plugged = true;
  FakePads::pads[1].plugged = true;
  FakePads::pads[1].info.rumble = 1;
  FakePads::pads[1].info.vendor = 0x045e;
  FakePads::pads[1].info.product = 0x0b13;
  poll();
  EXPECT_EQ(lx_gamepad_connected(), 1);
  EXPECT_EQ(log.count("Xbox controller connected: pad 0 (0000:0000), in use"), 1) << log.text();
  // The line end right after the bracket shows that the second pad is not announced as in use.
  EXPECT_EQ(log.count("Xbox controller connected: pad 1 (045e:0b13, rumble)\n"), 1) << log.text();

  FakePads::pads[0].state.left_x = 0.3f;  // small drift on the pad in use is still read
  // A button on the second pad makes it the pad in use, and from then on the layer's state is read
  // from it.
  FakePads::pads[1].state.buttons = LX_PAD_SOUTH;
  poll();
  EXPECT_EQ(log.count("now using: pad 1"), 1) << log.text();
  EXPECT_EQ(lx_gamepad_state()->buttons, (uint32_t)LX_PAD_SOUTH);
  EXPECT_EQ(lx_gamepad_device(), 1);
  poll();
  EXPECT_EQ(log.count("now using: pad 1"), 1) << "held, not pressed again";

  // Rumble goes to the pad in use. The strengths 0.5 and 2.0 arrive as 32767 and 65535.
  EXPECT_EQ(lx_gamepad_rumble(250, 0.5f, 2.0f), 1);
  EXPECT_EQ(FakePads::pads[1].rumble_low, 32767);
  EXPECT_EQ(FakePads::pads[1].rumble_high, 65535);
  EXPECT_EQ(FakePads::pads[1].rumble_ms, 250u);

  FakePads::pads[1].plugged = false;
  poll();
  EXPECT_EQ(log.count("controller disconnected: pad 1"), 1) << log.text();
  EXPECT_EQ(log.count("now using: pad 0"), 1) << log.text();
  // Pad 0 is in use again, so its own stick value shows up in the state within the same poll.
  EXPECT_FLOAT_EQ(lx_gamepad_state()->left_x, 0.3f);
  lx_gamepad_stats_t st;
  lx_gamepad_stats(&st);
  EXPECT_EQ(st.connected, 2u);
  EXPECT_EQ(st.disconnected, 1u);
  // Only turning from keyboard to pad counts here. The moves from pad 0 to pad 1 and back are no
  // device changes.
  EXPECT_EQ(st.device_changes, 1u);
  EXPECT_EQ(st.rumble_requests, 1u);
  lx_gamepad_log_summary();
  EXPECT_EQ(
      log.count(
          "summary: 2 connected, 1 disconnected, 1 device changes, 0 gameplay frames with gamepad input"),
      1)
      << log.text();
}

TEST_F(PadLayer, ButtonHeldWhilePluggedInIsNotUse) {
  ASSERT_EQ(lx_gamepad_init(&settings), 1);
  FakePads::pads[0].plugged = true;
  poll();
  FakePads::pads[1].plugged = true;
  // The button is already down when the scan opens the pad, so it is part of the starting state.
  // It has to be released and pressed again to count.
  FakePads::pads[1].state.buttons = LX_PAD_NORTH;
  poll();
  poll();
  EXPECT_EQ(log.count("now using: pad 1"), 0) << log.text();
  FakePads::pads[1].state.buttons = 0;
  poll();
  FakePads::pads[1].state.buttons = LX_PAD_NORTH;
  poll();
  EXPECT_EQ(log.count("now using: pad 1"), 1) << log.text();
}

TEST_F(PadLayer, KeyboardAndLastPadLeaving) {
  ASSERT_EQ(lx_gamepad_init(&settings), 1);
  FakePads::pads[0].plugged = true;
  poll();
  FakePads::pads[0].state.buttons = LX_PAD_WEST;
  poll();
  ASSERT_EQ(lx_gamepad_device(), 1);
  lx_gamepad_play_state()->crouch_latch = 1;
  lx_gamepad_note_keyboard();
  EXPECT_EQ(lx_gamepad_device(), 0);
  EXPECT_EQ(lx_gamepad_play_state()->crouch_latch, 0) << "the play state is released";
  lx_gamepad_note_keyboard();
  lx_gamepad_stats_t st;
  lx_gamepad_stats(&st);
  EXPECT_EQ(st.device_changes, 2u) << "to the pad and back, the second key press counts nothing";

  // Use is noticed on a new press. Without a poll in the released state, the button would look
  // held and the player would stay on the keyboard.
  FakePads::pads[0].state.buttons = 0;
  poll();
  FakePads::pads[0].state.buttons = LX_PAD_WEST;
  poll();
  ASSERT_EQ(lx_gamepad_device(), 1);
  FakePads::pads[0].plugged = false;
  poll();
  EXPECT_EQ(lx_gamepad_device(), 0);
  const lx_gamepad_state_t *s = lx_gamepad_state();
  // With no pad left the state is empty, so the button that was down when the pad left cannot stay
  // pressed.
  EXPECT_EQ(s->buttons, 0u);
  lx_gamepad_stats(&st);
  EXPECT_EQ(st.device_changes, 3u) << "the last pad leaving is no device change";
  EXPECT_EQ(lx_gamepad_connected(), 0);
  EXPECT_EQ(FakePads::closes, 1);
}

TEST_F(PadLayer, ScanEvery200MsAndRefusedPads) {
  ASSERT_EQ(lx_gamepad_init(&settings), 1);
  lx_gamepad_poll_at(5000);
  lx_gamepad_poll_at(5100);
  // 199 ms after the first scan is too early; 5200 is exactly 200 ms and scans again.
  lx_gamepad_poll_at(5199);
  EXPECT_EQ(FakePads::lists, 1);
  lx_gamepad_poll_at(5200);
  EXPECT_EQ(FakePads::lists, 2);
  lx_gamepad_poll_at(100);  // the clock went back
  EXPECT_EQ(FakePads::lists, 3);

  FakePads::pads[0].plugged = true;
  FakePads::pads[0].refuse_open = true;
  // Time moves well past the last scan at 100, so the next poll looks for pads.
  now = 6000;
  poll();
  EXPECT_EQ(log.count("a controller could not be opened: fake backend refused"), 1) << log.text();
  FakePads::pads[0].refuse_open = false;
  // A pad that could not be opened is tried again at the next scan and needs no replugging.
  poll();
  EXPECT_EQ(lx_gamepad_connected(), 1);
  // A ninth pad is opened, refused and closed at each scan.
  for (int i = 1; i < 9; ++i) FakePads::pads[i].plugged = true;
  poll();
  const int closes = FakePads::closes;
  EXPECT_EQ(closes, 1);
  poll();
  EXPECT_EQ(FakePads::closes, 2);
}

TEST_F(PadLayer, PromptStyleFollowsThePad) {
  settings.glyph_style = DVH_GLYPH_AUTOMATIC;
  ASSERT_EQ(lx_gamepad_init(&settings), 1);
  lx_gamepad_prompts_t p;
  gamepad_prompts(&p);
  EXPECT_EQ(p.glyph_family, 0);
  EXPECT_EQ(p.pad_in_use, 0);
  FakePads::pads[0].plugged = true;
  FakePads::pads[0].info.type = 7;  // Switch Pro
  poll();
  gamepad_prompts(&p);
  // The glyph family follows the connected pad at once, while pad_in_use waits for the first
  // input.
  EXPECT_EQ(p.glyph_family, 3);
  EXPECT_EQ(p.pad_in_use, 0) << "connected, not used yet";
  FakePads::pads[0].state.buttons = LX_PAD_EAST;
  poll();
  gamepad_prompts(&p);
  EXPECT_EQ(p.pad_in_use, 1);
  EXPECT_EQ(p.settings->stick_deadzone, 15);
}

// The self-check's probes run the layer and its UI step for real and leave them as found.
TEST_F(PadLayer, SelfCheckProbesDriveTheLayerAndLeaveItAsFound) {
  char why[160];
  ASSERT_EQ(lx_gamepad_probe_layer(why, sizeof why), 1) << why;
  lx_gamepad_stats_t stats;
  lx_gamepad_stats(&stats);
  EXPECT_EQ(stats.connected, 1u) << "the stand-in pad was opened";
  EXPECT_EQ(stats.device_changes, 1u) << "its press turned the player to the pad";
  // The counters can still be read after the probe, although the layer is off again.
  EXPECT_EQ(lx_gamepad_on(), 0);

  // The menu probe builds its own guest memory and refuses to run when some exists, so any left
  // over is released first.
  gm_shutdown();
  ASSERT_EQ(lx_gamepad_probe_menu(why, sizeof why), 1) << why;
  EXPECT_EQ(gm_ready(), 0) << "the scratch guest address space is released";
  EXPECT_EQ(gamepad_menu_pointer_free(), 0u);

  // The backend chosen before the probes is the one the layer starts on afterwards.
  FakePads::pads[0].plugged = true;
  ASSERT_EQ(lx_gamepad_init(&settings), 1);
  poll();
  // The count goes up on the fake, which shows that the probes put the chosen backend back.
  EXPECT_EQ(FakePads::opens, 1);
  lx_gamepad_shutdown();

  // Guest memory of a run is never the probe's to build in.
  ASSERT_EQ(gm_init(nullptr, 0), 1);
  EXPECT_EQ(lx_gamepad_probe_menu(why, sizeof why), 0);
  EXPECT_STREQ(why, "not run: guest memory already exists");
  gm_shutdown();
}

// The SDL backend over SDL's virtual joystick: no hardware needed.
TEST(PadSdl, VirtualJoystick) {
  LogCapture log;
  lx_gamepad_set_backend(nullptr);
  dvh_gamepad_settings_t settings;
  dvh_gamepad_defaults(&settings);
  ASSERT_EQ(lx_gamepad_init(&settings), 1) << SDL_GetError();
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");

  SDL_VirtualJoystickDesc desc;
  // Clears the description and fills in its version, so it has to come before the fields are set.
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  // Fifteen buttons reach from SOUTH to DPAD_RIGHT in SDL's order, which takes in both buttons
  // pressed below.
  desc.nbuttons = 15;
  desc.vendor_id = 0x28DE;
  desc.product_id = 0x1205;
  desc.name = "A virtual pad with a name that is much longer than sixty-three characters, cut";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  // The test keeps its own handle to set buttons and axes; the layer opens the pad separately.
  SDL_Joystick *joystick = SDL_OpenJoystick(id);
  ASSERT_NE(joystick, nullptr);

  uint32_t now = 10000;
  lx_gamepad_poll_at(now);
  EXPECT_EQ(lx_gamepad_connected(), 1);
  // The layer keeps 63 characters of a name, so the log must show exactly this much before the
  // bracket.
  const std::string cut = std::string(desc.name).substr(0, 63);
  EXPECT_EQ(log.count("Steam Deck controller connected: " + cut + " (28de:1205"), 1) << log.text();

  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX, 32767);
  // -32768 divided by 32767 lies slightly below -1, which makes this the value that needs the
  // clamp.
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHTY, -32768);
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  // 10 ms is too soon for a new scan, but pads already open are read at every poll.
  lx_gamepad_poll_at(now += 10);
  const lx_gamepad_state_t *s = lx_gamepad_state();
  EXPECT_EQ(s->buttons, (uint32_t)(LX_PAD_SOUTH | LX_PAD_DPLEFT)) << std::hex << s->buttons;
  EXPECT_FLOAT_EQ(s->left_x, 1.0f);
  EXPECT_FLOAT_EQ(s->right_y, -1.0f) << "clamped to -1";
  EXPECT_FLOAT_EQ(s->left_trigger, 1.0f);
  EXPECT_GE(s->right_trigger, 0.0f);
  EXPECT_EQ(lx_gamepad_device(), 1);

  SDL_CloseJoystick(joystick);
  SDL_DetachVirtualJoystick(id);
  // 300 ms later a scan is due again, and it finds the pad gone.
  lx_gamepad_poll_at(now += 300);
  EXPECT_EQ(lx_gamepad_connected(), 0);
  EXPECT_EQ(log.count("controller disconnected: A virtual pad"), 1) << log.text();
  lx_gamepad_shutdown();
}

}  // namespace
