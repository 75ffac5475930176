/*
 * Turns INI text into a flat list of entries in one forward pass, then looks entries up and
 * converts their values. The current section is carried from header to header and copied into the
 * entries that follow it, so the result does not refer back to the text. A line that cannot be
 * used is counted and parsing goes on. ParseIniBool falls back on ParseIniInt once the switch
 * words are ruled out.
 */
#include "ini_file.h"

#include <cerrno>
#include <cstdlib>

#include "text_helpers.h"

namespace dvh {

const IniEntry *IniFile::Find(std::string_view section, std::string_view key) const {
  for (const IniEntry &entry : entries) {
    if (!entry.append && SameText(entry.section, section) && SameText(entry.key, key)) return &entry;
  }
  return nullptr;
}

IniFile ParseIni(std::string_view text) {
  IniFile file;
  std::string section;
  std::int32_t number = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view raw =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ++number;
    const std::string line = TrimText(raw);
    if (!line.empty() && line[0] != ';' && line[0] != '#') {
      if (line[0] == '[') {
        const std::size_t close = line.find(']');
        if (close == std::string::npos) {
          // An unclosed header leaves `section` as it was, so the keys after it are filed under
          // the previous section.
          ++file.malformed_lines;
        } else {
          section = TrimText(std::string_view(line).substr(1, close - 1));
        }
      } else {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
          ++file.malformed_lines;
        } else {
          // For "A+=b" `equals` is 2 and the key is cut at 1, giving "A"; "+=b" leaves an empty
          // key, counted as malformed below.
          const bool append = line[equals - 1] == '+';
          std::string key = TrimText(std::string_view(line).substr(0, append ? equals - 1 : equals));
          std::string value = TrimText(std::string_view(line).substr(equals + 1));
          // The size test keeps a lone quote as it is; spaces inside the quotes survive because
          // trimming came first.
          if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
          }
          if (key.empty()) {
            ++file.malformed_lines;
          } else {
            file.entries.push_back({section, std::move(key), std::move(value), append, number});
          }
        }
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return file;
}

bool ParseIniInt(std::string_view value, std::int64_t &out) {
  const std::string trimmed = TrimText(value);
  if (trimmed.empty()) return false;
  errno = 0;
  char *end = nullptr;
  const long long number = std::strtoll(trimmed.c_str(), &end, 0);
  if (end == trimmed.c_str()) return false;  // no number at all
  // Written even when text follows: "12abc" stores 12 and returns false.
  out = number;                              // strtoll clamps to the 64-bit bounds
  return *end == '\0';
}

bool ParseIniBool(std::string_view value, bool &out) {
  const std::string word = LowerAscii(TrimText(value));
  if (word == "true" || word == "yes" || word == "on") {
    out = true;
    return true;
  }
  if (word == "false" || word == "no" || word == "off") {
    out = false;
    return true;
  }
  std::int64_t number = 0;
  if (!ParseIniInt(word, number)) return false;
  out = number != 0;
  return true;
}

}  // namespace dvh
