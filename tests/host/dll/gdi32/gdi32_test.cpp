// gdi32: handles, DIB sections, copies, text and the host interface for user32.
#include "lx_text.h"
#include "user32_fixture.h"

namespace u32test {
namespace {

// Checks the gdi32 exports by calling them through the fixture's gdi() and then reading the pixels
// they leave in guest memory. A test typically builds a DIB section with dib(), selects it into a
// memory DC with memory_dc_with(), draws, and reads the store back through px32() or rd().
// CreateDIBSection hands out the address of that store, so drawing and checking share one buffer.
// Some tests call the host's lx_gdi functions directly, and expected text sizes come from the
// lx_text measuring functions. Many pixel checks rely on a new store starting as zeros.
class Gdi : public User32 {
 public:
  // For the drawing steps of case tables.
  using User32::gdi;
  using User32::str;

 protected:
  // A DIB section of w x h at bits; its pixels' guest address in *pixels.
  uint32_t dib(int32_t w, int32_t h, uint16_t bits, uint32_t *pixels, uint32_t green_mask = 0) {
    // A 40-byte BITMAPINFOHEADER followed by room for three 4-byte colour masks, 52 bytes
    // together. Fields that are not set below stay zero.
    uint8_t info[52] = {};
    const int32_t size = 40;
    std::memcpy(info, &size, 4);
    std::memcpy(info + 4, &w, 4);
    std::memcpy(info + 8, &h, 4);
    std::memcpy(info + 14, &bits, 2);
    // A green mask turns the header to compression 3, bit fields, whose masks follow the header at
    // offsets 40, 44 and 48. Red and blue are fixed, so a green mask of 0x7E0 gives the 5-6-5
    // layout.
    if (green_mask) {
      const uint32_t three = 3, red = 0xF800, blue = 0x1F;
      std::memcpy(info + 16, &three, 4);
      std::memcpy(info + 40, &red, 4);
      std::memcpy(info + 44, &green_mask, 4);
      std::memcpy(info + 48, &blue, 4);
    }
    // CreateDIBSection writes the address of the pixels here, so it can be read only after the
    // call.
    const uint32_t out = buf(4);
    const uint32_t h_bm = gdi("CreateDIBSection", {0, put(info, sizeof info), 0, out, 0, 0});
    *pixels = rd(out);
    return h_bm;
  }
  uint32_t memory_dc_with(uint32_t bitmap) {
    const uint32_t dc = gdi("CreateCompatibleDC", {0});
    gdi("SelectObject", {dc, bitmap});
    return dc;
  }
  // y counts stored rows, not picture rows: in a bottom-up DIB row 0 is the bottom line. The
  // stride is in bytes, so a row of two 32-bit pixels has a stride of 8.
  uint32_t px32(uint32_t pixels, int32_t stride, int32_t x, int32_t y) {
    return rd(pixels + uint32_t(y * stride + x * 4));
  }
};

// The low 12 bits of a handle name the slot and the rest tells its successive users apart. Without
// that difference the stale handle a would reach the brush b that now lives in the same slot.
TEST_F(Gdi, HandlesCarryGenerations) {
  const uint32_t a = gdi("CreateSolidBrush", {0x0000FF});
  ASSERT_NE(a, 0u);
  EXPECT_EQ(gdi("DeleteObject", {a}), 1u);
  const uint32_t b = gdi("CreateSolidBrush", {0x00FF00});
  EXPECT_EQ(a & 0xFFF, b & 0xFFF) << "the slot is reused";
  EXPECT_NE(a, b);
  EXPECT_EQ(gdi("DeleteObject", {a}), 0u);
  const uint32_t dc = gdi("CreateCompatibleDC", {0});
  EXPECT_EQ(gdi("SelectObject", {dc, a}), 0u);
  // SelectObject returns the brush it replaces, which shows that a new DC starts with stock object
  // 0.
  EXPECT_EQ(gdi("SelectObject", {dc, b}), gdi("GetStockObject", {0}));
}

TEST_F(Gdi, StockObjects) {
  EXPECT_EQ(gdi("GetStockObject", {21}), 0u);
  const uint32_t white = gdi("GetStockObject", {0});
  // Deleting a stock object reports success but must leave it alive, since the same handle is
  // selected into a DC right after.
  EXPECT_EQ(gdi("DeleteObject", {white}), 1u);
  const uint32_t dc = gdi("CreateCompatibleDC", {0});
  EXPECT_NE(gdi("SelectObject", {dc, white}), 0u) << "still usable";
  // The DC is the one object counted; stock objects do not add to the number.
  EXPECT_EQ(lx_gdi_object_count(), 1u);
}

TEST_F(Gdi, DibOrientation) {
  uint32_t top_px = 0, bottom_px = 0;
  // The sign of the height picks the row order: -2 stores the top row first, 2 stores it last.
  const uint32_t top = dib(2, -2, 32, &top_px), bottom = dib(2, 2, 32, &bottom_px);
  ASSERT_NE(top, 0u);
  ASSERT_NE(bottom, 0u);
  const uint32_t tdc = memory_dc_with(top), bdc = memory_dc_with(bottom);
  // Left, top, right, bottom with the right and bottom edges outside, so this covers just the top
  // row of two pixels.
  const int32_t row0[4] = {0, 0, 2, 1};
  const uint32_t r = put(row0, 16);
  lx_gdi_fill_rect(tdc, row0, 6);
  lx_gdi_fill_rect(bdc, row0, 6);
  (void)r;
  EXPECT_EQ(px32(top_px, 8, 0, 0), 0x00FFFFFFu) << "top-down: the first stored row is the top";
  EXPECT_EQ(px32(bottom_px, 8, 0, 1), 0x00FFFFFFu) << "bottom-up: the top row is stored last";
  EXPECT_EQ(px32(bottom_px, 8, 0, 0), 0u);
}

TEST_F(Gdi, BitBltConvertsIntoTheMainWindowAndPresents) {
  const uint32_t hwnd = create(register_class("Main"), 0x10000000, 0, 0, 4, 4);
  uint32_t px = 0;
  const uint32_t src = memory_dc_with(dib(4, -4, 32, &px));
  // The bytes 00 00 FF 00 read as the little-endian word 0x00FF0000, which is red in XRGB.
  for (uint32_t i = 0; i < 16; ++i) std::memcpy(gm_ptr(px + 4 * i, 4), "\x00\x00\xFF\x00", 4);  // red
  const uint32_t dc = u("GetDC", {hwnd});
  const uint32_t frames = lx_screen_frames();
  EXPECT_EQ(gdi("BitBlt", {dc, 0, 0, 4, 4, src, 0, 0, 0x00CC0020}), 1u);
  EXPECT_EQ(lx_screen_frames(), frames + 1);
  // The window's frame is 16 bits per pixel: red becomes 0xF800 and a row of 4 pixels takes 8
  // bytes. Comparing hashes checks the conversion and the presented frame in one step.
  uint16_t want[16];
  for (uint16_t &w : want) w = 0xF800;
  const lx_frame_t f = {want, 4, 4, 8, 0, 0};
  EXPECT_EQ(lx_virtual_state()->last_frame_hash, lx_frame_hash(&f));
  EXPECT_EQ(gdi("BitBlt", {dc, 0, 0, 4, 4, src, 0, 0, 0x00660046}), 1u) << "SRCINVERT drawn as a copy";
  // An empty width is refused, although the other arguments are those of the first copy.
  EXPECT_EQ(gdi("BitBlt", {dc, 0, 0, 0, 4, src, 0, 0, 0x00CC0020}), 0u);
}

TEST_F(Gdi, StretchBltRepeatsPixels) {
  uint32_t spx = 0, dpx = 0;
  const uint32_t src = memory_dc_with(dib(2, -2, 32, &spx)), dst = memory_dc_with(dib(4, -4, 32, &dpx));
  const uint32_t colours[4] = {0x111111, 0x222222, 0x333333, 0x444444};
  std::memcpy(gm_ptr(spx, 16), colours, 16);
  EXPECT_EQ(gdi("StretchBlt", {dst, 0, 0, 4, 4, src, 0, 0, 2, 2, 0x00CC0020}), 1u);
  // Each source pixel covers a 2 x 2 block. For x = 3, y = 1 the index is (1 / 2) * 2 + 3 / 2 = 1,
  // so 0x222222 is expected.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px32(dpx, 16, x, y), colours[(y / 2) * 2 + x / 2]) << x << "," << y;
}

TEST_F(Gdi, ScrollWithinOneSurfaceDoesNotSmear) {
  uint32_t px = 0;
  const uint32_t dc = memory_dc_with(dib(1, -4, 32, &px));
  const uint32_t rows[4] = {1, 2, 3, 4};
  std::memcpy(gm_ptr(px, 16), rows, 16);
  // Rows 0 to 2 move down by one onto rows 1 to 3 of the same store. A plain copy from the top
  // would read rows it had just overwritten and give 1, 1, 1, 1 instead of 1, 1, 2, 3.
  EXPECT_EQ(gdi("BitBlt", {dc, 0, 1, 1, 3, dc, 0, 0, 0x00CC0020}), 1u);
  EXPECT_EQ(rd(px), 1u);
  EXPECT_EQ(rd(px + 4), 1u);
  EXPECT_EQ(rd(px + 8), 2u);
  EXPECT_EQ(rd(px + 12), 3u);
}

TEST_F(Gdi, DrawTextPrefixesAndWrapping) {
  uint32_t px = 0;
  const uint32_t dc = memory_dc_with(dib(200, -100, 32, &px));
  const float scale = lx_text_scale(16);
  lx_text_metrics_t m;
  lx_text_metrics(&m, scale);
  // In these cases "&&" shrinks to one "&" and a single "&" disappears, unless 0x800 keeps the
  // text as it is. A newline at the end opens no further line, and an empty text still has the
  // height of one line.
  struct Case {
    const char *text;
    uint32_t format;
    int32_t width;
    int32_t want_width, want_lines;
  } cases[] = {
      {"a&&b&c", 0x400, 200, lx_text_width("a&bc", 4, 0, scale), 1},
      {"a&&b&c", 0x400 | 0x800, 200, lx_text_width("a&&b&c", 6, 0, scale), 1},
      {"one\ntwo\n", 0x400, 200, lx_text_width("one", 3, 0, scale), 2},
      {"", 0x400, 200, 0, 1},
  };
  for (const Case &c : cases) {
    const int32_t r[4] = {0, 0, c.width, 100};
    const uint32_t rv = put(r, 16);
    // The length 0xFFFFFFFF is -1, meaning that the text ends at its zero. The call returns the
    // height and writes the measured right edge back at rv + 8; as left is 0, that edge is the
    // width.
    const uint32_t h = u("DrawTextExA", {dc, str(c.text), 0xFFFFFFFFu, rv, c.format, 0});
    EXPECT_EQ(h, uint32_t(c.want_lines * m.height)) << c.text;
    EXPECT_EQ(int32_t(rd(rv + 8)), c.want_width) << c.text;
  }
  // Two pixels more than the wider word leave room for either word but not for both, so the line
  // has to break at the space.
  const int32_t word = std::max(lx_text_width("hello", 5, 0, scale), lx_text_width("world", 5, 0, scale));
  const int32_t narrow[4] = {0, 0, word + 2, 100};
  const uint32_t rv = put(narrow, 16);
  EXPECT_EQ(u("DrawTextExA", {dc, str("hello world"), 0xFFFFFFFFu, rv, 0x400 | 0x10, 0}),
            uint32_t(2 * m.height));
  EXPECT_EQ(int32_t(rd(rv + 8)), word) << "two lines of one word each, the space dropped";
  const int32_t tiny[4] = {0, 0, 3, 100};
  EXPECT_GT(u("DrawTextExA", {dc, str("wide"), 0xFFFFFFFFu, put(tiny, 16), 0x400 | 0x10, 0}),
            uint32_t(m.height))
      << "a word wider than the rectangle breaks inside it";
}

TEST_F(Gdi, TextOutCentredOnTheBaseline) {
  uint32_t px = 0;
  const uint32_t dc = memory_dc_with(dib(200, -100, 32, &px));
  // Mode 1 leaves the background unpainted. The scan below takes each nonzero pixel as part of a
  // letter, so a painted background would spoil the extents.
  gdi("SetBkMode", {dc, 1});
  gdi("SetTextColor", {dc, 0xFFFFFF});
  gdi("SetTextAlign", {dc, 6 | 24});
  ASSERT_EQ(gdi("TextOutA", {dc, 100, 50, str("HH"), 2}), 1u);
  // The extents start outside the store on the far side, so the first lit pixel replaces them. If
  // nothing is drawn, right stays -1 and the assertion after the loop stops the test.
  int32_t left = 200, right = -1, bottom = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (px32(px, 800, x, y) != 0) {
        left = std::min(left, x), right = std::max(right, x), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0);
  EXPECT_NEAR((left + right) / 2.0, 100.0, 2.0);
  // "H" has no part below the baseline, so its lowest pixel must lie at y = 50 or slightly above.
  EXPECT_LE(bottom, 50);
  EXPECT_GE(bottom, 47);
}

TEST_F(Gdi, DeviceCapsAndMetrics) {
  const uint32_t dc = gdi("CreateCompatibleDC", {0});
  EXPECT_EQ(gdi("GetDeviceCaps", {dc, 24}), 0xFFFFFFFFu);
  EXPECT_EQ(gdi("GetDeviceCaps", {dc, 8}), 640u);
  EXPECT_EQ(gdi("GetDeviceCaps", {dc, 88}), 96u);
  const uint32_t tm = buf(56);
  ASSERT_EQ(gdi("GetTextMetricsA", {dc, tm}), 1u);
  // TEXTMETRICA starts with height, ascent and descent, and the height must be the sum of the
  // other two. The weight sits at offset 28.
  EXPECT_EQ(rd(tm), rd(tm + 4) + rd(tm + 8));
  EXPECT_EQ(rd(tm + 28), 400u);
  // 0x1234 is no DC; the answer is the all-ones colour, which no valid COLORREF has.
  EXPECT_EQ(gdi("GetTextColor", {0x1234}), 0xFFFFFFFFu);
}

TEST_F(Gdi, NinthWindowFramebufferIsRefused) {
  // Eight windows can hold a framebuffer at once. The ninth gets 0 until lx_gdi_window_gone()
  // releases the place of window 3.
  for (uint32_t w = 1; w <= 8; ++w) EXPECT_NE(lx_gdi_window_dc(w, 4, 4), 0u) << w;
  EXPECT_EQ(lx_gdi_window_dc(9, 4, 4), 0u);
  lx_gdi_window_gone(3);
  EXPECT_NE(lx_gdi_window_dc(9, 4, 4), 0u);
}

TEST_F(Gdi, DrawEdgeAdjusts) {
  uint32_t px = 0;
  const uint32_t dc = memory_dc_with(dib(10, -10, 32, &px));
  const int32_t r[4] = {0, 0, 10, 10};
  const uint32_t rv = put(r, 16);
  EXPECT_EQ(u("DrawEdge", {dc, rv, 1 | 4, 0x2000 | 0x800}), 1u);
  // The rectangle is written back two pixels smaller on each side checked: left goes from 0 to 2
  // and right from 10 to 8.
  EXPECT_EQ(rd(rv), 2u);
  EXPECT_EQ(rd(rv + 8), 8u);
  EXPECT_EQ(px32(px, 40, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(px32(px, 40, 9, 9), 0u);
  EXPECT_EQ(px32(px, 40, 5, 5), 0xC0C0C0u);
}

// The ellipse fills its inside with the brush and draws its outline with the pen; the null
// brush leaves the inside, the null pen leaves the outline to the brush.
TEST_F(Gdi, EllipseFillsWithTheBrushAndOutlinesWithThePen) {
  const uint32_t red = 0xFF0000, green = 0x00FF00;  // as stored: XRGB
  struct Case {
    const char *what;
    bool null_brush, null_pen;
    uint32_t centre, edge;
  } cases[] = {
      {"brush and pen", false, false, red, green},
      {"null brush", true, false, 0, green},
      {"null pen", false, true, red, red},
  };
  for (const Case &c : cases) {
    uint32_t px = 0;
    const uint32_t dc = memory_dc_with(dib(10, -10, 32, &px));
    // Brush and pen colours are COLORREFs with red in the lowest byte, so 0x0000FF here shows up
    // as 0xFF0000 in the store.
    gdi("SelectObject",
        {dc, c.null_brush ? gdi("GetStockObject", {5}) : gdi("CreateSolidBrush", {0x0000FF})});
    gdi("SelectObject", {dc, c.null_pen ? gdi("GetStockObject", {8}) : gdi("CreatePen", {0, 1, 0x00FF00})});
    EXPECT_EQ(gdi("Ellipse", {dc, 0, 0, 10, 10}), 1u) << c.what;
    EXPECT_EQ(px32(px, 40, 5, 5), c.centre) << c.what;
    EXPECT_EQ(px32(px, 40, 0, 5), c.edge) << c.what << ": the left end of the middle rows";
    EXPECT_EQ(px32(px, 40, 4, 9), c.edge) << c.what << ": the bottom of the middle columns";
    EXPECT_EQ(px32(px, 40, 0, 0), 0u) << c.what << ": the box's corner is outside";
    EXPECT_EQ(px32(px, 40, 0, 2), 0u) << c.what;
  }
  // A memory DC with no DIB selected has nothing to draw on, so the call fails.
  EXPECT_EQ(gdi("Ellipse", {gdi("CreateCompatibleDC", {0}), 0, 0, 10, 10}), 0u) << "no store";
  EXPECT_EQ(gdi("Ellipse", {0x1234, 0, 0, 10, 10}), 0u);
}

// LineTo draws with the pen from the current position, leaves out the end point and moves the
// current position there; the null pen only moves it.
TEST_F(Gdi, LineToDrawsFromTheCurrentPosition) {
  uint32_t px = 0;
  const uint32_t dc = memory_dc_with(dib(8, -8, 32, &px));
  gdi("SelectObject", {dc, gdi("CreatePen", {0, 1, 0x0000FF})});
  gdi("MoveToEx", {dc, 1, 1, 0});
  // The three lines join without gaps although each omits its end: the first covers x = 1 to 4 on
  // row 1, the second starts at (5, 1), and the diagonal draws (5, 4), (4, 5) and (3, 6) but not
  // (2, 7).
  EXPECT_EQ(gdi("LineTo", {dc, 5, 1}), 1u);
  EXPECT_EQ(gdi("LineTo", {dc, 5, 4}), 1u);
  EXPECT_EQ(gdi("LineTo", {dc, 2, 7}), 1u);  // a diagonal
  std::string drawn;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x)
      drawn += px32(px, 32, x, y) == 0xFF0000u ? '#' : px32(px, 32, x, y) ? '?' : '.';
    drawn += '\n';
  }
  EXPECT_EQ(drawn,
            "........\n"
            ".#####..\n"
            ".....#..\n"
            ".....#..\n"
            ".....#..\n"
            "....#...\n"
            "...#....\n"
            "........\n");
  gdi("SelectObject", {dc, gdi("GetStockObject", {8})});
  EXPECT_EQ(gdi("LineTo", {dc, 7, 7}), 1u);
  EXPECT_EQ(px32(px, 32, 4, 7), 0u) << "the null pen draws nothing";
  const uint32_t point = buf(8);
  // MoveToEx stores the position it leaves, which is how the test learns where the null pen's
  // LineTo ended.
  gdi("MoveToEx", {dc, 0, 0, point});
  EXPECT_EQ(rd(point), 7u) << "but moves the current position";
  EXPECT_EQ(rd(point + 4), 7u);
}

// A selected clip region limits every kind of drawing, also after the game deleted it; no
// region gives the whole store back.
TEST_F(Gdi, ClipRegionLimitsDrawing) {
  uint32_t spx = 0;
  const uint32_t src = memory_dc_with(dib(8, -8, 32, &spx));
  // Static, so that the lambdas can use it without a capture; a capturing lambda would not convert
  // to the plain function pointer in Case.
  static const int32_t all[4] = {0, 0, 8, 8};
  lx_gdi_fill_rect(src, all, 6);
  struct Case {
    const char *what;
    void (*draw)(Gdi &, uint32_t dc, uint32_t src);
  } cases[] = {
      {"FillRect", [](Gdi &, uint32_t dc, uint32_t) { lx_gdi_fill_rect(dc, all, 6); }},
      {"BitBlt WHITENESS",
       [](Gdi &g, uint32_t dc, uint32_t) {
         g.gdi("BitBlt", {dc, 0, 0, 8, 8, 0, 0, 0, 0x00FF0062});
       }},
      {"BitBlt SRCCOPY",
       [](Gdi &g, uint32_t dc, uint32_t s) {
         g.gdi("BitBlt", {dc, 0, 0, 8, 8, s, 0, 0, 0x00CC0020});
       }},
      {"StretchBlt",
       [](Gdi &g, uint32_t dc, uint32_t s) {
         g.gdi("StretchBlt", {dc, 0, 0, 8, 8, s, 0, 0, 4, 4, 0x00CC0020});
       }},
      {"Ellipse",
       [](Gdi &g, uint32_t dc, uint32_t) {
         g.gdi("Ellipse", {dc, 0, 0, 8, 8});
       }},
      {"LineTo",
       [](Gdi &g, uint32_t dc, uint32_t) {
         // Row 3 crosses the clip region, so pixels 2 to 5 of the line should survive and the rest
         // be cut.
         g.gdi("MoveToEx", {dc, 0, 3, 0});
         g.gdi("LineTo", {dc, 8, 3});
       }},
      {"TextOutA",
       [](Gdi &g, uint32_t dc, uint32_t) {
         g.gdi("TextOutA", {dc, 0, 0, g.str("WWW"), 3});
       }},
  };
  for (const Case &c : cases) {
    for (const bool by_select_object : {false, true}) {
      // A fresh store for each run, or pixels from the drawing before would be counted again.
      uint32_t px = 0;
      const uint32_t dc = memory_dc_with(dib(8, -8, 32, &px));
      gdi("SelectObject", {dc, gdi("CreatePen", {0, 1, 0xFFFFFF})});
      const uint32_t region = gdi("CreateRectRgn", {2, 2, 6, 6});
      EXPECT_EQ(gdi(by_select_object ? "SelectObject" : "SelectClipRgn", {dc, region}), 2u);
      // Deleted before anything is drawn: the DC must keep clipping without the region's handle.
      gdi("DeleteObject", {region});
      c.draw(*this, dc, src);
      int inside = 0, outside = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          (x >= 2 && x < 6 && y >= 2 && y < 6 ? inside : outside) += px32(px, 32, x, y) != 0;
      // Guards the check below, which would also pass if the call drew nothing at all.
      EXPECT_GT(inside, 0) << c.what;
      EXPECT_EQ(outside, 0) << c.what << (by_select_object ? " (SelectObject)" : " (SelectClipRgn)");
    }
  }
  uint32_t px = 0;
  const uint32_t dc = memory_dc_with(dib(8, -8, 32, &px));
  gdi("SelectClipRgn", {dc, gdi("CreateRectRgn", {2, 2, 6, 6})});
  EXPECT_EQ(gdi("SelectClipRgn", {dc, 0}), 1u);
  lx_gdi_fill_rect(dc, all, 6);
  EXPECT_EQ(px32(px, 32, 0, 0), 0xFFFFFFu) << "no region: the whole store";
}

}  // namespace
}  // namespace u32test
