// What the port does with each entry of a package's settings files: applied by the analysis
// itself, made a setting or an engine limit of the play session, a host feature the level
// needs, or only explained to the player. Constant tables and pure functions.
#pragma once

#include <string>
#include <string_view>

#include "config_setting.h"
#include "ini_file.h"

namespace dvh {

// The answer for one entry.
struct SettingMeaning {
  SettingUse use = kUseUnknown;
  std::string target;  // the session key (mapped, session_limit) or the required feature
  std::string value;   // the session value (mapped, session_limit)
  std::string note;    // one short explanation for the player
};

// "fm.ini", "kv_mod.ini", "dravenholt.ini", "kelvo.ini"; "" for any other value.
const char *SettingFileName(std::int32_t file);
// "applied" ... "invalid" for 0 to 10; "unknown" for any other value.
const char *SettingUseName(std::int32_t use);
// The entry shapes the package itself (mod paths, a fan mission's start level, sound packs
// and loading pictures), so the analysis applies it rather than the catalogue.
bool IsStructuralSetting(SettingFile file, const IniEntry &entry);
// The meaning of one entry; `path` is the settings file's package path (its name counts).
SettingMeaning MeaningOf(SettingFile file, std::string_view path, const IniEntry &entry);

}  // namespace dvh
