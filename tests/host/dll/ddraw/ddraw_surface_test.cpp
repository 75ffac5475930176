// Surfaces: creation and its refusals, memory layout, descriptions, Lock and Unlock, device
// contexts, colour keys, attachments, and the references surfaces hold on clippers and palettes.
#include "ddraw_fixture.h"
#include "log_capture.h"

namespace ddtest {
namespace {

class DDrawSurface : public DDraw {};

TEST_F(DDrawSurface, APrimaryFlipChainWithOneBackBuffer) {
  LogCapture log;
  const uint32_t dd = exclusive_dd();
  const uint32_t front = flip_chain(dd, 1);
  ASSERT_NE(front, 0u);
  // The back buffer is a surface of its own in the count, although one call created both.
  EXPECT_EQ(lx_ddraw_surface_count(), 2u);
  EXPECT_NE(log.text().find("primary surface 640x480, 16 bpp RGB F800/7E0/1F, pitch 1280, caps 0x1000C238, "
                            "1 back buffer at guest 0x"),
            std::string::npos)
      << log.text();
  const uint32_t back = attached(front, kBackBuffer);
  EXPECT_EQ(m(back, ADDREF, {}), 2u) << "the attachment raised the count from 0 to 1";
  // Gives back the reference added for the check, so the count returns to 1.
  m(back, RELEASE, {});
  const uint32_t caps = buf(4);
  ASSERT_EQ(m(back, S_GETCAPS, {caps}), DD_OK);
  EXPECT_EQ(rd(caps), 0x1000401Cu) << "back buffer, flip, complex and the memory bits";
  uint32_t r = 0;
  // A second primary on the same object is refused while the first one lives.
  surface(dd, Desc().caps(kPrimary), &r);
  EXPECT_EQ(r, DDERR_PRIMARYSURFACEALREADYEXISTS);

  // Two ways to lack the needed cooperative level, each with its own error: at the normal level a
  // flip chain is refused, and an object on which no level was set may not even create a plain
  // primary.
  const uint32_t normal = create_dd();
  ASSERT_EQ(m(normal, DD_SETCOOPERATIVELEVEL, {0, kNormal}), DD_OK);
  surface(normal, Desc().caps(kPrimary | kFlip | kComplex).back_buffers(1), &r);
  EXPECT_EQ(r, DDERR_NOEXCLUSIVEMODE);
  surface(create_dd(), Desc().caps(kPrimary), &r);
  EXPECT_EQ(r, DDERR_NOCOOPERATIVELEVELSET);
}

TEST_F(DDrawSurface, CreationRefusalsAndPitches) {
  LogCapture log;
  const uint32_t dd = exclusive_dd();
  // The pitch is compared only for rows that succeed; the refused rows carry 0. Rows are rounded
  // up to 4 bytes: 301 pixels of 2 bytes are 602 and become 604, 301 of 3 bytes are 903 and become
  // 904, and 3 of 1 byte become 4.
  struct Case {
    const char *what;
    Desc desc;
    uint32_t result, pitch;
  } cases[] = {
      {"RGB565 301 wide", Desc().size(301, 10), DD_OK, 604},
      {"24-bit 301 wide", Desc().size(301, 10).format(0x40, 24, 0xFF0000, 0xFF00, 0xFF), DD_OK, 904},
      {"8-bit palettised", Desc().size(3, 3).format(0x20, 8, 0, 0, 0), DD_OK, 4},
      {"too wide", Desc().size(9000, 16), DDERR_TOOBIGSIZE, 0},
      {"no height", Desc().flags(0x4).set(12, 16), E_INVALIDARG, 0},
      {"zero width", Desc().size(0, 16), E_INVALIDARG, 0},
      {"12-bit RGB", Desc().size(4, 4).format(0x40, 12, 0xF00, 0xF0, 0xF), DDERR_INVALIDPIXELFORMAT, 0},
      {"a z-buffer", Desc().size(4, 4).caps(kZBuffer), DDERR_INVALIDCAPS, 0},
      {"an overlay", Desc().size(4, 4).caps(0x80), DDERR_INVALIDCAPS, 0},
      {"a primary with a size", Desc().size(4, 4).caps(kPrimary), E_INVALIDARG, 0},
      {"a flip chain without back buffers", Desc().size(4, 4).caps(kFlip | kComplex), DDERR_INVALIDCAPS, 0},
      {"the 124-byte form through IDirectDraw", Desc(124).size(4, 4), E_INVALIDARG, 0},
  };
  for (const Case &c : cases) {
    uint32_t r = 0;
    const uint32_t s = surface(dd, c.desc, &r);
    EXPECT_EQ(r, c.result) << c.what;
    // A refused creation leaves no surface to describe.
    if (r != DD_OK) continue;
    const uint32_t desc = put_desc(Desc());
    ASSERT_EQ(m(s, S_GETSURFACEDESC, {desc}), DD_OK) << c.what;
    EXPECT_EQ(rd(desc + 16), c.pitch) << c.what;
    EXPECT_EQ(rd(desc + 4), 0x100Fu) << c.what;
    EXPECT_EQ(rd(desc + 36), 0u) << "GetSurfaceDesc never gives the pixels";
  }
  EXPECT_NE(log.text().find("CreateSurface: pixel format flags 0x40, 12 bits is not provided"),
            std::string::npos);
  EXPECT_NE(log.text().find("CreateSurface caps 0x00020000: overlays, Mode X and z-buffers are not provided"),
            std::string::npos);
  // A texture is not logged.
  const int before = log.count("offscreen surface");
  // The loop above has already logged offscreen surfaces into the same capture, so the count is
  // compared with its earlier value and not with 0.
  surface(dd, Desc().size(8, 8).caps(kTexture));
  EXPECT_EQ(log.count("offscreen surface"), before);
  // Through IDirectDraw4 the 124-byte form and the IDirectDrawSurface4 face.
  uint32_t r = 0;
  // The interfaces of one object sit at fixed distances from its first one: 32 bytes on for
  // IDirectDraw4, and 48 bytes on for IDirectDrawSurface4 in the tests below. The 124-byte
  // description refused through IDirectDraw in the table is accepted here.
  const uint32_t s4 = surface(dd + 32, Desc(124).size(4, 4), &r);
  ASSERT_EQ(r, DD_OK);
  EXPECT_EQ(rd(s4 + 8), 4u) << "face number 4";
}

TEST_F(DDrawSurface, LockRectanglesAndBusyStates) {
  const uint32_t dd = exclusive_dd();
  const uint32_t s = offscreen(dd, 16, 8);
  // Right and bottom are exclusive, so {15, 7, 16, 8} is the single last pixel of the 16 x 8
  // surface. The refused rows are an empty width, a right edge one past the surface, a negative
  // left and a bottom above the top.
  struct Case {
    int32_t l, t, r, b;
    uint32_t result;
  } cases[] = {{0, 0, 16, 8, DD_OK},
               {15, 7, 16, 8, DD_OK},
               {4, 0, 4, 8, DDERR_INVALIDRECT},
               {0, 0, 17, 8, DDERR_INVALIDRECT},
               {-1, 0, 4, 4, DDERR_INVALIDRECT},
               {0, 3, 4, 2, DDERR_INVALIDRECT}};
  // A lock of the whole surface supplies the base address and pitch from which the rectangles'
  // pointers are worked out. It has to be undone before the loop, or each case would find the
  // surface busy.
  uint32_t pitch = 0;
  const uint32_t base = lock(s, &pitch);
  ASSERT_EQ(m(s, S_UNLOCK, {0}), DD_OK);
  for (const Case &c : cases) {
    const uint32_t desc = put_desc(Desc());
    EXPECT_EQ(m(s, S_LOCK, {rect(c.l, c.t, c.r, c.b), desc, 0, 0}), c.result) << c.l << "," << c.t;
    // A refused Lock must leave nothing locked, so there is no Unlock to pair with it and the next
    // case starts clean.
    if (c.result != DD_OK) continue;
    // The pointer is that of the rectangle's top left pixel at 2 bytes a pixel. With a pitch of
    // 32, {15, 7, 16, 8} gives base + 224 + 30, the last pixel of the surface.
    EXPECT_EQ(rd(desc + 36), base + uint32_t(c.t) * pitch + 2 * uint32_t(c.l));
    EXPECT_EQ(rd(desc + 4) & 0x800, 0x800u) << "DDSD_LPSURFACE";
    EXPECT_EQ(m(s, S_UNLOCK, {0}), DD_OK);
  }
  // From here the surface stays locked while another Lock, a fill and GetDC are each refused.
  lock(s);
  EXPECT_EQ(m(s, S_LOCK, {0, put_desc(Desc()), 0, 0}), DDERR_SURFACEBUSY);
  EXPECT_EQ(fill(s, 0), DDERR_SURFACEBUSY);
  EXPECT_EQ(m(s, S_GETDC, {buf(4)}), DDERR_SURFACEBUSY);
  EXPECT_EQ(m(s, S_UNLOCK, {0}), DD_OK);
  // One Unlock was enough, so the refused Lock above did not add to the lock.
  EXPECT_EQ(m(s, S_UNLOCK, {0}), DDERR_NOTLOCKED);

  // Through IDirectDrawSurface4: the 124-byte form.
  EXPECT_EQ(m(s + 48, S_LOCK, {0, put_desc(Desc()), 0, 0}), E_INVALIDARG);
  lock(s + 48, nullptr, 124);
  EXPECT_EQ(m(s + 48, S_UNLOCK, {0}), DD_OK);

  const uint32_t hdc = buf(4);
  ASSERT_EQ(m(s, S_GETDC, {hdc}), DD_OK);
  EXPECT_NE(rd(hdc), 0u);
  EXPECT_EQ(m(s, S_GETDC, {buf(4)}), 0x8876026Cu) << "DDERR_DCALREADYCREATED";
  EXPECT_EQ(m(s, S_LOCK, {0, put_desc(Desc()), 0, 0}), DDERR_SURFACEBUSY);
  // A wrong handle is refused without ending the loan, so the right handle still succeeds on the
  // next line.
  EXPECT_EQ(m(s, S_RELEASEDC, {rd(hdc) + 1}), E_INVALIDARG);
  EXPECT_EQ(m(s, S_RELEASEDC, {rd(hdc)}), DD_OK);
  // With the device context given back, the surface can be locked again.
  lock(s);
}

// A Lock whose description can be read but not written back used to leave the surface locked:
// every later Lock, Blt, Flip and GetDC failed.
TEST_F(DDrawSurface, LockWithAnUnwritableDescriptionChangesNothing) {
  const uint32_t dd = exclusive_dd();
  const uint32_t front = flip_chain(dd, 1);
  const uint32_t page = gm_alloc_pages(0, 0x1000, "read-only description");
  ASSERT_NE(page, 0u);
  const Desc d;
  // The description has to be written before the page becomes read-only. After that the layer can
  // still read it but cannot store the pointer and pitch.
  std::memcpy(gm_ptr(page, 108), d.b.data(), 108);
  ASSERT_EQ(gm_protect(page, 0x1000, GM_READ), 1);
  EXPECT_EQ(m(front, S_LOCK, {0, page, 0, 0}), E_INVALIDARG);
  EXPECT_EQ(m(front, S_UNLOCK, {0}), DDERR_NOTLOCKED) << "never locked";
  // Flip, fill and Lock would each be refused if the failed call had left the surface locked.
  EXPECT_EQ(m(front, S_FLIP, {0, 0}), DD_OK);
  EXPECT_EQ(fill(front, 0), DD_OK);
  lock(front);
}

TEST_F(DDrawSurface, ColorKeysAndPalettes) {
  LogCapture log;
  const uint32_t dd = exclusive_dd();
  const uint32_t s = offscreen(dd, 4, 4);
  const uint32_t key = 0xF81F;
  // Only one word is handed over, because without the colour space flag just the low value counts.
  // The high value read back below must come from it, not from whatever follows in guest memory.
  EXPECT_EQ(m(s, S_SETCOLORKEY, {0x8, put(&key, 4)}), DD_OK);
  const uint32_t got = buf(8);
  ASSERT_EQ(m(s, S_GETCOLORKEY, {0x8, got}), DD_OK);
  EXPECT_EQ(rd(got), 0xF81Fu);
  EXPECT_EQ(rd(got + 4), 0xF81Fu) << "without a colour space the high end is the low one";
  // The keys for 0x8 and 0x2 are kept apart: setting one does not set the other.
  EXPECT_EQ(m(s, S_GETCOLORKEY, {0x2, got}), DDERR_NOCOLORKEY);
  const uint32_t range[2] = {0x10, 0x20};
  // Bit 0x1 adds the colour space, so both words count and the high end stays 0x20 instead of
  // repeating 0x10.
  EXPECT_EQ(m(s, S_SETCOLORKEY, {0x3, put(range, 8)}), DD_OK);
  ASSERT_EQ(m(s, S_GETCOLORKEY, {0x2, got}), DD_OK);
  EXPECT_EQ(rd(got + 4), 0x20u);
  const uint32_t desc = put_desc(Desc());
  m(s, S_GETSURFACEDESC, {desc});
  // With both keys set, the description's flags gain one bit for each key on top of the plain
  // 0x100F.
  EXPECT_EQ(rd(desc + 4), 0x100Fu | 0x10000 | 0x4000);
  EXPECT_EQ(rd(desc + 64), 0xF81Fu);
  // A null key pointer removes the key that the flags name.
  EXPECT_EQ(m(s, S_SETCOLORKEY, {0x8, 0}), DD_OK) << "cleared";
  EXPECT_EQ(m(s, S_GETCOLORKEY, {0x8, got}), DDERR_NOCOLORKEY);
  EXPECT_EQ(m(s, S_SETCOLORKEY, {0x4, put(&key, 4)}), E_NOTIMPL);
  EXPECT_NE(log.text().find("SetColorKey flags 0x4: overlay colour keys are not emulated"),
            std::string::npos);

  const uint32_t out = buf(4);
  uint8_t colours[1024];
  // Byte i holds i modulo 256. Entry 255 starts at byte 1020 and holds FC FD FE FF, which read as
  // a little-endian word is 0xFFFEFDFC.
  for (int i = 0; i < 1024; ++i) colours[i] = uint8_t(i);
  ASSERT_EQ(m(dd, DD_CREATEPALETTE, {0x44, put(colours, 1024), out, 0}), DD_OK);
  const uint32_t palette = rd(out);
  EXPECT_EQ(m(s, S_SETPALETTE, {palette}), DDERR_INVALIDPIXELFORMAT) << "a 16-bit surface";
  const uint32_t entries = buf(16);
  ASSERT_EQ(m(palette, P_GETENTRIES, {0, 255, 1, entries}), DD_OK);
  EXPECT_EQ(rd(entries), 0xFFFEFDFCu);
  EXPECT_EQ(m(palette, P_GETENTRIES, {0, 255, 2, entries}), E_INVALIDARG) << "past the last entry";
  // The palette refused above must not have been attached.
  EXPECT_EQ(m(s, S_GETPALETTE, {out}), DDERR_NOPALETTEATTACHED);
}

// GetAttachedSurface with caps it cannot read takes the next member of the chain; a surface
// without chain has none, and it used to answer with slot -1.
TEST_F(DDrawSurface, UnreadableCapsFindTheNextMemberOrNothing) {
  const uint32_t dd = exclusive_dd();
  const uint32_t single = offscreen(dd, 4, 4);
  const uint32_t out = buf(4);
  // Address 0x20 stands for a caps pointer that the layer cannot read.
  EXPECT_EQ(m(single, S_GETATTACHEDSURFACE, {0x20, out}), DDERR_NOTFOUND);
  EXPECT_EQ(rd(out), 0u);
  const uint32_t wanted = 0x200;
  EXPECT_EQ(m(single, S_GETATTACHEDSURFACE, {put(&wanted, 4), out}), DDERR_NOTFOUND);
  EXPECT_EQ(lx_ddraw_surface_count(), 1u);

  const uint32_t front = flip_chain(dd, 2);
  ASSERT_EQ(m(front, S_GETATTACHEDSURFACE, {0x20, out}), DD_OK);
  EXPECT_EQ(rd(out), attached(front, kBackBuffer)) << "the first back buffer";
  const uint32_t second_caps = 0x10;
  const uint32_t first = attached(front, kBackBuffer);
  // The search begins after the surface that is asked, so the first back buffer finds the second
  // one, and the second one comes round to the front.
  ASSERT_EQ(m(first, S_GETATTACHEDSURFACE, {put(&second_caps, 4), out}), DD_OK);
  EXPECT_NE(rd(out), first);
  const uint32_t second = rd(out);
  ASSERT_EQ(m(second, S_GETATTACHEDSURFACE, {put(&wanted, 4), out}), DD_OK);
  EXPECT_EQ(rd(out), front) << "round the chain to the front";
  ASSERT_EQ(m(front + 48, S_GETATTACHEDSURFACE, {put(&second_caps, 4), out}), DD_OK);
  // The inner read gives the returned interface pointer, and the word 8 bytes into that interface
  // is its number.
  EXPECT_EQ(rd(rd(out) + 8), 4u) << "IDirectDrawSurface4 gets an IDirectDrawSurface4 face";
}

// A freed surface kept its reference on its clipper or palette, and SetClipper / SetPalette
// lowered the old one's count without freeing it: slots leaked until the table was full.
TEST_F(DDrawSurface, AttachmentsAreGivenBackAndFreed) {
  const uint32_t dd = exclusive_dd();
  const uint32_t out = buf(4);
  // The surface must be 8-bit, since a 16-bit one refuses a palette. One description serves all
  // the rounds.
  const uint32_t palette_desc = put_desc(Desc().size(4, 4).format(0x20, 8, 0, 0, 0));
  // Far more rounds than the table has slots.
  for (int round = 0; round < 9000; ++round) {
    ASSERT_EQ(m(dd, DD_CREATECLIPPER, {0, out, 0}), DD_OK) << round;
    const uint32_t clipper = rd(out);
    ASSERT_EQ(m(dd, DD_CREATEPALETTE, {0x44, 0, out, 0}), DD_OK) << round;
    const uint32_t palette = rd(out);
    ASSERT_EQ(m(dd, DD_CREATESURFACE, {palette_desc, out, 0}), DD_OK) << round;
    const uint32_t surf = rd(out);
    ASSERT_EQ(m(surf, S_SETCLIPPER, {clipper}), DD_OK);
    ASSERT_EQ(m(surf, S_SETPALETTE, {palette}), DD_OK);
    // Creation gives one reference and attaching a second, so giving up the creator's leaves 1.
    // From here on the surface alone keeps the clipper and the palette alive.
    EXPECT_EQ(m(clipper, RELEASE, {}), 1u) << "the surface holds it";
    EXPECT_EQ(m(palette, RELEASE, {}), 1u);
    // Odd rounds detach both before the surface goes; even rounds leave them attached, so freeing
    // the surface has to release them. A leak on either path would fill the table.
    if (round % 2) {
      ASSERT_EQ(m(surf, S_SETCLIPPER, {0}), DD_OK) << "detached: its last reference goes";
      ASSERT_EQ(m(surf, S_SETPALETTE, {0}), DD_OK);
      EXPECT_EQ(m(surf, S_GETCLIPPER, {out}), DDERR_NOCLIPPERATTACHED);
    }
    ASSERT_EQ(m(surf, RELEASE, {}), 0u);
  }
  EXPECT_EQ(lx_ddraw_surface_count(), 0u);
  // A clipper can still be created after all the rounds, so its slots did come back.
  ASSERT_EQ(m(dd, DD_CREATECLIPPER, {0, out, 0}), DD_OK);
  const uint32_t clipper = rd(out);
  const uint32_t hwnd = window();
  EXPECT_EQ(m(clipper, C_SETHWND, {0, hwnd}), DD_OK);
  // Method 4, called by its bare number, reads back the window stored by the call above.
  EXPECT_EQ(m(clipper, 4, {out}), DD_OK);
  EXPECT_EQ(rd(out), hwnd);
}

TEST_F(DDrawSurface, UnlockAndReleaseDCOfThePrimaryPresent) {
  const uint32_t dd = exclusive_dd();
  const uint32_t front = flip_chain(dd, 1), back = attached(front, kBackBuffer);
  const uint32_t off = offscreen(dd, 8, 8);
  // The checks on the backend compare with this value, so earlier presents do not matter.
  const uint32_t before = presented().count;
  lock(off);
  m(off, S_UNLOCK, {0});
  EXPECT_EQ(presented().count, before) << "an offscreen surface presents nothing";
  // A back buffer is part of the chain but not on show, so unlocking it presents nothing either.
  lock(back);
  m(back, S_UNLOCK, {0});
  EXPECT_EQ(presented().count, before);
  uint32_t pitch = 0;
  set16(lock(front, &pitch), pitch, 0, 0, 0x07E0);
  m(front, S_UNLOCK, {0});
  EXPECT_EQ(presented().count, before + 1);
  // The layer's own counter agrees: of the three unlocks, only the front surface's presented.
  EXPECT_EQ(lx_ddraw_present_count(), 1u);
  const uint32_t hdc = buf(4);
  ASSERT_EQ(m(front, S_GETDC, {hdc}), DD_OK);
  ASSERT_EQ(m(front, S_RELEASEDC, {rd(hdc)}), DD_OK);
  // GetDC and ReleaseDC together add exactly one present.
  EXPECT_EQ(presented().count, before + 2);
}

}  // namespace
}  // namespace ddtest
