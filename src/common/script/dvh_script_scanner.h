// Reads a level-script file without running it: its classes, the names it declares at top level,
// its local names and every identifier it uses. A tokenizer with brace counting, not a parser: a
// file the script language accepts always scans, and a use may be over-counted.
// Pure: no state between calls, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dvh::script {

// The kind of a script class, decided by the planner from its chain of base classes.
enum Kind : int32_t { kNone = 0, kGame = 1, kLevel = 2, kAction = 3, kInstance = 4 };

struct Token {
  int32_t kind = 0;  // 0 word, 1 string, 2 number, 3 mark
  std::string text;  // a string's content with escapes resolved; otherwise as written
  int32_t line = 0;  // where the token begins, from 1
};

// One class declared at top level.
struct ClassInfo {
  std::string name;  // dotted for a nested slot
  std::string base;  // empty when it extends nothing
  int32_t line = 0;
  std::vector<std::string> methods;  // in order, repeats kept
  std::vector<std::string> scenes;   // the values of its static member SCN
  bool has_scenes = false;
  std::set<std::string> uses;
};

// What a scan found in one file.
struct FileInfo {
  std::string name;
  std::vector<ClassInfo> classes;
  std::set<std::string> declares;
  std::set<std::string> locals;
  std::set<std::string> uses;
  std::string error;  // set when the text cannot be split into tokens; then all else but name is empty
};

// The 38 keywords of the script language; a keyword is never recorded as a use.
extern const char *const kKeywords[38];
bool IsKeyword(std::string_view word);

// Appends the text's tokens; false with the reason in error for a string or block comment that
// never ends.
bool Lex(std::string_view text, std::vector<Token> &tokens, std::string &error);

// Scans one file; never fails on content (see FileInfo::error).
FileInfo ScanFile(const std::string &name, std::string_view text);

}  // namespace dvh::script
