/*
 * Feeds small DDS, BMP and TGA files, built in memory, to the picture decoder and then checks the
 * mip chain work done on decoded pictures. Three tables list the files with the result expected of
 * each, and one checker runs every row. The same tables are reused to fail the decoder's
 * allocations one after another. The mip tests start from decoded pictures, complete or limit
 * them, and compare level counts, byte totals and single pixels. Injected allocation failures are
 * switched off again before the next picture call that should succeed, because the setting
 * outlives the call it was made for.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "dvh_alloc.h"
#include "dvh_picture.h"
#include "picture_files.h"

using namespace picture_files;

namespace {

// A probe on an asymmetric picture tells row order and channel order apart, which a size check
// cannot.
struct Probe {
  uint32_t x, y, word;  // 0xAARRGGBB at level 0
};

// A refused file needs just the first three fields, as check_case returns before it reads the
// rest. The defaults describe one level with alpha unchecked, so a row must give levels itself
// when it expects a chain.
struct Case {
  const char *name;
  Bytes file;
  bool ok;
  uint32_t w = 0, h = 0;
  int levels = 1;
  int has_alpha = -1;  // -1: not checked
  std::vector<Probe> probes = {};
};

// memcpy avoids an unaligned or aliased read. The stored bytes B, G, R, A load as 0xAARRGGBB on a
// little-endian machine. The row product is widened to 64 bits before it is scaled to a pointer
// offset.
uint32_t word_at(const dvh_picture &p, uint32_t x, uint32_t y) {
  uint32_t v;
  memcpy(&v, p.pixels + (uint64_t(y) * p.width + x) * 4, 4);
  return v;
}

Bytes repeat(const Bytes &unit, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) append(out, unit);
  return out;
}

// The head is taken by value, so the caller's bytes stay as they were and calls can be nested:
// header, then alpha half, then colour half.
Bytes with(Bytes head, const Bytes &tail) {
  append(head, tail);
  return head;
}

// A DXT1 block of one 5:6:5 colour pair and one index for every pixel.
Bytes dxt1_block(uint16_t c0, uint16_t c1, uint32_t index) {
  // The order of c0 and c1 matters: in DXT1, c0 > c1 selects four colours, otherwise index 3 is
  // transparent black.
  Bytes b(8, 0);
  put(b, 0, c0, 2);
  put(b, 2, c1, 2);
  uint32_t bits = 0;
  // Two bits per pixel fill the word exactly: index 2 gives 0xAAAAAAAA and index 3 gives
  // 0xFFFFFFFF. index must stay below 4 or it spills into the next pixel.
  for (int i = 0; i < 16; ++i) bits |= index << (2 * i);
  put(b, 4, bits);
  return b;
}

// A DXT4/5 alpha half with every index set to one value.
Bytes alpha_block(uint8_t a0, uint8_t a1, uint32_t index) {
  // The order of a0 and a1 selects the ramp: a0 > a1 interpolates eight values, otherwise six,
  // with indices 6 and 7 fixed at 0 and 255.
  Bytes b = {a0, a1, 0, 0, 0, 0, 0, 0};
  uint64_t bits = 0;
  // Sixteen 3-bit indices take 48 bits, more than a 32-bit word holds, so index is widened before
  // the shift. With index 1 the lowest byte becomes 0x49.
  for (int i = 0; i < 16; ++i) bits |= uint64_t(index) << (3 * i);
  for (int i = 0; i < 6; ++i) b[2 + i] = uint8_t(bits >> (8 * i));
  return b;
}

// Accepted rows list width, height, levels, alpha flag and probes after the file. Sizes sit on
// both sides of the 4096 limit, and the refused 4097 rows carry all their blocks, so the size
// alone is at fault.
std::vector<Case> dds_cases() {
  // A 5-bit 8 widens to (8 << 3) | (8 >> 2) = 66. DXT4 colour is premultiplied, so at alpha 128
  // the expected red is 66 * 255 / 128 = 131, or 0x83. At alpha 0 there is nothing to divide by
  // and 66 (0x42) stays.
  const uint16_t red8 = 8 << 11;  // red 66 once widened
  // Level counts follow from the sizes and the data. A 5x3 picture halves to 2x1 and 1x1, so ten
  // claimed levels become three, using 2 + 1 + 1 blocks. The 64x64 file holds 2048 + 512 + 128
  // bytes for three levels, and the 7 bytes left cannot fill the 32 of the fourth. In the
  // four-colour row, index 2 is two thirds red and one third blue: 170 and 85, giving 0xFFAA0055.
  return {
      {"dds 4096x4096 DXT1",
       with(dds(4096, 4096, "DXT1"), repeat(dxt1_block(0xF800, 0, 0), 1024 * 1024)),
       true,
       4096,
       4096,
       1,
       0,
       {{4095, 4095, 0xFFFF0000}}},
      {"dds 4097 wide", with(dds(4097, 4, "DXT1"), Bytes(1025 * 8, 0)), false},
      {"dds 4097 high", with(dds(4, 4097, "DXT1"), Bytes(1025 * 8, 0)), false},
      {"dds width 0", with(dds(0, 4, "DXT1"), Bytes(8, 0)), false},
      {"dds 5x3 DXT1, 10 mips cut to 3",
       with(dds(5, 3, "DXT1", 10), repeat(dxt1_block(0x001F, 0, 0), 4)),
       true,
       5,
       3,
       3,
       0,
       {{4, 2, 0xFF0000FF}}},
      {"dds DXT1 c0 = c1: index 3 is transparent black",
       with(dds(4, 4, "DXT1"), dxt1_block(0x07E0, 0x07E0, 3)),
       true,
       4,
       4,
       1,
       1,
       {{0, 0, 0x00000000}}},
      {"dds DXT1 c0 > c1: four colours",
       with(dds(4, 4, "DXT1"), dxt1_block(0xF800, 0x001F, 2)),
       true,
       4,
       4,
       1,
       0,
       {{3, 3, 0xFFAA0055}}},
      {"dds DXT3 equal colours: index 3 is c0 with the block's alpha",
       with(with(dds(4, 4, "DXT3"), Bytes(8, 0x77)), dxt1_block(0x07E0, 0x07E0, 3)),
       true,
       4,
       4,
       1,
       1,
       {{1, 1, 0x7700FF00}}},
      {"dds DXT4 colour 66 at alpha 128 becomes 131",
       with(with(dds(4, 4, "DXT4"), alpha_block(128, 0, 0)), dxt1_block(red8, red8, 0)),
       true,
       4,
       4,
       1,
       1,
       {{0, 0, 0x80830000}}},
      {"dds DXT4 at alpha 0 keeps its colour",
       with(with(dds(4, 4, "DXT4"), alpha_block(128, 0, 1)), dxt1_block(red8, red8, 0)),
       true,
       4,
       4,
       1,
       1,
       {{2, 2, 0x00420000}}},
      {"dds DXT5 eight-value alpha",
       with(with(dds(4, 4, "DXT5"), alpha_block(200, 60, 2)), dxt1_block(0, 0, 0)),
       true,
       4,
       4,
       1,
       1,
       {{0, 3, uint32_t((6 * 200 + 60) / 7) << 24}}},
      {"dds DXT5 six-value alpha, index 7 is 255",
       with(with(dds(4, 4, "DXT5"), alpha_block(60, 200, 7)), dxt1_block(0, 0, 0)),
       true,
       4,
       4,
       1,
       0,
       {{0, 0, 0xFF000000}}},
      {"dds claims 8 levels, holds 3", with(dds(64, 64, "DXT1", 8), Bytes(2048 + 512 + 128 + 7, 0)), true, 64,
       64, 3},
      {"dds level 0 cut short", with(dds(8, 8, "DXT1"), Bytes(31, 0)), false},
      {"dds other four-character code", with(dds(4, 4, "ATI2"), Bytes(16, 0)), false},
      {"dds 32-bit, four channels differ",
       with(dds(1, 1, ""), Bytes{0x10, 0x20, 0x40, 0x80}),
       true,
       1,
       1,
       1,
       1,
       {{0, 0, 0x80402010}}},
      {"dds 32-bit, red and blue masks swapped",
       with(dds(1, 1, "", 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), Bytes{0x10, 0x20, 0x40, 0x80}),
       true,
       1,
       1,
       1,
       1,
       {{0, 0, 0x80102040}}},
      {"dds 24-bit without alpha",
       with(dds(2, 1, "", 0, 24, 0xFF0000, 0xFF00, 0xFF, 0), Bytes{1, 2, 3, 4, 5, 6}),
       true,
       2,
       1,
       1,
       0,
       {{1, 0, 0xFF060504}}},
      {"dds 16-bit 5:6:5",
       with(dds(1, 1, "", 0, 16, 0xF800, 0x07E0, 0x001F, 0), Bytes{0x1F, 0xF8}),
       true,
       1,
       1,
       1,
       0,
       {{0, 0, 0xFFFF00FF}}},
      {"dds broken mask", with(dds(1, 1, "", 0, 32, 0xFF00FF, 0xFF00, 0xFF, 0), Bytes(4, 0)), false},
      {"dds 8-bit RGB", with(dds(1, 1, "", 0, 8, 0xE0, 0x1C, 0x03, 0), Bytes(1, 0)), false},
      {"dds header size 123",
       [] {
         Bytes b = with(dds(4, 4, "DXT1"), Bytes(8, 0));
         // Just the header's size field changes from 124; the block behind it is complete, so
         // nothing else can cause the refusal.
         put(b, 4, 123);
         return b;
       }(),
       false},
      {"dds luminance",
       [] {
         Bytes b = with(dds(1, 1, ""), Bytes(4, 0));
         // Replaces the RGB flag in the pixel format with the luminance flag, leaving the bit
         // count and masks that would otherwise be accepted.
         put(b, 80, 0x20000);
         return b;
       }(),
       false},
  };
}

// The stored order of rows shows in the probes: with a positive height, pixel (0, 0) comes from
// the last stored row, and with a negative one from the first.
std::vector<Case> bmp_cases() {
  // Three little-endian 32-bit masks in the order red, green, blue: 0xF800, 0x07E0 and 0x001F.
  Bytes masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  Bytes masks32 = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
  Bytes masks_alpha = masks32;
  // With a fourth mask for alpha the block is 16 bytes, which fills a 56-byte header exactly from
  // file offset 54 to 70.
  append(masks_alpha, {0, 0, 0, 0xFF});
  // Entries are blue, green, red and an unused byte. In the 4-bit row the byte 0x25 holds the left
  // pixel in its high half: index 2 is green, and index 5 lies past the three entries and falls
  // back to entry 0.
  Bytes palette3 = {0x10, 0x20, 0x30, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0};
  // Rows are padded to four bytes, so two 24-bit pixels take 6 + 2 bytes, and 15 bytes are one
  // short for two rows. In the 4-bit channel row the pixel is 0x0A3F: red 0xA, green 0x3 and blue
  // 0xF widen to 0xAA, 0x33 and 0xFF.
  return {
      {"bmp 24-bit bottom-up",
       bmp(40, 2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
       true,
       2,
       2,
       1,
       0,
       {{0, 0, 0xFF090807}, {1, 1, 0xFF060504}}},
      {"bmp 24-bit top-down",
       bmp(40, 2, -2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
       true,
       2,
       2,
       1,
       0,
       {{0, 0, 0xFF030201}}},
      {"bmp 32-bit, fourth bytes all 0: opaque",
       bmp(40, 2, 1, 32, 0, {}, {0x10, 0x20, 0x40, 0, 1, 2, 3, 0}),
       true,
       2,
       1,
       1,
       0,
       {{0, 0, 0xFF402010}}},
      {"bmp 32-bit, one fourth byte set: as stored",
       bmp(40, 2, 1, 32, 0, {}, {0x10, 0x20, 0x40, 0x80, 1, 2, 3, 0}),
       true,
       2,
       1,
       1,
       1,
       {{0, 0, 0x80402010}, {1, 0, 0x00030201}}},
      {"bmp 4-bit, 3 colours: index 5 takes the first",
       bmp(40, 2, 1, 4, 0, palette3, {0x25, 0, 0, 0}, 3),
       true,
       2,
       1,
       1,
       0,
       {{0, 0, 0xFF00FF00}, {1, 0, 0xFF302010}}},
      {"bmp 1-bit, most significant bit first",
       bmp(40, 3, 1, 1, 0, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0x40, 0, 0, 0}),
       true,
       3,
       1,
       1,
       0,
       {{0, 0, 0xFF000000}, {1, 0, 0xFFFFFFFF}, {2, 0, 0xFF000000}}},
      {"bmp 8-bit core header, 3-byte palette",
       bmp(12, 1, 1, 8, 0, with(Bytes{1, 2, 3, 4, 5, 6}, Bytes(254 * 3, 0)), {1, 0, 0, 0}),
       true,
       1,
       1,
       1,
       0,
       {{0, 0, 0xFF060504}}},
      {"bmp 8-bit palette cut short", bmp(40, 1, 1, 8, 0, Bytes(16, 0), {0, 0, 0, 0}), false},
      {"bmp 16-bit 5:5:5",
       bmp(40, 1, 1, 16, 0, {}, {0x1F, 0x7C, 0, 0}),
       true,
       1,
       1,
       1,
       0,
       {{0, 0, 0xFFFF00FF}}},
      {"bmp 16-bit bit fields 5:6:5",
       bmp(40, 1, 1, 16, 3, masks565, {0xE0, 0x07, 0, 0}),
       true,
       1,
       1,
       1,
       0,
       {{0, 0, 0xFF00FF00}}},
      {"bmp 32-bit bit fields, 40-byte header: alpha from the top byte",
       bmp(40, 1, 1, 32, 3, masks32, {0x10, 0x20, 0x40, 0x80}),
       true,
       1,
       1,
       1,
       1,
       {{0, 0, 0x80402010}}},
      {"bmp 32-bit bit fields, 56-byte header alpha mask",
       bmp(56, 1, 1, 32, 3, masks_alpha, {0x10, 0x20, 0x40, 0x80}),
       true,
       1,
       1,
       1,
       1,
       {{0, 0, 0x80402010}}},
      {"bmp 32-bit bit fields with a 4-bit channel",
       bmp(40, 1, 1, 32, 3, {0, 0x0F, 0, 0, 0xF0, 0, 0, 0, 0x0F, 0, 0, 0}, {0x3F, 0x0A, 0, 0}),
       true,
       1,
       1,
       1,
       0,
       {{0, 0, 0xFFAA33FF}}},
      {"bmp bit fields with a zero mask", bmp(40, 1, 1, 32, 3, Bytes(12, 0), {0, 0, 0, 0}), false},
      {"bmp run-length", bmp(40, 1, 1, 8, 1, Bytes(1024, 0), {0, 0, 0, 0}), false},
      {"bmp 24-bit bit fields", bmp(40, 1, 1, 24, 3, masks32, {0, 0, 0, 0}), false},
      {"bmp 2-bit", bmp(40, 1, 1, 2, 0, Bytes(16, 0), {0, 0, 0, 0}), false},
      {"bmp header 39", bmp(39, 1, 1, 24, 0, {}, {0, 0, 0, 0}), false},
      {"bmp rows cut short", bmp(40, 2, 2, 24, 0, {}, Bytes(15, 0)), false},
      {"bmp 4097 wide", bmp(40, 4097, 1, 8, 0, Bytes(1024, 0), Bytes(4100, 0)), false},
  };
}

// In the descriptor, 0x20 means top row first, 0x10 means right to left, and the low four bits
// count the alpha bits. That count decides whether bit 15 of a 16-bit pixel is read as alpha.
std::vector<Case> tga_cases() {
  // Twelve distinct bytes make four different pixels, so each of the three orientations puts
  // another one at (0, 0).
  Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // A packet byte with its top bit set repeats one pixel, and the low seven bits hold the count
  // less one. So 0x83 is four pixels, which cross from a 3-wide first row into the second, and
  // 0x01 is two literal pixels. A run of six in a picture of two is cut off and accepted, but a
  // literal packet missing its last byte is refused. With a first map index of 2, stored index 3
  // means entry 1.
  return {
      {"tga 24-bit bottom-up",
       tga(2, 2, 2, 24, 0, bgr),
       true,
       2,
       2,
       1,
       0,
       {{0, 0, 0xFF090807}, {1, 1, 0xFF060504}}},
      {"tga 24-bit top-down", tga(2, 2, 2, 24, 0x20, bgr), true, 2, 2, 1, 0, {{0, 0, 0xFF030201}}},
      {"tga 24-bit right to left", tga(2, 2, 2, 24, 0x30, bgr), true, 2, 2, 1, 0, {{0, 0, 0xFF060504}}},
      {"tga 32-bit, four channels differ",
       tga(2, 1, 1, 32, 0x28, {0x10, 0x20, 0x40, 0x80}),
       true,
       1,
       1,
       1,
       1,
       {{0, 0, 0x80402010}}},
      {"tga 16-bit without alpha bits is opaque",
       tga(2, 1, 1, 16, 0, {0x1F, 0x00}),
       true,
       1,
       1,
       1,
       0,
       {{0, 0, 0xFF0000FF}}},
      {"tga 16-bit with an alpha bit, bit 15 clear",
       tga(2, 1, 1, 16, 1, {0x1F, 0x00}),
       true,
       1,
       1,
       1,
       1,
       {{0, 0, 0x000000FF}}},
      {"tga 15-bit", tga(2, 1, 1, 15, 1, {0x00, 0x7C}), true, 1, 1, 1, 0, {{0, 0, 0xFFFF0000}}},
      {"tga grey", tga(3, 1, 1, 8, 0, {0x42}), true, 1, 1, 1, 0, {{0, 0, 0xFF424242}}},
      {"tga colour-mapped, index below the first takes entry 0",
       tga(1, 2, 1, 8, 0, {1, 3}, {9, 8, 7, 3, 2, 1}, 2, 2, 24),
       true,
       2,
       1,
       1,
       0,
       {{0, 0, 0xFF070809}, {1, 0, 0xFF010203}}},
      {"tga colour-mapped without a map", tga(1, 1, 1, 8, 0, {0}), false},
      {"tga run-length across rows",
       tga(10, 3, 2, 24, 0x20, {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}),
       true,
       3,
       2,
       1,
       0,
       {{2, 0, 0xFF030201}, {0, 1, 0xFF030201}, {2, 1, 0xFF090807}}},
      {"tga run-length, last packet overshoots",
       tga(10, 2, 1, 24, 0, {0x85, 1, 2, 3}),
       true,
       2,
       1,
       1,
       0,
       {{1, 0, 0xFF030201}}},
      {"tga run-length, last packet cut short", tga(10, 3, 1, 24, 0, {0x02, 1, 2, 3, 4, 5, 6, 7, 8}), false},
      {"tga run-length mapped",
       tga(9, 2, 1, 8, 0, {0x81, 0}, {0x10, 0x20, 0x40, 0x80}, 0, 1, 32),
       true,
       2,
       1,
       1,
       1,
       {{1, 0, 0x80402010}}},
      {"tga run-length grey", tga(11, 2, 1, 8, 0, {0x81, 0x99}), true, 2, 1, 1, 0, {{1, 0, 0xFF999999}}},
      {"tga type 4", tga(4, 1, 1, 24, 0, {0, 0, 0}), false},
      {"tga type 2 with another bit", tga(0x12, 1, 1, 24, 0, {0, 0, 0}), false},
      {"tga true colour of 8 bits", tga(2, 1, 1, 8, 0, {0}), false},
      {"tga pixels cut short", tga(2, 2, 2, 24, 0, Bytes(11, 0)), false},
      {"tga height 0", tga(2, 1, 0, 24, 0, Bytes(3, 0)), false},
      {"three bytes", Bytes{'B', 'M', 0}, false},
  };
}

// The ASSERT lines return from this function alone, so the callers' loops go on to the next case.
void check_case(const Case &c) {
  SCOPED_TRACE(c.name);
  dvh_picture p;
  // The record starts out as non-zero filler, so a refusal that leaves fields unwritten shows up
  // in the comparison with zero below.
  memset(&p, 0x5A, sizeof p);
  int ok = dvh_picture_decode(c.file.data(), c.file.size(), &p);
  ASSERT_EQ(ok, c.ok ? 1 : 0);
  if (!c.ok) {
    dvh_picture zero = {};
    EXPECT_EQ(memcmp(&p, &zero, sizeof p), 0) << "a refused picture leaves the record all zero";
    return;
  }
  EXPECT_EQ(p.width, c.w);
  EXPECT_EQ(p.height, c.h);
  EXPECT_EQ(p.levels, c.levels);
  uint64_t bytes = 0;
  // The byte total must be the sum of the tightly packed levels at four bytes a pixel. For 5x3
  // with three levels that is (15 + 2 + 1) * 4 = 72.
  for (int n = 0; n < p.levels; ++n) {
    uint32_t lw = 0, lh = 0;
    ASSERT_NE(dvh_picture_level(&p, n, &lw, &lh), nullptr);
    bytes += uint64_t(lw) * lh * 4;
  }
  EXPECT_EQ(p.bytes, bytes);
  if (c.has_alpha >= 0) {
    EXPECT_EQ(p.has_alpha, uint32_t(c.has_alpha));
  }
  for (const Probe &probe : c.probes)
    EXPECT_EQ(word_at(p, probe.x, probe.y), probe.word) << std::hex << "at " << probe.x << "," << probe.y;
  dvh_picture_free(&p);
}

TEST(PictureDecode, DdsCases) {
  for (const Case &c : dds_cases()) check_case(c);
}

TEST(PictureDecode, BmpCases) {
  for (const Case &c : bmp_cases()) check_case(c);
}

TEST(PictureDecode, TgaCases) {
  for (const Case &c : tga_cases()) check_case(c);
}

// For each accepted file, the first, second and later allocations are made to fail in turn until a
// decode gets through.
TEST(PictureDecode, EveryAllocationFailureRefuses) {
  std::vector<Case> all = dds_cases();
  for (auto more : {bmp_cases(), tga_cases()}) all.insert(all.end(), more.begin(), more.end());
  for (const Case &c : all) {
    // Refused files have no success to reach, and files above 1 MiB, such as the 4096x4096 one,
    // are left out of the repeated decoding.
    if (!c.ok || c.file.size() > 1 << 20) continue;
    SCOPED_TRACE(c.name);
    int n = 1;
    for (;; ++n) {
      dvh_alloc_fail_at(n);
      // The record is left uninitialised, so the null pixels and zero levels checked after a
      // failure must have been written by the decoder.
      dvh_picture p;
      int ok = dvh_picture_decode(c.file.data(), c.file.size(), &p);
      dvh_alloc_fail_at(0);
      // Success means n is past the decode's last allocation, so every earlier one has been failed
      // once.
      if (ok) {
        dvh_picture_free(&p);
        break;
      }
      EXPECT_EQ(p.pixels, nullptr);
      EXPECT_EQ(p.levels, 0);
      // Bounds the loop if the decoder keeps refusing for some other reason.
      ASSERT_LT(n, 10);
    }
    // If even n = 1 succeeded, no allocation was intercepted and the loop would have tested
    // nothing.
    EXPECT_GE(n, 2);
  }
}

// A picture of one level filled with one pixel word.
dvh_picture flat(uint32_t w, uint32_t h, uint32_t word) {
  // With the default masks the file's bytes are B, G, R, A, so the word is appended lowest byte
  // first.
  Bytes file = dds(w, h, "");
  for (uint64_t i = 0; i < uint64_t(w) * h; ++i)
    append(file, {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)});
  dvh_picture p;
  // EXPECT is used because ASSERT cannot return from a function with a result. The caller has to
  // free the picture.
  EXPECT_TRUE(dvh_picture_decode(file.data(), file.size(), &p));
  return p;
}

TEST(PictureMips, CompletionBuildsTheFullChain) {
  dvh_picture one = flat(1, 1, 0x80402010);
  // A 1x1 picture already has its full chain; completion must succeed and add nothing.
  EXPECT_TRUE(dvh_picture_complete(&one, 0));
  EXPECT_EQ(one.levels, 1);
  EXPECT_EQ(one.bytes, 4u);
  dvh_picture_free(&one);

  dvh_picture wide = flat(256, 64, 0xFF336699);
  ASSERT_TRUE(dvh_picture_complete(&wide, 0));
  // The longer side decides: 256 halves eight times to reach 1, which makes nine levels, while the
  // height stays at 1 once it gets there. The pixels add up to 21847, or 87388 bytes.
  EXPECT_EQ(wide.levels, 9);
  EXPECT_EQ(wide.bytes, 87388u);
  uint32_t w = 0, h = 0;
  uint8_t *last = dvh_picture_level(&wide, 8, &w, &h);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
  uint32_t v;
  memcpy(&v, last, 4);
  EXPECT_EQ(v, 0xFF336699u);
  // Level numbers run from 0 to levels - 1; one past either end gives null.
  EXPECT_EQ(dvh_picture_level(&wide, 9, &w, &h), nullptr);
  EXPECT_EQ(dvh_picture_level(&wide, -1, &w, &h), nullptr);
  dvh_picture_free(&wide);
}

TEST(PictureMips, AlphaWeightedFilterAndThreshold) {
  // Two opaque red, one transparent green, one half blue.
  Bytes file = with(dds(2, 2, ""), {0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 128});
  dvh_picture p;
  ASSERT_TRUE(dvh_picture_decode(file.data(), file.size(), &p));
  ASSERT_TRUE(dvh_picture_complete(&p, 0));
  uint8_t *px = dvh_picture_level(&p, 1, nullptr, nullptr);
  // Colours are weighted by alpha, which sums to 638. Blue becomes (255 * 128 + 319) / 638 = 51
  // and red 204, while a plain mean would give blue about 64 and let the invisible green bleed in.
  // Alpha itself is the plain rounded mean, 160.
  uint32_t a = 255 + 255 + 0 + 128;
  EXPECT_EQ(px[0], (255 * 128 + a / 2) / a);
  EXPECT_EQ(px[1], (0 + a / 2) / a);
  EXPECT_EQ(px[2], (255 * 255 * 2 + a / 2) / a);
  EXPECT_EQ(px[3], (a + 2) / 4);
  dvh_picture_free(&p);

  // Here the alpha sum is 0 and cannot be the divisor, so the colour has to come from an
  // unweighted mean.
  dvh_picture clear = flat(2, 2, 0x00102030);
  ASSERT_TRUE(dvh_picture_complete(&clear, 0));
  uint32_t v;
  memcpy(&v, dvh_picture_level(&clear, 1, nullptr, nullptr), 4);
  EXPECT_EQ(v, 0x00102030u) << "four transparent pixels give their mean colour, transparent";
  dvh_picture_free(&clear);

  // The second argument of 1 turns on the alpha threshold. It applies to level 0 too: 0x7F drops
  // to 0 and 0x80 rises to 255.
  dvh_picture soft = flat(1, 1, 0x7F123456);
  ASSERT_TRUE(dvh_picture_complete(&soft, 1));
  EXPECT_EQ(soft.pixels[3], 0);
  dvh_picture_free(&soft);
  soft = flat(1, 1, 0x80123456);
  ASSERT_TRUE(dvh_picture_complete(&soft, 1));
  EXPECT_EQ(soft.pixels[3], 255);
  dvh_picture_free(&soft);
}

TEST(PictureMips, FailedCompletionLeavesThePicture) {
  dvh_picture p = flat(8, 8, 0x40FFFFFF);
  // The first allocation of the completion fails, so the call must return before it has changed
  // levels, bytes or alpha.
  dvh_alloc_fail_at(1);
  EXPECT_FALSE(dvh_picture_complete(&p, 1));
  dvh_alloc_fail_at(0);
  EXPECT_EQ(p.levels, 1);
  EXPECT_EQ(p.bytes, 256u);
  EXPECT_EQ(p.pixels[3], 0x40) << "the alpha pass is not done either";
  dvh_picture_free(&p);
}

TEST(PictureMips, LimitDropsTheLargestLevels) {
  // Twice the size of level 0 is enough for the whole chain, since the smaller levels together add
  // about a third.
  Bytes file = with(dds(4096, 1024, "DXT1", 13), Bytes(4096 / 4 * 1024 / 4 * 8 * 2, 0));
  dvh_picture p;
  ASSERT_TRUE(dvh_picture_decode(file.data(), file.size(), &p));
  ASSERT_EQ(p.levels, 13);
  uint64_t before = p.bytes;
  // The limit drops two levels, 4096 and 2048 wide, so 11 of 13 remain and the height goes from
  // 1024 to 256.
  dvh_picture_limit(&p, 1024);
  EXPECT_EQ(p.width, 1024u);
  EXPECT_EQ(p.height, 256u);
  EXPECT_EQ(p.levels, 11);
  EXPECT_EQ(p.bytes, before - (4096ull * 1024 + 2048 * 512) * 4);
  dvh_picture_free(&p);

  // With a single level there is no smaller one to fall back to, so the picture keeps its size
  // although it exceeds the limit.
  dvh_picture single = flat(64, 64, 0xFFFFFFFF);
  dvh_picture_limit(&single, 16);
  EXPECT_EQ(single.width, 64u);
  EXPECT_EQ(single.levels, 1);
  dvh_picture_free(&single);
}

TEST(PictureLoad, RefusesEmptyAndMissingFiles) {
  dvh_picture p;
  EXPECT_FALSE(dvh_picture_load("/nonexistent/picture.dds", &p));
  // /dev/null opens but yields no bytes, which takes the empty-file path rather than the
  // missing-file one.
  EXPECT_FALSE(dvh_picture_load("/dev/null", &p));
  EXPECT_EQ(p.pixels, nullptr);
}

}  // namespace
