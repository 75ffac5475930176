/*
 * Tests bytes for the shape of UTF-8 and converts UTF-16 units and Windows-1252 bytes into it,
 * keeping nothing between calls. Neither converter reports an error: input that stands for no
 * character comes out as U+FFFD.
 */
#include "entry_names.h"

#include <cstdint>

#include "utf8.h"

namespace dvh {
namespace {

using dvh::text::AppendUtf8;

constexpr std::uint32_t kReplacement = 0xFFFD;

// Code points of the bytes 80-9F; 0 marks the five the code page leaves unassigned.
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

bool IsUtf8(const std::string &bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t follow;
    if (lead <= 0x7F) {
      follow = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
    } else {
      // Refuses a continuation byte in lead position as well as C0, C1 and F5 to FF, while E0 80
      // 80 still passes.
      return false;
    }
    // As i is below n, the subtraction cannot wrap, and a sequence cut off by the end is refused
    // before its missing bytes are read.
    if (n - i - 1 < follow) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

std::string FromUtf16(const unsigned short *units, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t u = units[i];
    if (u < 0xD800 || u > 0xDFFF) {
      AppendUtf8(out, u);
    } else if (u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex. Without the extra step of i the low
      // half would follow as U+FFFD.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else {
      AppendUtf8(out, kReplacement);
    }
  }
  return out;
}

std::string FromWindows1252(const std::string &bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b >= 0xA0) {
      // From A0 up a byte equals its code point, so E9 becomes U+00E9.
      AppendUtf8(out, b);
    } else {
      const std::uint32_t cp = kHigh[b - 0x80];
      AppendUtf8(out, cp != 0 ? cp : kReplacement);
    }
  }
  return out;
}

std::string ForwardSlashes(std::string text) {
  for (char &c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace dvh
