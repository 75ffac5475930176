// The launcher's live settings store over the settings file "dravenholt.ini". Changes stay
// in memory until a save; the file is read with the settings file's own line parser and
// rewritten by the settings file's own rewrite, so the launcher and the game never disagree
// about a line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "settings_store.h"

namespace dvh {

class LauncherSettings : public zel::SettingsStore {
 public:
  // Reads the file; a missing or unreadable one leaves every key at its default (read_error
  // then says why it could not be read). A named pipe or a device in its place is refused
  // at once, never waited on. Toggles write "1" and "0".
  explicit LauncherSettings(std::filesystem::path path);

  // A pending change of the key (even an empty one); else, for a key of the settings table,
  // the file's value when the table accepts it and otherwise the default; for other keys
  // the file's non-empty value; else `fallback`.
  std::string Get(std::string_view key, std::string_view fallback) const override;
  // Records a pending change (dropped when it equals the file's value). A key or value the
  // settings file could not hold on one line and read back unchanged is refused (ignored).
  void Set(std::string_view key, std::string value) override;
  // Writes the pending changes; true when all are on disk or there were none. A failed save
  // keeps every pending change, sets save_error and logs it with the file's path. A file that
  // is there but cannot be read is never replaced, and fails the save even with nothing pending.
  bool Save() override;
  // Makes every key of the settings table pending at its default (where it differs); does
  // not save.
  void ResetToDefaults() override;

  // Whether the pending changes or the file hold a non-empty value for the key.
  bool Has(std::string_view key) const;
  // Writes exactly these keys now, keeping other pending changes pending; on success they
  // are no longer pending. True on success.
  bool SaveNow(const zel::SettingsMap &values);
  // Writes these keys into the file (other lines kept); true on success.
  bool Write(const zel::SettingsMap &values);

  // True when Set would take the pair.
  static bool Storable(std::string_view key, std::string_view value);

  // Why the file could not be read when it was opened ("is a named pipe", "Permission
  // denied"); empty when it was read or there was none.
  const std::string &read_error() const { return read_error_; }
  // Whether the last save or write wrote the file: false when nothing was pending or the file
  // already held the values (another writer put them there).
  bool wrote() const { return wrote_; }
  const zel::SettingsMap &saved() const { return saved_; }
  const zel::SettingsMap &pending() const { return pending_; }

  // The settings file; shown by the About page and in log lines.
  std::filesystem::path path_;

 private:
  std::string read_error_;
  bool wrote_ = false;
  zel::SettingsMap saved_;
  zel::SettingsMap pending_;
};

}  // namespace dvh
