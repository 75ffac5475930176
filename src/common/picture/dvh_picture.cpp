/*
 * Turns the bytes of a DDS, BMP or TGA picture into one block of 32-bit pixels, with the levels of
 * the mipmap chain packed one after another, largest first. dvh_picture_load reads a file and
 * hands it to dvh_picture_decode, which picks a decoder by the leading bytes. The record's width,
 * height, levels and bytes must agree with the block, because the place of a level is not stored
 * but found again by halving the sides. After decoding, the caller can add the missing levels,
 * drop the largest ones or ask for one level's address, and releases the block with
 * dvh_picture_free.
 */
#include "dvh_picture.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "dvh_alloc.h"
#include "dvh_file_open.h"
#include "dvh_rgb565.h"

namespace {

// Besides refusing larger pictures, this bounds the row buffer on the stack in decode_tga.
constexpr uint32_t k_max_side = 4096;
// 96 MiB, the largest file that dvh_picture_load reads; dvh_picture_decode itself sets no such
// limit.
constexpr uint64_t k_max_file = 0x6000000;

uint32_t u16(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t u32(const uint8_t *p) {
  return u16(p) | u16(p + 2) << 16;
}

// Blue is the lowest byte and alpha the highest. On a little-endian machine the stored bytes are
// then B, G, R, A, which the code that reads alpha at byte 3 relies on.
uint32_t pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  return b | g << 8 | r << 16 | a << 24;
}

void store(uint8_t *to, uint32_t pixel) {
  memcpy(to, &pixel, 4);
}

// Levels down to 1x1, both included. A side that reaches 1 stays there while the other goes on
// halving: 5x3, 2x1, 1x1 gives 3.
int chain_length(uint32_t w, uint32_t h) {
  int n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    ++n;
  }
  return n;
}

// Bytes of the first levels of a chain that starts at w by h: 4x2 with 3 levels is 32 + 8 + 4 =
// 44.
uint64_t chain_bytes(uint32_t w, uint32_t h, int levels) {
  uint64_t total = 0;
  for (int i = 0; i < levels; ++i) {
    total += uint64_t(w) * h * 4;
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return total;
}

bool side_ok(uint32_t v) {
  return v >= 1 && v <= k_max_side;
}

// Takes a block for the picture and fills the record's sizes; false on allocation failure.
bool allocate(dvh_picture *p, uint32_t w, uint32_t h, int levels) {
  // The block is not cleared here, so a decoder has to write every pixel of the levels it asked
  // for.
  uint64_t bytes = chain_bytes(w, h, levels);
  p->pixels = static_cast<uint8_t *>(dvh_alloc(bytes, 1));
  if (!p->pixels) return false;
  p->width = w;
  p->height = h;
  p->levels = levels;
  p->bytes = bytes;
  return true;
}

void set_has_alpha(dvh_picture *p) {
  const uint8_t *px = p->pixels;
  uint64_t n = uint64_t(p->width) * p->height;
  // The AND over the alphas stays 255 only if each of them is 255, so a single lower value marks
  // the picture. Only the largest level is looked at.
  uint8_t all = 255;
  for (uint64_t i = 0; i < n; ++i) all &= px[i * 4 + 3];
  p->has_alpha = all != 255;
}

// ---- DDS ----

// A mask of zero or one unbroken run of one-bits.
bool one_run(uint32_t m) {
  if (!m) return true;
  // With its trailing zeros gone, an unbroken run is one less than a power of two and shares no
  // bit with its successor: 0x7E0 becomes 0x3F, and 0x3F & 0x40 is 0. A full 32-bit mask wraps to
  // 0 and passes too.
  uint32_t shifted = m >> __builtin_ctz(m);
  return (shifted & (shifted + 1)) == 0;
}

// One channel of an uncompressed DDS pixel. It needs a mask that passed one_run, because range
// serves both as the bit mask after the shift and as the channel's largest value.
struct MaskChannel {
  uint32_t shift = 0, range = 0;  // range 0: the channel has no mask
  explicit MaskChannel(uint32_t m) {
    if (m) {
      shift = __builtin_ctz(m);
      range = m >> shift;
    }
  }
  uint32_t take(uint32_t v, uint32_t missing) const {
    if (!range) return missing;
    // Scales to 0..255 with rounding: 16 of a 5-bit channel gives (16 * 255 + 15) / 31 = 132. The
    // product is taken in 64 bits because a wide mask would overflow 32.
    return uint32_t((uint64_t((v >> shift) & range) * 255 + range / 2) / range);
  }
};

// Despite its name, rgb[0] receives blue, the low five bits, and rgb[2] red, which is the order
// pack takes.
void widen565(uint32_t c, uint32_t rgb[3]) {
  rgb[0] = dvh_widen5(c & 31);
  rgb[1] = dvh_widen6(c >> 5 & 63);
  rgb[2] = dvh_widen5(c >> 11 & 31);
}

// Decodes one 4x4 block into 16 pixels; kind is the digit of "DXTn".
template <int kind>
inline void decode_block(const uint8_t *block, uint32_t out[16]) {
  // Kinds 2 to 5 put eight bytes of alpha before the colour half; kind 1 has the colour half
  // alone.
  const uint8_t *colour = kind == 1 ? block : block + 8;
  uint32_t c0 = u16(colour), c1 = u16(colour + 2);
  uint32_t a[3], b[3];
  widen565(c0, a);
  widen565(c1, b);
  uint32_t palette[4];
  palette[0] = pack(a[0], a[1], a[2], 255);
  palette[1] = pack(b[0], b[1], b[2], 255);
  // In kind 1 the order of the two end colours selects the palette: c0 > c1 gives two blends at
  // thirds, otherwise there is one midpoint and a transparent black. The other kinds carry their
  // own alpha and use the thirds whatever the order.
  if (kind != 1 || c0 > c1) {
    palette[2] = pack((2 * a[0] + b[0]) / 3, (2 * a[1] + b[1]) / 3, (2 * a[2] + b[2]) / 3, 255);
    palette[3] = pack((a[0] + 2 * b[0]) / 3, (a[1] + 2 * b[1]) / 3, (a[2] + 2 * b[2]) / 3, 255);
  } else {
    palette[2] = pack((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, 255);
    palette[3] = 0;
  }
  // Two bits per pixel, the first pixel in the lowest bits, row by row.
  uint32_t indices = u32(colour + 4);
  for (int i = 0; i < 16; ++i) out[i] = palette[indices >> (2 * i) & 3];
  if constexpr (kind == 1) return;

  uint8_t alpha[16];
  if constexpr (kind <= 3) {
    for (int i = 0; i < 8; ++i) {
      // Four-bit alpha, low half first; times 17 maps 15 to exactly 255.
      alpha[2 * i] = uint8_t((block[i] & 15) * 17);
      alpha[2 * i + 1] = uint8_t((block[i] >> 4) * 17);
    }
  } else {
    uint32_t a0 = block[0], a1 = block[1];
    uint8_t values[8] = {uint8_t(a0), uint8_t(a1)};
    // The order of the two end values selects the ramp: a0 > a1 gives six blends between them,
    // otherwise four blends plus fixed 0 and 255. With a0 = 70 and a1 = 0 the first blend is 6 *
    // 70 / 7 = 60.
    if (a0 > a1) {
      for (int i = 1; i < 7; ++i) values[i + 1] = uint8_t(((7 - i) * a0 + i * a1) / 7);
    } else {
      for (int i = 1; i < 5; ++i) values[i + 1] = uint8_t(((5 - i) * a0 + i * a1) / 5);
      values[6] = 0;
      values[7] = 255;
    }
    // Sixteen 3-bit indices fill 48 bits and cross byte boundaries, so the six bytes are joined
    // before any index is taken.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) alpha[i] = values[bits >> (3 * i) & 7];
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t px = (out[i] & 0x00FFFFFFu) | uint32_t(alpha[i]) << 24;
    // Kinds 2 and 4 store colours already multiplied by alpha. They are divided back here, so that
    // all kinds leave the decoder with plain colours.
    if constexpr (kind == 2 || kind == 4) {
      // Nothing can be recovered at alpha 0, and the division below would be by zero; the stored
      // colour is kept.
      if (!alpha[i]) {
        out[i] = px;
        continue;
      }
      uint32_t al = alpha[i], ch[3] = {px & 255, px >> 8 & 255, px >> 16 & 255};
      // Colour 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. A colour larger than its alpha
      // would exceed a byte and spill into its neighbour in pack, hence the limit of 255.
      for (uint32_t &c : ch) c = std::min(255u, (c * 255 + al / 2) / al);
      px = pack(ch[0], ch[1], ch[2], al);
    }
    out[i] = px;
  }
}

// Decodes one level. Sides are rounded up to whole blocks, so even a 1x1 level consumes a full
// block of source; src must hold all of them.
template <int kind>
void decode_dxt_blocks(const uint8_t *src, uint32_t w, uint32_t h, uint8_t *dst) {
  uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  constexpr size_t block_size = kind == 1 ? 8 : 16;
  uint32_t px[16];
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx, src += block_size) {
      decode_block<kind>(src, px);
      // Blocks at the right and bottom edges are cut to the picture: at width 6 the second block
      // gives only 2 columns.
      uint32_t rows = std::min(4u, h - by * 4), cols = std::min(4u, w - bx * 4);
      for (uint32_t y = 0; y < rows; ++y)
        memcpy(dst + ((uint64_t(by) * 4 + y) * w + bx * 4) * 4, px + y * 4, cols * 4);
    }
}

// Turns the run-time kind into a template argument, so that the tests on kind inside the block
// loop are settled at compile time. The caller passes 1 to 5 only.
void decode_dxt_level(const uint8_t *src, int kind, uint32_t w, uint32_t h, uint8_t *dst) {
  switch (kind) {
    case 1:
      return decode_dxt_blocks<1>(src, w, h, dst);
    case 2:
      return decode_dxt_blocks<2>(src, w, h, dst);
    case 3:
      return decode_dxt_blocks<3>(src, w, h, dst);
    case 4:
      return decode_dxt_blocks<4>(src, w, h, dst);
    default:
      return decode_dxt_blocks<5>(src, w, h, dst);
  }
}

bool decode_dds(const uint8_t *b, size_t size, dvh_picture *p) {
  // 128 is the 4-byte signature plus the 124-byte header, so the fixed header offsets read below
  // lie inside the data.
  if (size < 128 || u32(b + 4) != 124 || u32(b + 76) != 32) return false;
  uint32_t h = u32(b + 12), w = u32(b + 16);
  if (!side_ok(w) || !side_ok(h)) return false;
  uint32_t pf = u32(b + 80);
  int kind = 0;  // DXTn, or 0 for uncompressed
  uint32_t bits = 0, masks[4] = {};
  if (pf & 0x4) {
    if (memcmp(b + 84, "DXT", 3) != 0 || b[87] < '1' || b[87] > '5') return false;
    kind = b[87] - '0';
  } else if (pf & 0x40) {
    bits = u32(b + 88);
    if (bits != 16 && bits != 24 && bits != 32) return false;
    for (int i = 0; i < 4; ++i) {
      masks[i] = u32(b + 92 + 4 * i);
      // An alpha mask with a gap refuses the picture even when the flag tested next would have
      // dropped that mask.
      if (!one_run(masks[i])) return false;
    }
    if (!(pf & 0x1)) masks[3] = 0;
  } else {
    return false;
  }
  int levels = 1, full = chain_length(w, h);
  // A missing or zero count means one level. The minimum is taken unsigned, before the conversion
  // to int, so a huge count becomes the full chain and not a negative number.
  if ((u32(b + 8) & 0x20000) && u32(b + 28)) levels = int(std::min<uint32_t>(u32(b + 28), uint32_t(full)));

  // The chain ends at the first level whose bytes are not all there.
  uint64_t at = 128, left = size - 128;
  int kept = 0;
  for (uint32_t lw = w, lh = h; kept < levels; ++kept) {
    uint64_t need = kind ? uint64_t((lw + 3) / 4) * ((lh + 3) / 4) * (kind == 1 ? 8 : 16)
                         : uint64_t(lw) * lh * (bits / 8);
    if (need > left) break;
    left -= need;
    lw = std::max(1u, lw / 2);
    lh = std::max(1u, lh / 2);
  }
  // A file cut short in its chain still gives its complete levels; one without a whole first level
  // is refused. Allocating for kept levels only makes the loop below fill the block exactly.
  if (kept == 0 || !allocate(p, w, h, kept)) return false;

  uint8_t *dst = p->pixels;
  MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  // Zero for the block-compressed kinds, which take the other branch and never use it.
  uint32_t step = bits / 8;
  for (uint32_t lw = w, lh = h, level = 0; level < uint32_t(kept); ++level) {
    if (kind) {
      decode_dxt_level(b + at, kind, lw, lh, dst);
      at += uint64_t((lw + 3) / 4) * ((lh + 3) / 4) * (kind == 1 ? 8 : 16);
    } else {
      uint64_t n = uint64_t(lw) * lh;
      const uint8_t *s = b + at;
      for (uint64_t i = 0; i < n; ++i, s += step) {
        uint32_t v = step == 2 ? u16(s) : step == 3 ? u16(s) | uint32_t(s[2]) << 16 : u32(s);
        // A colour without a mask reads as 0, an alpha without one as opaque.
        store(dst + i * 4, pack(blue.take(v, 0), green.take(v, 0), red.take(v, 0), alpha.take(v, 255)));
      }
      at += n * step;
    }
    dst += uint64_t(lw) * lh * 4;
    lw = std::max(1u, lw / 2);
    lh = std::max(1u, lh / 2);
  }
  return true;
}

// ---- BMP ----

struct FieldChannel {
  // run counts the ones that follow the lowest set bit without a gap; it gives the width of the
  // channel to scale from.
  uint32_t mask = 0, shift = 0, run = 0;
  explicit FieldChannel(uint32_t m) : mask(m) {
    if (m) {
      shift = __builtin_ctz(m);
      uint32_t s = m >> shift;
      while (run < 32 && (s >> run & 1)) ++run;
    }
  }
  uint32_t take(uint32_t v, uint32_t missing) const {
    if (!mask) return missing;
    uint32_t x = (v & mask) >> shift;
    // Narrow channels are scaled without rounding: 16 of a 5-bit channel gives 4080 / 31 = 131.
    if (run < 8) return x * 255 / ((1u << run) - 1);
    // Channels of eight or more bits keep the top eight of the run: 1023 of a 10-bit channel gives
    // 255.
    return (x >> (run - 8)) & 255;
  }
};

bool decode_bmp(const uint8_t *b, size_t size, dvh_picture *p) {
  if (size < 18) return false;
  uint32_t data = u32(b + 10), header = u32(b + 14);
  uint32_t w, h, bits, compression = 0, used = 0, palette_at, entry_size;
  bool top_down = false;
  // The 12-byte header has 16-bit unsigned sides, no compression field and palette entries of
  // three bytes instead of four.
  if (header == 12) {
    if (size < 26) return false;
    w = u16(b + 18);
    h = u16(b + 20);
    bits = u16(b + 24);
    palette_at = 26;
    entry_size = 3;
  } else {
    if (header < 40 || header > 256 || size < 54) return false;
    int32_t sw = int32_t(u32(b + 18)), sh = int32_t(u32(b + 22));
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (sw < 1 || sh == 0 || sh == INT32_MIN) return false;
    w = uint32_t(sw);
    // A negative height marks rows stored from the top down; otherwise the first stored row is the
    // bottom one.
    top_down = sh < 0;
    h = uint32_t(sh < 0 ? -sh : sh);
    bits = u16(b + 28);
    compression = u32(b + 30);
    used = u32(b + 46);
    palette_at = 14 + header;
    entry_size = 4;
  }
  if (!side_ok(w) || !side_ok(h)) return false;

  uint32_t palette[256];
  uint32_t entries = 0;
  uint32_t masks[4] = {};
  if ((bits == 1 || bits == 4 || bits == 8) && compression == 0) {
    // A count of zero, or one above what the bit depth can index, stands for the full palette.
    // There is thus at least one entry, and palette[0] can serve for indices past the end.
    entries = used && used <= (1u << bits) ? used : 1u << bits;
    if (uint64_t(palette_at) + uint64_t(entries) * entry_size > size) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t *e = b + palette_at + i * entry_size;
      palette[i] = pack(e[0], e[1], e[2], 255);
    }
    for (uint32_t i = entries; i < 256; ++i) palette[i] = palette[0];
  } else if ((bits == 24 || bits == 32) && compression == 0) {
  } else if (bits == 16 && compression == 0) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if ((bits == 16 || bits == 32) && compression == 3 && header != 12) {
    if (size < 66) return false;
    masks[0] = u32(b + 54);
    masks[1] = u32(b + 58);
    masks[2] = u32(b + 62);
    if (!masks[0] || !masks[1] || !masks[2]) return false;
    // Headers from 56 bytes on hold an alpha mask of their own. For shorter ones a 32-bit pixel
    // takes as alpha the bits of its top byte that no colour claims, and a 16-bit pixel has none.
    if (header >= 56) {
      if (size < 70) return false;
      masks[3] = u32(b + 66);
    } else if (bits == 32) {
      masks[3] = 0xFF000000u & ~(masks[0] | masks[1] | masks[2]);
    }
  } else {
    return false;
  }

  // Rows are padded to a multiple of four bytes: five pixels of 24 bits take 15 bytes and occupy
  // 16.
  uint64_t row = (uint64_t(bits) * w + 31) / 32 * 4;
  // The first test keeps the subtraction in the second from wrapping. The padding of the last row
  // must be present too.
  if (data > size || uint64_t(size - data) < row * h) return false;
  if (!allocate(p, w, h, 1)) return false;

  FieldChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  // Red can stand for all three colours, since masks are accepted only when none of them is zero.
  bool fields = masks[0] != 0;
  // Collects the OR of all alphas; it stays 0 only if each pixel's alpha is 0, which is tested
  // after the loop.
  uint8_t all_alpha = 0;
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t *s = b + data + row * r;
    uint8_t *d = p->pixels + uint64_t(top_down ? r : h - 1 - r) * w * 4;
    switch (bits) {
      case 1:
      case 4:
      case 8: {
        uint32_t per_byte = 8 / bits, mask = (1u << bits) - 1;
        for (uint32_t x = 0; x < w; ++x) {
          // The leftmost pixel sits in the highest bits: with 4 bits, pixel 0 is shifted down by 4
          // and pixel 1 by 0.
          uint32_t shift = 8 - bits * (x % per_byte + 1);
          uint32_t index = s[x / per_byte] >> shift & mask;
          store(d + x * 4, index < entries ? palette[index] : palette[0]);
        }
        all_alpha = 0xFF;  // palette pictures are opaque
        break;
      }
      case 24:
        for (uint32_t x = 0; x < w; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 255;
        }
        all_alpha = 0xFF;
        break;
      case 16:
      case 32:
        if (!fields) {
          // Without masks the file's byte order is already that of the picture.
          memcpy(d, s, uint64_t(w) * 4);
          for (uint32_t x = 0; x < w; ++x) all_alpha |= s[x * 4 + 3];
          break;
        }
        for (uint32_t x = 0; x < w; ++x, s += bits / 8) {
          uint32_t v = bits == 16 ? u16(s) : u32(s);
          uint32_t a = alpha.take(v, 255);
          all_alpha |= uint8_t(a);
          store(d + x * 4, pack(blue.take(v, 0), green.take(v, 0), red.take(v, 0), a));
        }
        break;
    }
  }
  // A picture whose every alpha is 0 left its fourth byte unused: it is opaque.
  if (all_alpha == 0) {
    uint64_t n = uint64_t(w) * h;
    for (uint64_t i = 0; i < n; ++i) p->pixels[i * 4 + 3] = 255;
  }
  return true;
}

// ---- TGA ----

// One stored value of the given bit size as a pixel.
uint32_t tga_value(const uint8_t *s, uint32_t bits, bool alpha_bit) {
  switch (bits) {
    case 8:
      return pack(s[0], s[0], s[0], 255);
    case 15:
    case 16: {
      uint32_t v = u16(s);
      // The top bit counts as alpha only if the descriptor declares alpha bits; otherwise the
      // pixel is opaque whatever that bit says.
      uint32_t a = bits == 16 && alpha_bit ? (v & 0x8000 ? 255 : 0) : 255;
      return pack(dvh_widen5(v & 31), dvh_widen5(v >> 5 & 31), dvh_widen5(v >> 10 & 31), a);
    }
    case 24:
      return pack(s[0], s[1], s[2], 255);
    default:
      return u32(s);
  }
}

bool decode_tga(const uint8_t *b, size_t size, dvh_picture *p) {
  if (size < 18) return false;
  uint32_t id_length = b[0], map_type = b[1], type = b[2];
  uint32_t map_first = u16(b + 3), map_length = u16(b + 5), map_bits = b[7];
  uint32_t w = u16(b + 12), h = u16(b + 14), depth = b[16], descriptor = b[17];
  uint32_t base = type & 7;
  // Accepts types 1 to 3 (colour-mapped, true colour, grey) and the same with 8 added for
  // run-length coding.
  if ((type & ~0xFu) || (base != 1 && base != 2 && base != 3)) return false;
  if (base == 1) {
    if ((depth != 8 && depth != 16) || map_type != 1 || map_length < 1) return false;
    if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
  } else if (base == 2) {
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  } else if (depth != 8) {
    return false;
  }
  if (!side_ok(w) || !side_ok(h)) return false;
  bool alpha_bit = (descriptor & 15) != 0;
  bool rle = type & 8;

  uint64_t at = 18 + uint64_t(id_length);
  // A colour map may also be present in a picture that does not use it; its bytes are still
  // skipped.
  uint64_t map_bytes = map_type ? uint64_t(map_length) * ((map_bits + 7) / 8) : 0;
  if (at + map_bytes > size) return false;
  const uint8_t *map = b + at;
  at += map_bytes;
  uint64_t count = uint64_t(w) * h, step = (depth + 7) / 8;
  if (!rle && size - at < count * step) return false;
  // A packet takes at least one byte and gives at most 128 pixels, so this turns away a short file
  // that claims huge sides before memory is taken: 4096x4096 needs at least 131072 bytes.
  if (rle && (size - at) * 128 < count) return false;

  // Colour-mapped pictures go through a table of every possible index.
  uint32_t *table = nullptr;
  if (base == 1) {
    uint32_t slots = depth == 8 ? 256 : 65536;
    table = static_cast<uint32_t *>(dvh_alloc(slots, 4));
    if (!table) return false;
    uint32_t entry = (map_bits + 7) / 8;
    uint32_t first = tga_value(map, map_bits, alpha_bit);
    // Indices outside the stored part of the map get its first entry, so the pixel loops can look
    // up any index without a range check.
    for (uint32_t i = 0; i < slots; ++i)
      table[i] = i >= map_first && i - map_first < map_length
                     ? tga_value(map + (i - map_first) * entry, map_bits, alpha_bit)
                     : first;
  }
  if (!allocate(p, w, h, 1)) {
    free(table);
    return false;
  }
  auto value = [&](const uint8_t *s) -> uint32_t {
    if (table) return table[depth == 8 ? s[0] : u16(s)];
    return tga_value(s, depth, alpha_bit);
  };

  // Decoded in file order; the rows and columns are put in place afterwards.
  uint8_t *d = p->pixels;
  bool ok = true;
  bool placed = false;  // rows already in their final order
  if (!rle) {
    // Uncompressed rows go straight to their place.
    const uint8_t *s = b + at;
    for (uint32_t r = 0; r < h; ++r, s += uint64_t(w) * step) {
      uint8_t *row = d + uint64_t(descriptor & 0x20 ? r : h - 1 - r) * w * 4;
      if (!table && depth == 32) {
        memcpy(row, s, uint64_t(w) * 4);
      } else if (!table && depth == 24) {
        for (uint32_t x = 0; x < w; ++x) {
          row[x * 4] = s[x * 3];
          row[x * 4 + 1] = s[x * 3 + 1];
          row[x * 4 + 2] = s[x * 3 + 2];
          row[x * 4 + 3] = 255;
        }
      } else {
        for (uint32_t x = 0; x < w; ++x) store(row + x * 4, value(s + x * step));
      }
    }
    placed = true;
  } else {
    uint64_t done = 0;
    while (done < count) {
      if (at >= size) {
        ok = false;
        break;
      }
      uint32_t head = b[at++];
      // The last packet may claim more pixels than are left; the run is cut so that no write
      // passes the block.
      uint64_t run = std::min<uint64_t>((head & 127) + 1, count - done);
      if (head & 128) {
        if (size - at < step) {
          ok = false;
          break;
        }
        uint32_t px = value(b + at);
        at += step;
        for (uint64_t i = 0; i < run; ++i) store(d + (done + i) * 4, px);
      } else {
        uint64_t stored = (head & 127) + 1;
        // Dividing the bytes left, not multiplying the run, gives the number of whole values
        // available.
        if ((size - at) / step < run) {
          ok = false;
          break;
        }
        if (!table && depth == 32) {
          memcpy(d + done * 4, b + at, run * 4);
        } else {
          for (uint64_t i = 0; i < run; ++i) store(d + (done + i) * 4, value(b + at + i * step));
        }
        // A packet that passes the last pixel stops there; its further values are not needed.
        at += (run < stored ? run : stored) * step;
      }
      done += run;
    }
  }
  free(table);
  if (!ok) {
    // This also clears the record, so the second release in dvh_picture_decode finds a null
    // pointer.
    dvh_picture_free(p);
    return false;
  }
  uint64_t row = uint64_t(w) * 4;
  // Run-length packets may cross row ends, so those pictures are decoded in file order and
  // bottom-up ones are turned over here. With an odd height the middle row stays in place.
  if (!placed && !(descriptor & 0x20)) {
    uint8_t scratch[k_max_side * 4];
    for (uint32_t y = 0; y < h / 2; ++y) {
      uint8_t *top = d + y * row, *bottom = d + (h - 1 - y) * row;
      memcpy(scratch, top, row);
      memcpy(top, bottom, row);
      memcpy(bottom, scratch, row);
    }
  }
  // This descriptor bit means columns stored from right to left; both the coded and the
  // uncompressed path come through here.
  if (descriptor & 0x10) {
    uint32_t *px = reinterpret_cast<uint32_t *>(d);
    for (uint32_t y = 0; y < h; ++y) std::reverse(px + uint64_t(y) * w, px + uint64_t(y + 1) * w);
  }
  return true;
}

// One level of the chain built from the one before with the alpha-weighted box filter.
void shrink(const uint8_t *src, uint32_t w, uint32_t h, uint8_t *dst, uint32_t dw, uint32_t dh) {
  for (uint32_t y = 0; y < dh; ++y) {
    // The limit matters for a side of 1, where both samples fall on the same row or column.
    uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (uint32_t x = 0; x < dw; ++x) {
      uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const uint8_t *q[4] = {src + (uint64_t(y0) * w + x0) * 4, src + (uint64_t(y0) * w + x1) * 4,
                             src + (uint64_t(y1) * w + x0) * 4, src + (uint64_t(y1) * w + x1) * 4};
      uint32_t a = q[0][3] + q[1][3] + q[2][3] + q[3][3];
      uint8_t *out = dst + (uint64_t(y) * dw + x) * 4;
      for (int c = 0; c < 3; ++c) {
        if (a) {
          // Weighting by alpha keeps the colour of transparent pixels out of the result: one
          // opaque pixel of 200 among three transparent ones gives 200 with alpha (255 + 2) / 4 =
          // 64, where a plain average would darken it.
          uint32_t sum = q[0][c] * q[0][3] + q[1][c] * q[1][3] + q[2][c] * q[2][3] + q[3][c] * q[3][3];
          out[c] = uint8_t((sum + a / 2) / a);
        } else {
          // With all four transparent there is no weight to divide by, so the plain average is
          // used.
          out[c] = uint8_t((q[0][c] + q[1][c] + q[2][c] + q[3][c] + 2) / 4);
        }
      }
      out[3] = uint8_t(a ? (a + 2) / 4 : 0);
    }
  }
}

}  // namespace

extern "C" int dvh_picture_decode(const void *bytes, size_t size, dvh_picture *picture) {
  if (!picture) return 0;
  // Overwrites the record without releasing anything: a picture that still owns pixels must go
  // through dvh_picture_free first. It also leaves a zeroed record behind every refusal.
  memset(picture, 0, sizeof *picture);
  if (!bytes || size < 4) return 0;
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  bool ok;
  // DDS and BMP begin with a signature. TGA has none, so it is tried last and its header checks
  // must turn away everything else.
  if (u32(b) == 0x20534444)
    ok = decode_dds(b, size, picture);
  else if (u16(b) == 0x4D42)
    ok = decode_bmp(b, size, picture);
  else
    ok = decode_tga(b, size, picture);
  if (!ok) {
    dvh_picture_free(picture);
    return 0;
  }
  set_has_alpha(picture);
  return 1;
}

extern "C" int dvh_picture_load(const char *path, dvh_picture *picture) {
  if (!picture) return 0;
  memset(picture, 0, sizeof *picture);
  if (!path) return 0;
  // A named pipe or a device in a picture's place is refused at once, never waited on.
  const int fd = dvh_open_regular(path, nullptr, 0);
  if (fd < 0) return 0;
  struct stat st;
  uint8_t *block = nullptr;
  bool read_all = false;
  if (fstat(fd, &st) == 0 && st.st_size > 0 && uint64_t(st.st_size) <= k_max_file) {
    size_t size = size_t(st.st_size), got = 0;
    block = static_cast<uint8_t *>(dvh_alloc(size, 1));
    while (block && got < size) {
      // A read may return fewer bytes than asked for, so the loop goes on from where it stopped.
      // An error or an early end leaves got short, and the file is refused.
      ssize_t n = pread(fd, block + got, size - got, off_t(got));
      if (n <= 0) break;
      got += size_t(n);
    }
    read_all = block && got == size;
  }
  close(fd);
  // read_all comes first because st holds a size only if fstat succeeded. The decoder copies what
  // it needs, so the file's block can go right after.
  int ok = read_all && dvh_picture_decode(block, size_t(st.st_size), picture);
  free(block);
  return ok;
}

extern "C" void dvh_picture_free(dvh_picture *picture) {
  if (!picture) return;
  free(picture->pixels);
  memset(picture, 0, sizeof *picture);
}

// Extends the chain down to 1x1, keeping the levels already there. Returns 0 for an empty picture
// or when memory runs out, with the record's fields unchanged.
extern "C" int dvh_picture_complete(dvh_picture *p, int binary_alpha) {
  if (!p || !p->pixels || p->levels < 1) return 0;
  int full = chain_length(p->width, p->height);
  if (p->levels < full) {
    uint64_t bytes = chain_bytes(p->width, p->height, full);
    // The block may move, so addresses obtained earlier from dvh_picture_level no longer hold.
    uint8_t *grown = static_cast<uint8_t *>(dvh_alloc_again(p->pixels, bytes, 1));
    if (!grown) return 0;
    p->pixels = grown;
    uint32_t w = p->width, h = p->height;
    uint8_t *level = grown;
    for (int n = 1; n < full; ++n) {
      uint32_t dw = std::max(1u, w / 2), dh = std::max(1u, h / 2);
      uint8_t *next = level + uint64_t(w) * h * 4;
      // Stored levels are only stepped over; each new one is built from the level before it, so
      // the order from large to small matters.
      if (n >= p->levels) shrink(level, w, h, next, dw, dh);
      level = next;
      w = dw;
      h = dh;
    }
    p->levels = full;
    p->bytes = bytes;
  }
  // Done after the chain is built, so that the smaller levels are averaged from the full alpha
  // range and then cut at 128, not averaged from values already cut.
  if (binary_alpha)
    for (uint64_t i = 3; i < p->bytes; i += 4) p->pixels[i] = p->pixels[i] >= 128 ? 255 : 0;
  return 1;
}

// The address points into the picture's own block and must not be freed. For a level out of range
// the result is null and the two sizes are left untouched.
extern "C" uint8_t *dvh_picture_level(const dvh_picture *p, int n, uint32_t *width_out,
                                      uint32_t *height_out) {
  if (!p || !p->pixels || n < 0 || n >= p->levels) return nullptr;
  uint32_t w = p->width, h = p->height;
  uint64_t offset = 0;
  for (int i = 0; i < n; ++i) {
    offset += uint64_t(w) * h * 4;
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  if (width_out) *width_out = w;
  if (height_out) *height_out = h;
  return p->pixels + offset;
}

extern "C" void dvh_picture_limit(dvh_picture *p, uint32_t max_side) {
  if (!p || !p->pixels) return;
  uint64_t offset = 0;
  // The last level is never dropped, so a picture without smaller levels stays larger than
  // max_side.
  while ((p->width > max_side || p->height > max_side) && p->levels > 1) {
    offset += uint64_t(p->width) * p->height * 4;
    p->width = std::max(1u, p->width / 2);
    p->height = std::max(1u, p->height / 2);
    p->levels -= 1;
  }
  if (offset) {
    // The remaining levels move to the front, where level offsets are counted from. Source and
    // target may overlap, which memcpy would not allow; the block keeps its allocated size.
    memmove(p->pixels, p->pixels + offset, p->bytes - offset);
    p->bytes -= offset;
  }
}
