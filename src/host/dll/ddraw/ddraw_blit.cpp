// The blit engine (colour fills, plain and stretched copies, source colour keys, channel
// conversion, overlapping copies within one surface), Blt, BltFast, Flip, and the hand-over of
// a surface's picture to the window system.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ddraw_internal.h"
#include "lx_log.h"
#include "lx_window.h"

namespace ddraw {

namespace {

// Carries out each blit and flip on the guest pixel blocks and shows the result on screen. s_Blt
// and s_BltFast read the guest's arguments and call blt, which checks flags, state and rectangles
// before it fills or copies. The Direct3D layer is told before the CPU touches pixels and again
// after a write, so that a GPU copy of a surface can follow; that order has to stay. s_Flip moves
// pixel addresses between the records of a chain instead of copying pixels. Blits to the primary
// and flips that the GPU does not hold end in present_surface.
uint8_t *s_convert = nullptr;
// Capacity in bytes of s_convert. It grows with the largest picture converted and falls to zero
// only when the buffer is freed.
size_t s_convert_cap = 0;

// WAIT, DONOTWAIT and ASYNC are accepted but change nothing, since a blit is finished when its
// call returns.
constexpr uint32_t kBltFlags = DDBLT_ASYNC | DDBLT_COLORFILL | DDBLT_DDFX | DDBLT_KEYSRC |
                               DDBLT_KEYSRCOVERRIDE | DDBLT_ROP | DDBLT_WAIT | DDBLT_DONOTWAIT;

// Rejects empty, reversed and overhanging rectangles instead of clipping them. The copy code
// relies on this: widths and heights are divisors there, and offsets are computed without further
// bounds checks. The casts to unsigned cannot see a negative value, because left >= 0 and right >
// left are tested first.
bool valid_rect(const Record &r, const Rect &rc) {
  return rc.left >= 0 && rc.left < rc.right && uint32_t(rc.right) <= r.width && rc.top >= 0 &&
         rc.top < rc.bottom && uint32_t(rc.bottom) <= r.height;
}

uint32_t read_px(const uint8_t *p, uint32_t bpp) {
  switch (bpp) {
    case 1:
      return p[0];
    case 2:
      return uint32_t(p[0] | p[1] << 8);
    case 3:
      return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    default:
      // The bytes are widened before shifting because a promoted byte of 0x80 or more shifted by
      // 24 would not fit a signed int.
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
}

void write_px(uint8_t *p, uint32_t bpp, uint32_t v) {
  for (uint32_t i = 0; i < bpp; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One channel's mask taken apart: shift and maximum (0 when the channel is absent).
struct Channel {
  uint32_t mask, shift;
  uint64_t max;
};

// Takes a mask apart into position and largest value: 0xF800 gives shift 11 and max 31. The zero
// case returns early because __builtin_ctz is undefined for 0. The set bits are taken to be
// contiguous.
Channel channel(uint32_t mask) {
  if (!mask) return {0, 0, 0};
  const uint32_t shift = uint32_t(__builtin_ctz(mask));
  return {mask, shift, mask >> shift};
}

// Scales a channel to 0..255, rounded to nearest by adding half the divisor. A 5-bit value of 16
// gives (16 * 255 + 15) / 31 = 132. The product is 64-bit because a wide mask times 255 would
// overflow 32 bits.
uint32_t to8(uint32_t v, const Channel &c) {
  if (!c.max) return 0;
  return uint32_t(((uint64_t((v & c.mask) >> c.shift)) * 255 + c.max / 2) / c.max);
}

// The inverse of to8, rounded the same way: 132 for a 5-bit channel gives (132 * 31 + 127) / 255 =
// 16, the value it came from. An absent channel adds no bits.
uint32_t from8(uint32_t c8, const Channel &c) {
  if (!c.max) return 0;
  return uint32_t(((uint64_t(c8) * c.max + 127) / 255) << c.shift) & c.mask;
}

// Converts a pixel channel by channel through 8 bits. Only red, green and blue are carried, so
// alpha bits of the destination outside those masks come out zero.
struct Conversion {
  Channel src[3], dst[3];
  uint32_t convert(uint32_t v) const {
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) out |= from8(to8(v, src[i]), dst[i]);
    return out;
  }
};

Conversion conversion(const PixelFormat &from, const PixelFormat &to) {
  return {{channel(from.red), channel(from.green), channel(from.blue)},
          {channel(to.red), channel(to.green), channel(to.blue)}};
}

// Fills of 1, 2 and 4 bytes a pixel: the first row from a 16-byte pattern (its period divides
// 16, so every store continues it), every later row a copy of the first, which the C library
// writes with the machine's widest stores; a colour of one repeated byte is a plain memset.
void fill_rows(uint8_t *base, uint32_t pitch, const Rect &r, uint32_t bpp, uint32_t colour) {
  uint8_t pattern[16];
  for (uint32_t i = 0; i < 16; ++i) pattern[i] = uint8_t(colour >> (8 * (i % bpp)));
  const size_t n = size_t(r.right - r.left) * bpp;
  uint8_t *first = base + size_t(r.top) * pitch + size_t(r.left) * bpp;
  // Comparing the pattern with itself one byte further on is true only when all 16 bytes are
  // equal, as with colour 0 or 0xFFFF in 16-bit pixels.
  const bool one_byte = std::memcmp(pattern, pattern + 1, 15) == 0;
  if (one_byte) {
    for (int32_t y = r.top; y < r.bottom; ++y) std::memset(first + size_t(y - r.top) * pitch, pattern[0], n);
    return;
  }
#if defined(__x86_64__)
  // Rows that touch make one run: the string store fills it as fast as memset fills bytes.
  if (n == pitch && n % 4 == 0) {
    uint32_t word;
    std::memcpy(&word, pattern, 4);
    // The fill counts 4-byte words, hence the test that n is a multiple of 4. One word is enough
    // of the pattern because its period of 1, 2 or 4 bytes divides 4.
    size_t count = n / 4 * size_t(r.bottom - r.top);
    void *at = first;
    __asm__ volatile("rep stosl" : "+D"(at), "+c"(count) : "a"(word) : "memory");
    return;
  }
#endif
  size_t i = 0;
  for (; i + 16 <= n; i += 16) std::memcpy(first + i, pattern, 16);
  // The tail is shorter than 16 bytes and starts at a multiple of 16, so it takes the pattern from
  // its beginning without a break in the colour.
  std::memcpy(first + i, pattern, n - i);
  for (int32_t y = r.top + 1; y < r.bottom; ++y) std::memcpy(first + size_t(y - r.top) * pitch, first, n);
}

void fill(const Record &d, uint8_t *block, const Rect &r, uint32_t colour) {
  const uint32_t bpp = bytes_per_pixel(d.format);
  // Three-byte pixels take the slow loop, because a period of 3 does not divide the 16-byte
  // pattern.
  if (bpp == 1 || bpp == 2 || bpp == 4) return fill_rows(block, d.pitch, r, bpp, colour);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      write_px(block + size_t(y) * d.pitch + size_t(x) * bpp, bpp, colour);
}

// Keyed copy of one row of equal format without scaling, 16 bytes at a time: a pixel v is
// see-through when v - low <= high - low in the pixel's own width (low <= high, both in range).
template <typename T>
void keyed_row(T *dst, const T *src, size_t n, uint32_t low, uint32_t high) {
  constexpr uint32_t kMax = T(~T(0));
  if (low > high || low > kMax) {
    std::memcpy(dst, src, n * sizeof(T));  // nothing can match the key
    return;
  }
  // A high bound above the pixel's range is cut to its maximum, otherwise narrowing would wrap the
  // span. For 16-bit pixels, low 5 and high 0x1FFFF give a span of 0xFFFA.
  const T lo = T(low), span = T((high < kMax ? high : kMax) - low);
  typedef T Vec __attribute__((vector_size(16)));
  constexpr size_t kLanes = 16 / sizeof(T);
  const Vec vlo = Vec{} + lo, vspan = Vec{} + span;
  size_t x = 0;
#pragma GCC unroll 4
  for (; x + kLanes <= n; x += kLanes) {
    Vec s, d;
    std::memcpy(&s, src + x, 16);
    std::memcpy(&d, dst + x, 16);
    // One unsigned comparison tests both bounds, since a value below low wraps to a large number.
    // With key 5..7 the span is 2: pixel 6 gives 1 and is see-through, while 16-bit pixel 4 gives
    // 0xFFFF and is copied. Each matching lane becomes all ones, which keeps the destination
    // there.
    const Vec keep = Vec((s - vlo) <= vspan);
    d = (d & keep) | (s & ~keep);
    std::memcpy(dst + x, &d, 16);
  }
  for (; x < n; ++x) {
    const T v = src[x];
    // The cast back to T restores the wrap-around, because the subtraction of narrow types is done
    // in int and could be negative.
    if (T(v - lo) > span) dst[x] = v;
  }
}

// Takes each pixel through the column table, whose entries count from the start of the source row.
// The key is compared in 32 bits, so bounds wider than the pixel need no clamping here.
template <typename T>
void scaled_row(T *dst, const T *src, const uint32_t *columns, size_t n, bool keyed, uint32_t low,
                uint32_t high) {
  if (!keyed) {
    for (size_t x = 0; x < n; ++x) dst[x] = src[columns[x]];
    return;
  }
  for (size_t x = 0; x < n; ++x) {
    const T v = src[columns[x]];
    dst[x] = (v >= low && v <= high) ? dst[x] : v;
  }
}

// Everything copy_pixels needs for one copy. Both block pointers address the surface's first
// pixel, not the rectangle's, so from and to remain surface coordinates. The key bounds are
// inclusive and count only when keyed is set; conv is filled only when the formats differ.
struct Copy {
  const uint8_t *src;  // source block (or its copy)
  uint32_t src_pitch, src_bpp;
  uint8_t *dst;
  uint32_t dst_pitch, dst_bpp;
  Rect from, to;
  bool keyed;
  uint32_t low, high;
  bool same_format;
  Conversion conv;
};

// One destination row of a copy between surfaces of one format with 2- or 4-byte pixels.
template <typename T>
void same_format_row(uint8_t *drow, const uint8_t *srow, const Copy &c, const uint32_t *columns, size_t n,
                     bool unscaled) {
  // The two row pointers differ in origin: drow already stands at the first destination pixel,
  // srow at column 0 of the surface. That is why the unscaled path adds from.left and the table
  // path does not.
  const T *s = reinterpret_cast<const T *>(srow);
  T *d = reinterpret_cast<T *>(drow);
  if (unscaled && c.keyed)
    keyed_row(d, s + c.from.left, n, c.low, c.high);
  else
    scaled_row(d, s, columns, n, c.keyed, c.low, c.high);
}

// Plain copies of equal size and format go by memcpy; the rest go row by row through the column
// table. The source must not overlap the destination, which blt ensures by passing a copy of the
// surface.
void copy_pixels(const Copy &c) {
  const int64_t dw = c.to.right - c.to.left, dh = c.to.bottom - c.to.top;
  const int64_t sw = c.from.right - c.from.left, sh = c.from.bottom - c.from.top;
  if (c.same_format && !c.keyed && dw == sw && dh == sh) {
    const size_t row = size_t(dw) * c.dst_bpp;
    const uint8_t *from = c.src + size_t(c.from.top) * c.src_pitch + size_t(c.from.left) * c.src_bpp;
    uint8_t *to = c.dst + size_t(c.to.top) * c.dst_pitch + size_t(c.to.left) * c.dst_bpp;
    if (row == c.src_pitch && row == c.dst_pitch) {
      std::memcpy(to, from, row * size_t(dh));  // whole rows that touch: one run
      return;
    }
    for (size_t y = 0; y < size_t(dh); ++y) std::memcpy(to + y * c.dst_pitch, from + y * c.src_pitch, row);
    return;
  }
  // Nearest neighbour in both directions: the source column of each destination column once.
  std::vector<uint32_t> columns(static_cast<size_t>(dw));
  // Truncating division keeps each column inside the source, as x < dw makes x * sw / dw less than
  // sw. Two pixels stretched to four read columns 0, 0, 1, 1; four shrunk to two read 0 and 2.
  for (int64_t x = 0; x < dw; ++x) columns[size_t(x)] = uint32_t(c.from.left + (x * sw) / dw);
  const bool unscaled = dw == sw;
  for (int64_t y = 0; y < dh; ++y) {
    const int64_t sy = c.from.top + (y * sh) / dh;
    const uint8_t *srow = c.src + size_t(sy) * c.src_pitch;
    uint8_t *drow = c.dst + size_t(c.to.top + y) * c.dst_pitch + size_t(c.to.left) * c.dst_bpp;
    if (c.same_format && c.dst_bpp == 2) {
      same_format_row<uint16_t>(drow, srow, c, columns.data(), size_t(dw), unscaled);
      continue;
    }
    if (c.same_format && c.dst_bpp == 4) {
      same_format_row<uint32_t>(drow, srow, c, columns.data(), size_t(dw), unscaled);
      continue;
    }
    for (int64_t x = 0; x < dw; ++x) {
      const uint32_t v = read_px(srow + size_t(columns[size_t(x)]) * c.src_bpp, c.src_bpp);
      // The key is tested on the raw source value, before any conversion, so its bounds are in the
      // source's format.
      if (c.keyed && v >= c.low && v <= c.high) continue;
      write_px(drow + size_t(x) * c.dst_bpp, c.dst_bpp, c.same_format ? v : c.conv.convert(v));
    }
  }
}

bool is_rgb565(const PixelFormat &f) {
  return f.bits == 16 && f.red == 0xF800 && f.green == 0x07E0 && f.blue == 0x001F;
}

}  // namespace

// The capacity is cleared with the pointer; otherwise the next conversion would find enough room
// and write through null.
void free_convert_buffer() {
  std::free(s_convert);
  s_convert = nullptr;
  s_convert_cap = 0;
}

uint32_t blt(int32_t dst, const Rect *dst_rect, int32_t src, const Rect *src_rect, uint32_t flags,
             const BltFx *fx) {
  if (flags & ~kBltFlags) {
    lx_log(kChannel, "Blt flags 0x%08X: only colour fill, source colour keys and SRCCOPY are emulated",
           flags);
    return E_NOTIMPL;
  }
  if (flags & (DDBLT_COLORFILL | DDBLT_DDFX | DDBLT_KEYSRCOVERRIDE | DDBLT_ROP)) {
    // These flags take values from the effects block, so it must be present and announce its full
    // size of 100 bytes.
    if (!fx || fx->size != 100) return E_INVALIDARG;
    const uint32_t rop = (flags & DDBLT_ROP) ? fx->rop : 0, ddfx = (flags & DDBLT_DDFX) ? fx->ddfx : 0;
    if (((flags & DDBLT_ROP) && rop != SRCCOPY) || ddfx != 0) {
      lx_log(kChannel, "Blt raster operation 0x%08X / effects 0x%08X are not emulated", rop, ddfx);
      return E_NOTIMPL;
    }
  }
  Record &d = s_obj[dst];
  Record *s = src >= 0 ? &s_obj[src] : nullptr;
  if (d.lost || (s && s->lost)) return DDERR_SURFACELOST;
  if (d.locked || d.dc || (s && (s->locked || s->dc))) return DDERR_SURFACEBUSY;
  const Rect to = dst_rect ? *dst_rect : Rect{0, 0, int32_t(d.width), int32_t(d.height)};
  if (!valid_rect(d, to)) return DDERR_INVALIDRECT;

  if (flags & DDBLT_COLORFILL) {
    // The address of left passes the rectangle as four consecutive integers: left, top, right,
    // bottom. A nonzero answer means the fill is already done and the guest pixels are left alone.
    if (!lx_d3d_fill(dst, &to.left, fx->fill_colour)) {
      lx_d3d_cpu_access(dst, LX_D3D_ACCESS_WRITE);
      uint8_t *block = pixel_block(d, true);
      if (!block) return DDERR_SURFACELOST;
      fill(d, block, to, fx->fill_colour);
      lx_d3d_cpu_written(dst, &to.left);
    }
  } else {
    if (!s) return E_INVALIDARG;
    const Rect from = src_rect ? *src_rect : Rect{0, 0, int32_t(s->width), int32_t(s->height)};
    if (!valid_rect(*s, from)) return DDERR_INVALIDRECT;
    Copy c = {};
    // The key from the call wins over the surface's own. KEYSRC on a surface without a key copies
    // every pixel.
    if (flags & DDBLT_KEYSRCOVERRIDE) {
      c.keyed = true, c.low = fx->key_low, c.high = fx->key_high;
    } else if ((flags & DDBLT_KEYSRC) && s->src_key_set) {
      c.keyed = true, c.low = s->src_key[0], c.high = s->src_key[1];
    }
    lx_d3d_cpu_access(src, LX_D3D_ACCESS_READ);
    // A surface copied onto itself is announced as read, since its old pixels are also the source.
    lx_d3d_cpu_access(dst, dst == src ? LX_D3D_ACCESS_READ : LX_D3D_ACCESS_WRITE);
    // The 28 bytes are the seven fields from flags to alpha; the leading size field is left out of
    // the comparison.
    c.same_format = std::memcmp(&d.format.flags, &s->format.flags, 28) == 0;
    uint8_t *dblock = pixel_block(d, true);
    const uint8_t *sblock = pixel_block(*s, false);
    if (!dblock || !sblock) return DDERR_SURFACELOST;
    // Conversion works on channel masks alone and looks up no palette, so 8-bit pixels can only be
    // copied to the same format.
    if (!c.same_format && (d.format.bits == 8 || s->format.bits == 8)) return DDERR_INVALIDPIXELFORMAT;
    std::vector<uint8_t> copy;
    // The edges are exclusive, so rectangles that merely touch need no copy. The whole block is
    // duplicated, which lets the source pitch and coordinates stay unchanged.
    if (dst == src && from.right > to.left && to.right > from.left && from.bottom > to.top &&
        to.bottom > from.top) {
      // Reading from a copy: a copy onto itself moves the old rows, never smears the new ones.
      try {
        copy.assign(sblock, sblock + size_t(s->pitch) * s->height);
      } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
      }
      sblock = copy.data();
    }
    c.src = sblock, c.src_pitch = s->pitch, c.src_bpp = bytes_per_pixel(s->format);
    c.dst = dblock, c.dst_pitch = d.pitch, c.dst_bpp = bytes_per_pixel(d.format);
    c.from = from, c.to = to;
    if (!c.same_format) c.conv = conversion(s->format, d.format);
    copy_pixels(c);
    lx_d3d_cpu_written(dst, &to.left);
  }
  if (is_primary(d)) present_surface(dst);
  return DD_OK;
}

// Hands over RGB565 pixels directly and converts other formats to 32 bits first. When the block is
// absent or the buffer cannot grow, the frame is dropped and not counted.
void present_surface(int32_t slot) {
  const Record &r = s_obj[slot];
  const uint8_t *block = pixel_block(r, false);
  if (!block) return;
  lx_frame_t frame = {};
  frame.width = int32_t(r.width);
  frame.height = int32_t(r.height);
  if (is_rgb565(r.format)) {
    frame.pixels = block;  // handed over as it is, no copy
    frame.pitch = int32_t(r.pitch);
  } else {
    const size_t need = size_t(r.width) * r.height * 4;
    if (need > s_convert_cap) {
      // The result goes to a separate pointer because a failed realloc leaves the old buffer
      // allocated, and s_convert must go on owning it.
      void *grown = std::realloc(s_convert, need);
      if (!grown) return;
      s_convert = static_cast<uint8_t *>(grown);
      s_convert_cap = need;
    }
    const uint32_t bpp = bytes_per_pixel(r.format);
    const Channel red = channel(r.format.red), green = channel(r.format.green), blue = channel(r.format.blue);
    uint32_t *out = reinterpret_cast<uint32_t *>(s_convert);
    for (uint32_t y = 0; y < r.height; ++y)
      for (uint32_t x = 0; x < r.width; ++x) {
        const uint32_t v = read_px(block + size_t(y) * r.pitch + size_t(x) * bpp, bpp);
        out[size_t(y) * r.width + x] = to8(v, red) << 16 | to8(v, green) << 8 | to8(v, blue);
      }
    frame.pixels = s_convert;
    frame.pitch = int32_t(r.width * 4);
    frame.xrgb = 1;
  }
  ++s_presents;
  lx_screen_present(&frame);
}

uint64_t s_Blt(const uint32_t *args, void *) {
  const int32_t dst = object_of(args[0], K_SURFACE);
  const int32_t src = args[2] ? object_of(args[2], K_SURFACE) : -1;
  if (dst < 0 || (args[2] && src < 0)) return DDERR_INVALIDOBJECT;
  Rect to, from;
  if (args[1] && !read_guest(args[1], &to, sizeof to)) return E_INVALIDARG;
  if (args[3] && !read_guest(args[3], &from, sizeof from)) return E_INVALIDARG;
  BltFx fx = {};
  if (args[5]) {
    uint8_t raw[100] = {};
    // An unreadable effects block becomes all zero. Its size of 0 then makes blt refuse the
    // operations that need it, while plain and keyed copies ignore it.
    if (!read_guest(args[5], raw, sizeof raw)) std::memset(raw, 0, sizeof raw);
    std::memcpy(&fx.size, raw, 4);
    std::memcpy(&fx.ddfx, raw + 4, 4);
    std::memcpy(&fx.rop, raw + 8, 4);
    std::memcpy(&fx.fill_colour, raw + 80, 4);
    std::memcpy(&fx.key_low, raw + 92, 4);
    std::memcpy(&fx.key_high, raw + 96, 4);
  }
  return blt(dst, args[1] ? &to : nullptr, src, args[3] ? &from : nullptr, args[4], args[5] ? &fx : nullptr);
}

uint64_t s_BltFast(const uint32_t *args, void *) {
  const int32_t dst = object_of(args[0], K_SURFACE), src = object_of(args[3], K_SURFACE);
  if (dst < 0 || src < 0) return E_INVALIDARG;
  // BltFast does no clipping, so a destination with a clipper attached is refused.
  if (s_obj[dst].clipper >= 0) return DDERR_BLTFASTCANTCLIP;
  const uint32_t trans = args[5];
  if (trans & DDBLTFAST_DESTCOLORKEY) {
    lx_log(kChannel, "BltFast with a destination colour key is not emulated");
    return E_NOTIMPL;
  }
  Rect from = {0, 0, int32_t(s_obj[src].width), int32_t(s_obj[src].height)};
  if (args[4] && !read_guest(args[4], &from, sizeof from)) return E_INVALIDARG;
  // The destination is the source's size at (x, y): 64-bit sums keep a huge x from wrapping.
  const int64_t x = int32_t(args[1]), y = int32_t(args[2]);
  // With x = 2147483647 and a width of 10 the sum is 2147483657, which the next line rejects; in
  // 32 bits it would wrap to a negative edge. A reversed source rectangle is left for blt to
  // reject.
  const int64_t right = x + (int64_t(from.right) - from.left), bottom = y + (int64_t(from.bottom) - from.top);
  if (right > INT32_MAX || bottom > INT32_MAX) return DDERR_INVALIDRECT;
  const Rect to = {int32_t(x), int32_t(y), int32_t(right), int32_t(bottom)};
  const BltFx fx = {100, 0, 0, 0, 0, 0};
  return blt(dst, &to, src, &from, (trans & DDBLTFAST_SRCCOLORKEY) ? DDBLT_KEYSRC : 0, &fx);
}

uint64_t s_Flip(const uint32_t *args, void *) {
  const int32_t front = object_of(args[0], K_SURFACE);
  if (front < 0) return DDERR_INVALIDOBJECT;
  Record &f = s_obj[front];
  // Only the front surface of a chain can be flipped: root is -1 there, and next leads to the
  // first back buffer.
  if (!(f.caps & DDSCAPS_FLIP) || f.root != -1 || f.next == -1) return DDERR_NOTFLIPPABLE;
  int32_t target = -1;
  if (args[1]) {
    target = object_of(args[1], K_SURFACE);
    // The front's own root is -1, so naming it as the target is refused too.
    if (target < 0 || s_obj[target].root != front) return E_INVALIDARG;
  }
  int32_t list[8];
  uint32_t count = 0;
  int32_t member = front;
  // Every member is checked before any pixels move, so a refused flip leaves the chain as it was.
  // The walk ends at a negative link or back at the front.
  do {
    const Record &m = s_obj[member];
    if (m.lost) return DDERR_SURFACELOST;
    if (m.locked || m.dc) return DDERR_SURFACEBUSY;
    if (count < 8) list[count++] = member;
    member = m.next;
  } while (member >= 0 && member != front);
  const bool primary = is_primary(f);
  // Must come before the rotation, while each slot in the list still has its old pixel block.
  const bool gpu = primary && lx_d3d_flip(list, count);
  if (target >= 0) {
    // A named target trades blocks with the front alone; the other buffers keep theirs.
    std::swap(f.pixels, s_obj[target].pixels);
  } else {
    // Each member takes the block of the next one and the last takes the old front's. Blocks a, b,
    // c become b, c, a, so the first back buffer is shown.
    const uint32_t old_front = f.pixels;
    int32_t at = front;
    for (int32_t next = f.next; next >= 0 && next != front; next = s_obj[next].next) {
      s_obj[at].pixels = s_obj[next].pixels;
      at = next;
    }
    s_obj[at].pixels = old_front;
  }
  if (primary) {
    if (gpu) {
      // Counted here because present_surface, which counts its own frames, is not called on this
      // path.
      ++s_presents;
      lx_d3d_flipped(front, list, count);
      lx_screen_present_scene(int32_t(f.width), int32_t(f.height));
    } else {
      present_surface(front);
    }
  }
  return DD_OK;
}

uint64_t s_GetBltStatus(const uint32_t *, void *) {
  return DD_OK;  // blits complete before their call returns
}
uint64_t s_GetFlipStatus(const uint32_t *, void *) {
  return DD_OK;
}

}  // namespace ddraw
