// Writes a decoded picture's level 0 as a PNG (stored deflate blocks), so that a person can look
// at what the decoder made of a fixture.
#pragma once

#include <stdint.h>

#include <fstream>
#include <string>
#include <vector>

#include "dvh_hash.h"
#include "dvh_picture.h"

// The whole PNG is built in memory and written in one go at the end. Pixels are stored as blue,
// green, red, alpha, and level 0 starts at p.pixels.
inline void write_png(const std::string &path, const dvh_picture &p) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < p.height; ++y) {
    // Each PNG row starts with a filter byte; 0 means the row is unfiltered.
    raw.push_back(0);
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t *px = p.pixels + (uint64_t(y) * p.width + x) * 4;
      // PNG wants red first, so bytes 2 and 0 change places.
      raw.insert(raw.end(), {px[2], px[1], px[0], px[3]});
    }
  }
  // The two-byte zlib header must be a multiple of 31 when read big-endian: 0x7801 is 31 * 991.
  std::vector<uint8_t> z = {0x78, 0x01};
  // Adler-32 runs over the uncompressed rows, filter bytes included, and its low half starts at 1.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block's length has 16 bits, hence the step of 65535. The at == 0 test still emits one
  // final block when there are no rows.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    if (raw.empty()) break;
  }
  uint32_t adler = b << 16 | a;
  z.insert(z.end(), {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The length counts the data alone, while the CRC covers the type and the data. All PNG integers
  // are big-endian.
  auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
    uint32_t n = uint32_t(data.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = dvh_crc32(0, out.data() + start, out.size() - start);
    out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  };
  // After the two sizes come 8 bits per channel and colour type 6, RGB with alpha.
  std::vector<uint8_t> ihdr = {uint8_t(p.width >> 24),
                               uint8_t(p.width >> 16),
                               uint8_t(p.width >> 8),
                               uint8_t(p.width),
                               uint8_t(p.height >> 24),
                               uint8_t(p.height >> 16),
                               uint8_t(p.height >> 8),
                               uint8_t(p.height),
                               8,
                               6,
                               0,
                               0,
                               0};
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), long(out.size()));
}
