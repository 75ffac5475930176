/*
 * Turns a TGA file held in memory into the game's fixed-size loading picture. Decode checks the
 * header, then unpacks the pixels into a Picture whose rows run from the top, whatever order the
 * file stores them in. IsLoadingPicture keeps only the verdict, while MakeLoadingPicture scales
 * the decoded pixels by averaging boxes of them and writes 16-bit values. Nothing is kept between
 * calls.
 */
#include "loading_picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dvh_rgb565.h"

namespace dvh {

namespace {

// A decoded picture: 0x00RRGGBB values, rows from the top.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
};

constexpr std::int32_t kMaxSide = 4096;
constexpr std::int32_t kOutWidth = 640;
constexpr std::int32_t kOutHeight = 480;

unsigned Byte(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]);
}

// Needs depth / 8 bytes left at the offset, which Decode checks first. At 16 bits the low byte
// comes first and the top bit is ignored: 00 7C gives 0x7C00, so red 31, green 0 and blue 0 before
// widening. The fourth byte of a 32-bit value is not read.
std::uint32_t ReadValue(std::string_view b, std::size_t at, unsigned depth) {
  if (depth == 16) {
    const std::uint32_t v = Byte(b, at) | Byte(b, at + 1) << 8;
    return dvh_widen5(v >> 10 & 31) << 16 | dvh_widen5(v >> 5 & 31) << 8 | dvh_widen5(v & 31);
  }
  return Byte(b, at + 2) << 16 | Byte(b, at + 1) << 8 | Byte(b, at);
}

// This reader is its own rather than the game's picture decoder: that one takes colour maps,
// grey and 8/15-bit files and right-to-left rows, and clips a run that passes the last pixel,
// all of which a loading picture must refuse.
bool Decode(std::string_view b, Picture &picture) {
  if (b.size() < 18) return false;
  const unsigned id_length = Byte(b, 0), map_type = Byte(b, 1), type = Byte(b, 2);
  const std::int32_t width = static_cast<std::int32_t>(Byte(b, 12) | Byte(b, 13) << 8);
  const std::int32_t height = static_cast<std::int32_t>(Byte(b, 14) | Byte(b, 15) << 8);
  const unsigned depth = Byte(b, 16), descriptor = Byte(b, 17);
  if (map_type != 0 || (type != 2 && type != 10)) return false;
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return false;
  if (depth != 16 && depth != 24 && depth != 32) return false;
  if (descriptor & 0x10) return false;  // right-to-left
  const bool from_top = descriptor & 0x20;
  const std::size_t step = depth / 8;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(count, 0);

  // Rows are counted in file order, so a file that starts at the bottom is flipped here: with
  // height 480, value 0 lands in row 479.
  auto place = [&](std::size_t i, std::uint32_t value) {
    const std::size_t row = i / width, column = i % width;
    picture.pixels[(from_top ? row : height - 1 - row) * width + column] = value;
  };
  std::size_t at = 18 + id_length;
  // The id field may reach past the end of a short file, so at can exceed the size; the test keeps
  // the unsigned subtraction from wrapping.
  auto left = [&] { return at <= b.size() ? b.size() - at : 0; };
  std::size_t i = 0;
  while (i < count) {
    if (type == 2) {
      if (left() < step) return false;
      place(i++, ReadValue(b, at, depth));
      at += step;
      continue;
    }
    if (left() < 1) return false;
    const unsigned head = Byte(b, at++);
    // A head of 0x83 means one value repeated 4 times. Runs may cross a row's end, but one that
    // passes the last pixel is refused, which keeps place inside the pixels.
    const std::size_t run = (head & 0x7F) + 1;
    if (run > count - i) return false;
    if (head & 0x80) {
      if (left() < step) return false;
      const std::uint32_t value = ReadValue(b, at, depth);
      at += step;
      for (std::size_t k = 0; k < run; ++k) place(i++, value);
    } else {
      if (left() / step < run) return false;
      for (std::size_t k = 0; k < run; ++k, at += step) place(i++, ReadValue(b, at, depth));
    }
  }
  return true;
}

}  // namespace

bool IsLoadingPicture(std::string_view bytes) {
  Picture scratch;
  return Decode(bytes, scratch);
}

std::string MakeLoadingPicture(std::string_view bytes) {
  Picture source;
  if (!Decode(bytes, source)) return std::string();
  const std::int64_t W = source.width, H = source.height;
  // The smaller ratio makes both sides fit: 1920x1080 scales by 1/3 to 640x360, with 60 black rows
  // above and below.
  const double scale = std::min(480.0 / static_cast<double>(H), 640.0 / static_cast<double>(W));
  const std::int64_t w =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(W) * scale + 0.5), 1, kOutWidth);
  const std::int64_t h = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(static_cast<double>(H) * scale + 0.5), 1, kOutHeight);
  const std::int64_t x0 = (kOutWidth - w) / 2, y0 = (kOutHeight - h) / 2;

  std::string out(kLoadingPictureBytes, '\0');
  const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 16, 0x01};
  std::copy(std::begin(header), std::end(header), out.begin());
  for (std::int64_t r = 0; r < h; ++r) {
    const std::int64_t r0 = r * H / h, r1 = std::max((r + 1) * H / h, r0 + 1);
    for (std::int64_t c = 0; c < w; ++c) {
      // Enlarging can make a box empty, so it is widened to one source column: going from 320 to
      // 640 columns, output column 0 would span 0 to 0 and takes 0 to 1. This also keeps n above
      // zero.
      const std::int64_t c0 = c * W / w, c1 = std::max((c + 1) * W / w, c0 + 1);
      std::uint32_t red = 0, green = 0, blue = 0;
      for (std::int64_t y = r0; y < r1; ++y) {
        for (std::int64_t x = c0; x < c1; ++x) {
          const std::uint32_t p = source.pixels[static_cast<std::size_t>(y * W + x)];
          red += p >> 16 & 0xFF;
          green += p >> 8 & 0xFF;
          blue += p & 0xFF;
        }
      }
      const std::uint32_t n = static_cast<std::uint32_t>((r1 - r0) * (c1 - c0));
      const std::uint32_t value = ((red / n) >> 3) << 10 | ((green / n) >> 3) << 5 | ((blue / n) >> 3);
      // Rows are stored from the bottom, 1280 bytes each, so the top right pixel ends at byte
      // 614417, the last one.
      const std::size_t at = 18 + static_cast<std::size_t>((479 - (y0 + r)) * 1280 + (x0 + c) * 2);
      out[at] = static_cast<char>(value & 0xFF);
      out[at + 1] = static_cast<char>(value >> 8);
    }
  }
  return out;
}

}  // namespace dvh
