/*
 * Turns settings into text and back: the typed readers parse what a store returns, and the
 * text-file store keeps a file both as raw lines and as a key/value map. Load fills the two
 * together, Get and Set touch the map alone, and Save merges the map back into the lines before it
 * replaces the file. The typed readers go through the virtual Get with an empty fallback, so they
 * work alike on each store and treat a missing key and an empty value as the same.
 */
#include "settings_store.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "files.h"

namespace zel {
namespace {

// A fixed ASCII set rather than isspace, so trimming does not depend on the process locale or on
// the sign of char.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Reads the whole file; a missing or unreadable one gives no lines. A leading byte-order
// mark is skipped; lines end at LF with one CR before it removed.
void ReadLines(const std::string &path, std::vector<std::string> &lines) {
  lines.clear();
  std::FILE *file = OpenFile(path, "rb");
  if (!file) return;
  std::string data;
  char piece[8192];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) data.append(piece, got);
  std::fclose(file);
  std::string_view rest(data);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    std::size_t lf = rest.find('\n');
    // Without another LF, `lf` is npos and substr takes all that is left, so a last line lacking
    // its line end is kept. A file ending in LF gives no extra empty line, since `rest` is empty
    // by then.
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
}

// Made once on first use and kept for the life of the process. newlocale can fail and give null,
// for which GetFloat falls back to plain strtof.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

bool StartsWithHash(const std::string &line) {
  std::string trimmed = Trim(line);
  return !trimmed.empty() && trimmed.front() == '#';
}

}  // namespace

// The true words are all tested before the false ones, so a text that is in both groups reads as
// true.
bool SettingsStore::GetBool(std::string_view key, bool def) const {
  std::string text = Get(key, {});
  if (text == on_word || text == "1" || text == "on" || text == "yes" || text == "true") return true;
  if (text == off_word || text == "0" || text == "no" || text == "off" || text == "false") return false;
  return def;
}

int SettingsStore::GetInt(std::string_view key, int def) const {
  std::string text = Get(key, {});
  if (text.empty()) return def;
  char *end = nullptr;
  errno = 0;
  // "12abc" gives 12, while "abc" leaves `end` at the start and gives `def`. Out-of-range text
  // makes strtol return the nearest long limit, which the two checks below bring into int range.
  long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return def;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

float SettingsStore::GetFloat(std::string_view key, float def) const {
  std::string text = Get(key, {});
  if (text.empty()) return def;
  char *end = nullptr;
  // The file is shared between machines and locales: "." is always the point.
  locale_t c = CLocale();
  // Reading stops at the first character that does not belong to the number, so "1,5" gives 1.
  float value = c ? strtof_l(text.c_str(), &end, c) : std::strtof(text.c_str(), &end);
  if (end == text.c_str()) return def;
  return value;
}

void SettingsStore::SetFloat(std::string_view key, float value, int decimals) {
  if (decimals < 0) decimals = 6;  // as printf treats a negative precision
  if (decimals > 47) decimals = 47;
  char buffer[128];
  // The largest float has 39 digits before the point, so sign, point and 47 decimals need at most
  // 88 characters and fit the buffer. The later cut to 47 characters can drop only decimals, as
  // sign, digits and point take 41 at most.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::size_t length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0;
  if (length > 47) length = 47;
  Set(key, std::string(buffer, length));
}

bool IsStorableSettingValue(std::string_view value) {
  // The explicit length 3 makes the NUL part of the searched set; a plain literal would end before
  // it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  return value.find(" #") == std::string_view::npos;
}

bool IsStorableSettingKey(std::string_view key) {
  if (key.empty() || key.front() == '#') return false;
  return key.find_first_of(std::string_view(" \t=\r\n\0", 6)) == std::string_view::npos;
}

// Both outputs are written only after the last check, so a refused line leaves them untouched.
// "volume = 80 # loud" gives "volume" and "80".
bool ParseSettingLine(std::string_view line, bool allow_commented, std::string &key, std::string &value) {
  std::string trimmed = Trim(line);
  if (trimmed.empty()) return false;
  if (trimmed.front() == '#') {
    if (!allow_commented) return false;
    trimmed = Trim(std::string_view(trimmed).substr(1));
  }
  // The first "=" splits the line, so a value may itself contain "=".
  std::size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return false;
  std::string k = Trim(std::string_view(trimmed).substr(0, eq));
  // A blank inside the key marks prose: "# use x = 1" has the key "use x" and stays a comment.
  if (k.empty() || k.find_first_of(" \t") != std::string::npos) return false;
  std::string v = Trim(std::string_view(trimmed).substr(eq + 1));
  std::size_t comment = v.find(" #");
  if (comment != std::string::npos) v = Trim(std::string_view(v).substr(0, comment));
  key = std::move(k);
  value = std::move(v);
  return true;
}

void TextFileSettings::Load() {
  values.clear();
  reset_keys.clear();
  ReadLines(path, lines);
  std::string key, value;
  for (const std::string &line : lines) {
    // A later line of the same key overwrites the earlier one.
    if (ParseSettingLine(line, false, key, value)) values[key] = value;
  }
}

std::string TextFileSettings::Get(std::string_view key, std::string_view fallback) const {
  auto it = values.find(key);
  if (it != values.end() && !it->second.empty()) return it->second;
  return std::string(fallback);
}

void TextFileSettings::Set(std::string_view key, std::string value) {
  // A line break or a " #" would split or cut the line on the next Load.
  if (!IsStorableSettingKey(key) || !IsStorableSettingValue(value)) return;
  auto it = values.find(key);
  if (it != values.end()) {
    it->second = std::move(value);
  } else {
    values.emplace(std::string(key), std::move(value));
  }
}

// The keys are noted before the map is cleared, because Save needs them to find the lines to
// comment out. A key set again before that Save is written as usual, since Save looks in `values`
// first.
void TextFileSettings::ResetToDefaults() {
  for (const auto &[key, value] : values) reset_keys.push_back(key);
  values.clear();
}

// Three passes edit `lines`: live settings, commented-out ones, then new keys at the end.
// `handled` carries the keys that already have a line from one pass to the next, so none is
// written again.
bool TextFileSettings::Save() {
  const std::set<std::string, std::less<>> reset(reset_keys.begin(), reset_keys.end());
  std::set<std::string, std::less<>> handled;
  std::string key, value;

  // Every line of a key takes its value: Load keeps the last line's, so a key written on two
  // lines with only the first rewritten would read back as it was.
  for (std::string &line : lines) {
    if (!ParseSettingLine(line, false, key, value)) continue;
    auto it = values.find(key);
    if (it != values.end()) {
      // An unchanged value leaves the line alone with its spacing and inline comment; a changed
      // one rebuilds the line without them.
      if (it->second != value) line = key + " = " + it->second;
      handled.insert(key);
    } else if (reset.count(key)) {
      line = "# " + Trim(line);
    }
  }
  for (std::string &line : lines) {
    // The '#' test is needed because ParseSettingLine accepts live lines too. Only the first
    // commented line of a key is revived.
    if (!StartsWithHash(line) || !ParseSettingLine(line, true, key, value)) continue;
    if (handled.count(key)) continue;
    auto it = values.find(key);
    if (it == values.end()) continue;
    line = key + " = " + it->second;
    handled.insert(key);
  }
  bool header = false;
  for (const auto &[k, v] : values) {
    if (handled.count(k)) continue;
    if (!header) {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.emplace_back("# Set from the launcher");
      header = true;
    }
    lines.push_back(k + " = " + v);
    handled.insert(k);
  }

  auto failed = [this](int error) {
    // A call that failed without setting errno is reported as a plain I/O error.
    save_error = std::strerror(error ? error : EIO);
    return false;
  };
  std::string temp;
  errno = 0;
  std::FILE *file = CreateFileBeside(path, ".tmp", temp);
  if (!file) return failed(errno);
  int error = 0;
  for (const std::string &line : lines) {
    // The line's own bytes: a NUL inside one would end a "%s" there and lose the rest.
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fputc('\n', file) == EOF) {
      error = errno ? errno : EIO;
      break;
    }
  }
  errno = 0;
  // CloseSynced stands first in the condition so that the file is closed after a write error as
  // well; the earlier error is the one kept.
  if (!CloseSynced(file) && !error) error = errno ? errno : EIO;
  if (error) {
    RemoveFile(temp);
    return failed(error);
  }
  errno = 0;
  if (!MoveFileOver(temp, path)) {
    // errno is copied first, as removing the temporary may change it.
    error = errno;
    // Unlike a fixed temporary name, a unique one would pile up: remove it.
    RemoveFile(temp);
    return failed(error);
  }
  // Only now are the resets on disk; a failed save keeps them for the next try.
  reset_keys.clear();
  save_error.clear();
  return true;
}

std::string MemorySettings::Get(std::string_view key, std::string_view fallback) const {
  auto it = values.find(key);
  if (it != values.end() && !it->second.empty()) return it->second;
  return std::string(fallback);
}

// Unlike the text-file store, this one accepts any key and value, for nothing has to be read back
// from a line.
void MemorySettings::Set(std::string_view key, std::string value) {
  auto it = values.find(key);
  if (it != values.end()) {
    it->second = std::move(value);
  } else {
    values.emplace(std::string(key), std::move(value));
  }
}

std::string CallbackSettings::Get(std::string_view key, std::string_view fallback) const {
  // An empty text from the host counts as no value, just as a missing getter does.
  if (getter) {
    std::string text = getter(key);
    if (!text.empty()) return text;
  }
  return std::string(fallback);
}

void CallbackSettings::Set(std::string_view key, std::string value) {
  if (setter) setter(key, std::move(value));
}

bool CallbackSettings::Save() {
  // Without a saver there is nothing that can fail, so the caller sees success.
  return saver ? saver() : true;
}

void CallbackSettings::ResetToDefaults() {
  if (resetter) resetter();
}

}  // namespace zel
