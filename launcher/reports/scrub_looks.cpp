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
    if (tokens[k].kind == TokenKind::kC0 && tokens[k].cp == '\b' && k > 0 &&
        !(tokens[k - 1].kind == TokenKind::kC0 && tokens[k - 1].cp == '\b'))
      return true;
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
  view.text.reserve(size);
  view.from.reserve(size);
  view.to.reserve(size);
}

}  // namespace

View FinalView(std::string_view line, const std::vector<Token> &tokens) {
  View view;
  Reserve(view, line.size());
  // A look is never longer than the line, as no byte leaves longer than it is.
  view.parts.assign(line.size() + 1, false);
  for (const Token &t : tokens) {
    const bool sequence = IsSequence(t.kind);
    if (sequence) view.parts[view.text.size()] = true;
    ForFinal(line, t, [&](std::string_view bytes, std::size_t begin, std::size_t end) {
      // Where a control byte was dropped a word may end or begin too.
      if (bytes.empty()) view.parts[view.text.size()] = true;
      Put(view, bytes, begin, end, t.kind == TokenKind::kText);
    });
    if (sequence) view.parts[view.text.size()] = true;
  }
  view.parts.resize(view.text.size() + 1);
  return view;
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

}  // namespace

View TerminalView(std::string_view line, const std::vector<Token> &tokens) {
  View view;
  Reserve(view, line.size());
  view.parts.assign(line.size() + 1, false);
  // Where the character a backspace overstruck began: the one written over it stands for both.
  std::size_t struck = std::string_view::npos;
  for (const Token &t : tokens) {
    if (IsSequence(t.kind) && !Unended(line, t)) continue;
    if (t.kind == TokenKind::kC0 && t.cp == '\b') {
      if (!view.text.empty()) {
        const std::uint32_t begin = view.from.back();
        while (!view.text.empty() && view.from.back() == begin) {
          view.text.pop_back();
          view.from.pop_back();
          view.to.pop_back();
        }
        struck = std::min<std::size_t>(struck, begin);
      }
      continue;
    }
    const std::size_t size = view.text.size();
    ForFinal(line, t, [&](std::string_view bytes, std::size_t begin, std::size_t end) {
      // A control byte shows nothing, and a word may end or begin where it stands.
      if (bytes.empty()) view.parts[view.text.size()] = true;
      Put(view, bytes, begin, end, t.kind == TokenKind::kText);
    });
    if (view.text.size() != size && struck != std::string_view::npos) {
      // The first character written after the backspace takes the struck one's place.
      const std::uint32_t begin = view.from[size];
      for (std::size_t k = size; k < view.text.size() && view.from[k] == begin; ++k)
        view.from[k] = static_cast<std::uint32_t>(struck);
      struck = std::string_view::npos;
    }
  }
  view.parts.resize(view.text.size() + 1);
  return view;
}

View BreakingView(std::string_view line, const std::vector<Token> &tokens) {
  View view;
  Reserve(view, line.size() + 16);
  for (const Token &t : tokens) {
    const bool sequence = IsSequence(t.kind);
    if (sequence) Put(view, "\x1b", t.begin, t.begin + 1, false);
    ForFinal(line, t, [&](std::string_view bytes, std::size_t begin, std::size_t end) {
      Put(view, bytes, begin, end, t.kind == TokenKind::kText);
    });
    if (sequence) Put(view, "\x1b", t.end - 1, t.end, false);
  }
  view.parts.assign(view.text.size() + 1, false);
  return view;
}

void BreakingText(std::string_view line, const std::vector<Token> &tokens, std::string &out) {
  out.clear();
  out.reserve(line.size() + 16);
  for (const Token &t : tokens) {
    const bool sequence = IsSequence(t.kind);
    if (sequence) out.push_back('\x1b');
    ForFinal(line, t, [&](std::string_view bytes, std::size_t, std::size_t) { out.append(bytes); });
    if (sequence) out.push_back('\x1b');
  }
}

}  // namespace dvh::scrub
