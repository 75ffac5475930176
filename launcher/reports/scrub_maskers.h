// The scrubber's character classes and the maskers it runs on each line. The maskers work on
// bytes with ASCII letters and digits; where a match begins or ends, the character beside it
// ends the match's word unless it is a Unicode letter, mark, digit or connector
// (`WordBefore`, `WordAfter`); inside a path or a label a byte of 0x80 or above goes on with
// it. The slash and the backslash are interchangeable.
#pragma once

#include <string.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scrub_tokens.h"

namespace dvh::scrub {

constexpr bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// A byte that goes on with a path's or a server's name: an ASCII letter or digit, "_" or any
// byte of 0x80 or above.
constexpr bool IsWord(unsigned char c) {
  return IsDigit(c) || IsLetter(c) || c == '_' || c >= 0x80;
}
constexpr bool IsSlash(unsigned char c) {
  return c == '/' || c == '\\';
}
constexpr unsigned char Fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}
// Byte at `i` of `text` as unsigned; the caller keeps `i` in range.
inline unsigned char At(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}
// Whether the position starts a word: the text's start or a character before it that goes on
// with no word.
inline bool WordStart(std::string_view text, std::size_t p) { return p == 0 || !WordBefore(text, p); }

// Where a needle (not empty) first occurs in a text at or after `from`, or npos. A skip on the
// byte under the needle's last (Horspool): a byte the needle lacks moves it its whole length.
// Neither the standard search (memchr again at every byte equal to the needle's first, nearly
// every word in a log of words starting with "a", "c" or "p") nor the C library's memmem (whose
// pair hash makes some runs of one byte value several times slower than letters) keeps every
// line near the speed of letters. A needle searched in every line keeps its table in a finder
// made once: building it costs more than searching most lines.
class TextFinder {
 public:
  explicit TextFinder(std::string_view needle) : needle_(needle) {
    const std::size_t m = needle.size();
    ::memset(shift_, static_cast<int>(m > 255 ? 255 : m), sizeof shift_);
    if (m <= 255)
      for (std::size_t i = 0; i + 1 < m; ++i) shift_[static_cast<unsigned char>(needle[i])] = static_cast<unsigned char>(m - 1 - i);
  }
  std::size_t Find(std::string_view text, std::size_t from = 0) const {
    const std::size_t m = needle_.size();
    if (from > text.size() || text.size() - from < m) return std::string_view::npos;
    if (m > 255) {
      const void *at = ::memmem(text.data() + from, text.size() - from, needle_.data(), m);
      return at ? static_cast<std::size_t>(static_cast<const char *>(at) - text.data()) : std::string_view::npos;
    }
    const char last = needle_[m - 1];
    for (std::size_t p = from; p + m <= text.size();) {
      const char c = text[p + m - 1];
      if (c == last && ::memcmp(text.data() + p, needle_.data(), m - 1) == 0) return p;
      p += shift_[static_cast<unsigned char>(c)];
    }
    return std::string_view::npos;
  }
  std::string_view needle() const { return needle_; }

 private:
  std::string_view needle_;
  unsigned char shift_[256];
};

inline std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0) {
  return TextFinder(needle).Find(text, from);
}

// Past the cuts from `i`.
inline std::size_t SkipCuts(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] == kCut) ++i;
  return i;
}
// Where `word` ends when the text holds it at `p` under ASCII case folding, cuts between its
// bytes read past (a label split by a colour code is still the label); npos when it does not.
std::size_t FoldedEnd(std::string_view text, std::size_t p, std::string_view word);
// The same with the bytes compared exactly.
std::size_t ExactEnd(std::string_view text, std::size_t p, std::string_view word);

// Whether the word of a label (a secret label, "bearer ", "peer ", "account ", "code ") begins
// at `p`, cuts read past: a path that runs across a cut ends there, so that it takes no label
// along whose value would be left after it.
bool LabelWordAt(std::string_view text, std::size_t p);

// The text begins with `prefix` under ASCII case folding.
bool StartsFolded(std::string_view text, std::string_view prefix);
// Equal under ASCII case folding.
bool EqualsFolded(std::string_view a, std::string_view b);
// The first index at or after `pos` holding a name stop character (a name may hold spaces).
std::size_t NameEnd(std::string_view text, std::size_t pos);
// Where a path that starts at `pos` ends.
std::size_t PathEnd(std::string_view text, std::size_t pos);

// The maskers. Each has two forms: the one that returns the masked text, and the working form
// ("...Into") the scrubber runs on every line, which looks for the first place where anything
// could match before it copies a byte: when there is none it returns false and leaves `out` alone (the text
// stays as it is); otherwise it clears `out`, writes the whole masked text there and returns true.

// Profile paths up to the user's folder become "<home>", network paths up to their last
// component "<network-path>".
std::string ReplaceProfilePaths(std::string_view text);
bool ReplaceProfilePathsInto(std::string_view text, std::string &out);
// Other absolute local paths become "<folder>" and their last component; the system's own
// folders stay.
std::string ReplaceLocalFolders(std::string_view text);
bool ReplaceLocalFoldersInto(std::string_view text, std::string &out);

// Where the value of the label that starts at `pos` begins, or nothing.
std::optional<std::size_t> ValueAfterName(std::string_view text, std::size_t pos);
// The length of the IPv4 address at the very start of the text, 0 when there is none.
std::size_t Ipv4Size(std::string_view text);
// Whether the whole text is an IPv6 address worth masking.
bool IsIpv6(std::string_view text);

// The value maskers' working forms ("...To", over any string-like output). A value runs across
// a cut as across any byte that ends no value, but ends at one where a label begins after it;
// a value that begins with "<secret>", as a masked one does, is that placeholder alone.
// Whether a private string begins at a position of the text: a value that runs across a cut
// ends there too, so that it takes no name or folder along.
using PrivateStart = std::function<bool(std::string_view text, std::size_t at)>;
std::string MaskLabelledSecrets(std::string_view text);
bool MaskLabelledSecretsInto(std::string_view text, std::string &out, const PrivateStart *stop = nullptr);
template <typename Out>
bool MaskLabelledSecretsTo(std::string_view text, Out &out, const PrivateStart *stop = nullptr);
std::string MaskEmails(std::string_view text);
bool MaskEmailsInto(std::string_view text, std::string &out, const PrivateStart *stop = nullptr);
template <typename Out>
bool MaskEmailsTo(std::string_view text, Out &out, const PrivateStart *stop = nullptr);
// Six or more digits right after `label` ("peer " or "account ") become "<player>".
std::string MaskAccounts(std::string_view text, std::string_view label);
bool MaskAccountsInto(std::string_view text, std::string_view label, std::string &out);
template <typename Out>
bool MaskAccountsTo(std::string_view text, std::string_view label, Out &out);
std::string MaskRoomCodes(std::string_view text);
bool MaskRoomCodesInto(std::string_view text, std::string &out);
template <typename Out>
bool MaskRoomCodesTo(std::string_view text, Out &out);
std::string MaskAddresses(std::string_view text);
bool MaskAddressesInto(std::string_view text, std::string &out);
template <typename Out>
bool MaskAddressesTo(std::string_view text, Out &out);

// The returning form of a working form: the masked text, or a copy of the text.
template <typename Mask>
std::string Masked(std::string_view text, Mask mask) {
  std::string out;
  return mask(text, out) ? out : std::string(text);
}

// A table of 256 flags, one per byte value, built at compile time from a test of the byte.
struct ByteSet {
  bool has[256] = {};
  template <typename Test>
  explicit constexpr ByteSet(Test test) {
    for (int c = 0; c < 256; ++c) has[c] = test(static_cast<unsigned char>(c));
  }
  bool operator[](unsigned char c) const { return has[c]; }
};

}  // namespace dvh::scrub
