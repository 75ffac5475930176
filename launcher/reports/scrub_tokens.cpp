#include "scrub_tokens.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstring>

#include "utf8.h"

namespace dvh::scrub {
namespace {

constexpr unsigned char kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kBel = 0x07;

unsigned char Byte(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// The C1 control a character stands for, in 8 bits (a failed byte of 0x80 to 0x9F) or in UTF-8;
// 0 for any other character.
unsigned C1Of(const Token &t) {
  if (t.kind == TokenKind::kC1) return t.cp;
  if (t.kind == TokenKind::kFailed && t.cp >= 0x80 && t.cp <= 0x9F) return t.cp;
  return 0;
}

// What a C1 control begins: a control sequence, a string, or nothing.
enum class Opens { kNothing, kCsi, kOsc, kString };
Opens OpensOf(unsigned c1) {
  if (c1 == 0x9B) return Opens::kCsi;
  if (c1 == 0x9D) return Opens::kOsc;
  if (c1 == 0x90 || c1 == 0x98 || c1 == 0x9E || c1 == 0x9F) return Opens::kString;
  return Opens::kNothing;
}

// How many bytes after the lead at `i`, whose character is cut short, would have continued it:
// they are failed bytes of that character, never C1 controls of their own.
std::size_t CutTail(std::string_view text, std::size_t i) {
  std::size_t length = 0;
  const std::size_t formed = dvh::text::Utf8Prefix(text, i, length);
  return length > 1 && formed < length ? formed - 1 : 0;
}

// The states after an introducer, each read to its end: where the sequence ends (the line's
// end when it never does). The "anywhere" bytes (CAN, SUB, ESC and the C1 controls that open
// a sequence) end it before them, so that they begin the next token.
std::size_t CsiEnd(std::string_view line, std::size_t j) {
  for (; j < line.size(); ++j) {
    const unsigned char c = Byte(line, j);
    if (c >= 0x40 && c <= 0x7E) return j + 1;  // the final byte, from any of the CSI states
    if (c == kEsc || c == kCan || c == kSub || c >= 0x80) return j;
    // Parameters, intermediates, out-of-order bytes (CSI ignore) and executed C0 controls.
  }
  return j;
}

std::size_t StringEnd(std::string_view line, std::size_t j, bool osc) {
  while (j < line.size()) {
    const unsigned char c = Byte(line, j);
    if (c == kBel && osc) return j + 1;
    if (c == kEsc) return j + 1 < line.size() && line[j + 1] == '\\' ? j + 2 : j;
    if (c == kCan || c == kSub) return j;
    if (c < 0x80) {
      ++j;
      continue;
    }
    const Token t = CharAt(line, j);
    const unsigned c1 = C1Of(t);
    if (c1 == 0x9C) return t.end;  // ST
    if (OpensOf(c1) != Opens::kNothing) return j;
    j = t.end + (t.kind == TokenKind::kFailed ? CutTail(line, j) : 0);
  }
  return j;
}

// ESC at `i`: intermediates, then a final byte or the introducer of a longer sequence.
Token EscapeAt(std::string_view line, std::size_t i) {
  std::size_t j = i + 1;
  if (j < line.size()) {
    const unsigned char c = Byte(line, j);
    if (c == '[') return {TokenKind::kEscape, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(CsiEnd(line, j + 1)), kEsc};
    if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_')
      return {TokenKind::kString, static_cast<std::uint32_t>(i),
              static_cast<std::uint32_t>(StringEnd(line, j + 1, c == ']')), kEsc};
  }
  for (; j < line.size(); ++j) {
    const unsigned char c = Byte(line, j);
    if (c >= 0x30 && c <= 0x7E) {
      ++j;
      break;
    }
    // Intermediates and executed C0 controls stay in the escape state.
    if (c == kEsc || c == kCan || c == kSub || c >= 0x80) break;
  }
  return {TokenKind::kEscape, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), kEsc};
}

}  // namespace

Token Utf8CharAt(std::string_view text, std::size_t i) {
  const auto at = static_cast<std::uint32_t>(i);
  const unsigned char c = Byte(text, i);
  // Only 0xC2 to 0xF4 lead a character; the others fail without being read further.
  if (c < 0xC2 || c > 0xF4) return {TokenKind::kFailed, at, at + 1, c};
  const std::size_t size = dvh::text::Utf8Size(text, i);
  if (size == 0) return {TokenKind::kFailed, at, at + 1, c};
  char32_t cp = c & (0x7Fu >> size);
  for (std::size_t k = 1; k < size; ++k) cp = cp << 6 | (Byte(text, i + k) & 0x3Fu);
  return {cp < 0xA0 ? TokenKind::kC1 : TokenKind::kChar, at, static_cast<std::uint32_t>(i + size), cp};
}

void Tokenize(std::string_view line, std::vector<Token> &tokens) {
  tokens.clear();
  for (std::size_t i = 0; i < line.size();) {
    const unsigned char c = Byte(line, i);
    Token t;
    if (c >= 0x20 && c <= 0x7E) {
      std::size_t end = i + 1;
      while (end < line.size() && Byte(line, end) >= 0x20 && Byte(line, end) <= 0x7E) ++end;
      t = {TokenKind::kText, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end), c};
    } else if (c == kEsc) {
      t = EscapeAt(line, i);
    } else {
      t = CharAt(line, i);
      switch (OpensOf(C1Of(t))) {
        case Opens::kCsi: t = {TokenKind::kEscape, t.begin, static_cast<std::uint32_t>(CsiEnd(line, t.end)), t.cp}; break;
        case Opens::kOsc: t = {TokenKind::kString, t.begin, static_cast<std::uint32_t>(StringEnd(line, t.end, true)), t.cp}; break;
        case Opens::kString: t = {TokenKind::kString, t.begin, static_cast<std::uint32_t>(StringEnd(line, t.end, false)), t.cp}; break;
        case Opens::kNothing: break;
      }
    }
    tokens.push_back(t);
    i = t.end;
    if (t.kind != TokenKind::kFailed) continue;
    // The rest of a character cut short fails byte by byte, opening nothing.
    for (std::size_t tail = CutTail(line, t.begin); tail > 0; --tail, ++i)
      tokens.push_back({TokenKind::kFailed, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
                        Byte(line, i) | kCutTail});
  }
}

namespace {

void AppendCut(std::string &out, std::size_t start) {
  if (out.size() > start && out.back() != kCut) out.push_back(kCut);
}

// The line's pieces between UTF-16 runs, each piece tokenized alone: a sequence left open at
// a run's edge ends there, as at the line's end.
void AppendPieces(std::string_view line, std::vector<Token> &tokens, std::string &out, std::size_t start) {
  Tokenize(line, tokens);
  for (const Token &t : tokens) {
    switch (t.kind) {
      case TokenKind::kText:
      case TokenKind::kChar: out.append(line.substr(t.begin, t.end - t.begin)); break;
      case TokenKind::kFailed: out.push_back('?'); break;
      case TokenKind::kC0:
        if (t.cp == '\t') {
          out.push_back('\t');
          break;
        }
        [[fallthrough]];
      default: AppendCut(out, start); break;
    }
  }
}

// An ASCII unit's low byte: printable or a tab.
bool UnitLetter(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; }

// How many bytes the run of UTF-16 ASCII units from `at` takes in one byte order (the letter
// first in little-endian order).
std::size_t UnitRun(std::string_view line, std::size_t at, bool little) {
  std::size_t i = at;
  while (i + 1 < line.size() && (little ? UnitLetter(Byte(line, i)) && line[i + 1] == 0
                                        : line[i] == 0 && UnitLetter(Byte(line, i + 1))))
    i += 2;
  return i - at;
}

}  // namespace

void AppendSent(std::string_view line, std::vector<Token> &tokens, std::string &out) {
  const std::size_t start = out.size();
  std::size_t done = 0;
  // UTF-16 units of ASCII each hold a zero byte: only the bytes beside one are tried.
  for (std::size_t z = 0; z < line.size();) {
    const void *zero = std::memchr(line.data() + z, 0, line.size() - z);
    if (!zero) break;
    z = static_cast<std::size_t>(static_cast<const char *>(zero) - line.data());
    const std::size_t little = z > done ? UnitRun(line, z - 1, true) : 0;
    const std::size_t big = UnitRun(line, z, false);
    // One unit is two bytes any text may hold (a letter and a stray zero byte): a run is two
    // units or more.
    if (little < 4 && big < 4) {
      ++z;
      continue;
    }
    const std::size_t begin = little >= big ? z - 1 : z, size = little >= big ? little : big;
    AppendPieces(line.substr(done, begin - done), tokens, out, start);
    AppendCut(out, start);
    for (std::size_t i = begin; i < begin + size; i += 2) out.push_back(little >= big ? line[i] : line[i + 1]);
    out.push_back(kCut);
    z = done = begin + size;
  }
  AppendPieces(line.substr(done), tokens, out, start);
}

bool IsWordChar(char32_t cp) {
  if (cp < 0x80) return IsAsciiWord(static_cast<unsigned char>(cp));
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool IsSpacelessScript(char32_t cp) {
  if (cp < 0x0E00) return false;  // below Thai every script is written with spaces
  const auto c = static_cast<UChar32>(cp);
  for (UScriptCode script : {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_THAI, USCRIPT_LAO,
                             USCRIPT_KHMER, USCRIPT_MYANMAR})
    if (uscript_hasScript(c, script)) return true;
  return false;
}

long CharBefore(std::string_view text, std::size_t p) {
  if (p == 0) return -1;
  // A character is at most four bytes: its lead is at most three continuation bytes back.
  std::size_t start = p - 1;
  while (start > 0 && p - start < 4 && (Byte(text, start) & 0xC0) == 0x80) --start;
  const Token t = CharAt(text, start);
  if (t.end != p) return -1;  // the byte before is not the end of a character
  return t.kind == TokenKind::kText || t.kind == TokenKind::kChar ? static_cast<long>(t.cp) : -1;
}

bool WordBeforeMarks(std::string_view text, std::size_t p) {
  for (;;) {
    if (p > 0 && Byte(text, p - 1) < 0x80) return IsAsciiWord(Byte(text, p - 1));
    const long c = CharBefore(text, p);
    if (c < 0) return false;
    const auto cp = static_cast<char32_t>(c);
    if ((U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_M_MASK) == 0) return ContinuesWord(cp);
    // A mark: the word goes on only if the character it belongs to goes on with one.
    p -= cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
}

long CharAfter(std::string_view text, std::size_t p) {
  if (p >= text.size()) return -1;
  const Token t = CharAt(text, p);
  return t.kind == TokenKind::kText || t.kind == TokenKind::kChar ? static_cast<long>(t.cp) : -1;
}

}  // namespace dvh::scrub
