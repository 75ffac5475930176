// The virtual display: cooperative levels, display modes and the surfaces a mode change loses,
// enumeration, capabilities and the driver's identity.
#include "ddraw_fixture.h"
#include "log_capture.h"

namespace ddtest {
namespace {

// Adds no setup of its own: each test starts from the state DDraw::SetUp leaves, a 640 x 480
// screen window with no DirectDraw object, cooperative level or display mode yet.
class DDrawMode : public DDraw {};

TEST_F(DDrawMode, CooperativeLevels) {
  const uint32_t dd = create_dd(), hwnd = window();
  struct Case {
    uint32_t hwnd, flags, result;
  } cases[] = {
      {0, kNormal, DD_OK},
      {hwnd, 0x10, E_INVALIDARG},             // exclusive without full screen
      {0, kExclusiveFull, E_INVALIDARG},      // exclusive without a window
      {hwnd, 0x19, E_INVALIDARG},             // exclusive and normal
      {hwnd, 0x1, E_INVALIDARG},              // none of normal, focus or device window
      {hwnd + 0x100, kNormal, E_INVALIDARG},  // no such window
      {hwnd, 0x80, DD_OK},
      {hwnd, kExclusiveFull, DD_OK},
  };
  // The cases run in this order on one object, so refused levels come between accepted ones. 0x19
  // is kExclusiveFull (0x11) with kNormal (0x8) added, and the two exclude each other.
  for (const Case &c : cases)
    EXPECT_EQ(m(dd, DD_SETCOOPERATIVELEVEL, {c.hwnd, c.flags}), c.result)
        << std::hex << c.hwnd << " " << c.flags;
  EXPECT_EQ(m(dd + 32, 26, {}), DD_OK) << "TestCooperativeLevel after one was set";
  // The level belongs to the object: one created after dd got its level still reports none.
  const uint32_t fresh = create_dd();
  EXPECT_EQ(m(fresh + 32, 26, {}), DDERR_NOCOOPERATIVELEVELSET);
}

TEST_F(DDrawMode, OnlyListedSixteenBitModes) {
  LogCapture log;
  const uint32_t dd = create_dd();
  struct Case {
    uint32_t w, h, bits, result;
  } cases[] = {{640, 480, 32, DDERR_INVALIDMODE},
               {1366, 768, 16, DD_OK},
               {641, 480, 16, DDERR_INVALIDMODE},
               {3840, 2160, 16, DD_OK},
               {320, 200, 16, DD_OK}};
  // 640x480x32 fails on its depth and 641x480 on its size. The last case must be an accepted one,
  // because the width check below expects its 320.
  for (const Case &c : cases) EXPECT_EQ(m(dd, DD_SETDISPLAYMODE, {c.w, c.h, c.bits}), c.result) << c.w;
  EXPECT_NE(log.text().find("SetDisplayMode 640x480x32: not a virtual mode (16 bpp, a listed size)"),
            std::string::npos);
  EXPECT_EQ(lx_screen_mode().width, 320);

  // The same mode twice: logged twice, the screen mode changed once.
  const uint32_t generation = lx_screen_mode_generation();
  // The screen goes from 320x200 to 800x600 here, which is the one generation step expected. The
  // call below repeats the size through the IDirectDraw face, whose method has no refresh
  // argument, so it logs refresh 0 and leaves the generation alone.
  EXPECT_EQ(m(dd + 16, DD_SETDISPLAYMODE, {800, 600, 16, 75, 0}), DD_OK)
      << "IDirectDraw2 takes a refresh rate";
  EXPECT_EQ(m(dd, DD_SETDISPLAYMODE, {800, 600, 16}), DD_OK);
  EXPECT_EQ(lx_screen_mode_generation(), generation + 1);
  EXPECT_EQ(log.count("SetDisplayMode 800x600x16 (refresh 75): virtual mode set, RGB565"), 1);
  EXPECT_EQ(log.count("SetDisplayMode 800x600x16 (refresh 0): virtual mode set, RGB565"), 1);

  EXPECT_EQ(m(dd, DD_RESTOREDISPLAYMODE, {}), DD_OK);
  // The first restore has already cleared the set mode, so this one succeeds without being
  // counted.
  EXPECT_EQ(m(dd, DD_RESTOREDISPLAYMODE, {}), DD_OK);
  EXPECT_EQ(lx_ddraw_restore_count(), 1u) << "only a set mode is cleared";
  EXPECT_EQ(lx_screen_mode().width, 800) << "the screen keeps its mode";
}

TEST_F(DDrawMode, AModeChangeLosesOnlyThePrimaryChainOfAnotherSize) {
  const uint32_t dd = exclusive_dd();
  const uint32_t front = flip_chain(dd, 1), back = attached(front, kBackBuffer);
  // Has the chain's own size, so what spares it from the mode change is that it is outside the
  // primary chain, not its dimensions.
  const uint32_t other = offscreen(dd, 640, 480);
  uint32_t pitch = 0;
  const uint32_t pixels = lock(back, &pitch);
  // Marks one pixel before the loss, so that the check after Restore can tell kept memory from a
  // fresh or cleared buffer.
  set16(pixels, pitch, 5, 5, 0xBEEF);
  ASSERT_EQ(m(back, S_UNLOCK, {0}), DD_OK);

  ASSERT_EQ(m(dd, DD_SETDISPLAYMODE, {800, 600, 16}), DD_OK);
  const uint32_t desc = put_desc(Desc());
  EXPECT_EQ(m(front, S_LOCK, {0, desc, 0, 0}), DDERR_SURFACELOST);
  EXPECT_EQ(m(back, S_LOCK, {0, desc, 0, 0}), DDERR_SURFACELOST);
  EXPECT_EQ(fill(back, 0), DDERR_SURFACELOST);
  EXPECT_EQ(m(front, S_FLIP, {0, 0}), DDERR_SURFACELOST);
  EXPECT_EQ(m(back, S_ISLOST, {}), DDERR_SURFACELOST);
  EXPECT_EQ(m(other, S_ISLOST, {}), DD_OK) << "an offscreen surface is never lost";
  EXPECT_EQ(fill(other, 0x1234), DD_OK);
  // The chain is 640x480 and the screen now 800x600. Restore refuses until the mode fits the
  // surface again.
  EXPECT_EQ(m(back, S_RESTORE, {}), DDERR_WRONGMODE);

  // Going back to the chain's size only makes Restore possible. It revives nothing by itself:
  // front is still lost further down.
  ASSERT_EQ(m(dd, DD_SETDISPLAYMODE, {640, 480, 16}), DD_OK);
  EXPECT_EQ(m(back, S_RESTORE, {}), DD_OK);
  EXPECT_EQ(m(back, S_RESTORE, {}), DD_OK) << "not lost any more";
  EXPECT_EQ(px16(lock(back, &pitch), pitch, 5, 5), 0xBEEF) << "restoring keeps the pixels";
  EXPECT_EQ(m(front, S_ISLOST, {}), DDERR_SURFACELOST) << "each surface restores itself";
  // Answers success yet leaves front lost, so a lost surface comes back only through its own
  // Restore.
  EXPECT_EQ(m(dd + 32, 25, {}), DD_OK) << "RestoreAllSurfaces";
  EXPECT_EQ(m(front, S_ISLOST, {}), DDERR_SURFACELOST);
}

TEST_F(DDrawMode, EnumDisplayModes) {
  const uint32_t dd = create_dd();
  EXPECT_EQ(m(dd, DD_ENUMDISPLAYMODES, {0, 0, 0, 0}), E_INVALIDARG);
  EXPECT_EQ(m(dd, DD_ENUMDISPLAYMODES, {0, 0, 0, kEnumMode}), DD_OK);
  ASSERT_EQ(mode_calls().size(), 22u);
  const Desc first = [&] {
    Desc d;
    std::memcpy(d.b.data(), mode_calls()[0].data(), 124);
    return d;
  }();
  EXPECT_EQ(first.get(0), 108u);
  // 0x100E marks the valid fields: height 0x2, width 0x4, pitch 0x8 and pixel format 0x1000.
  EXPECT_EQ(first.get(4), 0x100Eu);
  EXPECT_EQ(first.get(12), 320u);
  EXPECT_EQ(first.get(16), 640u) << "pitch twice the width";
  EXPECT_EQ(first.get(84), 16u);
  EXPECT_EQ(first.get(92), 0x07E0u);

  mode_calls().clear();
  // The callback compares the number of recorded calls with the limit, so the list must be emptied
  // first. With limit 1 the first call makes the size 1, and 1 < 1 is false, so it answers 0.
  mode_limit() = 1;
  EXPECT_EQ(m(dd, DD_ENUMDISPLAYMODES, {0, 0, 0, kEnumMode}), DD_OK);
  EXPECT_EQ(mode_calls().size(), 1u) << "a callback answering 0 ends it";

  mode_calls().clear();
  mode_limit() = 1000;
  // The description acts as a filter. No listed mode has 32 bits, so nothing is called back, and
  // that still counts as success.
  const uint32_t thirty_two = put_desc(Desc().format(0x40, 32, 0, 0, 0));
  EXPECT_EQ(m(dd, DD_ENUMDISPLAYMODES, {0, thirty_two, 0, kEnumMode}), DD_OK);
  EXPECT_EQ(mode_calls().size(), 0u);
  // Sets only the width flag, so height and format stay open and every 1280-wide mode matches.
  const uint32_t width = put_desc(Desc().flags(0x4).set(12, 1280));
  EXPECT_EQ(m(dd, DD_ENUMDISPLAYMODES, {1, width, 0, kEnumMode}), DD_OK);
  ASSERT_EQ(mode_calls().size(), 5u) << "the five 1280-wide modes";
  Desc rates;
  std::memcpy(rates.b.data(), mode_calls()[0].data(), 124);
  // Flag argument 1 asks for refresh rates: 0x40000 joins the earlier 0x100E, and offset 24 then
  // holds the rate.
  EXPECT_EQ(rates.get(4), 0x4100Eu);
  EXPECT_EQ(rates.get(24), 60u);
  EXPECT_EQ(m(dd, DD_ENUMDISPLAYMODES, {0, put_desc(Desc(124)), 0, kEnumMode}), E_INVALIDARG)
      << "IDirectDraw wants the 108-byte form";

  mode_calls().clear();
  EXPECT_EQ(m(dd + 32, DD_ENUMDISPLAYMODES, {0, 0, 0, kEnumMode}), DD_OK);
  ASSERT_FALSE(mode_calls().empty());
  uint32_t form = 0;
  std::memcpy(&form, mode_calls()[0].data(), 4);
  EXPECT_EQ(form, 124u) << "IDirectDraw4 gives the 124-byte form";
}

TEST_F(DDrawMode, DisplayModeCapsAndIdentity) {
  const uint32_t dd = create_dd();
  const uint32_t desc = put_desc(Desc());
  ASSERT_EQ(m(dd, DD_GETDISPLAYMODE, {desc}), DD_OK);
  EXPECT_EQ(rd(desc + 12), 640u) << "the window system's mode before any SetDisplayMode";
  EXPECT_EQ(rd(desc + 16), 1280u);
  EXPECT_EQ(rd(desc + 4), 0x4100Eu);
  EXPECT_EQ(m(dd + 32, DD_GETDISPLAYMODE, {desc}), E_INVALIDARG) << "IDirectDraw4 wants 124 bytes";

  uint8_t caps[400] = {};
  const uint32_t size = 316;
  std::memcpy(caps, &size, 4);
  // Guard bytes behind the 316 the caller declares. A write past the declared size would change
  // the 0xAA pattern checked below.
  std::memset(caps + 316, 0xAA, 84);
  const uint32_t c = put(caps, sizeof caps);
  ASSERT_EQ(m(dd, DD_GETCAPS, {c, 0}), DD_OK);
  EXPECT_EQ(rd(c), 316u) << "the game's size stays";
  EXPECT_EQ(rd(c + 4), 0x84400240u);
  EXPECT_EQ(rd(c + 60), 0x4000000u);
  EXPECT_EQ(rd(c + 132), 0x1000CB7Cu);
  EXPECT_EQ(rd(c + 312), 0u) << "312 bytes written after the size";
  EXPECT_EQ(rd(c + 316), 0xAAAAAAAAu) << "nothing beyond";
  const uint32_t small = 100;
  // The buffer holds nothing but a size of 100, too small for the capabilities, so the call must
  // refuse it on that field.
  EXPECT_EQ(m(dd, DD_GETCAPS, {put(&small, 4), 0}), E_INVALIDARG);
  EXPECT_EQ(m(dd, DD_GETCAPS, {0, 0}), E_INVALIDARG);

  const uint32_t id = buf(1064);
  ASSERT_EQ(m(dd + 32, 27, {id, 0}), DD_OK);
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(id, 1)), "Linux software DirectDraw compatibility layer");
  EXPECT_STREQ(static_cast<const char *>(gm_ptr(id + 512, 1)), "Virtual RGB565 display");
  const uint32_t total = buf(4), free_mem = buf(4);
  // Slot 23 lies past the end of the 23-slot IDirectDraw table, so it has to be called through the
  // IDirectDraw2 face at dd + 16.
  EXPECT_EQ(m(dd + 16, 23, {0, total, free_mem}), DD_OK);
  EXPECT_EQ(rd(total), 0x10000000u);
  EXPECT_EQ(rd(free_mem), 0x10000000u);
  const uint32_t hz = buf(4);
  EXPECT_EQ(m(dd, 15, {hz}), DD_OK);
  EXPECT_EQ(rd(hz), 60u);
  // Starts the count at 316, so the 0 read back shows that the method wrote it.
  const uint32_t n = put(&size, 4);
  EXPECT_EQ(m(dd, 13, {n, 0}), DD_OK);
  EXPECT_EQ(rd(n), 0u) << "no FourCC codes";
}

}  // namespace
}  // namespace ddtest
