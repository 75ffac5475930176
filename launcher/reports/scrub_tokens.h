// The line cut once, as a terminal's parser cuts it, into characters, control bytes, bytes that
// are not UTF-8 and escape sequences; the text that is sent, made from those pieces; and the
// Unicode classes that tell where a word ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvh::scrub {

enum class TokenKind : std::uint8_t {
  kText,    // a run of printable ASCII (0x20 to 0x7E)
  kChar,    // one valid UTF-8 character of two to four bytes, no C1 control
  kFailed,  // one byte that begins no valid UTF-8 character
  kC0,      // one C0 control or DEL
  kC1,      // one C1 control in UTF-8 (0xC2 0x80 to 0xC2 0x9F) that begins no sequence
  kEscape,  // ESC and what follows it up to its final byte, or a control sequence (CSI)
  kString,  // a string sequence (OSC, DCS, SOS, PM, APC) up to its terminator
};

// One piece of a line: the bytes [begin, end), and for a character its code point (for a
// control or a failed byte, the byte; for a failed byte that would have continued a character
// cut short, the byte with `kCutTail`).
struct Token {
  TokenKind kind;
  std::uint32_t begin, end;
  char32_t cp;
};

constexpr char32_t kCutTail = 0x100;

constexpr bool IsSequence(TokenKind kind) { return kind == TokenKind::kEscape || kind == TokenKind::kString; }

// The character that begins at `i` (the caller keeps `i` in range): a printable byte, a valid
// UTF-8 character, a control byte or a failed byte; a sequence's introducer is one of these too.
// An ASCII byte is read inline, as most are; Utf8CharAt reads one of 0x80 or above.
Token Utf8CharAt(std::string_view text, std::size_t i);
inline Token CharAt(std::string_view text, std::size_t i) {
  const auto at = static_cast<std::uint32_t>(i);
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 0x80) return Utf8CharAt(text, i);
  return {c >= 0x20 && c <= 0x7E ? TokenKind::kText : TokenKind::kC0, at, at + 1, c};
}

// Cuts the line into tokens that never overlap and cover it, in one pass without going back:
// the DEC VT500 parser's states with UTF-8 decoding in ground. An unended sequence ends with the
// line. `tokens` is cleared first.
void Tokenize(std::string_view line, std::vector<Token> &tokens);

// Where the text that is sent lost something (a control, a sequence, the edge of a UTF-16
// run): a byte that nothing else in that text is. It parts words as any other control does,
// a private string or a label may run across it, and it is dropped when the line is written.
constexpr char kCut = 0x01;

// Appends the line as it will be sent: printable ASCII, tab and valid UTF-8 other than the C1
// controls as they stand; every sequence, the other controls (carriage return and backspace
// among them) and the C1 controls dropped whole, with one `kCut` where anything went; each
// byte that begins no valid character as "?"; a run of two UTF-16 ASCII units or more as its
// letters, with a cut at each end. `tokens` is scratch.
void AppendSent(std::string_view line, std::vector<Token> &tokens, std::string &out);

// The ASCII word characters: letters, digits and "_".
constexpr bool IsAsciiWord(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}
// Word characters by Unicode: letters, marks, decimal digits and connectors (categories L, M,
// Nd, Pc); in ASCII letters, digits and "_".
bool IsWordChar(char32_t cp);
// Characters of a script written without spaces (Han, Hiragana, Katakana, Thai, Lao, Khmer,
// Myanmar, by the character's script extensions).
bool IsSpacelessScript(char32_t cp);
// Whether a word goes on from a name of another script into this neighbour: a word character
// not of a script written without spaces. A name whose edge character is of such a script
// needs no bound on that side (`EdgeNeedsBound`).
inline bool ContinuesWord(char32_t cp) { return IsWordChar(cp) && !IsSpacelessScript(cp); }
inline bool EdgeNeedsBound(char32_t cp) { return cp < 0x80 || !IsSpacelessScript(cp); }

// The character that ends right before `p` in UTF-8 text and the one at `p`, for the word
// tests of the passes that read text between tokens; -1 where none is (the text's edge, a
// control or a byte that is not UTF-8).
long CharBefore(std::string_view text, std::size_t p);
long CharAfter(std::string_view text, std::size_t p);
// Whether a word goes on across the bound before `p` / at `p` (a private string or a value
// that starts or ends there is then inside a longer word).
// A mark belongs to the character before it: after one that parts words it parts them too.
bool WordBeforeMarks(std::string_view text, std::size_t p);
inline bool WordBefore(std::string_view text, std::size_t p) {
  if (p > 0 && static_cast<unsigned char>(text[p - 1]) < 0x80) return IsAsciiWord(static_cast<unsigned char>(text[p - 1]));
  return WordBeforeMarks(text, p);
}
inline bool WordAfter(std::string_view text, std::size_t p) {
  if (p < text.size() && static_cast<unsigned char>(text[p]) < 0x80) return IsAsciiWord(static_cast<unsigned char>(text[p]));
  const long c = CharAfter(text, p);
  return c >= 0 && ContinuesWord(static_cast<char32_t>(c));
}

}  // namespace dvh::scrub
