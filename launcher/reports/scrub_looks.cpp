#include "scrub_looks.h"

#include <algorithm>

namespace dvh::scrub {
namespace {

// The final pass's one rule: calls `put(bytes, begin, end)` for what the token leaves, with the
// bytes of the line it stands for (none for a control it drops). A sequence is read character
// by character, each judged so.
template <typename Put>
void ForFinalChar(std::string_view line, const Token &t, Put &put) {
  switch (t.kind) {
    case TokenKind::kText:
    case TokenKind::kChar: put(line.substr(t.begin, t.end - t.begin), t.begin, t.end); return;
    case TokenKind::kFailed: put("?", t.begin, t.end); return;
    case TokenKind::kC0:
      // A zero byte is half of a UTF-16 unit more often than a control of its own.
      if (t.cp != 0) put(t.cp == '\t' || t.cp == '\n' ? line.substr(t.begin, 1) : std::string_view(), t.begin, t.end);
      return;
    case TokenKind::kC1: put(std::string_view(), t.begin, t.end); return;
    case TokenKind::kEscape:
    case TokenKind::kString: return;  // CharAt gives none of these
  }
}

template <typename Put>
void ForFinal(std::string_view line, const Token &t, Put &&put) {
  if (!IsSequence(t.kind)) {
    ForFinalChar(line, t, put);
    return;
  }
  const std::string_view sequence = line.substr(0, t.end);
  for (std::size_t k = t.begin; k < t.end;) {
    const Token c = CharAt(sequence, k);
    ForFinalChar(line, c, put);
    k = c.end;
  }
}

}  // namespace

void AppendFinal(std::string_view line, const std::vector<Token> &tokens, std::string &out) {
  for (const Token &t : tokens) {
    if (t.kind == TokenKind::kText) {
      out.append(line.substr(t.begin, t.end - t.begin));
      continue;
    }
    ForFinal(line, t, [&](std::string_view bytes, std::size_t, std::size_t) {
      if (bytes.size() == 1)
        out.push_back(bytes[0]);
      else
        out.append(bytes);
    });
  }
}

std::string FinalPass(std::string_view text) {
  std::vector<Token> tokens;
  Tokenize(text, tokens);
  std::string out;
  out.reserve(text.size());
  AppendFinal(text, tokens, out);
  return out;
}

bool LeftAsItStands(const std::vector<Token> &tokens) {
  for (const Token &t : tokens)
    if (t.kind != TokenKind::kText && t.kind != TokenKind::kChar && !(t.kind == TokenKind::kC0 && (t.cp == '\t' || t.cp == '\n')))
      return false;
  return true;
}

bool MayHide(const std::vector<Token> &tokens) {
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (IsSequence(tokens[k].kind)) return true;
    if (tokens[k].kind == TokenKind::kC0 && (tokens[k].cp == '\b' || tokens[k].cp == '\r') && k > 0) return true;
  }
  return false;
}

namespace {

void Put(View &view, std::string_view bytes, std::size_t begin, std::size_t end, bool run) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    view.text.push_back(bytes[k]);
    view.from.push_back(static_cast<std::uint32_t>(run ? begin + k : begin));
    view.to.push_back(static_cast<std::uint32_t>(run ? begin + k + 1 : end));
  }
}

void Reserve(View &view, std::size_t size) {
  view.text.clear();
  view.from.clear();
  view.to.clear();
  view.parts.clear();
  view.text.reserve(size);
  view.from.reserve(size);
  view.to.reserve(size);
}

}  // namespace

namespace {

// Where a word is parted inside a sequence, besides its own edges: where a string's own text
// begins and where its terminator begins, and before the final byte of any other sequence. Up
// to two offsets of the line; npos where there is none.
struct InnerCuts {
  std::size_t at[2] = {std::string_view::npos, std::string_view::npos};
  bool Has(std::size_t offset) const { return offset == at[0] || offset == at[1]; }
};

InnerCuts InnerCutsOf(std::string_view line, const Token &t) {
  InnerCuts cuts;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
  if (t.kind == TokenKind::kEscape) {
    if (t.end - t.begin >= 2) cuts.at[0] = t.end - 1;
    return cuts;
  }
  if (t.kind != TokenKind::kString) return cuts;
  // The introducer: ESC and its letter, a C1 control in UTF-8, or the 8-bit byte.
  const std::size_t text = std::min<std::size_t>(t.end, t.begin + (byte(t.begin) == 0x1B || byte(t.begin) == 0xC2 ? 2 : 1));
  cuts.at[0] = text;
  if (t.end - text >= 1) {
    const unsigned char last = byte(t.end - 1);
    if (last == 0x07 || last == 0x9C) cuts.at[1] = last == 0x9C && t.end - text >= 2 && byte(t.end - 2) == 0xC2 ? t.end - 2 : t.end - 1;
    if (last == '\\' && t.end - text >= 2 && byte(t.end - 2) == 0x1B) cuts.at[1] = t.end - 2;
  }
  return cuts;
}

}  // namespace

void FinalView(std::string_view line, const std::vector<Token> &tokens, View &view) {
  Reserve(view, line.size());
  // A look is never longer than the line, as no byte leaves longer than it is.
  view.parts.assign(line.size() + 1, false);
  for (const Token &t : tokens) {
    const bool sequence = IsSequence(t.kind);
    const InnerCuts cuts = sequence ? InnerCutsOf(line, t) : InnerCuts{};
    if (sequence) view.parts[view.text.size()] = true;
    ForFinal(line, t, [&](std::string_view bytes, std::size_t begin, std::size_t end) {
      // Where a control byte was dropped a word may end or begin too.
      if (bytes.empty() || cuts.Has(begin)) view.parts[view.text.size()] = true;
      Put(view, bytes, begin, end, t.kind == TokenKind::kText);
    });
    if (sequence) view.parts[view.text.size()] = true;
  }
  view.parts.resize(view.text.size() + 1);
}

namespace {

// Whether a string sequence runs to the line's end without its terminator: what a terminal
// shows of it depends on lines to come, so its text is shown.
bool Unended(std::string_view line, const Token &t) {
  if (t.kind != TokenKind::kString || t.end != line.size()) return false;
  const auto last = static_cast<unsigned char>(line[t.end - 1]);
  const bool st = last == 0x9C || (t.end - t.begin >= 3 && last == '\\' && line[t.end - 2] == '\x1b');
  return !(st || (last == 0x07 && t.end - t.begin >= 2));
}

// How far a cursor-left sequence (CSI n D: digits alone, none or 0 meaning one) moves the
// cursor; 0 for any other sequence.
std::size_t CursorLeft(std::string_view line, const Token &t) {
  if (t.kind != TokenKind::kEscape || line[t.end - 1] != 'D') return 0;
  std::size_t i = t.begin;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(line[k]); };
  if (byte(i) == 0x1B && i + 1 < t.end && line[i + 1] == '[')
    i += 2;
  else if (byte(i) == 0x9B)
    i += 1;
  else if (byte(i) == 0xC2 && i + 1 < t.end && byte(i + 1) == 0x9B)
    i += 2;
  else
    return 0;
  std::size_t n = 0;
  for (; i + 1 < t.end; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(line[i] - '0'), line.size());
  }
  return n == 0 ? 1 : n;
}

// One place on a terminal's screen: the character shown there and the bytes of the line it
// stands for.
struct Cell {
  char bytes[4];
  std::uint8_t size;
  std::uint32_t from, to;
};

}  // namespace

void TerminalView(std::string_view line, const std::vector<Token> &tokens, View &view, const Moment *moment) {
  std::vector<Cell> cells;
  cells.reserve(line.size());
  std::vector<bool> part_at(1, false);  // a word may end or begin before cell k
  std::size_t cursor = 0;
  bool struck = false;  // the cursor last moved back by a backspace or a cursor-left
  const auto print = [&](std::string_view bytes, std::size_t from, std::size_t to) {
    Cell cell{{}, static_cast<std::uint8_t>(bytes.size()), static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)};
    std::copy(bytes.begin(), bytes.end(), cell.bytes);
    if (cursor < cells.size()) {
      // Printed over what stands there. Struck over by a backspace or a cursor-left, the old
      // character stands beside the new one in the line's bytes, and goes with it.
      if (struck) {
        cell.from = std::min(cell.from, cells[cursor].from);
        cell.to = std::max(cell.to, cells[cursor].to);
      }
      cells[cursor] = cell;
      if (moment) {
        // The screen for a moment: the cells around the one written, as far as a private string
        // reaches, before a later character prints over them again.
        View &window = moment->window;
        window.text.clear();
        window.from.clear();
        window.to.clear();
        window.parts.clear();
        const std::size_t first = cursor - std::min(cursor, moment->reach + 1);
        const std::size_t last = std::min(cells.size(), cursor + moment->reach + 2);
        // Where the window cuts the screen a letter stands for what goes on beyond it, so that
        // no string is found at its edge inside a longer word; one there stood as it is before.
        const auto edge = [&](std::size_t k) {
          for (char c : std::string_view("\xC2\xAA")) {  // ª, a letter no private string begins with
            window.text.push_back(c);
            window.from.push_back(cells[k].from);
            window.to.push_back(cells[k].to);
            window.parts.push_back(false);
          }
        };
        if (first > 0) edge(first - 1);
        for (std::size_t k = first; k < last; ++k) {
          for (std::size_t b = 0; b < cells[k].size; ++b) {
            window.text.push_back(cells[k].bytes[b]);
            window.from.push_back(cells[k].from);
            window.to.push_back(cells[k].to);
            window.parts.push_back(b == 0 && part_at[k]);
          }
        }
        if (last < cells.size()) edge(last);
        window.parts.push_back(part_at[last]);
        moment->seen(window);
      }
    } else {
      cells.push_back(cell);
      part_at.push_back(false);
    }
    ++cursor;
  };
  for (const Token &t : tokens) {
    if (t.kind == TokenKind::kC0 && (t.cp == '\b' || t.cp == '\r')) {
      cursor = t.cp == '\r' ? 0 : cursor - (cursor > 0 ? 1 : 0);
      struck = t.cp == '\b';
      continue;
    }
    if (IsSequence(t.kind) && !Unended(line, t)) {
      const std::size_t left = CursorLeft(line, t);
      cursor -= std::min(cursor, left);
      struck = struck || left > 0;
      part_at[cursor] = true;
      continue;
    }
    ForFinal(line, t, [&](std::string_view bytes, std::size_t begin, std::size_t end) {
      if (bytes.empty()) {
        // A control byte shows nothing, and a word may end or begin where it stands.
        part_at[cursor] = true;
        return;
      }
      if (t.kind != TokenKind::kText) {
        print(bytes, begin, end);
        return;
      }
      for (std::size_t k = 0; k < bytes.size(); ++k) print(bytes.substr(k, 1), begin + k, begin + k + 1);
    });
  }
  Reserve(view, cells.size());
  view.parts.reserve(cells.size() + 1);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const Cell &cell = cells[k];
    for (std::size_t b = 0; b < cell.size; ++b) {
      view.text.push_back(cell.bytes[b]);
      view.from.push_back(cell.from);
      view.to.push_back(cell.to);
      view.parts.push_back(b == 0 && part_at[k]);
    }
  }
  view.parts.push_back(part_at[cells.size()]);
}

void BreakingView(std::string_view line, const std::vector<Token> &tokens, View &view) {
  Reserve(view, line.size() + 16);
  // A blank, which ends a value as well as a word, where the text gets an escape byte; one
  // where two bounds meet.
  bool broken = false;
  const auto part = [&](std::size_t begin, std::size_t end) {
    if (!broken) Put(view, " ", begin, end, false);
    broken = true;
  };
  for (const Token &t : tokens) {
    const bool sequence = IsSequence(t.kind);
    const InnerCuts cuts = sequence ? InnerCutsOf(line, t) : InnerCuts{};
    if (sequence) part(t.begin, t.begin + 1);
    ForFinal(line, t, [&](std::string_view bytes, std::size_t begin, std::size_t end) {
      if (cuts.Has(begin)) part(begin, begin + 1);
      Put(view, bytes, begin, end, t.kind == TokenKind::kText);
      broken = broken && bytes.empty();
    });
    // The blank after a sequence stands where the sequence ends: an empty value marked at it is
    // marked where another look marks it.
    if (sequence) part(t.end, t.end);
  }
  view.parts.assign(view.text.size() + 1, false);
}

void BreakingText(std::string_view line, const std::vector<Token> &tokens, std::string &out) {
  out.clear();
  out.reserve(line.size() + 16);
  bool broken = false;
  const auto part = [&] {
    if (!broken) out.push_back('\x1b');
    broken = true;
  };
  for (const Token &t : tokens) {
    const bool sequence = IsSequence(t.kind);
    const InnerCuts cuts = sequence ? InnerCutsOf(line, t) : InnerCuts{};
    if (sequence) part();
    ForFinal(line, t, [&](std::string_view bytes, std::size_t begin, std::size_t) {
      if (cuts.Has(begin)) part();
      out.append(bytes);
      broken = broken && bytes.empty();
    });
    if (sequence) part();
  }
}

std::pair<std::size_t, std::size_t> Span(const View &view, std::size_t begin, std::size_t end) {
  std::size_t from = view.from[begin], to = view.to[end - 1];
  for (std::size_t k = begin; k < end; ++k) {
    from = std::min<std::size_t>(from, view.from[k]);
    to = std::max<std::size_t>(to, view.to[k]);
  }
  return {from, to};
}

}  // namespace dvh::scrub
