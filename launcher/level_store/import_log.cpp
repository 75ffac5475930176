/*
 * Turns one ImportRecord into the flat list of lines that a person reads as the import log. The
 * helpers append to one Lines value, so the order of the calls in ImportLog is the order of the
 * text. The record may be only partly filled, as when the source could not be opened: the source,
 * file count and result lines are written in any case, and most other blocks are left out when
 * they have no data. Long lists are shortened in two ways, folded by folder in ByFolder and cut at
 * a fixed length in Lines::Group.
 */
#include "import_log.h"

#include <map>
#include <set>
#include <string_view>

#include "dvh_level_vocab.h"
#include "import_status.h"
#include "need.h"
#include "package_paths.h"

namespace dvh {

namespace {

constexpr std::size_t kGroupItems = 400;
constexpr std::size_t kFolderFiles = 6;
const char *const kOther = "Other runtime files";
// The order in which ImportLog writes the groups of accepted files. Every name GroupOf can return
// must be here: a group missing from this list would never be written, although its files still
// count as accepted.
const char *const kGroups[] = {"SCN", "GRF", "PID", "SWP", "SPZ", "WTD", "KVA", "INI", "TXT",
                               "MD",  "NFO", "ASA", "BMP", "TGA", "DDS", "SKY", kOther};

struct Lines {
  std::vector<std::string> out;

  // Writes nothing for an empty list, so callers pass theirs unchecked. The title holds the full
  // number of items even when the list is cut: 450 items give "(450)", 400 lines and "... and 50
  // more".
  void Group(const std::string &title, const std::vector<std::string> &items) {
    if (items.empty()) return;
    out.push_back(title + " (" + std::to_string(items.size()) + "):");
    for (std::size_t i = 0; i < items.size() && i < kGroupItems; ++i) out.push_back("  " + items[i]);
    if (items.size() > kGroupItems) out.push_back("  ... and " + std::to_string(items.size() - kGroupItems) + " more");
  }
};

std::string GroupOf(const std::string &path) {
  static const std::map<std::string, std::string> kTypes = {
      {".scn", "SCN"}, {".grf", "GRF"}, {".pid", "PID"}, {".swp", "SWP"}, {".spz", "SPZ"},
      {".spp", "SPZ"}, {".wtd", "WTD"}, {".kva", "KVA"}, {".ini", "INI"}, {".txt", "TXT"},
      {".md", "MD"},   {".markdown", "MD"}, {".nfo", "NFO"}, {".asa", "ASA"}, {".asb", "ASA"},
      {".bmp", "BMP"}, {".tga", "TGA"}, {".dds", "DDS"}, {".sky", "SKY"}};
  const auto it = kTypes.find(PathType(path));
  return it == kTypes.end() ? kOther : it->second;
}

// Folds each folder of more than kFolderFiles files into one line: 7 files in "maps" become "maps/
// (7 files)", while 6 stay 6 lines. Folders come out sorted, the files inside one in the order
// given. A group title over this result therefore counts lines, not files.
std::vector<std::string> ByFolder(const std::vector<std::string> &paths) {
  std::map<std::string, std::vector<std::string>> folders;
  for (const std::string &path : paths) folders[PathFolder(path)].push_back(path);
  std::vector<std::string> lines;
  for (const auto &[folder, files] : folders) {
    if (files.size() > kFolderFiles) {
      lines.push_back((folder.empty() ? std::string(".") : folder) + "/ (" + std::to_string(files.size()) + " files)");
    } else {
      lines.insert(lines.end(), files.begin(), files.end());
    }
  }
  return lines;
}

// `rejected` picks which refusals to list: true for the dangerous files, false for the others.
// Paths are gathered by reason before ByFolder folds them, so a folded line never mixes reasons: 5
// files of a folder refused for one reason and 4 for another stay 9 single lines.
std::vector<std::string> RefusedLines(const ImportRecord &record, bool rejected) {
  std::map<std::string, std::vector<std::string>> reasons;
  for (const RefusedFile &file : record.refused)
    if (file.dangerous == rejected) reasons[file.reason].push_back(file.name);
  std::vector<std::string> lines;
  for (const auto &[reason, paths] : reasons)
    for (const std::string &line : ByFolder(paths)) lines.push_back(line + " - " + reason);
  return lines;
}

// The accepted data files that the analysis took up neither as a runtime file's source nor as an
// audio pack or loading image. Texts, configs and .sky files are not in kData, so they are never
// reported here. Names are compared exactly, so the analysis must spell a path as `accepted` does
// for it to count as used.
std::vector<std::string> Unplaced(const ImportRecord &record) {
  static const std::set<std::string> kData = {".scn", ".grf", ".wtd", ".pid", ".swp", ".spz", ".spp",
                                              ".asa", ".asb", ".kva", ".bmp", ".tga", ".dds"};
  std::set<std::string> used;
  for (const RuntimeFile &file : record.analysis.runtime) used.insert(file.source);
  for (const AudioPack &pack : record.analysis.audio) used.insert(pack.file);
  for (const LoadingImage &image : record.analysis.loading_images) used.insert(image.file);
  std::vector<std::string> paths;
  for (const std::string &path : record.accepted)
    if (kData.count(PathType(path)) != 0 && used.count(path) == 0) paths.push_back(path);
  return paths;
}

std::string Quoted(const ImportRecord &record) {
  return record.source_type + " \"" + record.source_name + "\"";
}

// Without runtime files this returns before the last group too, so unplaced files then appear only
// among the accepted ones.
void AddRuntime(const ImportRecord &record, Lines &lines) {
  const PackageAnalysis &analysis = record.analysis;
  if (analysis.runtime.empty()) return;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> folders;  // used, kept
  for (const RuntimeFile &file : analysis.runtime) {
    auto &count = folders[PathFolder(file.target)];
    // Inactive files are counted apart: 3 active and 1 inactive file in a folder read as "3 (+1
    // kept, not used)".
    ++(file.active ? count.first : count.second);
  }
  std::string line = "runtime folders: ";
  bool first = true;
  for (const auto &[folder, count] : folders) {
    if (!first) line += ", ";
    first = false;
    line += folder + " " + std::to_string(count.first);
    if (count.second != 0) line += " (+" + std::to_string(count.second) + " kept, not used)";
  }
  lines.out.push_back(line);
  std::vector<std::string> paths;
  for (const RuntimeFile &file : analysis.runtime) {
    if (file.origin == kOriginArchiveLayout) continue;
    paths.push_back(file.target + " <- " + file.source + " [" + OriginName(file.origin) + "]" +
                    (file.active ? "" : " kept, not used"));
  }
  lines.Group("Runtime paths", paths);
  lines.Group("Kept, without a runtime path", ByFolder(Unplaced(record)));
}

// One `items` list serves every group and must be cleared in between, or a group would repeat the
// lines of the one before.
void AddSettings(const PackageAnalysis &analysis, Lines &lines) {
  std::vector<std::string> items;
  for (const auto &config : analysis.configs) items.push_back(config.file + (config.used ? "" : " (kept, not used)"));
  lines.Group("Configs", items);
  items.clear();
  for (const auto &dependency : analysis.dependencies)
    items.push_back(dependency.name + " " + NeedName(dependency.need) + ": " + dependency.evidence);
  lines.Group("Dependencies", items);
  items.clear();
  // Audio packs, loading images, overrides and limits share the Session group, so `items` is not
  // cleared between these four loops.
  for (const AudioPack &pack : analysis.audio)
    items.push_back(std::string(AudioKindName(pack.kind)) + (pack.additive ? " += " : " = ") + pack.declared + " (" +
                    pack.state + ")");
  for (const LoadingImage &image : analysis.loading_images)
    items.push_back("loading image of " + image.level + " = " + image.declared + " (" + image.state + ")");
  for (const auto &setting : analysis.session_overrides)
    items.push_back(setting.key + " = " + setting.value + " (" + setting.source + ")");
  for (const auto &limit : analysis.session_limits)
    items.push_back(limit.key + " = " + std::to_string(limit.value) + " (" + limit.source + ")");
  lines.Group("Session", items);
  items.clear();
  for (const auto &warning : analysis.warnings) items.push_back(warning.code + ": " + warning.detail);
  lines.Group("Warnings", items);
}

const char *VerdictWord(std::int32_t status) {
  static const char *const kWords[] = {"Ready",       "Incomplete",    "Auxiliary", "Unsupported",          "Unsupported",
                                       "Damaged",     "Not supported", "Unknown",   "Limited compatibility"};
  // The words are indexed by a scene's status, so their order is fixed by its values. A negative
  // status wraps to a huge index, -1 to 4294967295, so one comparison turns it away along with
  // anything above 8.
  const auto index = static_cast<std::uint32_t>(status);
  return index < std::size(kWords) ? kWords[index] : "Unknown";
}

std::string Summary(const std::vector<std::string> &parts, const char *separator) {
  std::string out;
  for (const std::string &part : parts) out += (out.empty() ? "" : separator) + part;
  return out;
}

// One block of lines per scene: its verdict, version, uses, settings and dependencies, what it
// lacks, its class and compatibility, and each issue with the kind and compatibility it implies.
void AddLevels(const ImportRecord &record, Lines &lines) {
  const PackageAnalysis &analysis = record.analysis;
  std::vector<std::string> used, depends;
  // Configs and dependencies belong to the whole package, so their text is built once and repeated
  // in the scenes' blocks.
  for (const auto &config : analysis.configs)
    if (config.used) used.push_back(config.file);
  for (const auto &dependency : analysis.dependencies)
    depends.push_back(dependency.name + " " + NeedName(dependency.need) + " (" + dependency.evidence + ")");
  const std::string settings = Summary(used, ", "), dependencies = Summary(depends, "; ");
  for (const LevelScene &scene : record.scenes) {
    std::vector<std::string> &out = lines.out;
    out.push_back("level " + scene.name + " - " + VerdictWord(scene.status) +
                  (scene.note.empty() ? "" : ", " + scene.note));
    std::string version = "  scene version " +
                          (scene.scene_version == 0 ? std::string("unknown") : std::to_string(scene.scene_version));
    if (scene.scene_version >= 23 && scene.scene_version <= 26) version += ", read as the game's own 22";
    if (scene.start_level) version += ", StartLevel";
    out.push_back(version);
    for (const std::string &part : scene.left_out) out.push_back("  " + part);
    for (const std::string &use : scene.uses) out.push_back("  " + use);
    if (!settings.empty()) {
      // Only the first level entry whose scn is this scene decides: the configs are shown when it
      // is in the active mod, and a scene without an entry gets no config line.
      for (const LevelInfo &info : analysis.levels) {
        if (info.scn != scene.name) continue;
        if (info.in_active_mod) out.push_back("  config: " + settings);
        break;
      }
    }
    if (!dependencies.empty()) out.push_back("  depends on: " + dependencies);
    for (const std::string &file : scene.missing) out.push_back("  missing required: " + file);
    out.push_back(std::string("  class: ") + LevelClassName(ClassOf(scene.issues)));
    const auto compatibility = static_cast<std::uint32_t>(scene.compatibility());
    out.push_back(std::string("  compatibility: ") + dvh_compat_name(compatibility) + " (" +
                  dvh_compat_title(compatibility) + ")");
    for (const LevelIssue &issue : scene.issues) {
      const std::string text = issue.code + " " + issue.subject + ": " + issue.detail;
      if (issue.level_class == kReady) {
        out.push_back("  info: " + text);
        continue;
      }
      const dvh_issue_kind_t kind = dvh_level_issue_kind(issue.code.c_str(), issue.subject.c_str(), 0);
      out.push_back("  " + text + " [" + dvh_issue_kind_name(kind) + ", " + dvh_compat_name(dvh_issue_compat(kind)) +
                    "]");
    }
  }
}

}  // namespace

std::vector<std::string> ImportLog(const ImportRecord &record) {
  Lines lines;
  std::string source = "custom level import source: " + Quoted(record);
  if (record.source_size != 0) source += ", " + std::to_string(record.source_size) + " bytes";
  lines.out.push_back(source);
  if (!record.source_path.empty()) lines.out.push_back("source path: " + record.source_path);
  if (!record.source_sha256.empty()) lines.out.push_back("source SHA-256: " + record.source_sha256);
  std::vector<std::string> texts;
  for (const TextFile &text : record.texts)
    texts.push_back(std::string(text.readme ? "README " : "TXT ") + text.name + " (" + std::to_string(text.size) +
                    " bytes" + (text.sha256.empty() ? "" : ", SHA-256 " + text.sha256) +
                    (text.is_text ? "" : ", not a readable text") + ")");
  lines.Group("Texts, not copied into the log", texts);
  if (record.texts_skipped != 0)
    lines.out.push_back(std::to_string(record.texts_skipped) + " more text(s) are not listed");
  if (!record.package_id.empty()) {
    std::string line = "package " + record.package_id + ", layout " +
                       (record.analysis.layout_type.empty() ? std::string("unknown") : record.analysis.layout_type);
    if (!record.analysis.mod_root.empty()) line += ", mod folder " + record.analysis.mod_root;
    lines.out.push_back(line);
  }
  std::uint64_t rejected = 0;
  // Dangerous refusals count as rejected and the rest as ignored, the same split RefusedLines
  // makes below, so the two figures add up to the size of `refused`.
  for (const RefusedFile &file : record.refused) rejected += file.dangerous ? 1 : 0;
  lines.out.push_back("files found: " + std::to_string(record.files_found) +
                      ", accepted: " + std::to_string(record.accepted.size()) +
                      ", ignored: " + std::to_string(record.refused.size() - rejected) +
                      ", rejected: " + std::to_string(rejected));
  // Each path's group found once, the groups then written in their order.
  std::map<std::string, std::vector<std::string>> grouped;
  for (const std::string &path : record.accepted) grouped[GroupOf(path)].push_back(path);
  for (const char *group : kGroups) {
    const auto found = grouped.find(group);
    if (found != grouped.end()) lines.Group(group, found->second);
  }
  lines.Group("Ignored", RefusedLines(record, false));
  lines.Group("Rejected", RefusedLines(record, true));
  AddRuntime(record, lines);
  AddLevels(record, lines);
  AddSettings(record.analysis, lines);
  if (!record.texts.empty()) {
    std::string line = "source: " + Quoted(record);
    if (!record.source_sha256.empty()) line += ", SHA-256 " + record.source_sha256;
    lines.out.push_back(line);
  }
  // Indexed by a scene's compatibility: 0 ready, 1 limited, 2 invalid. A scene that is not valid,
  // or whose value is outside 0 to 2, adds to none, so the figures may sum to less than the number
  // of scenes. The range check also keeps the index inside the array.
  std::uint64_t counts[3] = {0, 0, 0};
  for (const LevelScene &scene : record.scenes) {
    const std::int32_t c = scene.compatibility();
    if (scene.valid && c >= 0 && c <= 2) ++counts[c];
  }
  // Any status but installed and linked reads as rejected, a cancel or a duplicate included:
  // status 1 gives "rejected, This level is already installed".
  std::string result = record.status == kImportInstalled ? "installed"
                       : record.status == kImportLinked  ? "linked"
                                                         : std::string("rejected, ") + ImportStatusTitle(record.status);
  if (!record.text.empty()) result += " (" + record.text + ")";
  result += "; levels ready " + std::to_string(counts[0]) + ", limited " + std::to_string(counts[1]) + ", invalid " +
            std::to_string(counts[2]);
  lines.out.push_back(result);
  return lines.out;
}

}  // namespace dvh
