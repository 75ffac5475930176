#include "launcher_settings.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "dvh_settings.h"
#include "launcher_rules.h"
#include "path_text.h"

namespace dvh {
namespace {

// Takes one setting line of the file; the last line of a key wins, as in the game's reader.
struct Reading {
  zel::SettingsMap values;
  bool short_of_memory = false;
};

void TakeLine(void *context, const char *key, const char *value) {
  Reading &reading = *static_cast<Reading *>(context);
  try {
    reading.values[key] = value;
  } catch (const std::bad_alloc &) {
    reading.short_of_memory = true;
  }
}

}  // namespace

LauncherSettings::LauncherSettings(std::filesystem::path path) : path_(std::move(path)) {
  on_word = "1";
  off_word = "0";
  // The game's own reader: the same lines, the same bound, the same causes; a file read in part
  // is not read at all.
  Reading reading;
  char why[256] = "";
  if (!dvh_ini_each(path_.c_str(), TakeLine, &reading, why, sizeof why)) {
    read_error_ = why;
    return;
  }
  if (reading.short_of_memory) {
    read_error_ = std::strerror(ENOMEM);
    return;
  }
  saved_ = std::move(reading.values);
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
  wrote_ = false;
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
  const int result =
      dvh_ini_set_why(path_.c_str(), keys.data(), texts.data(), static_cast<int>(keys.size()), why, sizeof why);
  if (!result) {
    save_error = why[0] ? why : "the file could not be written";
    return false;
  }
  save_error.clear();
  // A file that already held these values (another writer put them there) was not written.
  wrote_ = result == DVH_INI_WRITTEN;
  for (const auto &[k, v] : values) saved_[k] = v;
  return true;
}

bool LauncherSettings::Save() {
  bool ok = true;
  if (pending_.empty()) {
    // Nothing to write, but a file that is there and cannot be read fails the save as a write
    // to it would: Play and Save then do the same over it whatever happens to be pending.
    wrote_ = false;
    char why[256] = "";
    if (!dvh_ini_each(path_.c_str(), [](void *, const char *, const char *) {}, nullptr, why, sizeof why) &&
        why[0]) {
      save_error = why;
      ok = false;
    }
  } else {
    ok = Write(pending_);
  }
  if (!ok) {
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
