/*
 * Reduces script source to the facts the level planner needs, by matching token patterns instead
 * of parsing the full grammar. ScanFile has Lex split the text, then Scanner walks the tokens and
 * fills one FileInfo. Run handles code outside braces and hands classes, owner-qualified methods
 * and other brace blocks to helpers that return the position to go on from. Names in use are
 * stored with the class or file they belong to, while locals are gathered for the file as a whole.
 * Text that Lex cannot split yields a name and an error alone.
 */
#include "dvh_script_scanner.h"

#include <algorithm>

namespace dvh::script {

const char *const kKeywords[38] = {
    "while",    "do",    "if",    "else",     "break",       "continue",   "return", "null",
    "function", "local", "for",   "foreach",  "in",          "typeof",     "base",   "delete",
    "try",      "catch", "throw", "clone",    "yield",       "resume",     "switch", "case",
    "default",  "this",  "class", "extends",  "constructor", "instanceof", "true",   "false",
    "static",   "enum",  "const", "__LINE__", "__FILE__",    "rawcall"};

// The match is exact and case-sensitive. Use drops these words so that syntax does not show up
// among the names a script uses.
bool IsKeyword(std::string_view word) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [word](const char *keyword) { return word == keyword; });
}

namespace {

enum : int32_t { kWord = 0, kString = 1, kNumber = 2, kMark = 3 };

// Bytes are classified as in the "C" locale: from 0x80 up a byte is neither letter nor space.
bool Letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool Digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool Space(unsigned char c) {
  // The range runs over tab, newline, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

class Scanner {
 public:
  Scanner(FileInfo &info, const std::vector<Token> &tokens) : info_(info), tokens_(tokens) {}

  void Run();

 private:
  // A string never matches, so a brace or keyword inside quotes cannot upset the brace count. Past
  // the last token the answer is false, which lets callers look ahead freely.
  bool Is(size_t i, std::string_view word) const {
    return i < tokens_.size() && tokens_[i].kind != kString && tokens_[i].text == word;
  }
  bool IsWord(size_t i) const { return i < tokens_.size() && tokens_[i].kind == kWord; }
  bool IsString(size_t i) const { return i < tokens_.size() && tokens_[i].kind == kString; }
  // The first token at or after i that is `mark` (not a string), or the token count.
  size_t Find(size_t i, std::string_view mark) const {
    while (i < tokens_.size() && !Is(i, mark)) ++i;
    return i;
  }
  void Use(std::set<std::string> &uses, size_t i) const {
    // A word counts wherever it stands, also after a dot or as the name being defined; the planner
    // does the sorting out.
    if (IsWord(i) && !IsKeyword(tokens_[i].text)) uses.insert(tokens_[i].text);
  }

  std::string Dotted(size_t i, size_t &end) const;
  void NoteLocals(size_t i);
  size_t Block(size_t start, std::set<std::string> &uses, ClassInfo *cls);
  void Scenes(size_t i, ClassInfo &cls) const;
  size_t ClassDeclaration(size_t pos);
  size_t OutsideMethod(size_t pos);

  FileInfo &info_;
  const std::vector<Token> &tokens_;
};

// Reads a name such as A.B.C and sets end to the token after it. Without a word at i the result is
// empty and end is i; a dot with no word behind it is left unread.
std::string Scanner::Dotted(size_t i, size_t &end) const {
  end = i;
  if (!IsWord(i)) return {};
  std::string name = tokens_[i].text;
  end = i + 1;
  while (Is(end, ".") && IsWord(end + 1)) {
    name += '.';
    name += tokens_[end + 1].text;
    end += 2;
  }
  return name;
}

void Scanner::NoteLocals(size_t i) {
  if (Is(i, "local")) {
    if (IsWord(i + 1)) info_.locals.insert(tokens_[i + 1].text);
    return;
  }
  if ((Is(i, "foreach") || Is(i, "catch")) && Is(i + 1, "(")) {
    // In a foreach over (k, v in t) this notes k and v and stops at "in", so t is not taken for a
    // local. In a catch it stops at the closing parenthesis.
    for (size_t j = i + 2; j < tokens_.size() && !Is(j, ")") && !Is(j, "in"); ++j)
      if (IsWord(j)) info_.locals.insert(tokens_[j].text);
    return;
  }
  if (!Is(i, "function")) return;
  size_t j = i + 1;
  while (j < tokens_.size() && !Is(j, "(") && !Is(j, "{")) ++j;
  // A brace or the end of the tokens before any parenthesis means there is no parameter list to
  // read.
  if (!Is(j, "(")) return;
  int depth = 0;
  bool expect = true;  // the next word at depth 0 names a parameter
  // For (a, b = g(x, y), c) this notes a, b and c: g follows a name without a comma between, and
  // x, y and their comma lie at depth 1, where nothing is noted.
  for (++j; j < tokens_.size(); ++j) {
    if (Is(j, "(") || Is(j, "[") || Is(j, "{")) {
      ++depth;
    } else if (Is(j, ")") || Is(j, "]")) {
      if (depth == 0) return;
      --depth;
    } else if (Is(j, "}")) {
      if (depth == 0) return;
    } else if (depth == 0) {
      if (Is(j, ",")) {
        expect = true;
      } else if (Is(j, "=")) {
        expect = false;
      } else if (expect && IsWord(j)) {
        info_.locals.insert(tokens_[j].text);
        expect = false;
      }
    }
  }
}

// `static SCN = [` at i: strings and commas up to `]`; any other token abandons the list.
void Scanner::Scenes(size_t i, ClassInfo &cls) const {
  std::vector<std::string> collected;
  for (size_t j = i + 4; j < tokens_.size(); ++j) {
    if (IsString(j)) {
      collected.push_back(tokens_[j].text);
    } else if (Is(j, "]")) {
      break;
    } else if (!Is(j, ",")) {
      // cls is left as it was, so a list with computed entries sets no scene limit of its own.
      return;
    }
  }
  // An empty list counts as no list, and the planner then applies the class to every level.
  cls.has_scenes = !collected.empty();
  cls.scenes = std::move(collected);
}

// The token at start must be the opening brace. Returns the position after its matching brace, or
// the token count when the block is never closed. cls is given for a class body alone; other
// blocks just collect uses and locals.
size_t Scanner::Block(size_t start, std::set<std::string> &uses, ClassInfo *cls) {
  int depth = 0;
  for (size_t i = start; i < tokens_.size(); ++i) {
    NoteLocals(i);
    if (Is(i, "{")) {
      ++depth;
    } else if (Is(i, "}")) {
      if (--depth == 0) return i + 1;
    }
    // Depth 1 is the class body itself. Code inside a method lies at depth 2 or more, so a
    // function nested there is not taken for a method.
    if (cls && depth == 1) {
      if (Is(i, "function") && IsWord(i + 1) && Is(i + 2, "(")) {
        cls->methods.push_back(tokens_[i + 1].text);
      } else if (Is(i, "constructor") && Is(i + 1, "(")) {
        cls->methods.push_back("constructor");
      } else if (Is(i, "static") && Is(i + 1, "SCN") && IsWord(i + 1) && Is(i + 2, "=")) {
        if (IsString(i + 3)) {
          cls->scenes.push_back(tokens_[i + 3].text);
          cls->has_scenes = true;
        } else if (Is(i + 3, "[")) {
          Scenes(i, *cls);
        }
      }
    }
    Use(uses, i);
  }
  return tokens_.size();
}

size_t Scanner::ClassDeclaration(size_t pos) {
  ClassInfo cls;
  cls.line = tokens_[pos].line;
  size_t end = pos + 1;
  cls.name = Dotted(pos + 1, end);
  if (Is(end, "extends")) {
    // The first argument is passed by value, so Dotted can overwrite end while reading from the
    // token after "extends".
    cls.base = Dotted(end + 1, end);
    // The header is not run through Use, so the base is added by hand. The planner can then find
    // the file that declares it.
    if (!cls.base.empty()) cls.uses.insert(cls.base);
  }
  // A dotted name such as A.B puts a class into an existing object, so it is no new top-level
  // name. The class is still recorded under its full name.
  if (cls.name.find('.') == std::string::npos) info_.declares.insert(cls.name);
  const size_t open = Find(end, "{");
  const size_t next = open < tokens_.size() ? Block(open, cls.uses, &cls) : tokens_.size();
  // Stored after Block, which still writes to cls through the pointer and the reference it was
  // given.
  info_.classes.push_back(std::move(cls));
  return next;
}

// `function Owner::Method(...) {...}` at top level.
size_t Scanner::OutsideMethod(size_t pos) {
  ClassInfo *owner = nullptr;
  // Searched from the back, so of two classes with the same name the later one gets the method, as
  // in the planner's Index. Only classes declared further up in the file are known here.
  for (auto it = info_.classes.rbegin(); it != info_.classes.rend() && !owner; ++it)
    if (it->name == tokens_[pos + 1].text) owner = &*it;
  if (owner) owner->methods.push_back(tokens_[pos + 3].text);
  // Without an owner in this file, the names used count as those of the file's top-level code. The
  // pointer stays valid because no class is added while the body is read.
  std::set<std::string> &target = owner ? owner->uses : info_.uses;
  const size_t open = Find(pos + 4, "{");
  for (size_t i = pos + 4; i < open; ++i) Use(target, i);
  NoteLocals(pos);
  return open < tokens_.size() ? Block(open, target, nullptr) : tokens_.size();
}

void Scanner::Run() {
  size_t pos = 0;
  while (pos < tokens_.size()) {
    NoteLocals(pos);
    // A class without a name, as in X <- class {, fails this test; its body is then read as a
    // plain block.
    if (Is(pos, "class") && IsWord(pos + 1)) {
      pos = ClassDeclaration(pos);
      continue;
    }
    // Blocks are consumed whole, so the declaration tests below see code outside braces alone. The
    // body of a top-level function arrives here after its name and parameters have gone through
    // the loop.
    if (Is(pos, "{")) {
      pos = Block(pos, info_.uses, nullptr);
      continue;
    }
    if (Is(pos, "function") && IsWord(pos + 1) && Is(pos + 2, "::") && IsWord(pos + 3)) {
      pos = OutsideMethod(pos);
      continue;
    }
    if (Is(pos, "function") && IsWord(pos + 1) && Is(pos + 2, "("))
      info_.declares.insert(tokens_[pos + 1].text);
    if ((Is(pos, "enum") || Is(pos, "const")) && IsWord(pos + 1))
      info_.declares.insert(tokens_[pos + 1].text);
    // X <- value makes a top-level name, while the dot test leaves out t.x <- value, which adds a
    // slot to t.
    if (IsWord(pos) && Is(pos + 1, "<-") && !(pos > 0 && Is(pos - 1, ".")))
      info_.declares.insert(tokens_[pos].text);
    Use(info_.uses, pos);
    ++pos;
  }
}

std::string LineError(const char *what, int32_t line) {
  return std::string(what) + std::to_string(line);
}

}  // namespace

// On failure the tokens read so far stay in the vector, and error gives the line where the open
// comment or string began.
bool Lex(std::string_view text, std::vector<Token> &tokens, std::string &error) {
  int32_t line = 1;
  const size_t n = text.size();
  size_t i = 0;
  // Reads past the end give 0, so a look at the next byte needs no check of its own. The unsigned
  // type keeps bytes from 0x80 up from turning negative.
  auto at = [&](size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(text[k]) : 0; };
  while (i < n) {
    const unsigned char c = at(i);
    if (c == '\n') {
      ++line;
      ++i;
    } else if (Space(c)) {
      ++i;
    } else if (c == '#' || (c == '/' && at(i + 1) == '/' && i + 1 < n)) {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const int32_t first = line;
      // The closing star stands at least two bytes after the opening slash.
      const size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) {
        error = LineError("a comment that never ends, line ", first);
        return false;
      }
      // The jump to the end of the comment skips the newline branch, so its newlines are counted
      // here to keep later line numbers right.
      line += static_cast<int32_t>(std::count(text.begin() + i, text.begin() + close, '\n'));
      i = close + 2;
    } else if (c == '"' || c == '\'' || (c == '@' && i + 1 < n && text[i + 1] == '"')) {
      const bool verbatim = c == '@';
      const char quote = verbatim ? '"' : static_cast<char>(c);
      const int32_t first = line;
      Token token{kString, {}, first};
      i += verbatim ? 2 : 1;
      bool closed = false;
      while (i < n) {
        char b = text[i];
        if (!verbatim && b == '\\') {
          // A backslash as the last byte of the text leaves the string unclosed and ends in the
          // error below.
          if (i + 1 >= n) break;
          // An escape gives the byte after the backslash: "a\\b" is stored as a\b, and an escaped
          // quote does not end the string.
          b = text[i + 1];
          i += 2;
        } else if (b == quote) {
          // In a verbatim string a doubled quote stands for one quote and a backslash is an
          // ordinary byte.
          if (verbatim && i + 1 < n && text[i + 1] == '"') {
            i += 2;
          } else {
            ++i;
            closed = true;
            break;
          }
        } else {
          ++i;
        }
        if (b == '\n') ++line;
        token.text += b;
      }
      if (!closed) {
        error = LineError("a string that never ends, line ", first);
        return false;
      }
      tokens.push_back(std::move(token));
    } else if (Digit(c)) {
      // Letters, dots and underscores belong to the number, so 0x1F is one token and x1F does not
      // turn up as a name in use.
      const size_t start = i;
      while (i < n && (Letter(at(i)) || Digit(at(i)) || at(i) == '.' || at(i) == '_')) ++i;
      tokens.push_back({kNumber, std::string(text.substr(start, i - start)), line});
    } else if (Letter(c) || c == '_') {
      const size_t start = i;
      while (i < n && (Letter(at(i)) || Digit(at(i)) || at(i) == '_')) ++i;
      tokens.push_back({kWord, std::string(text.substr(start, i - start)), line});
    } else if ((c == '<' && at(i + 1) == '-' && i + 1 < n) || (c == ':' && at(i + 1) == ':' && i + 1 < n)) {
      // These two marks are kept whole because Run matches them as single tokens. Other operators
      // come out byte by byte, so == is two = tokens.
      tokens.push_back({kMark, std::string(text.substr(i, 2)), line});
      i += 2;
    } else {
      tokens.push_back({kMark, std::string(1, static_cast<char>(c)), line});
      ++i;
    }
  }
  return true;
}

FileInfo ScanFile(const std::string &name, std::string_view text) {
  FileInfo info;
  info.name = name;
  // A UTF-8 byte order mark would otherwise become three one-byte marks at the front.
  if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Token> tokens;
  std::string error;
  if (!Lex(text, tokens, error)) {
    // The planner finds no classes or names in such a file, since the Scanner has not run.
    info.error = std::move(error);
    return info;
  }
  Scanner(info, tokens).Run();
  return info;
}

}  // namespace dvh::script
