/*
 * Compares and folds bytes through one LowerChar, so LowerAscii and SameText agree on which texts
 * are equal, whatever the C locale.
 */
#include "text_helpers.h"

namespace dvh {

namespace {

bool IsBlank(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

char LowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = LowerChar(c);
  return out;
}

std::string TrimText(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // Text made of blanks alone leaves `begin` equal to `end` and gives an empty string.
  return std::string(text.substr(begin, end - begin));
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

}  // namespace dvh
