#include "game_registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dvh_settings.h"
#include "files.h"

namespace dvh {
namespace {

std::vector<std::string> ReadLines(const std::filesystem::path &path) {
  std::vector<std::string> lines;
  // A named pipe or a device in the file's place reads as no file rather than holding the
  // launcher up.
  const int fd = dvh_open_regular(path.c_str(), nullptr, 0);
  std::FILE *in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!in) {
    if (fd >= 0) close(fd);
    return lines;
  }
  char *text = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&text, &capacity, in)) >= 0) {
    std::string line(text, size_t(length));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::free(text);
  std::fclose(in);
  return lines;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A line belongs to a name when the name, in any ASCII case, is followed directly by "=".
bool BelongsTo(const std::string &line, const std::string &name) {
  if (line.size() <= name.size() || line[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (LowerAscii(line[i]) != LowerAscii(name[i])) return false;
  }
  return true;
}

// The text after "=" of the name's first line; false when no line belongs to it.
bool FirstValue(const std::filesystem::path &path, const std::string &name, std::string &value) {
  for (const std::string &line : ReadLines(path)) {
    if (BelongsTo(line, name)) {
      value = line.substr(name.size() + 1);
      return true;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool GameRegistry::GetDword(const std::string &name, unsigned long &value) const {
  std::string text;
  if (!FirstValue(path_, name, text)) return false;
  if (text.compare(0, 6, "dword:") != 0) return false;
  // The C library's unsigned base-16 reading, as the game's own registry reader does: blanks
  // first are skipped, it stops at the first other character, no digits read as 0.
  value = std::strtoul(text.c_str() + 6, nullptr, 16);
  return true;
}

bool GameRegistry::GetBinary(const std::string &name, std::vector<unsigned char> &bytes) const {
  std::string text;
  if (!FirstValue(path_, name, text)) return false;
  std::size_t colon = text.find(':');
  if (text.empty() || colon == std::string::npos || text.size() <= 2 || text.compare(0, 3, "hex") != 0)
    return false;
  std::string digits = text.substr(colon + 1);
  if (digits.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    int hi = HexDigit(digits[i]);
    int lo = HexDigit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

bool GameRegistry::SetDword(const std::string &name, unsigned long value) {
  std::vector<std::string> lines = ReadLines(path_);
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%s=dword:%08lX", name.c_str(), value);
  const std::string line = buffer;
  bool replaced = false;
  for (std::string &existing : lines) {
    if (BelongsTo(existing, name)) {
      existing = line;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line);

  std::string temp;
  std::FILE *file = zel::CreateFileBeside(path_.string(), ".tmp", temp);
  if (!file) return false;
  bool ok = true;
  for (const std::string &l : lines) {
    if (std::fprintf(file, "%s\n", l.c_str()) < 0) {
      ok = false;
      break;
    }
  }
  if (!zel::CloseSynced(file)) ok = false;
  if (!ok || !zel::MoveFileOver(temp, path_.string())) {
    zel::RemoveFile(temp);
    return false;
  }
  return true;
}

}  // namespace dvh
