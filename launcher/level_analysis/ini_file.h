// The reader of the INI-style files of level packages: a flat list of entries in file order,
// with the lines it could not use counted, never failing; and the readers of numbers and
// switches in their values. Pure. (The launcher's own settings file has its own reader.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvh {

// One key line.
struct IniEntry {
  std::string section;  // trimmed; empty before the first header
  std::string key;      // trimmed, never empty
  std::string value;    // trimmed, one pair of enclosing double quotes removed
  bool append = false;  // written with "+="
  std::int32_t line = 0;  // from 1
};

struct IniFile {
  std::vector<IniEntry> entries;     // every accepted line, in file order
  std::int32_t malformed_lines = 0;  // lines that were no blank, comment, header or key line

  // The first entry written with "=" whose section and key equal these, ASCII case ignored;
  // null when none.
  const IniEntry *Find(std::string_view section, std::string_view key) const;
};

// Parses a whole text; line feeds end lines, so a CR LF text reads the same.
IniFile ParseIni(std::string_view text);
// Reads the trimmed value as strtol in base 0 (sign, 0x hexadecimal, leading-0 octal), clamped
// to 64 bits, into `out`; true only when the number is the whole value. An empty value gives
// false and leaves `out`.
bool ParseIniInt(std::string_view value, std::int64_t &out);
// true/yes/on and false/no/off in any case, else an integer (non-zero is true); false with
// `out` untouched when the value is neither.
bool ParseIniBool(std::string_view value, bool &out);

}  // namespace dvh
