// Timers, cursor, rectangles, metrics, the formatter, message boxes and message names.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dvh_game_version.h"
#include "lx_l10n.h"
#include "user32_fixture.h"

namespace u32test {
namespace {

// Sixteen timers fit. Setting window timer 5 twice reuses one entry, while a timer without a
// window ignores the id it asks for and gets a new one (2, then 3). Those three plus the thirteen
// of the loop fill the table, and the next call answers 0.
TEST_F(User32, TimersWithAndWithoutWindow) {
  const uint32_t hwnd = create(register_class("Main"), 0);
  EXPECT_EQ(u("SetTimer", {hwnd, 5, 100, 0}), 5u);
  EXPECT_EQ(u("SetTimer", {hwnd, 5, 100, 0}), 5u);
  EXPECT_EQ(u("SetTimer", {0, 5, 100, 0}), 2u);
  EXPECT_EQ(u("SetTimer", {0, 5, 100, 0}), 3u);
  for (int i = 3; i < 16; ++i) EXPECT_NE(u("SetTimer", {0, 0, 100, 0}), 0u) << i;
  EXPECT_EQ(u("SetTimer", {0, 0, 100, 0}), 0u) << "the 17th timer";
  EXPECT_EQ(u("KillTimer", {hwnd, 6}), 0u);
  EXPECT_EQ(u("KillTimer", {hwnd, 5}), 1u);
}

TEST_F(User32, ShowCursorCounts) {
  // The answer is the counter after the change, so hiding once from 0 gives -1, seen here as
  // 0xFFFFFFFF.
  EXPECT_EQ(u("ShowCursor", {0}), 0xFFFFFFFFu);
  EXPECT_EQ(u("ShowCursor", {1}), 0u);
}

TEST_F(User32, CursorNudgeClampsOnlyWithAClientSize) {
  lx_user32_cursor_set(10, 5);
  lx_user32_cursor_nudge(-50, 0);
  int32_t x, y;
  lx_user32_cursor_get(&x, &y);
  EXPECT_EQ(x, 0) << "clamped to the mode's size while the window is closed";
  const uint32_t pt = buf(8);
  u("SetCursorPos", {100, 200});
  ASSERT_EQ(u("GetCursorPos", {pt}), 1u);
  EXPECT_EQ(rd(pt), 100u);
  EXPECT_EQ(rd(pt + 4), 200u);
}

TEST_F(User32, Rectangles) {
  // Right and bottom edges are excluded: a and b only touch at x = 10 and do not intersect, and
  // the point (10, 5) lies outside a. The empty e adds nothing to a union, which leaves c
  // unchanged.
  const int32_t a[4] = {0, 0, 10, 10}, b[4] = {10, 0, 20, 10}, e[4] = {5, 5, 5, 5}, c[4] = {1, 2, 3, 4};
  const uint32_t ra = put(a, 16), rb = put(b, 16), re = put(e, 16), rc = put(c, 16), out = buf(16);
  EXPECT_EQ(u("IntersectRect", {out, ra, rb}), 0u);
  EXPECT_EQ(rd(out + 8), 0u);
  EXPECT_EQ(u("UnionRect", {out, re, rc}), 1u);
  EXPECT_EQ(rd(out), 1u);
  EXPECT_EQ(rd(out + 12), 4u);
  EXPECT_EQ(u("PtInRect", {ra, 10, 5}), 0u);
  EXPECT_EQ(u("PtInRect", {ra, 0, 0}), 1u);
  EXPECT_EQ(u("SetRect", {out, 1, 2, 3, 4}), 1u);
  // Each call works on the result of the one before: {1, 2, 3, 4} inflated by 1 is {0, 1, 4, 5},
  // and moved by (10, 20) it is {10, 21, 14, 25}.
  EXPECT_EQ(u("InflateRect", {out, 1, 1}), 1u);
  EXPECT_EQ(rd(out), 0u);
  EXPECT_EQ(rd(out + 8), 4u);
  EXPECT_EQ(u("OffsetRect", {out, 10, 20}), 1u);
  EXPECT_EQ(rd(out + 12), 25u);
  EXPECT_EQ(u("SetRect", {0x10, 1, 2, 3, 4}), 0u) << "an unwritable record";
}

TEST_F(User32, SystemMetrics) {
  // Pairs of a Win32 SM_ index and its answer: 0 and 1 are the screen size, 4 the caption height,
  // 43 the number of mouse buttons.
  const uint32_t cases[][2] = {{0, 640}, {1, 480}, {4, 19},   {5, 1},  {7, 3}, {11, 32},
                               {32, 4},  {43, 3},  {62, 480}, {63, 0}, {50, 0}};
  for (const auto &c : cases) EXPECT_EQ(u("GetSystemMetrics", {c[0]}), c[1]) << c[0];
}

TEST_F(User32, WsprintfConversions) {
  const uint32_t out = buf(2048);
  uint32_t n = call("user32.dll", "wsprintfA", {out, str("%5d|%-3s|%c"), 42, str("ab"), 0x41}, LX_CDECL);
  // The count leaves out the terminator: 5 for the padded number, 3 for the padded text, 1 for the
  // character and 2 bars make 11.
  EXPECT_EQ(n, 11u);
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(out, 12)), "   42|ab |A");
  // A null string prints as (null), and the star takes its width from the arguments: 4, then the
  // value 7, giving three spaces and a 7.
  n = call("user32.dll", "wsprintfA", {out, str("%s %ld %*d"), 0, 7, 4, 7}, LX_CDECL);
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(out, 32)), "(null) 7    7");
  // One conversion is not cut at 63 characters; only the buffer's 1023 are a limit.
  const std::string longer(200, 'x');
  n = call("user32.dll", "wsprintfA", {out, str("%s"), str(longer.c_str())}, LX_CDECL);
  EXPECT_EQ(n, 200u);
  const std::string huge(1500, 'y');
  n = call("user32.dll", "wsprintfA", {out, str("%s"), str(huge.c_str())}, LX_CDECL);
  EXPECT_EQ(n, 1023u);
  EXPECT_EQ(call("user32.dll", "wsprintfA", {out, str(huge.c_str())}, LX_CDECL), 0u)
      << "a format without its terminator in 1024 bytes is absent";
  const uint32_t list[2] = {0xFF, 0};
  // wvsprintfA takes the address of an argument list in guest memory instead of arguments on the
  // stack.
  n = u("wvsprintfA", {out, str("%X-%u"), put(list, 8)});
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(out, 8)), "FF-0");
}

// Guest widths and precisions are capped as the C runtime's are: a width of two thousand
// million would have the host pad for many seconds. The calls run in a child that must finish
// well inside a deadline, each with the capped result.
TEST_F(User32, WsprintfCapsGuestWidthsAndPrecisions) {
  const uint32_t out = buf(2048);
  // Each expected text is 1023 characters long, because the output limit cuts whatever the capped
  // padding leaves. That is why the digit is missing after leading spaces and the bar is missing
  // after trailing ones. A negative star width means left-justified, so 5 comes first and 1022
  // spaces follow.
  struct Case {
    const char *format;
    uint32_t argument;
    std::string expected;
  } const cases[] = {
      {"%2147483000d", 5, std::string(1023, ' ')},
      {"%*d", 2147483000u, std::string(1023, ' ')},
      {"%-*d|", uint32_t(-2147483000), "5" + std::string(1022, ' ')},
      {"%.2147483000u", 7, std::string(1023, '0')},
      {"%-9000x|", 0xAB, "ab" + std::string(1021, ' ')},
  };
  // A formatter stuck in padding could not be interrupted from within the test, but a child
  // process can be killed. The child works on its own copy of the guest memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int wrong = 0;
    for (const Case &c : cases) {
      const bool star = std::strchr(c.format, '*') != nullptr;
      // With a star the case's argument is the width and 5 is the value printed; otherwise the
      // argument is the value itself.
      const uint32_t n = star ? call("user32.dll", "wsprintfA", {out, str(c.format), c.argument, 5}, LX_CDECL)
                              : call("user32.dll", "wsprintfA", {out, str(c.format), c.argument}, LX_CDECL);
      wrong +=
          n != c.expected.size() || std::string(static_cast<const char *>(gm_ptr(out, n + 1))) != c.expected;
    }
    // The exit status carries the number of wrong cases, at most five, so it fits the eight bits
    // available. _exit leaves without running the exit handlers or flushing the output buffers
    // copied from the parent.
    _exit(wrong);
  }
  int status = 0;
  pid_t done = 0;
  // Polls up to 1000 times with 10 ms between polls, which gives the 10 s deadline. WNOHANG
  // answers 0 while the child still runs.
  for (int waited = 0; waited < 1000 && done == 0; ++waited) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) usleep(10000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    // The killed child still has to be collected, or it would remain as a zombie until the test
    // program ends.
    waitpid(child, &status, 0);
    FAIL() << "the formatter was still padding after 10 s";
  }
  // A child ended by a signal has no exit status to read, so this must hold before WEXITSTATUS is
  // used.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "cases with a result other than the capped one";
}

TEST_F(User32, MessageBoxAnswersAHeadlessRun) {
  // Pairs of button set and the button answered without a user: OK gives 1, the sets with Cancel
  // mostly give 2, abort/retry/ignore gives Abort (3), and both Yes/No sets give Yes (6). The
  // unknown set 9 falls back to OK.
  struct Case {
    uint32_t type, answer;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 6}, {4, 6}, {5, 2}, {6, 2}, {9, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(u("MessageBoxA", {0, str("text"), str("caption"), c.type}), c.answer) << c.type;
}

// Names get consecutive numbers from 0xC100, and a repeated name gets its first number again.
// "one" and the 31 names of the loop fill the 32 places, so the next new name answers 0.
TEST_F(User32, RegisteredMessageNames) {
  const uint32_t a = u("RegisterWindowMessageA", {str("one")});
  EXPECT_EQ(a, 0xC100u);
  EXPECT_EQ(u("RegisterWindowMessageA", {str("one")}), a);
  for (int i = 1; i < 32; ++i)
    EXPECT_EQ(u("RegisterWindowMessageA", {str(("n" + std::to_string(i)).c_str())}), 0xC100u + i);
  EXPECT_EQ(u("RegisterWindowMessageA", {str("the 33rd")}), 0u);
}

TEST_F(User32, MadeUpHandlesAndNoOps) {
  // A resource number is added to a base, 0x30000 for icons and 0x40000 for cursors; an icon asked
  // for by name answers 0x40000.
  EXPECT_EQ(u("LoadIconA", {0, 7}), 0x30007u);
  EXPECT_EQ(u("LoadIconA", {0, str("name")}), 0x40000u);
  EXPECT_EQ(u("LoadCursorA", {0, 7}), 0x40007u);
  EXPECT_EQ(u("EnableMenuItem", {0, 0, 0}), 0xFFFFFFFFu);
  call_t c = {};
  // This export is reached by its ordinal, so it is resolved with a null name and called through
  // the base fixture's call.
  c.va = hle_resolve("comctl32.dll", nullptr, 17);
  EXPECT_EQ(GuestFixture::call(c), 0);
  EXPECT_EQ(c.eax, 0u);
}

TEST_F(User32, PaintingThroughAWindowContext) {
  const uint32_t hwnd = create(register_class("Main"), 0x10000000, 0, 0, 64, 48);
  const uint32_t ps = buf(64);
  const uint32_t dc = u("BeginPaint", {hwnd, ps});
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(rd(ps), dc);
  EXPECT_EQ(rd(ps + 4), 1u) << "the erase was pending";
  const int32_t r[4] = {0, 0, 64, 48};
  EXPECT_EQ(u("FillRect", {dc, put(r, 16), 6}), 1u);
  // Read after FillRect, so the one extra frame is due to EndPaint: drawing alone does not present
  // anything.
  const uint32_t frames = lx_screen_frames();
  EXPECT_EQ(u("EndPaint", {hwnd, ps}), 1u);
  EXPECT_EQ(lx_screen_frames(), frames + 1);
  EXPECT_EQ(lx_virtual_state()->last_frame.width, 64);
}

// With a session language loaded, LoadStringA answers its game text first (cut to the game's
// buffer) and the image's own strings otherwise.
TEST_F(User32, LoadStringAnswersTheSessionLanguageFirst) {
  l10n_init("cache", "C:", "", "de", dvh_game_version_by_id("en-116"));
  const uint32_t out = buf(64);
  // The count is in bytes of the game's single-byte text: the a with umlaut is the one byte 0xE4,
  // which makes 8.
  EXPECT_EQ(u("LoadStringA", {0, 11, out, 64}), 8u);
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(out, 9)), "Ungef\xE4hr");
  // A buffer of 16 holds 15 characters and the terminator, so the longer translation is cut there.
  EXPECT_EQ(u("LoadStringA", {0, 1, out, 16}), 15u);
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(out, 16)), "Ein langer Text");
  EXPECT_EQ(u("LoadStringA", {0, 1, 0x10, 16}), 0u) << "an unwritable buffer";
  EXPECT_EQ(u("LoadStringA", {0, 11, out, 0}), 0u);
  std::memset(gm_ptr(out, 4), 'x', 4);
  EXPECT_EQ(u("LoadStringA", {0, 99, out, 64}), 0u) << "no translation and no resource of the image";
  EXPECT_EQ(u("LoadStringA", {0, 10, out, 64}), 0u) << "string 10 stays the game's own";
  // Switching to English takes the German text away again: string 11 was answered above and now
  // gives 0, as the image has no such string here.
  l10n_init("cache", "C:", "", "en", dvh_game_version_by_id("en-116"));
  EXPECT_EQ(u("LoadStringA", {0, 11, out, 64}), 0u);
}

}  // namespace
}  // namespace u32test
