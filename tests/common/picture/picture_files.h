// Builders of small DDS, BMP and TGA files for the decoder's tests and benchmark.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace picture_files {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes &b, size_t at, uint32_t v, int width = 4) {
  if (b.size() < at + width) b.resize(at + width);
  for (int i = 0; i < width; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

inline void append(Bytes &b, const Bytes &more) {
  b.insert(b.end(), more.begin(), more.end());
}

// A DDS header; fourcc "DXTn" or empty for an RGB format with the given bit count and masks.
inline Bytes dds(uint32_t w, uint32_t h, const std::string &fourcc, uint32_t mip_count = 0,
                 uint32_t bits = 32, uint32_t r = 0xFF0000, uint32_t g = 0xFF00, uint32_t bl = 0xFF,
                 uint32_t a = 0xFF000000) {
  Bytes b(128, 0);
  b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
  put(b, 4, 124);
  put(b, 8, 0x1007 | (mip_count ? 0x20000 : 0));
  put(b, 12, h);
  put(b, 16, w);
  put(b, 28, mip_count);
  put(b, 76, 32);
  if (!fourcc.empty()) {
    put(b, 80, 0x4);
    for (int i = 0; i < 4; ++i) b[84 + i] = uint8_t(fourcc[i]);
  } else {
    put(b, 80, 0x40 | (a ? 0x1 : 0));
    put(b, 88, bits);
    put(b, 92, r);
    put(b, 96, g);
    put(b, 100, bl);
    put(b, 104, a);
  }
  return b;
}

// A BMP with an info header of header_size bytes (12 for the core header); rows as stored.
inline Bytes bmp(uint32_t header_size, int32_t w, int32_t h, uint32_t bits, uint32_t compression,
                 const Bytes &palette_or_masks, const Bytes &rows, uint32_t colours_used = 0) {
  Bytes b(14 + header_size, 0);
  b[0] = 'B', b[1] = 'M';
  put(b, 14, header_size);
  if (header_size == 12) {
    put(b, 18, uint32_t(w), 2);
    put(b, 20, uint32_t(h), 2);
    put(b, 22, 1, 2);
    put(b, 24, bits, 2);
  } else {
    put(b, 18, uint32_t(w));
    put(b, 22, uint32_t(h));
    put(b, 26, 1, 2);
    put(b, 28, bits, 2);
    put(b, 30, compression);
    put(b, 46, colours_used);
  }
  if (header_size >= 52 && compression == 3) {
    // masks inside the header
    for (size_t i = 0; i < palette_or_masks.size() && 54 + i < b.size(); ++i) b[54 + i] = palette_or_masks[i];
  } else {
    append(b, palette_or_masks);
  }
  put(b, 10, uint32_t(b.size()));
  append(b, rows);
  put(b, 2, uint32_t(b.size()));
  return b;
}

inline Bytes tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, const Bytes &data,
                 const Bytes &map = {}, uint16_t map_first = 0, uint16_t map_length = 0,
                 uint8_t map_bits = 0) {
  Bytes b(18, 0);
  b[1] = map.empty() ? 0 : 1;
  b[2] = type;
  put(b, 3, map_first, 2);
  put(b, 5, map_length, 2);
  b[7] = map_bits;
  put(b, 12, w, 2);
  put(b, 14, h, 2);
  b[16] = depth;
  b[17] = descriptor;
  append(b, map);
  append(b, data);
  return b;
}

}  // namespace picture_files
