// Settings as text values under text keys: the abstract store the launcher's widgets read
// and write, its typed readers, and three ready stores (a text file that keeps the user's
// comments and unknown lines, a map in memory, and one that forwards to the host).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// An ordered map of texts looked up by std::string_view.
using SettingsMap = std::map<std::string, std::string, std::less<>>;

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The stored value, or `fallback` when the key has none (an empty value counts as none).
  virtual std::string Get(std::string_view key, std::string_view fallback) const = 0;
  // Stores the value.
  virtual void Set(std::string_view key, std::string value) = 0;
  // Makes the values durable; true on success.
  virtual bool Save() = 0;
  // Forgets the user's values; the base does nothing.
  virtual void ResetToDefaults() {}

  // The on-word, "1", "on", "yes", "true" read as true; the off-word, "0", "no", "off",
  // "false" as false (exact comparison); anything else, a missing key included, `def`.
  bool GetBool(std::string_view key, bool def) const;
  // A base-10 integer as strtol reads it (leading number, white space and sign allowed,
  // clamped to int); `def` when no digit is there.
  int GetInt(std::string_view key, int def) const;
  // A decimal as strtof reads it, always with "." as the point; `def` when none is there.
  float GetFloat(std::string_view key, float def) const;
  // Stores the value as "%.*f" with `decimals` digits (at most 47 characters kept), always
  // with "." as the point whatever the process locale.
  void SetFloat(std::string_view key, float value, int decimals);

  std::string on_word = "on";
  std::string off_word = "off";
  // Why the last Save failed, in the system's words ("Permission denied"), for the status line;
  // empty after a successful Save or when a store cannot tell.
  std::string save_error;
};

// True when a value can be written on one settings line and read back the same: no CR, LF or
// NUL, and no " #" (which would start a comment on reload).
bool IsStorableSettingValue(std::string_view value);
// True when a key can be written as the key of a settings line: not empty, no blank, tab,
// "=", CR, LF or NUL, and not beginning with "#".
bool IsStorableSettingKey(std::string_view key);

// Splits one line of the text settings format: "key = value", "#" comments (with
// `allow_commented` a commented-out setting is read as the setting), an inline comment from
// " #" on. True when the line is a setting; `key` and `value` are meaningful only then.
bool ParseSettingLine(std::string_view line, bool allow_commented, std::string &key, std::string &value);

// A text file of "key = value" lines. Saving keeps the user's comments, order and unknown
// lines, updates changed lines in place, revives a commented-out example line of a key and
// appends new keys under "# Set from the launcher".
class TextFileSettings : public SettingsStore {
 public:
  TextFileSettings() = default;
  explicit TextFileSettings(std::string file_path) : path(std::move(file_path)) {}

  // Reads the file (a missing or unreadable one loads as empty).
  void Load();
  // Rewrites the file through a new temporary file renamed over it; true on success. Lines
  // that do not change are written back byte for byte, a NUL inside one included. A failed
  // save keeps the pending resets for the next try, leaves the file as it was and says why in
  // save_error.
  bool Save() override;
  // Refuses (ignores) a key or value that could not be read back from the file.
  void Set(std::string_view key, std::string value) override;
  std::string Get(std::string_view key, std::string_view fallback) const override;
  // Forgets every value; the next Save comments their lines out.
  void ResetToDefaults() override;

  std::string path;
  std::vector<std::string> lines;
  SettingsMap values;
  std::vector<std::string> reset_keys;
};

// Values in memory only; Save does nothing and succeeds.
class MemorySettings : public SettingsStore {
 public:
  std::string Get(std::string_view key, std::string_view fallback) const override;
  void Set(std::string_view key, std::string value) override;
  bool Save() override { return true; }
  void ResetToDefaults() override { values.clear(); }

  SettingsMap values;
};

// Forwards every operation to the host's functions; each may be empty.
class CallbackSettings : public SettingsStore {
 public:
  std::string Get(std::string_view key, std::string_view fallback) const override;
  void Set(std::string_view key, std::string value) override;
  bool Save() override;
  void ResetToDefaults() override;

  std::function<std::string(std::string_view)> getter;
  std::function<void(std::string_view, std::string)> setter;
  std::function<bool()> saver;
  std::function<void()> resetter;
};

}  // namespace zel
