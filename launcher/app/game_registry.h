// A few of the game's registry values in the edition's "vozeva-registry.txt", read and
// written by the launcher while the game is not running. Every call reads the file again, and
// first removes the temporary files of a save killed a day ago or more.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dvh {

class GameRegistry {
 public:
  GameRegistry() = default;
  explicit GameRegistry(std::filesystem::path path) : path_(std::move(path)) {}

  // True with the value when the name's first line holds "dword:": the text after it read as an
  // unsigned base-16 number (strtoul: leading blanks allowed, up to the first other character,
  // 0 without digits); `value` is written only then. Names ignore ASCII case.
  bool GetDword(const std::string &name, unsigned long &value) const;
  // Replaces every line of the name (or appends one) by "name=dword:%08lX" and writes the
  // file through a new temporary file renamed over it; true when the rename succeeded. A file
  // that is there but cannot be read is never replaced: false, with the reason in `why` when
  // given ("cannot read the registry file: is a named pipe").
  bool SetDword(const std::string &name, unsigned long value, std::string *why = nullptr);
  // True with the bytes when the name's first line holds "hex(type):" and pairs of
  // hexadecimal digits; false at the first bad pair (the bytes before it stay in `bytes`).
  bool GetBinary(const std::string &name, std::vector<unsigned char> &bytes) const;

  std::filesystem::path path_;
};

}  // namespace dvh
