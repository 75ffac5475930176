#include "launcher_settings.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "dvh_settings.h"

namespace dvh {

LauncherSettings::LauncherSettings(std::filesystem::path path) : path_(std::move(path)) {
  on_word = "1";
  off_word = "0";
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::string line;
  char key[128];
  char value[1024];
  while (std::getline(in, line)) {
    if (dvh_ini_parse_line(line.c_str(), 0, key, sizeof key, value, sizeof value)) saved_[key] = value;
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
  if (values.empty()) return true;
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
  if (!dvh_ini_set(path_.c_str(), keys.data(), texts.data(), static_cast<int>(keys.size()))) return false;
  for (const auto &[k, v] : values) saved_[k] = v;
  return true;
}

bool LauncherSettings::Save() {
  if (!Write(pending_)) return false;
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
