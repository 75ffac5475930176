/*
 * Renders a package's analysis, origin and level verdicts as one JSON object, and reads back from
 * such text only the origin and the schema version. ManifestJson writes top down into a single
 * JsonText, where every Open needs its Close in the right place. ReadManifestOrigin and
 * ManifestIsNewer both go through Version, so text that is not an object with a numeric schema
 * version makes both return false. Import times leave through DateText and return through DateOf
 * as UTC text, with 0 meaning no date.
 */
#include "package_manifest.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "dvh_level_vocab.h"
#include "json.h"
#include "json_text.h"
#include "package_paths.h"
#include "settings_catalogue.h"
#include "text_helpers.h"

namespace dvh {

namespace {

void Text(JsonText &json, const char *key, const std::string &value) {
  json.Key(key);
  json.Quote(value);
}

// The word goes straight into the output after the key, since Quote would turn it into a JSON
// string.
void Bool(JsonText &json, const char *key, bool value) {
  json.Key(key);
  json.out += value ? "true" : "false";
}

void Int(JsonText &json, const char *key, std::int64_t value) {
  json.Key(key);
  json.out += std::to_string(value);
}

bool LeapYear(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  // Integer division rounds towards zero, so negative years are shifted by 399 to round down: year
  // -1 gives era -1 and yoe 399, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Counts days from 1 March as 0. For 1 January the month term is 1 + 9 = 10, and (153 * 10 + 2)
  // / 5 = 306, the days from March to December.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the year becomes 1969, era 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 =
  // 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The member's text when it is a string, else empty.
std::string StringOf(const zel::json::Value &root, const char *key) {
  const zel::json::Value *value = root.Find(key);
  return value && value->kind == zel::json::Kind::String ? value->string : std::string();
}

// The result points into `root`, so the caller must keep the parsed value alive while using it.
// Null covers failed parsing, a root that is no object, and a version that is missing or not a
// number.
const zel::json::Value *Version(const std::optional<zel::json::Value> &root) {
  if (!root || root->kind != zel::json::Kind::Object) return nullptr;
  const zel::json::Value *version = root->Find("schema_version");
  return version && version->kind == zel::json::Kind::Number ? version : nullptr;
}

}  // namespace

std::string ManifestJson(const PackageManifest &m) {
  const PackageAnalysis &a = m.analysis;
  JsonText json;
  json.Open(nullptr, '{');
  // ReadManifestOrigin accepts exactly this number and ManifestIsNewer reports larger ones, so all
  // three have to change together.
  Int(json, "schema_version", 1);
  Text(json, "package_id", m.package_id);
  Text(json, "display_name", a.display_name.empty() ? m.package_id : a.display_name);
  Text(json, "source_hash", m.origin.source_hash);
  Text(json, "source_type", m.origin.source_type);
  Text(json, "source_name", m.origin.source_name);
  // An unset time is written as empty text, which DateOf turns back into 0, instead of as a date
  // in 1970.
  Text(json, "imported_at", m.origin.imported_at == 0 ? std::string() : DateText(m.origin.imported_at));
  Text(json, "layout_type", a.layout_type);
  Text(json, "mod_root", a.mod_root);
  Text(json, "start_level", a.start_level);
  Bool(json, "skip_win_movie", a.skip_win_movie);
  json.Open("levels", '[');
  for (const LevelInfo &level : a.levels) {
    json.Open(nullptr, '{');
    Text(json, "scn", level.scn);
    Text(json, "display_name", level.display_name);
    Bool(json, "valid", level.valid);
    Bool(json, "start_level", level.start_level);
    Bool(json, "in_active_mod", level.in_active_mod);
    Bool(json, "auxiliary", level.auxiliary);
    Int(json, "scene_version", level.scene_version);
    Text(json, "auxiliary_reason", level.auxiliary_reason);
    std::string picture;
    // Only levels of the active mod get a picture, and the first match wins, so the order of
    // loading_images decides between duplicates. Otherwise the member is written empty.
    if (level.in_active_mod) {
      for (const LoadingImage &image : a.loading_images) {
        if (SameText(image.level, level.name)) {
          picture = image.file;
          break;
        }
      }
    }
    Text(json, "loading_image", picture);
    json.List("worlds", level.worlds);
    json.Close();
  }
  json.Close();
  json.List("readmes", a.readmes);
  json.Open("configs", '{');
  // The position in this list is the kind number that the loop compares with config.kind, so the
  // order matters. A kind without files still gets its empty array.
  static const char *const kConfigKeys[] = {"fm_ini", "kv_mod_ini", "dravenholt_ini", "kelvo_ini"};
  for (std::int32_t kind = 0; kind < 4; ++kind) {
    json.Open(kConfigKeys[kind], '[');
    for (const PackageAnalysis::ConfigFile &config : a.configs) {
      if (config.kind != kind) continue;
      json.Open(nullptr, '{');
      Text(json, "file", config.file);
      Bool(json, "used", config.used);
      json.Close();
    }
    json.Close();
  }
  json.Close();
  json.Open("audio", '{');
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    json.Open((std::string(AudioKindName(kind)) + "_kva").c_str(), '[');
    for (const AudioPack &pack : a.audio) {
      if (pack.kind != kind) continue;
      json.Open(nullptr, '{');
      Text(json, "declared", pack.declared);
      Text(json, "file", pack.file);
      Bool(json, "additive", pack.additive);
      Text(json, "level", pack.level);
      Text(json, "state", pack.state);
      json.Close();
    }
    json.Close();
  }
  json.Close();
  json.Open("directories", '{');
  // These four members are written in every manifest, false when the folder is absent; other
  // entries of a.directories do not appear.
  for (const char *name : {"anim", "texhw", "menu", "maps"}) {
    Bool(json, name, std::find(a.directories.begin(), a.directories.end(), name) != a.directories.end());
  }
  json.Close();
  json.Open("dependencies", '{');
  Text(json, "ce", NeedName(a.need("Dravenholt CE")));
  Text(json, "krv", NeedName(a.need("KRV")));
  std::vector<std::string> evidence;
  for (const PackageAnalysis::Dependency &d : a.dependencies) evidence.push_back(d.name + ": " + d.evidence);
  json.List("evidence", evidence);
  json.Close();
  json.Open("features", '{');
  // Features are grouped by state name, so one whose state is none of these four appears in no
  // list.
  for (const char *state : {"supported", "mapped", "not_required", "unsupported"}) {
    std::vector<std::string> names;
    for (const PackageAnalysis::Feature &f : a.features) {
      if (f.state == state) names.push_back(f.name);
    }
    json.List(state, names);
  }
  json.Close();
  json.Open("settings", '[');
  for (const ConfigSetting &s : a.settings) {
    json.Open(nullptr, '{');
    Text(json, "file", s.file);
    Text(json, "section", s.section);
    Text(json, "key", s.key);
    Text(json, "operator", s.append ? "+=" : "=");
    Text(json, "value", s.value);
    Text(json, "use", SettingUseName(s.use));
    Text(json, "note", s.note);
    json.Close();
  }
  json.Close();
  json.Open("session_overrides", '[');
  for (const auto &o : a.session_overrides) {
    json.Open(nullptr, '{');
    Text(json, "key", o.key);
    Text(json, "value", o.value);
    Text(json, "source", o.source);
    json.Close();
  }
  json.Close();
  json.Open("session_limits", '[');
  for (const auto &l : a.session_limits) {
    json.Open(nullptr, '{');
    Text(json, "key", l.key);
    Int(json, "value", l.value);
    Text(json, "source", l.source);
    json.Close();
  }
  json.Close();
  // Drawn from the settings already written above. A required setting counts only when its target
  // feature is not playable on this host, so the list can change with the host's feature table
  // while the package stays the same.
  std::vector<std::string> unsupported;
  for (const ConfigSetting &s : a.settings) {
    const bool off = s.use == kUseNotActive || s.use == kUseInvalid || s.use == kUseUnknown ||
                     (s.use == kUseRequired && !dvh_level_feature_playable(s.target.c_str()));
    if (off) unsupported.push_back(std::string(SettingFileName(s.kind)) + ": " + s.key);
  }
  json.List("unsupported_settings", unsupported);
  json.Open("install_actions", '[');
  for (const InstallAction &i : a.install_actions) {
    json.Open(nullptr, '{');
    Text(json, "action", i.action);
    Text(json, "source", i.source);
    Text(json, "target", i.target);
    Text(json, "origin", OriginName(i.origin));
    Text(json, "reason", i.reason);
    json.Close();
  }
  json.Close();
  json.Open("runtime", '[');
  for (const RuntimeFile &f : a.runtime) {
    json.Open(nullptr, '{');
    Text(json, "target", f.target);
    Text(json, "source", f.source);
    Text(json, "origin", OriginName(f.origin));
    Text(json, "state", f.active ? "active" : "preserved_not_active");
    json.Close();
  }
  json.Close();
  json.Open("warnings", '[');
  for (const auto &w : a.warnings) {
    json.Open(nullptr, '{');
    Text(json, "code", w.code);
    Text(json, "detail", w.detail);
    json.Close();
  }
  json.Close();
  json.List("refused_files", m.origin.refused_files);
  json.List("missing_required", m.missing_required);
  json.Open("level_status", '[');
  for (const LevelVerdict &v : m.level_status) {
    json.Open(nullptr, '{');
    Text(json, "scn", v.scn);
    Text(json, "status", v.status);
    Text(json, "compatibility", v.compatibility);
    Bool(json, "playable", v.playable);
    Bool(json, "scripted", v.scripted);
    json.List("script_files", v.script_files);
    json.List("script_required", v.script_required);
    json.List("blockers", v.blockers);
    json.List("limitations", v.limitations);
    json.Close();
  }
  json.Close();
  // Closes the root object opened at the start; the call before it closes the level_status array.
  json.Close();
  json.out += '\n';
  return std::move(json.out);
}

// Missing or non-text members become empty, and entries of refused_files that are not strings are
// passed over, so only the version can make this fail. `origin` is replaced as a whole on success
// and left alone otherwise.
bool ReadManifestOrigin(const std::string &text, PackageOrigin &origin) {
  const std::optional<zel::json::Value> root = zel::json::Parse(text, nullptr);
  const zel::json::Value *version = Version(root);
  // The two bounds together admit exactly 1, so fractions such as 0.5 and 1.5 are refused too.
  if (!version || version->number < 1 || version->number > 1) return false;
  PackageOrigin read;
  read.source_type = StringOf(*root, "source_type");
  read.source_name = StringOf(*root, "source_name");
  read.source_hash = StringOf(*root, "source_hash");
  if (const zel::json::Value *refused = root->Find("refused_files")) {
    for (const zel::json::Value &item : refused->AsArray()) {
      if (item.kind == zel::json::Kind::String) read.refused_files.push_back(item.string);
    }
  }
  read.imported_at = DateOf(StringOf(*root, "imported_at"));
  origin = std::move(read);
  return true;
}

// False also covers text that does not parse or has no version, so it does not mean that
// ReadManifestOrigin will accept the text.
bool ManifestIsNewer(const std::string &text) {
  // The parsed record lives while its version is read.
  const std::optional<zel::json::Value> root = zel::json::Parse(text, nullptr);
  const zel::json::Value *version = Version(root);
  return version && version->number > 1;
}

std::string DateText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // gmtime_r gives UTC and fills the local `tm`, not the shared buffer of gmtime. It fails when
  // the year does not fit, and the empty text returned then reads back as 0.
  if (!gmtime_r(&time, &tm)) return std::string();
  char out[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

// The inverse of DateText. Refused text gives 0, the same result as the first second of 1970, so
// callers cannot tell the two apart.
std::int64_t DateOf(const std::string &text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  // The seventh conversion is the character after the seconds: text that stops before it yields
  // six and fails, and a letter other than Z fails the second test.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &zone) != 7 ||
      zone != 'Z') {
    return 0;
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // February gains its day here: for 2024 the length is 28 + 1 = 29, while for 1900, which divides
  // by 100 but not by 400, it stays 28.
  const int length = kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
  // Second 60 is let through for leap seconds; the sum below then makes it equal to the first
  // second of the next minute.
  if (day < 1 || day > length || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return 0;
  }
  // The day count is 64 bits wide, so the product does not overflow an int. For
  // 2024-02-29T00:00:00Z it is 19782 * 86400 = 1709164800.
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

}  // namespace dvh
