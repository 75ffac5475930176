// One entry of a package settings file with what the port does with it.
#pragma once

#include <cstdint>
#include <string>

namespace dvh {

// The kind of settings file an entry comes from.
enum SettingFile : std::int32_t {
  kSettingFmIni = 0,
  kSettingKvModIni = 1,
  kSettingDravenholtIni = 2,
  kSettingKelvoIni = 3,
};

// What is done with an entry; 11 is an entry the catalogue does not know.
enum SettingUse : std::int32_t {
  kUseApplied = 0,
  kUseMapped = 1,
  kUseSessionLimit = 2,
  kUseBuiltIn = 3,
  kUseRecommended = 4,
  kUseUserChoice = 5,
  kUseObsolete = 6,
  kUseNotActive = 7,
  kUseRequired = 8,
  kUseIneffective = 9,
  kUseInvalid = 10,
  kUseUnknown = 11,
};

struct ConfigSetting {
  SettingFile kind = kSettingFmIni;
  std::string file;  // package path
  std::string section;
  std::string key;
  std::string value;
  bool append = false;  // written with "+="
  std::int32_t line = 0;
  SettingUse use = kUseUnknown;
  std::string target;        // the session setting or limit, or the required host feature
  std::string target_value;  // the value for target
  std::string note;          // the explanation for the player
};

}  // namespace dvh
