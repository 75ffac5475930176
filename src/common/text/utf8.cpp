/*
 * Encodes code points as UTF-8 and checks the sequences found in a text. Utf8Prefix does the
 * checking byte by byte, and Utf8Size accepts its answer only when the sequence is complete.
 */
#include "utf8.h"

namespace dvh::text {

void AppendUtf8(std::string &out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits give 3, the low six give 0x29.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t Utf8Prefix(std::string_view text, std::size_t position, std::size_t &length) {
  length = 0;
  if (position >= text.size()) return 0;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[position + i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return length = 1;
  // Only the second byte's range depends on the lead: E0 and F0 raise the lower bound against
  // overlong forms, ED lowers the upper one against surrogates, F4 against values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  std::size_t formed = 1;
  while (formed < length && position + formed < text.size()) {
    const unsigned char c = at(formed);
    if (formed == 1 ? c < low || c > high : c < 0x80 || c > 0xBF) break;
    ++formed;
  }
  return formed;
}

std::size_t Utf8Size(std::string_view text, std::size_t position) {
  std::size_t length = 0;
  const std::size_t formed = Utf8Prefix(text, position, length);
  // Without the length test, a bad lead byte (formed 0, length 0) would look complete.
  return length > 0 && formed == length ? length : 0;
}

}  // namespace dvh::text
