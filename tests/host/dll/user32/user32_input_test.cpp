// Host events into window messages and PeekMessageA's order of answers.
#include "lx_shutdown.h"
#include "user32_fixture.h"

namespace u32test {
namespace {

// Builds a key event. The virtual key goes to wParam, while scan is the host's scan code, which
// the tests find unchanged in bits 16-23 of lParam (226 appears as 0xE2).
lx_window_event_t key(uint32_t vk, int down, int scan, int repeat = 0) {
  lx_window_event_t e = {};
  e.kind = LX_EV_KEY, e.code = int32_t(vk), e.down = down, e.scan = scan, e.repeat = repeat;
  return e;
}

class Input : public User32 {
 protected:
  // The base set-up must run first, since it starts the guest and resets the shared state. Class
  // style 0x8 is CS_DBLCLKS, without which no 0x203 would be sent. The window is created hidden,
  // so paint messages don't get into tests that don't show it.
  void SetUp() override {
    User32::SetUp();
    hwnd = create(register_class("Main", 0x8), 0);
    msg = buf(28);
  }
  // Takes the next queued message (PM_REMOVE); false when none.
  bool next(uint32_t first = 0, uint32_t last = 0) {
    return u("PeekMessageA", {msg, 0, first, last, 1}) == 1;
  }
  // These read the fields of the 28-byte MSG record at msg. They describe the last message
  // fetched, so they are meaningful only after a successful peek.
  uint32_t message() { return rd(msg + 4); }
  uint32_t wparam() { return rd(msg + 8); }
  uint32_t lparam() { return rd(msg + 12); }
  uint32_t hwnd = 0, msg = 0;
};

TEST_F(Input, KeyLParamBits) {
  // The low word is the repeat count, bit 29 means Alt is held, bit 30 that the key was already
  // down and bit 31 a release. The rows share one key state and their order matters: Alt (0x12)
  // goes down before 0x58, so that key arrives as 0x104 and 0x105, its release being 0xE0000000 +
  // (27 << 16) + 1 = 0xE01B0001.
  struct Case {
    lx_window_event_t event;
    uint32_t message, lparam;
  } cases[] = {
      {key(0x41, 1, 4), 0x100, 0x00040001},   {key(0x41, 1, 4, 1), 0x100, 0x40040001},
      {key(0x41, 0, 4), 0x101, 0xC0040001},   {key(0x12, 1, 226), 0x104, 0x20E20001},
      {key(0x58, 1, 27), 0x104, 0x201B0001},  {key(0x58, 0, 27), 0x105, 0xE01B0001},
      {key(0x12, 0, 226), 0x105, 0xE0E20001},
  };
  for (const Case &c : cases) {
    lx_user32_inject_event(&c.event);
    ASSERT_TRUE(next()) << std::hex << c.event.code;
    EXPECT_EQ(message(), c.message) << std::hex << c.event.code;
    EXPECT_EQ(wparam(), uint32_t(c.event.code));
    EXPECT_EQ(lparam(), c.lparam) << std::hex << c.event.code << " " << lparam();
  }
}

TEST_F(Input, KeyTableAndHostKeys) {
  const lx_window_event_t a = key(0x41, 1, 4), f11 = key(0x7A, 1, 68);
  lx_user32_inject_event(&a);
  EXPECT_EQ(u("GetAsyncKeyState", {0x41}), 0x8000u);
  // The answer is a 16-bit value of -128 for a key that is down, hence 0xFF80. An index beyond the
  // 256 keys answers 0.
  EXPECT_EQ(u("GetKeyState", {0x41}), 0xFF80u);
  EXPECT_EQ(u("GetKeyState", {300}), 0u);
  const uint32_t queued = lx_user32_queue_length();
  // F11 is kept by the host to toggle fullscreen, so it may reach neither the key table nor the
  // queue.
  lx_user32_inject_event(&f11);
  EXPECT_EQ(u("GetAsyncKeyState", {0x7A}), 0u) << "a host key leaves no trace";
  EXPECT_EQ(lx_user32_queue_length(), queued);
  EXPECT_EQ(lx_virtual_state()->fullscreen_toggles, 1u);
}

TEST_F(Input, DoubleClicksNeedTheSamePlace) {
  lx_window_event_t press = {}, release = {}, move = {};
  press.kind = release.kind = LX_EV_BUTTON;
  press.code = release.code = 1;
  press.down = 1;
  move.kind = LX_EV_MOTION, move.x = 5, move.y = 6;
  // The second press is a double click (0x203). It uses up the pair, so the third press is a plain
  // 0x201. The fourth would pair with the third, but the pointer has moved to 5,6 in between and
  // it is 0x201 again.
  for (const lx_window_event_t *e : {&press, &release, &press, &release, &press, &move, &press})
    lx_user32_inject_event(e);
  std::vector<uint32_t> got;
  while (next()) got.push_back(message());
  EXPECT_EQ(got, (std::vector<uint32_t>{0x201, 0x202, 0x203, 0x202, 0x201, 0x200, 0x201}));
}

TEST_F(Input, WheelAndFocus) {
  lx_window_event_t wheel = {}, focus = {};
  wheel.kind = LX_EV_WHEEL, wheel.y = -120;
  focus.kind = LX_EV_FOCUS, focus.down = 0;
  lx_user32_inject_event(&wheel);
  lx_user32_inject_event(&focus);
  ASSERT_TRUE(next());
  EXPECT_EQ(message(), 0x20Au);
  // The wheel delta sits in the high word as a signed 16-bit value: -120 is 0xFF88.
  EXPECT_EQ(wparam() >> 16, 0xFF88u);
  // Message and wParam are packed into one number. Losing the focus gives WM_ACTIVATEAPP (0x1C),
  // WM_ACTIVATE (0x06) and WM_KILLFOCUS (0x08), in that order and each with wParam 0.
  std::vector<uint32_t> got;
  while (next()) got.push_back(message() << 8 | wparam());
  EXPECT_EQ(got, (std::vector<uint32_t>{0x1C00, 0x0600, 0x0800}));
}

TEST_F(Input, FilterSkipsMouseMessages) {
  lx_window_event_t moveto = {};
  moveto.kind = LX_EV_MOTION, moveto.x = 3, moveto.y = 4;
  lx_user32_inject_event(&moveto);
  const lx_window_event_t a = key(0x41, 1, 4);
  lx_user32_inject_event(&a);
  // The mouse move is older but lies outside the key range. The filter must pass over it without
  // dropping it, so the next unfiltered peek still finds it.
  ASSERT_TRUE(next(0x100, 0x108));
  EXPECT_EQ(message(), 0x100u);
  ASSERT_TRUE(next());
  EXPECT_EQ(message(), 0x200u);
  EXPECT_EQ(lparam(), 4u << 16 | 3u);
}

TEST_F(Input, QuitComesAfterTheQueueAndStaysWithoutRemove) {
  lx_user32_post(hwnd, 0x400, 0, 0);
  u("PostQuitMessage", {3});
  ASSERT_TRUE(next());
  EXPECT_EQ(message(), 0x400u);
  // The last argument 0 peeks without removing, so WM_QUIT (0x12) is still there for the next
  // call. Taking it once with removal ends it.
  ASSERT_EQ(u("PeekMessageA", {msg, 0, 0, 0, 0}), 1u);
  EXPECT_EQ(message(), 0x12u);
  EXPECT_EQ(wparam(), 3u);
  ASSERT_TRUE(next());
  EXPECT_EQ(message(), 0x12u);
  EXPECT_FALSE(next());
}

TEST_F(Input, PaintUntilValidatedThenTimers) {
  u("ShowWindow", {hwnd, 1});
  u("SetTimer", {hwnd, 9, 0, 0});
  // A paint message isn't used up by removal: it comes back while the window has an invalid area,
  // and it holds back the timer. WM_TIMER (0x113) shows only after ValidateRect.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(next());
    EXPECT_EQ(message(), 0x0Fu) << i;
  }
  u("ValidateRect", {hwnd, 0});
  ASSERT_TRUE(next());
  EXPECT_EQ(message(), 0x113u);
  EXPECT_EQ(wparam(), 9u);
}

TEST_F(Input, IdleLimitStopsTheRun) {
  lx_user32_set_idle_limit(3);
  // Calls the fixture directly, because User32::call treats any stop as a test failure and here
  // the last call has to stop.
  call_t c = {};
  c.va = hle_resolve("user32.dll", "PeekMessageA", 0);
  c.count = 5;
  c.args[0] = msg;
  EXPECT_EQ(GuestFixture::call(c), 0);
  lx_user32_post(hwnd, 0x400, 0, 0);
  EXPECT_EQ(GuestFixture::call(c), 0);
  // Until now the posted message was only looked at; this call removes it. After that come two
  // empty polls, and the third reaches the limit of 3 and stops with 6. The empty poll at the very
  // start no longer counts.
  c.args[4] = 1;
  EXPECT_EQ(GuestFixture::call(c), 0) << "an answered message starts the count again";
  EXPECT_EQ(GuestFixture::call(c), 0);
  EXPECT_EQ(GuestFixture::call(c), 0);
  EXPECT_EQ(GuestFixture::call(c), 6);
  EXPECT_EQ(lx_diag()->va, 3u);
  EXPECT_STREQ(lx_diag()->message, "idle: the guest polls for messages and gets none");
  lx_user32_set_idle_limit(0);
}

TEST_F(Input, CloseButtonRequestsTheShutdown) {
  // The shutdown state is outside the fixture and SetUp doesn't clear it, so the test resets it
  // before and after.
  lx_shutdown_reset();
  lx_window_event_t quit = {};
  quit.kind = LX_EV_QUIT;
  lx_user32_inject_event(&quit);
  EXPECT_EQ(lx_user32_queue_length(), 0u);
  EXPECT_EQ(lx_shutdown_state(), 1);
  EXPECT_EQ(lx_shutdown_reason(), 1);
  lx_shutdown_reset();
}

TEST_F(Input, BackendEventsAreTakenOnlyWhileTheWindowIsOpen) {
  const lx_window_event_t a = key(0x41, 1, 4);
  // This puts the event in the backend and not directly into user32. It must wait there, not be
  // lost, until the window is shown.
  lx_virtual_queue_event(&a);
  EXPECT_FALSE(next());
  u("ShowWindow", {hwnd, 1});
  // Without this, paint messages would keep coming and the loop below would never get past them.
  // The loop skips what showing the window queued and ends early if the queue runs dry.
  u("ValidateRect", {hwnd, 0});
  ASSERT_TRUE(next());
  while (message() != 0x100 && next()) {
  }
  EXPECT_EQ(message(), 0x100u);
}

}  // namespace
}  // namespace u32test

#include "lx_overlay_requests.h"

namespace u32test {
namespace {

TEST_F(Input, HostFeaturesTakePointerEventsAndCharacters) {
  // An overlay hook that answers 1 takes the event away from the game: here every button press and
  // the character 'm'.
  lx_overlay_calls_t calls = {};
  calls.features_running = [] { return int32_t(1); };
  calls.pointer_button = [](int32_t, int32_t, int32_t, int32_t) { return int32_t(1); };
  calls.menu_char = [](int32_t code) { return int32_t(code == 'm'); };
  lx_overlay_set_calls(&calls);
  lx_window_event_t press = {}, m = {}, n = {};
  press.kind = LX_EV_BUTTON, press.code = 1, press.down = 1;
  m.kind = n.kind = LX_EV_CHAR;
  m.code = 'm', n.code = 'n';
  lx_user32_inject_event(&press);
  lx_user32_inject_event(&m);
  lx_user32_inject_event(&n);
  // Removed before the checks, since a failing ASSERT returns at once and would leave the hooks in
  // place for later tests.
  lx_overlay_set_calls(nullptr);
  ASSERT_TRUE(next());
  EXPECT_EQ(message(), 0x102u) << "only the character the menu did not take";
  EXPECT_EQ(wparam(), uint32_t('n'));
  EXPECT_FALSE(next());
  // A press taken by the overlay must not mark the left button as down either.
  EXPECT_EQ(u("GetAsyncKeyState", {1}), 0u);
}

}  // namespace
}  // namespace u32test

#include <fstream>
#include <sstream>

#include "dvh_temp_folder.h"
#include "lx_log.h"
#include "physics_watch.h"

namespace u32test {
namespace {

// F9 from the virtual backend asks the physics watch for a snapshot; the next gameplay frame
// writes the block, here of a game that has no player yet.
TEST_F(Input, F9AsksThePhysicsWatchForASnapshot) {
  TempFolder temp("dvh-f9");
  const std::string path = temp.path() + "/run.log";
  ASSERT_EQ(lx_log_open(nullptr, path.c_str()), 1);
  lx_log_quiet(1);
  physics_watch_reset();
  lx_overlay_calls_t calls = {};
  calls.features_running = [] { return int32_t(1); };
  // Connects F9 to the real watch; the request only arms a snapshot, and the first read after it
  // writes the block.
  calls.physics_watch_request = physics_watch_request;
  lx_overlay_set_calls(&calls);
  const uint32_t queued = lx_user32_queue_length();
  const lx_window_event_t f9 = key(0x78, 1, 67), f9_up = key(0x78, 0, 67);
  lx_user32_inject_event(&f9);
  lx_user32_inject_event(&f9_up);
  lx_overlay_set_calls(nullptr);
  EXPECT_EQ(lx_user32_queue_length(), queued) << "the game does not see the host key";
  pw_input_t input = {};
  // The values reappear in the input lines of the block: y 1.00, the two set bits of 0x41 as jump
  // 1 and hand 1, and the pad buttons as 0x00010.
  input.move_y = 1.0f, input.state = 0x41, input.pad_buttons = 0x10;
  physics_watch_read_at(&input, 2.5);
  physics_watch_read_at(&input, 2.6);  // one block only
  // The log is closed before it is read back, so the file is complete.
  lx_log_close();
  lx_log_quiet(0);
  std::ifstream in(path);
  std::string line, block;
  // Keeps only the watch's lines and cuts each one two characters after its first ']', which ends
  // a prefix in front of the tag; the expected text starts at the tag itself.
  while (std::getline(in, line))
    if (line.find("[physics-watch]") != std::string::npos) block += line.substr(line.find(']') + 2) + "\n";
  std::printf("%s", block.c_str());
  EXPECT_EQ(
      block,
      "[physics-watch] F9: snapshot at the next gameplay frame\n"
      "[physics-watch] MANUAL SNAPSHOT at 2.500 s, level ?, hint -1\n"
      "[physics-watch] location ?: player not found\n"
      "[physics-watch] cheats: Movement Speed 1.0x, Jump Height 1.0x, camera Normal; player "
      "rSpeedMultiplier -1.000\n"
      "[physics-watch] pelvis: no human pelvis\n"
      "[physics-watch] crouch height 0.000 (vel 0.000), jump request 0.000 0.000 0.000, voluntary 0\n"
      "[physics-watch] input: move x 0.00 y 1.00, state 0x00000041, hit 0x00000000 (jump 1, crouch 0, hand "
      "1, wrist 0, arm 0, grab 0, use 0)\n"
      "[physics-watch] hand input: LT 0, Move Hand seen by the game 0, mouse hand button 0, right stick 0.00 "
      "0.00, pad buttons 0x00010, host interface up 0\n"
      "[physics-watch] hand: no pelvis\n"
      "[physics-watch] distances: pelvis->hand -1.000, camera->hand -1.000, camera->pelvis -1.000, "
      "player->pelvis -1.000\n"
      "[physics-watch] camera Normal: not found\n"
      "[physics-watch] hand target (ControlArm): unused (rest pose); hand limit 1.600 m\n");
  physics_watch_reset();
}

}  // namespace
}  // namespace u32test
