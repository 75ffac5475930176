#include "game_registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvh_file_open.h"
#include "files.h"

namespace dvh {
namespace {

// The file's lines: false with the cause when a file is there that cannot be read (not a
// regular file, no permission, a link that loops, a read that fails part-way); a missing file
// gives no lines. Temporary files a killed save left a day ago go first.
bool ReadLines(const std::filesystem::path &path, std::vector<std::string> &lines, std::string &why) {
  lines.clear();
  zel::RemoveStaleBeside(path.string(), ".tmp");
  char cause[160] = "";
  std::FILE *in = dvh_fopen_regular(path.c_str(), cause, sizeof cause);
  if (!in) {
    if (dvh_path_absent(path.c_str())) return true;
    why = cause[0] ? cause : "it cannot be read";
    return false;
  }
  char *text = nullptr;
  size_t capacity = 0;
  ssize_t length;
  errno = 0;
  while ((length = getline(&text, &capacity, in)) >= 0) {
    std::string line(text, size_t(length));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    errno = 0;
  }
  // getline stops at the end or at a failure: only the end is a whole read.
  const int error = std::feof(in) && !std::ferror(in) ? 0 : errno ? errno : EIO;
  std::free(text);
  std::fclose(in);
  if (error == 0) return true;
  why = std::strerror(error);
  return false;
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
  std::vector<std::string> lines;
  std::string why;
  ReadLines(path, lines, why);
  for (const std::string &line : lines) {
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

bool GameRegistry::SetDword(const std::string &name, unsigned long value, std::string *why) {
  std::string cause;
  std::vector<std::string> lines;
  // A file that is there but cannot be read may hold the player's values: it is never replaced.
  if (!ReadLines(path_, lines, cause)) {
    if (why) *why = "cannot read the registry file: " + cause;
    return false;
  }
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
  if (!file) {
    if (why) *why = std::string("cannot write the registry file: ") + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (const std::string &l : lines) {
    if (std::fprintf(file, "%s\n", l.c_str()) < 0) {
      ok = false;
      break;
    }
  }
  if (!zel::CloseSynced(file)) ok = false;
  if (!ok || !zel::MoveFileOver(temp, path_.string())) {
    const int error = errno;
    zel::RemoveFile(temp);
    if (why) *why = std::string("cannot write the registry file: ") + std::strerror(error ? error : EIO);
    return false;
  }
  if (why) why->clear();
  return true;
}

}  // namespace dvh
