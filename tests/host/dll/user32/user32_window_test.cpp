// Windows: creation message order, handles, showing, geometry, longs, text and destruction.
#include "user32_fixture.h"

namespace u32test {
namespace {

constexpr uint32_t WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000, WS_THICKFRAME = 0x00040000;

TEST_F(User32, CreationSendsTheCreateMessagesInOrder) {
  const uint32_t atom = register_class("Main");
  ASSERT_EQ(atom, 0xC000u);
  EXPECT_EQ(register_class("Main"), 0u) << "a duplicate name is refused";
  const uint32_t hwnd = create(atom, 0);
  EXPECT_EQ(hwnd, 0x101u);
  EXPECT_EQ(lx_user32_main_window(), hwnd);
  // In Win32 terms: WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE. A window created
  // without WS_VISIBLE gets nothing more.
  EXPECT_EQ(messages(), (std::vector<uint32_t>{0x24, 0x81, 0x83, 0x01}));
  uint32_t rect = buf(16);
  ASSERT_EQ(u("GetWindowRect", {hwnd, rect}), 1u);
  EXPECT_EQ(rd(rect + 8), 640u);
  EXPECT_EQ(rd(rect + 12), 480u);
}

TEST_F(User32, VisibleWindowIsShownAndActivated) {
  const uint32_t hwnd = create(register_class("Main"), WS_VISIBLE);
  ASSERT_NE(hwnd, 0u);
  // After the four creation messages come WM_SHOWWINDOW, the position pair WM_WINDOWPOSCHANGING
  // and WM_WINDOWPOSCHANGED, WM_MOVE and WM_SIZE, then activation: WM_ACTIVATEAPP, WM_NCACTIVATE,
  // WM_ACTIVATE and WM_SETFOCUS.
  EXPECT_EQ(messages(), (std::vector<uint32_t>{0x24, 0x81, 0x83, 0x01, 0x18, 0x46, 0x47, 0x03, 0x05, 0x1C,
                                               0x86, 0x06, 0x07}));
  EXPECT_EQ(u("GetActiveWindow", {}), hwnd);
  EXPECT_TRUE(lx_screen_window_is_open());
  EXPECT_EQ(lx_virtual_state()->visible, 1);
  EXPECT_STREQ(lx_virtual_state()->title, "Title");
}

TEST_F(User32, HandlesCarryGenerations) {
  const uint32_t atom = register_class("Main");
  const uint32_t first = create(atom, 0);
  ASSERT_EQ(u("DestroyWindow", {first}), 1u);
  const uint32_t second = create(atom, 0);
  // The low byte names the place and the bits above it the generation. The second window takes the
  // freed place 1 but is 0x201 instead of 0x101, so the old handle stays dead and cannot reach the
  // new window.
  EXPECT_EQ(second, 0x201u);
  EXPECT_EQ(u("DestroyWindow", {first}), 0u);
  EXPECT_EQ(u("IsIconic", {first}), 0u);
  EXPECT_EQ(lx_user32_window_exists(first), 0);
  EXPECT_EQ(lx_user32_window_exists(second), 1);
}

TEST_F(User32, FailedNcCreateLeavesNoTrace) {
  // There are two ways to refuse a window: 0 from WM_NCCREATE, and -1 from WM_CREATE. Each must
  // leave the window count at zero.
  nccreate_answer() = 0;
  EXPECT_EQ(create(register_class("Main"), 0), 0u);
  EXPECT_EQ(lx_user32_window_count(), 0u);
  EXPECT_EQ(lx_user32_main_window(), 0u);
  create_answer() = 0xFFFFFFFFu;
  nccreate_answer() = 1;
  // 0xC000 is the atom of the class registered above; the class outlives the window that failed.
  EXPECT_EQ(create(0xC000, 0), 0u);
  EXPECT_EQ(lx_user32_window_count(), 0u);
}

TEST_F(User32, UnknownClassSetsTheLastError) {
  EXPECT_EQ(create(str("Nope"), 0), 0u);
  // 1407 is ERROR_CANNOT_FIND_WND_CLASS.
  EXPECT_EQ(hle_last_error(), 1407u);
}

TEST_F(User32, DestroyInsideCreateStillAnswersTheHandle) {
  // The window procedure destroys its window while it is still being created. The creator gets the
  // handle it would have had, but calls on that handle then fail.
  destroy_in_create() = true;
  const uint32_t hwnd = create(register_class("Main"), 0);
  EXPECT_EQ(hwnd, 0x101u);
  EXPECT_EQ(lx_user32_window_exists(hwnd), 0);
  EXPECT_EQ(u("ShowWindow", {hwnd, 1}), 0u);
}

TEST_F(User32, MinimiseHidesAndReportsIconic) {
  const uint32_t hwnd = create(register_class("Main"), WS_VISIBLE);
  // Drops the creation messages, so that the first entry checked below comes from ShowWindow.
  seen().clear();
  EXPECT_EQ(u("ShowWindow", {hwnd, 5}), 1u);
  EXPECT_TRUE(seen().empty()) << "SW_SHOW on a visible window does nothing";
  // 6 is SW_MINIMIZE. The answer tells whether the window was visible before, and WM_SHOWWINDOW
  // with wparam 0 announces the hiding.
  EXPECT_EQ(u("ShowWindow", {hwnd, 6}), 1u);
  ASSERT_FALSE(seen().empty());
  EXPECT_EQ(seen()[0].message, 0x18u);
  EXPECT_EQ(seen()[0].wparam, 0u);
  EXPECT_EQ(lx_virtual_state()->visible, 0);
  EXPECT_EQ(u("IsIconic", {hwnd}), 1u);
  const uint32_t wp = buf(44);
  ASSERT_EQ(u("GetWindowPlacement", {hwnd, wp}), 1u);
  // Offset 8 of the placement record is showCmd, and 2 is SW_SHOWMINIMIZED.
  EXPECT_EQ(rd(wp + 8), 2u);
}

TEST_F(User32, ClientAreaAndClientToScreen) {
  const uint32_t hwnd = create(register_class("Main"), WS_CAPTION | WS_THICKFRAME, 10, 20, 640, 480);
  const uint32_t rect = buf(16);
  ASSERT_EQ(u("GetClientRect", {hwnd, rect}), 1u);
  // The sizing frame takes 4 on each side and the caption 18: 640 - 8 = 632 and 480 - 8 - 18 =
  // 454. The client origin follows from the same numbers: 10 + 4 = 14 across.
  EXPECT_EQ(rd(rect + 8), 632u);
  EXPECT_EQ(rd(rect + 12), 454u);
  const int32_t origin[2] = {0, 0};
  const uint32_t pt = put(origin, 8);
  ASSERT_EQ(u("ClientToScreen", {hwnd, pt}), 1u);
  EXPECT_EQ(rd(pt), 14u);
  // The caption lies above the client area too, as the client size counts it.
  EXPECT_EQ(rd(pt + 4), 24u + 18u);
}

TEST_F(User32, WindowLongs) {
  const uint32_t hwnd = create(register_class("Main"), 0);
  EXPECT_EQ(u("SetWindowLongA", {hwnd, 0, 0x44332211}), 0u);
  // The stored bytes are 11 22 33 44 in memory order. A read at offset 2 takes 33 44 and two zero
  // bytes after them, which is 0x00004433.
  EXPECT_EQ(u("GetWindowLongA", {hwnd, 2}), 0x00004433u) << "unaligned offsets read the extra bytes";
  // -6 is the instance handle: the write is ignored and the image base stays. -21, the user data,
  // does change, and its write answers the previous value 0.
  EXPECT_EQ(u("SetWindowLongA", {hwnd, uint32_t(-6), 5}), 0u);
  EXPECT_EQ(u("GetWindowLongA", {hwnd, uint32_t(-6)}), 0x400000u);
  EXPECT_EQ(u("SetWindowLongA", {hwnd, uint32_t(-21), 9}), 0u);
  EXPECT_EQ(u("GetWindowLongA", {hwnd, uint32_t(-21)}), 9u);
  EXPECT_EQ(u("GetWindowLongA", {hwnd, uint32_t(-4)}), kWndProc);
  EXPECT_EQ(u("GetWindowLongA", {hwnd, 29}), 0u);
}

TEST_F(User32, GetTextCopiesWhatFits) {
  const uint32_t hwnd =
      u("CreateWindowExA", {0, register_class("Main"), str("Hello"), 0, 0, 0, 10, 10, 0, 0, 0, 0});
  const uint32_t out = buf(8);
  // WM_GETTEXT with room for 4 counts the terminator, so 3 characters are copied. WM_GETTEXTLENGTH
  // (0x0E) still answers the full length.
  EXPECT_EQ(u("SendMessageA", {hwnd, 0x0D, 4, out}), 3u);
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(out, 4)), "Hel");
  EXPECT_EQ(u("SendMessageA", {hwnd, 0x0D, 0, out}), 0u);
  EXPECT_EQ(u("SendMessageA", {hwnd, 0x0E, 0, 0}), 5u);
  ASSERT_EQ(u("SetWindowTextA", {hwnd, str("Zed")}), 1u);
  EXPECT_EQ(u("SendMessageA", {hwnd, 0x0E, 0, 0}), 3u);
}

TEST_F(User32, CloseDestroysTheMainWindowAndItsQueue) {
  const uint32_t hwnd = create(register_class("Main"), WS_VISIBLE);
  ASSERT_TRUE(lx_screen_window_is_open());
  // One message belongs to the window and one to none, so the queue length after closing shows
  // which of them was dropped.
  lx_user32_post(hwnd, 0x400, 1, 2);
  lx_user32_post(0, 0x401, 1, 2);
  u("SetTimer", {hwnd, 3, 10, 0});
  seen().clear();
  // WM_CLOSE is sent, so the whole destruction has run when the call returns. WM_DESTROY and then
  // WM_NCDESTROY must be the last two messages the window sees.
  EXPECT_EQ(u("SendMessageA", {hwnd, 0x10, 0, 0}), 0u);
  const std::vector<uint32_t> m = messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m.front(), 0x10u);
  EXPECT_EQ(m[m.size() - 2], 0x02u);
  EXPECT_EQ(m.back(), 0x82u);
  EXPECT_EQ(lx_user32_queue_length(), 1u) << "only the message of no window stays";
  EXPECT_FALSE(lx_screen_window_is_open());
  EXPECT_EQ(lx_user32_main_window(), 0u);
  EXPECT_EQ(u("KillTimer", {hwnd, 3}), 0u) << "its timers went with it";
}

TEST_F(User32, QueueDropsThe257thMessage) {
  // The queue holds 256 messages. The post that finds it full answers 0 and is lost, while the
  // ones already waiting keep their order.
  for (uint32_t i = 0; i < 257; ++i) EXPECT_EQ(lx_user32_post(0, 0x400 + i, 0, 0), i < 256 ? 1 : 0) << i;
  const uint32_t msg = buf(28);
  for (uint32_t i = 0; i < 256; ++i) {
    // The last argument 1 removes the message, so each peek moves on to the next one.
    ASSERT_EQ(u("PeekMessageA", {msg, 0, 0, 0, 1}), 1u);
    EXPECT_EQ(rd(msg + 4), 0x400 + i);
  }
  EXPECT_EQ(u("PeekMessageA", {msg, 0, 0, 0, 1}), 0u);
}

TEST_F(User32, DispatchRunsTheTimerCallbackEvenForAGoneWindow) {
  // A message record: window, WM_TIMER (0x113), timer id, callback address, time, point. The
  // callback is run from the address in lparam without looking the window up, and it receives the
  // time as its last argument.
  const uint32_t m[7] = {0x999, 0x113, 7, kTimerProc, 1234, 0, 0};
  u("DispatchMessageA", {put(m, sizeof m)});
  ASSERT_EQ(timer_calls().size(), 1u);
  EXPECT_EQ(timer_calls()[0].hwnd, 0x999u);
  EXPECT_EQ(timer_calls()[0].wparam, 7u);
  EXPECT_EQ(timer_calls()[0].lparam, 1234u);
}

TEST_F(User32, EnumWindowsStopsWhenTheCallbackSaysSo) {
  const uint32_t atom = register_class("Main");
  const uint32_t a = create(atom, 0), b = create(atom, 0x40000000);
  create(atom, 0x40000000);
  // Three windows exist, but the value 2 passed to the callback makes it stop after the second.
  EXPECT_EQ(u("EnumWindows", {kEnumProc, 2}), 1u);
  EXPECT_EQ(enumerated(), (std::vector<uint32_t>{a, b}));
}

}  // namespace
}  // namespace u32test
