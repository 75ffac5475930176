/*
 * Builds the report as one string from a finished manifest, reading no files of its own.
 * AnalysisReport walks the analysis list by list; Section starts each part and Item adds its
 * indented lines. A title is written even when its list is empty, so the report keeps the same
 * outline for each package. Texts go in as the manifest holds them, and dvh_analyze_custom_level
 * escapes control bytes when it prints.
 */
#include "analysis_report.h"

#include "package_paths.h"
#include "settings_catalogue.h"
#include "text_helpers.h"

namespace dvh {

namespace {

void Section(std::string &out, const char *title) {
  out += "\n";
  out += title;
  out += "\n";
}

void Item(std::string &out, const std::string &text) {
  out += "  " + text + "\n";
}

}  // namespace

std::string AnalysisReport(const PackageManifest &m) {
  const PackageAnalysis &a = m.analysis;
  std::string out = "Package: " + m.package_id + " (" + m.origin.source_type + ")\n";
  out += "Structure: " + a.layout_type + (a.mod_root.empty() ? "" : ", mod folder " + a.mod_root) + "\n";
  out += "Start level: " + (a.start_level.empty() ? std::string("none") : a.start_level) + "\n";

  Section(out, "Levels");
  for (const LevelInfo &level : a.levels) {
    // Marks are appended in a fixed order, each after two blanks, as in "a.scn  StartLevel
    // auxiliary (reason)", with the worlds last.
    std::string text = level.scn;
    if (!level.valid) text += "  NOT A SCENE";
    if (level.start_level) text += "  StartLevel";
    if (level.auxiliary) text += "  auxiliary (" + level.auxiliary_reason + ")";
    for (const std::string &world : level.worlds) text += "  " + world;
    Item(out, text);
  }
  Section(out, "Configuration files");
  for (const auto &config : a.configs) {
    Item(out, std::string(SettingFileName(config.kind)) + ": " + config.file + (config.used ? "" : "  (kept, not used)"));
  }
  Section(out, "Extra sound files");
  // The order matters: the pack's kind is the index into this table.
  static const char *const kPackKeys[] = {"StreamKVA", "EffectsKVA", "AmbientKVA"};
  for (const AudioPack &pack : a.audio) {
    // A kind outside 0 to 2 is shown under the last key, which keeps the index inside the table.
    // Kind 1, additive, declared "a.kva" gives "EffectsKVA+=a.kva".
    std::string text = std::string(kPackKeys[pack.kind >= 0 && pack.kind < 3 ? pack.kind : 2]) +
                       (pack.additive ? "+=" : "=") + pack.declared;
    if (!pack.level.empty()) text += " [" + pack.level + "]";
    text += "  " + pack.state;
    if (!pack.file.empty()) text += " " + pack.file;
    Item(out, text);
  }
  Section(out, "Loading images");
  for (const LoadingImage &image : a.loading_images) {
    Item(out, "[" + image.level + "] " + image.declared + "  " + image.state + (image.file.empty() ? "" : " " + image.file));
  }
  Section(out, "Install actions");
  for (const InstallAction &action : a.install_actions) {
    // An empty source is shown as "." and an empty target drops the arrow, so a "copy" with no
    // source and target "data" starts "copy . -> data".
    Item(out, action.action + " " + (action.source.empty() ? "." : action.source) +
                  (action.target.empty() ? "" : " -> " + action.target) + "  [" + OriginName(action.origin) + "] " +
                  action.reason);
  }
  Section(out, "Runtime files");
  std::size_t hidden = 0;
  for (const RuntimeFile &file : a.runtime) {
    const std::string lower = LowerAscii(file.target);
    // Finding the prefix at position 0 is a starts-with test, made on the lower-case copy so that
    // "Data/Menu/x" matches too. These files are only counted and get one summary line after the
    // loop, which keeps a long menu or texture folder from swamping the section.
    if (lower.rfind("data/menu/", 0) == 0 || lower.rfind("data/texhw/", 0) == 0) {
      ++hidden;
      continue;
    }
    Item(out, file.target + " <- " + file.source + (file.active ? "" : "  preserved_not_active"));
  }
  if (hidden > 0) Item(out, "data/menu and data/texhw: " + std::to_string(hidden) + " files, preserved_not_active");
  Section(out, "Dependencies");
  for (const auto &d : a.dependencies) Item(out, d.name + " " + NeedName(d.need) + ": " + d.evidence);
  // Features are grouped by state in this order, so "a" and "b", both mapped, give "features
  // mapped: a, b". A state without features gets no line, and a feature whose state is not in this
  // list is not shown.
  for (const char *state : {"supported", "mapped", "not_required", "unsupported"}) {
    std::string names;
    for (const auto &f : a.features) {
      if (f.state == state) names += (names.empty() ? "" : ", ") + f.name;
    }
    if (!names.empty()) Item(out, std::string("features ") + state + ": " + names);
  }
  Section(out, "Session overrides");
  for (const auto &o : a.session_overrides) Item(out, o.key + " = " + o.value + "  (" + o.source + ")");
  Section(out, "Session limits");
  for (const auto &l : a.session_limits) Item(out, l.key + " = " + std::to_string(l.value) + "  (" + l.source + ")");
  Section(out, "Settings");
  for (const ConfigSetting &s : a.settings) {
    Item(out, std::string(SettingUseName(s.use)) + "  " + SettingFileName(s.kind) + " [" + s.section + "] " + s.key +
                  (s.append ? "+=" : "=") + s.value + (s.note.empty() ? "" : "  (" + s.note + ")"));
  }
  Section(out, "Warnings");
  for (const auto &w : a.warnings) Item(out, w.code + ": " + w.detail);
  Section(out, "Refused files");
  // The refused names come from the manifest's origin, not from the analysis.
  for (const std::string &file : m.origin.refused_files) Item(out, file);
  return out;
}

}  // namespace dvh
