#include "launcher_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "dvh_settings.h"
#include "launcher_rules.h"
#include "path_text.h"

namespace dvh {
namespace {

// The whole file, opened so that a named pipe or a device in its place is refused at once. False
// with the cause in `error` when it is there but cannot be read; false with `error` empty when
// there is no file.
bool ReadWhole(const std::filesystem::path &path, std::string &text, std::string &error) {
  error.clear();
  char why[256] = "";
  const int fd = dvh_open_regular(path.c_str(), why, sizeof why);
  if (fd < 0) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) error = why;
    return false;
  }
  char piece[8192];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = std::strerror(errno);
    if (got <= 0) break;
    text.append(piece, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error.empty()) return true;
  text.clear();
  return false;
}

}  // namespace

LauncherSettings::LauncherSettings(std::filesystem::path path) : path_(std::move(path)) {
  on_word = "1";
  off_word = "0";
  std::string text;
  if (!ReadWhole(path_, text, read_error_)) return;
  std::string_view rest(text);
  char key[128];
  char value[1024];
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string line(rest.substr(0, lf));
    if (dvh_ini_parse_line(line.c_str(), 0, key, sizeof key, value, sizeof value)) saved_[key] = value;
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
}

bool LauncherSettings::Storable(std::string_view key, std::string_view value) {
  // The reader's limits: a key below 128 bytes without blank, tab, "#", ";" or "=", a line
  // "key = value" below 1023 bytes, and no line break, NUL or " #" in the value.
  if (key.empty() || key.size() >= 128) return false;
  if (key.find_first_of(std::string_view(" \t#;=\r\n\0", 9)) != std::string_view::npos) return false;
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  if (value.find(" #") != std::string_view::npos) return false;
  return key.size() + 3 + value.size() <= 1022;
}

std::string LauncherSettings::Get(std::string_view key, std::string_view fallback) const {
  auto pending = pending_.find(key);
  if (pending != pending_.end()) return pending->second;
  const std::string k(key);
  const char *def = dvh_default_value(k.c_str());
  auto saved = saved_.find(key);
  if (saved != saved_.end() && !saved->second.empty()) {
    if (!def || dvh_config_valid(k.c_str(), saved->second.c_str())) return saved->second;
    return def;
  }
  if (def) return def;
  return std::string(fallback);
}

void LauncherSettings::Set(std::string_view key, std::string value) {
  // A value the file cannot hold would make every later save fail or read back otherwise.
  if (!Storable(key, value)) return;
  auto saved = saved_.find(key);
  if (saved != saved_.end() && saved->second == value) {
    auto pending = pending_.find(key);
    if (pending != pending_.end()) pending_.erase(pending);
    return;
  }
  auto pending = pending_.find(key);
  if (pending != pending_.end()) {
    pending->second = std::move(value);
  } else {
    pending_.emplace(std::string(key), std::move(value));
  }
}

bool LauncherSettings::Has(std::string_view key) const {
  auto pending = pending_.find(key);
  if (pending != pending_.end()) return !pending->second.empty();
  auto saved = saved_.find(key);
  return saved != saved_.end() && !saved->second.empty();
}

bool LauncherSettings::Write(const zel::SettingsMap &values) {
  if (values.empty()) {
    save_error.clear();
    return true;
  }
  std::vector<const char *> keys;
  std::vector<const char *> texts;
  keys.reserve(values.size());
  texts.reserve(values.size());
  for (const auto &[k, v] : values) {
    keys.push_back(k.c_str());
    texts.push_back(v.c_str());
  }
  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  char why[256] = "";
  if (!dvh_ini_set_why(path_.c_str(), keys.data(), texts.data(), static_cast<int>(keys.size()), why,
                       sizeof why)) {
    save_error = why[0] ? why : "the file could not be written";
    return false;
  }
  save_error.clear();
  for (const auto &[k, v] : values) saved_[k] = v;
  return true;
}

bool LauncherSettings::Save() {
  if (!Write(pending_)) {
    Log("could not save the settings to %s: %s", Utf8(path_).c_str(), save_error.c_str());
    return false;
  }
  pending_.clear();
  return true;
}

bool LauncherSettings::SaveNow(const zel::SettingsMap &values) {
  if (!Write(values)) return false;
  for (const auto &[k, v] : values) {
    auto pending = pending_.find(k);
    if (pending != pending_.end()) pending_.erase(pending);
  }
  return true;
}

void LauncherSettings::ResetToDefaults() {
  for (const dvh_setting_t &row : dvh_settings) Set(row.key, row.default_text);
}

}  // namespace dvh
