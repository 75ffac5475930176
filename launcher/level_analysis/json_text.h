// A one-pass JSON text writer with the fixed layout of the package records and the corpus
// report: one member or element per line, one space of indentation per open level, ": "
// after a key. It only formats; callers are trusted to open and close in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dvh {

struct JsonText {
  std::string out;      // the JSON written so far
  std::string closers;  // "}" or "]" per open container, innermost last
  bool first = false;   // a container was opened and has no member yet

  // Starts the next member (`name` given) or element (`name` null): a comma unless first, a
  // line feed and the indentation when a container is open.
  void Key(const char *name);
  // Key(name), then "{" or "[" (`ch`).
  void Open(const char *name, char ch);
  // Closes the innermost container; an empty one stays on its key's line.
  void Close();
  // Appends `text` quoted: bytes 0 to 31 as \u00XX, quote and backslash escaped, valid UTF-8
  // kept, and every byte that begins no well-formed sequence as \ufffd.
  void Quote(std::string_view text);
  // An array member of quoted texts.
  void List(const char *name, const std::vector<std::string> &texts);
};

}  // namespace dvh
