// The ways the scrubber looks at a line, each built from the line's tokens: the final pass
// (what leaves), the line as that pass leaves it and as a terminal shows it (each byte with the
// bytes of the line it stands for), and the line with breaks around its sequences that the
// second look reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scrub_tokens.h"

namespace dvh::scrub {

// A look at a line (each built into a view its caller reuses): its text, for each byte of it the bytes [from, to) of the line it stands
// for, and where a word may end or begin whatever stands there (a sequence began or ended).
struct View {
  std::string text;
  std::vector<std::uint32_t> from, to;
  std::vector<bool> parts;  // text.size() + 1 entries
};

// Appends the line as the final pass leaves it: printable ASCII, tab, line feed and valid UTF-8
// other than the C1 controls as they stand, the other controls dropped, each byte that begins no
// valid character as "?". A sequence's bytes are judged as any others.
void AppendFinal(std::string_view line, const std::vector<Token> &tokens, std::string &out);
// The same over a text of its own.
std::string FinalPass(std::string_view text);
// Whether the final pass leaves the line as it stands.
bool LeftAsItStands(const std::vector<Token> &tokens);
// Whether a terminal can show the line otherwise than the final pass leaves it: only an escape
// sequence, or a backspace or a carriage return after something, makes it so.
bool MayHide(const std::vector<Token> &tokens);

// The line as the final pass leaves it, a word free to end or begin at each sequence's bounds
// and inside them: where a string's own text and its terminator begin, and before any other
// sequence's final byte (a name may begin or end in a sequence's own text); and where a control
// byte was dropped.
void FinalView(std::string_view line, const std::vector<Token> &tokens, View &view);
// The line as a terminal shows it: sequences and controls unseen (a word may end or begin where
// one stood); a cursor that a backspace and a cursor-left sequence (CSI n D) move back and a
// carriage return sends to the line's start; a character printed where one stands replaces it
// (struck over after a backspace or a cursor-left, it stands for the bytes of both). A string
// sequence that the line does not end shows its text. A character printed over another may
// show a private string for a moment that a later one prints over again: `moment->seen` is
// called, each time, with the cells around it (as far as `reach` characters each way, and past
// them a letter where the screen goes on).
struct Moment {
  std::size_t reach;
  std::function<void(const View &window)> seen;
  View &window;  // reused from moment to moment
};
void TerminalView(std::string_view line, const std::vector<Token> &tokens, View &view,
                  const Moment *moment = nullptr);
// The line as the final pass leaves it with a blank before and after each sequence and at its
// inner bounds (as in `FinalView`), as a terminal parts words there: a value ends there too.
void BreakingView(std::string_view line, const std::vector<Token> &tokens, View &view);
// The same text with an escape byte in place of each blank, which the final pass drops at the
// end: the second look reads it.
void BreakingText(std::string_view line, const std::vector<Token> &tokens, std::string &out);

// The bytes of the line that the look's bytes [begin, end) stand for, from the first to the last
// (on a terminal a character may have been written before the one left of it): what the
// characters printed over stood on goes with them.
std::pair<std::size_t, std::size_t> Span(const View &view, std::size_t begin, std::size_t end);

}  // namespace dvh::scrub
