// The blit engine, BltFast, Flip and presentation: fills, copies, nearest stretch and shrink,
// key ranges, channel conversion, overlapping copies, refused flags, chains rotating, and an
// RGB565 primary handed over without a copy.
#include "ddraw_fixture.h"
#include "log_capture.h"

namespace ddtest {
namespace {

// Checks blits by painting small surfaces in guest memory, calling the surface methods by slot,
// then locking the result and comparing pixels with values worked out by hand. SetUp creates the
// DirectDraw object that the surfaces are made from. Tests mostly go from painted or offscreen
// through blt, BltFast, fill or Flip to row, which reads one line back. Accepted calls are checked
// by their pixels and refused ones by their error code, sometimes with the logged message. The
// flip and primary tests also look at what was handed over for presentation.
class DDrawBlit : public DDraw {
 protected:
  void SetUp() override {
    DDraw::SetUp();
    dd = exclusive_dd();
  }
  // A w x h RGB565 surface whose pixel (x, y) is `value(x, y)`.
  template <typename F>
  uint32_t painted(uint32_t w, uint32_t h, F value) {
    // Pixels are placed by the pitch that lock reports, because a row may be padded beyond w * 2
    // bytes.
    const uint32_t s = offscreen(dd, w, h);
    uint32_t pitch = 0;
    const uint32_t px = lock(s, &pitch);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) set16(px, pitch, x, y, uint16_t(value(x, y)));
    // EXPECT rather than ASSERT: gtest's ASSERT returns without a value, which a function
    // returning a handle can't do.
    EXPECT_EQ(m(s, S_UNLOCK, {0}), DD_OK);
    return s;
  }
  // Unlocks before returning, so a comparison leaves no lock behind to make a later Flip answer
  // DDERR_SURFACEBUSY.
  std::vector<uint16_t> row(uint32_t s, uint32_t y, uint32_t w) {
    uint32_t pitch = 0;
    const uint32_t px = lock(s, &pitch);
    std::vector<uint16_t> out;
    for (uint32_t x = 0; x < w; ++x) out.push_back(px16(px, pitch, x, y));
    m(s, S_UNLOCK, {0});
    return out;
  }
  // The rectangles are guest addresses as put() or rect() return them; 0 stands for the whole
  // surface.
  uint32_t blt(uint32_t dst, uint32_t dst_rect, uint32_t src, uint32_t src_rect, uint32_t flags = 0,
               uint32_t fx = 0) {
    return m(dst, S_BLT, {dst_rect, src, src_rect, flags, fx});
  }
  // Builds a 100-byte DDBLTFX with its size in the first four bytes and up to two more fields by
  // byte offset: 4 is the effects word, 8 the raster operation, 92 and 96 the low and high source
  // key. An offset2 of 0 means no second field, which is free to use as a marker because the size
  // sits there.
  uint32_t fx_with(uint32_t offset, uint32_t value, uint32_t offset2 = 0, uint32_t value2 = 0) {
    uint8_t fx[100] = {};
    const uint32_t size = 100;
    std::memcpy(fx, &size, 4);
    std::memcpy(fx + offset, &value, 4);
    if (offset2) std::memcpy(fx + offset2, &value2, 4);
    return put(fx, 100);
  }
  uint32_t dd = 0;
};

TEST_F(DDrawBlit, FillsWriteTheLowBytesOfTheColour) {
  const uint32_t s = offscreen(dd, 4, 2);
  // Left, top, right, bottom, with right and bottom exclusive: only pixels 1 and 2 of row 0 are
  // filled.
  const int32_t r[4] = {1, 0, 3, 1};
  ASSERT_EQ(fill(s, 0xAABBCCDD, r), DD_OK);
  EXPECT_EQ(row(s, 0, 4), (std::vector<uint16_t>{0, 0xCCDD, 0xCCDD, 0}));
  EXPECT_EQ(row(s, 1, 4), (std::vector<uint16_t>{0, 0, 0, 0}));

  uint32_t result = 0;
  // Three pixels of three bytes make 9, and the row is padded to 12, so the last three bytes show
  // whether a fill runs past the pixels.
  const uint32_t s24 = surface(dd, Desc().size(3, 1).format(0x40, 24, 0xFF0000, 0xFF00, 0xFF), &result);
  ASSERT_EQ(result, DD_OK);
  ASSERT_EQ(fill(s24, 0xAABBCCDD), DD_OK);
  const uint32_t px = lock(s24);
  const uint8_t *p = static_cast<const uint8_t *>(gm_ptr(px, 12));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 12),
            (std::vector<uint8_t>{0xDD, 0xCC, 0xBB, 0xDD, 0xCC, 0xBB, 0xDD, 0xCC, 0xBB, 0, 0, 0}))
      << "three bytes a pixel, the high byte and the row's padding untouched";
  m(s24, S_UNLOCK, {0});
}

TEST_F(DDrawBlit, RefusedFlagsRasterOperationsAndEffects) {
  LogCapture log;
  // Nonzero pixels, so that a refused call which copied anything would show up in b, which starts
  // as zeros.
  const uint32_t a = painted(2, 2, [](uint32_t x, uint32_t) { return 0x100 + x; });
  const uint32_t b = offscreen(dd, 2, 2);
  EXPECT_EQ(blt(b, 0, a, 0, 0x80000), E_NOTIMPL) << "DDBLT_ZBUFFER";
  EXPECT_NE(
      log.text().find("Blt flags 0x00080000: only colour fill, source colour keys and SRCCOPY are emulated"),
      std::string::npos);
  EXPECT_EQ(blt(b, 0, 0, 0, kColorFill, 0), E_INVALIDARG) << "a fill needs its effects record";
  EXPECT_EQ(blt(b, 0, a, 0, kRop, fx_with(8, 0x42)), E_NOTIMPL) << "BLACKNESS";
  EXPECT_NE(log.text().find("Blt raster operation 0x00000042 / effects 0x00000000 are not emulated"),
            std::string::npos);
  EXPECT_EQ(blt(b, 0, a, 0, 0x800, fx_with(4, 2)), E_NOTIMPL) << "a mirror effect";
  EXPECT_EQ(row(b, 0, 2), (std::vector<uint16_t>{0, 0})) << "nothing written by a refusal";
  EXPECT_EQ(blt(b, 0, a, 0, kRop | 0x1000000, fx_with(8, 0x00CC0020)), DD_OK) << "SRCCOPY, with DDBLT_WAIT";
  EXPECT_EQ(row(b, 1, 2), (std::vector<uint16_t>{0x100, 0x101}));
  // The right edge 3 lies outside a surface 2 wide: the rectangle is refused, not clipped.
  EXPECT_EQ(blt(b, rect(0, 0, 3, 1), a, 0), DDERR_INVALIDRECT);
  // Left equals right, so the source rectangle is empty, and that is an error too rather than a
  // copy of nothing.
  EXPECT_EQ(blt(b, 0, a, rect(1, 1, 1, 2)), DDERR_INVALIDRECT);
  EXPECT_EQ(blt(b, 0, 0, 0), E_INVALIDARG) << "a copy without a source";
  EXPECT_EQ(blt(b, 0, b + 4, 0), DDERR_INVALIDOBJECT) << "a source that is no surface";
}

TEST_F(DDrawBlit, NearestStretchShrinkAndKeyRanges) {
  const uint32_t two = painted(2, 1, [](uint32_t x, uint32_t) { return 0x10 + x; });
  const uint32_t four = offscreen(dd, 4, 1);
  ASSERT_EQ(blt(four, 0, two, 0), DD_OK);
  EXPECT_EQ(row(four, 0, 4), (std::vector<uint16_t>{0x10, 0x10, 0x11, 0x11})) << "each pixel twice";
  const uint32_t eight = painted(8, 2, [](uint32_t x, uint32_t y) { return 0x20 + x + 0x100 * y; });
  // Target pixel x takes source pixel 2x, and the single target row takes source row 0; row 1
  // would have added 0x100 to each value.
  ASSERT_EQ(blt(four, 0, eight, rect(0, 0, 8, 2)), DD_OK);
  EXPECT_EQ(row(four, 0, 4), (std::vector<uint16_t>{0x20, 0x22, 0x24, 0x26})) << "every even pixel";

  // A key range: pixels from low to high stay as the destination had them.
  const uint32_t src = painted(6, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0 : 0x100 * x; });
  const uint32_t dst = painted(6, 1, [](uint32_t, uint32_t) { return 0xAAAA; });
  const uint32_t black[2] = {0, 0};
  ASSERT_EQ(m(src, S_SETCOLORKEY, {0x8, put(black, 8)}), DD_OK);
  // BltFast flag 1 applies the key set on the source surface: only pixel 0 is black and keeps
  // 0xAAAA.
  ASSERT_EQ(m(dst, S_BLTFAST, {0, 0, src, 0, 1}), DD_OK);
  EXPECT_EQ(row(dst, 0, 6), (std::vector<uint16_t>{0xAAAA, 0x100, 0x200, 0x300, 0x400, 0x500}));
  const uint32_t range = fx_with(92, 0x200, 96, 0x400);
  // Pixel 0 is now outside the key and gets copied as 0. Pixels 2 to 4 are keyed but already hold
  // the source's values from the BltFast, so it is the fresh dst2 below that shows them being
  // skipped.
  ASSERT_EQ(blt(dst, 0, src, 0, kKeySrcOverride, range), DD_OK);
  EXPECT_EQ(row(dst, 0, 6), (std::vector<uint16_t>{0, 0x100, 0x200, 0x300, 0x400, 0x500}))
      << "the override's range replaces the surface's key";
  const uint32_t dst2 = painted(12, 1, [](uint32_t, uint32_t) { return 0x5555; });
  // Each source pixel covers two targets, so the keyed pixels 2 to 4 leave targets 4 to 9 as they
  // were.
  ASSERT_EQ(blt(dst2, 0, src, 0, kKeySrcOverride, range), DD_OK);
  EXPECT_EQ(row(dst2, 0, 12), (std::vector<uint16_t>{0, 0, 0x100, 0x100, 0x5555, 0x5555, 0x5555, 0x5555,
                                                     0x5555, 0x5555, 0x500, 0x500}))
      << "stretched and keyed";
}

// Unscaled keyed copies go 16 bytes at a time with a pixel-wise tail: rows of 37 pixels cover
// both, and the ranges include ones no 16-bit pixel can reach.
TEST_F(DDrawBlit, KeyRangesOverWholeRowsOf16And32BitPixels) {
  // Odd pixels are inverted, so neighbours can lie far apart (pixel 1 is 0xF7FE, pixel 2 is
  // 0x1002) and keyed and copied pixels mix within one 16-byte step.
  const auto value = [](uint32_t x) { return uint16_t(x * 0x0801 ^ (x & 1 ? 0xFFFF : 0)); };
  const uint32_t src = painted(37, 1, [&](uint32_t x, uint32_t) { return value(x); });
  // Both bounds are inclusive and compared at full width. 0x8000..0x1FFFF keys everything from
  // 0x8000 up; a low above its high keys nothing; 0x10000..0x20000 keys nothing either, whereas
  // bounds cut to 16 bits would become 0..0 and wrongly key pixel 0, whose value is 0; 0..0xFFFF
  // keys the whole row.
  struct Case {
    uint32_t low, high;
  } cases[] = {{0x1000, 0x9000}, {0x8000, 0x1FFFF}, {0x9000, 0x1000}, {0x10000, 0x20000}, {0, 0xFFFF}};
  for (const Case &c : cases) {
    // A new destination for each range, or pixels copied by an earlier case would hide the ones
    // this case skips.
    const uint32_t dst = painted(37, 1, [](uint32_t, uint32_t) { return 0x5A5A; });
    ASSERT_EQ(blt(dst, 0, src, 0, kKeySrcOverride, fx_with(92, c.low, 96, c.high)), DD_OK);
    std::vector<uint16_t> want;
    for (uint32_t x = 0; x < 37; ++x)
      want.push_back(value(x) >= c.low && value(x) <= c.high ? 0x5A5A : value(x));
    EXPECT_EQ(row(dst, 0, 37), want) << std::hex << c.low << ".." << c.high;
  }
  uint32_t result = 0;
  // 13 pixels of four bytes are three 16-byte steps and a tail of one pixel.
  const Desc wide = Desc().size(13, 1).format(0x40, 32, 0xFF0000, 0xFF00, 0xFF);
  const uint32_t s32 = surface(dd, wide, &result), d32 = surface(dd, wide, &result);
  ASSERT_EQ(result, DD_OK);
  const uint32_t sp = lock(s32);
  // All four bytes carry x, so the comparison below also covers the high byte, which no channel
  // mask names.
  for (uint32_t x = 0; x < 13; ++x) wr(sp + 4 * x, x * 0x01010101u);
  m(s32, S_UNLOCK, {0});
  ASSERT_EQ(m(d32, S_BLTFAST, {0, 0, s32, 0, 0}), DD_OK);
  const uint32_t src_range = fx_with(92, 0x03030303u, 96, 0x09090909u);
  // Wipes out the plain copy just made, so a keyed pixel is recognisable by the fill colour.
  ASSERT_EQ(fill(d32, 0x00ABCDEF), DD_OK);
  ASSERT_EQ(blt(d32, 0, s32, 0, kKeySrcOverride, src_range), DD_OK);
  const uint32_t dp = lock(d32);
  for (uint32_t x = 0; x < 13; ++x)
    EXPECT_EQ(rd(dp + 4 * x), x >= 3 && x <= 9 ? 0x00ABCDEFu : x * 0x01010101u) << x;
  m(d32, S_UNLOCK, {0});
}

TEST_F(DDrawBlit, OverlappingCopiesDoNotSmear) {
  const uint32_t s = painted(3, 12, [](uint32_t x, uint32_t y) { return 0x100 * y + x; });
  // Moves rows 0 to 9 down by one onto themselves. Copying from the top would overwrite row 1
  // before it is read and repeat row 0 all the way down.
  ASSERT_EQ(blt(s, rect(0, 1, 3, 11), s, rect(0, 0, 3, 10)), DD_OK);
  for (uint32_t y = 1; y < 11; ++y)
    EXPECT_EQ(row(s, y, 3), (std::vector<uint16_t>{uint16_t(0x100 * (y - 1)), uint16_t(0x100 * (y - 1) + 1),
                                                   uint16_t(0x100 * (y - 1) + 2)}))
        << "row " << y;
  EXPECT_EQ(row(s, 0, 1)[0], 0u);
  const uint32_t r = painted(8, 1, [](uint32_t x, uint32_t) { return x; });
  // Source and target share pixels 2 to 5. A pixel-wise copy from the left would give 0, 1, 0, 1,
  // 0, 1, 0, 1.
  ASSERT_EQ(m(r, S_BLTFAST, {2, 0, r, rect(0, 0, 6, 1), 0}), DD_OK);
  EXPECT_EQ(row(r, 0, 8), (std::vector<uint16_t>{0, 1, 0, 1, 2, 3, 4, 5})) << "to the right within a row";
}

TEST_F(DDrawBlit, ChannelConversionBetweenFormats) {
  uint32_t result = 0;
  const uint32_t x555 = surface(dd, Desc().size(2, 1).format(0x40, 16, 0x7C00, 0x3E0, 0x1F), &result);
  ASSERT_EQ(result, DD_OK);
  const uint32_t white = painted(2, 1, [](uint32_t x, uint32_t) { return x ? 0xF800 : 0xFFFF; });
  ASSERT_EQ(blt(x555, 0, white, 0), DD_OK);
  EXPECT_EQ(row(x555, 0, 2), (std::vector<uint16_t>{0x7FFF, 0x7C00}));
  const uint32_t x8888 = surface(dd, Desc().size(2, 1).format(0x40, 32, 0xFF0000, 0xFF00, 0xFF), &result);
  ASSERT_EQ(blt(x8888, 0, white, 0), DD_OK);
  const uint32_t px = lock(x8888);
  EXPECT_EQ(rd(px), 0x00FFFFFFu);
  EXPECT_EQ(rd(px + 4), 0x00FF0000u) << "5-bit red to 8 bits, no alpha";
  m(x8888, S_UNLOCK, {0});
  const uint32_t gradient = painted(1, 1, [](uint32_t, uint32_t) { return 0x0410; });  // green 32, blue 16
  ASSERT_EQ(blt(x555, rect(0, 0, 1, 1), gradient, 0), DD_OK);
  // Green loses a bit, blue stays 16 and red is 0, so the pixel is 0x0210.
  EXPECT_EQ(row(x555, 0, 1)[0], uint16_t(16 << 5 | 16)) << "(32 x 255 + 31) / 63 = 130, to 5 bits 16";
  const uint32_t indexed = surface(dd, Desc().size(2, 1).format(0x20, 8, 0, 0, 0), &result);
  EXPECT_EQ(blt(indexed, 0, white, 0), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DDrawBlit, FlipRotatesAChainOfThree) {
  const uint32_t front = flip_chain(dd, 2);
  const uint32_t first = attached(front, kBackBuffer);
  // DDSCAPS_FLIP: asked of the first back buffer, it leads on to the next member of the chain.
  const uint32_t second_caps = 0x10;
  const uint32_t out = buf(4);
  ASSERT_EQ(m(first, S_GETATTACHEDSURFACE, {put(&second_caps, 4), out}), DD_OK);
  const uint32_t second = rd(out);
  // One colour per buffer, so a single pixel tells whose contents a surface holds after each flip.
  ASSERT_EQ(fill(front, 0xF00), DD_OK);
  ASSERT_EQ(fill(first, 0x0F1), DD_OK);
  ASSERT_EQ(fill(second, 0x0F2), DD_OK);
  // The handles stay and the contents move up one place: front, first and second go from F00, 0F1,
  // 0F2 to 0F1, 0F2, F00.
  ASSERT_EQ(m(front, S_FLIP, {0, 0}), DD_OK);
  EXPECT_EQ(row(front, 0, 1)[0], 0x0F1) << "the front shows what was the first back buffer";
  EXPECT_EQ(presented().copy[0] | presented().copy[1] << 8, 0x0F1);
  EXPECT_EQ(row(first, 0, 1)[0], 0x0F2);
  EXPECT_EQ(row(second, 0, 1)[0], 0xF00);
  // Leaves 0F2, F00, 0F1 in front, first and second, the state the override below starts from.
  ASSERT_EQ(m(front, S_FLIP, {0, 0}), DD_OK);
  EXPECT_EQ(row(front, 0, 1)[0], 0x0F2) << "then what was the second";

  // With a target override: only the two exchange.
  ASSERT_EQ(m(front, S_FLIP, {second, 0}), DD_OK);
  EXPECT_EQ(row(front, 0, 1)[0], 0x0F1);
  EXPECT_EQ(row(second, 0, 1)[0], 0x0F2);
  // Same size as the chain's surfaces, so it is refused for not belonging to the chain.
  const uint32_t stranger = offscreen(dd, 640, 480);
  EXPECT_EQ(m(front, S_FLIP, {stranger, 0}), E_INVALIDARG);
  EXPECT_EQ(m(first, S_FLIP, {0, 0}), DDERR_NOTFLIPPABLE) << "a back buffer";
  EXPECT_EQ(m(stranger, S_FLIP, {0, 0}), DDERR_NOTFLIPPABLE);
  // Left locked on purpose; the lock is on a back buffer, yet the flip called on the front is
  // refused.
  lock(second);
  EXPECT_EQ(m(front, S_FLIP, {0, 0}), DDERR_SURFACEBUSY) << "a member is locked";
}

TEST_F(DDrawBlit, TheRgb565PrimaryIsPresentedWithoutACopy) {
  const uint32_t front = flip_chain(dd, 1);
  uint32_t pitch = 0;
  // Only the address and pitch are wanted, to compare with what is presented. The unlock comes
  // before the counters are read, so it can't affect the differences checked below.
  const uint32_t pixels = lock(front, &pitch);
  m(front, S_UNLOCK, {0});
  const uint32_t count = lx_ddraw_present_count(), frames = presented().count;
  const uint32_t src = painted(4, 4, [](uint32_t, uint32_t) { return 0x1234; });
  ASSERT_EQ(blt(front, rect(0, 0, 4, 4), src, 0), DD_OK);
  EXPECT_EQ(presented().pixels, gm_ptr(pixels, 1)) << "the guest pixels themselves";
  EXPECT_EQ(presented().pitch, int32_t(pitch));
  EXPECT_EQ(presented().xrgb, 0);
  EXPECT_EQ(presented().width, 640);
  // Second of the three presentations counted below: Blt, BltFast, then the fill.
  ASSERT_EQ(m(front, S_BLTFAST, {8, 8, src, 0, 0}), DD_OK);
  ASSERT_EQ(fill(front, 0), DD_OK);
  EXPECT_EQ(lx_ddraw_present_count(), count + 3) << "each blit to the primary";
  EXPECT_EQ(presented().count, frames + 3);
  const uint32_t back = attached(front, kBackBuffer);
  ASSERT_EQ(fill(back, 0), DD_OK);
  EXPECT_EQ(lx_ddraw_present_count(), count + 3) << "not the back buffer";
}

TEST_F(DDrawBlit, BltFastRefusals) {
  LogCapture log;
  const uint32_t a = offscreen(dd, 4, 4), b = offscreen(dd, 4, 4);
  EXPECT_EQ(m(b, S_BLTFAST, {0, 0, a, 0, 2}), E_NOTIMPL);
  EXPECT_NE(log.text().find("BltFast with a destination colour key is not emulated"), std::string::npos);
  // A 4 x 4 source placed at (2, 2) would end at 6 on a surface 4 wide.
  EXPECT_EQ(m(b, S_BLTFAST, {2, 2, a, 0, 0}), DDERR_INVALIDRECT) << "the source's size past the edge";
  // As a signed number this x is -16, left of the surface.
  EXPECT_EQ(m(b, S_BLTFAST, {0xFFFFFFF0u, 0, a, 0, 0}), DDERR_INVALIDRECT);
  EXPECT_EQ(m(b, S_BLTFAST, {0, 0, 0, 0, 0}), E_INVALIDARG);
  const uint32_t out = buf(4);
  ASSERT_EQ(m(dd, DD_CREATECLIPPER, {0, out, 0}), DD_OK);
  // The same copy is within bounds and has no key, so the attached clipper alone is what makes
  // BltFast refuse.
  ASSERT_EQ(m(b, S_SETCLIPPER, {rd(out)}), DD_OK);
  EXPECT_EQ(m(b, S_BLTFAST, {0, 0, a, 0, 0}), DDERR_BLTFASTCANTCLIP);
  EXPECT_EQ(blt(b, 0, a, 0), DD_OK) << "Blt applies no clipping and needs none";
}

}  // namespace
}  // namespace ddtest
