/*
 * Turns a finished CorpusReport into JSON and plain text, and holds the command that runs a scan
 * and delivers both. ScanCorpus fills the report; CorpusJson and CorpusText only read it, package
 * by package and level by level. In the plain text, names taken from packages pass through OneLine
 * so that none can break its line, while the JSON gives the same strings to JsonText to quote.
 * Progress and error messages go to standard error, which leaves standard output to the report
 * alone.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "corpus.h"
#include "dvh_level_vocab.h"
#include "engine_limits.h"
#include "import_status.h"
#include "json_text.h"
#include "level_issues.h"
#include "package_paths.h"
#include "path_safety.h"

namespace dvh {

namespace {

const char *CompatName(const LevelScene &level) {
  return dvh_compat_name(static_cast<std::uint32_t>(level.compatibility()));
}

// Both reports take their import wording from here, so the verdict reads the same in each.
std::string ImportText(const CorpusPackage &package) {
  const AnalysisResult &a = package.analysis;
  // The analysis installs nothing: status 0 is never "installed" here.
  return a.result.status == kImportInstalled ? "can be installed" : ImportStatusTitle(a.result.status);
}

// The place is tested before the reason: a resource found somewhere is settled, and `why` matters
// only when `place` is empty. With both empty the state is TRULY_MISSING; with only a reason given
// it is NOT_NEEDED.
const char *ResourceState(const LevelResource &resource) {
  if (resource.place == kInstalledGame) return "RESOLVED_FROM_GAME";
  if (!resource.place.empty()) return "IN_PACKAGE";
  return resource.why.empty() ? "TRULY_MISSING" : "NOT_NEEDED";
}

// Any class without its own case is reported as "malformed", so a class added later needs a case
// here unless that word fits it.
const char *Policy(std::int32_t level_class) {
  switch (level_class) {
    case kReady: return "info";
    case kRejectedOther: return "other";
    case kRejectedMissing: return "missing";
    case kRejectedUnsupported: return "unsupported";
    default: return "malformed";
  }
}

// The digits go to json.out unquoted, straight after the key, so nothing may be written between
// the two steps.
void Number(JsonText &json, const char *name, std::uint64_t value) {
  json.Key(name);
  json.out += std::to_string(value);
}

void Text(JsonText &json, const char *name, const std::string &value) {
  json.Key(name);
  json.Quote(value);
}

void Flag(JsonText &json, const char *name, bool value) {
  json.Key(name);
  json.out += value ? "true" : "false";
}

// Used for the categories and the problems alike, so a field added here appears in both lists. The
// elements keep the order they come in, which Ranked has already set.
void Problems(JsonText &json, const char *name, const std::vector<CorpusProblem> &problems) {
  json.Open(name, '[');
  for (const CorpusProblem &p : problems) {
    json.Open(nullptr, '{');
    Text(json, "signature", p.signature);
    Flag(json, "blocks", p.blocks);
    Number(json, "levels", p.levels);
    Number(json, "packages", p.packages);
    json.List("examples", p.examples);
    json.Close();
  }
  json.Close();
}

// Writes one unnamed object into the "levels" array that CorpusJson has open. Close takes no name,
// so the calls must mirror the Open calls exactly: one too many or too few would shift every
// bracket after it.
void LevelJson(JsonText &json, const PackageAnalysis &analysis, const LevelScene &level) {
  json.Open(nullptr, '{');
  Text(json, "scn", level.file_name);
  Text(json, "class", LevelClassName(ClassOf(level.issues)));
  Text(json, "compatibility", CompatName(level));
  json.Key("scene_version");
  json.out += std::to_string(level.scene_version);
  Flag(json, "start_level", level.start_level);
  Flag(json, "auxiliary", level.auxiliary);
  json.List("loaded_by", level.leads_to);
  json.List("features", RequiredFeatures(analysis, level));
  json.Open("resources", '[');
  for (const LevelResource &r : level.resources) {
    json.Open(nullptr, '{');
    Text(json, "type", r.type);
    Text(json, "name", r.name);
    Text(json, "place", r.place);
    Text(json, "state", ResourceState(r));
    json.Close();
  }
  json.Close();
  json.Open("issues", '[');
  for (const LevelIssue &issue : level.issues) {
    json.Open(nullptr, '{');
    Text(json, "code", issue.code);
    Text(json, "subject", issue.subject);
    Text(json, "detail", issue.detail);
    Text(json, "policy", Policy(issue.level_class));
    // The same rule as in CountLevel: every class but kReady blocks. An issue with the policy
    // "info" therefore has "blocks" false.
    Flag(json, "blocks", issue.level_class != kReady);
    json.Close();
  }
  json.Close();
  json.Open("worlds", '[');
  for (const LevelWorld &world : level.worlds) {
    json.Open(nullptr, '{');
    Text(json, "name", world.file);
    Text(json, "terrain", world.facts.terrain);
    Flag(json, "borrowed_textures", world.facts.texture_set_in_game);
    json.Open("counts", '{');
    for (const auto &[name, count] : world.facts.counts) Number(json, name.c_str(), count);
    json.Close();
    json.List("levels", world.facts.levels);
    json.Open("action_types", '[');
    for (const WorldAction &action : world.facts.actions) {
      json.Open(nullptr, '{');
      // Written by hand for the same reason as the scene version: the type may be negative, and
      // Number would turn it into a huge value.
      json.Key("type");
      json.out += std::to_string(action.type);
      Number(json, "count", action.triggers);
      json.Close();
    }
    json.Close();
    json.Close();
  }
  json.Close();
  json.Close();
}

// A text taken from a package (a file name, a name read inside a file) may hold any byte: it is
// cleaned as the terminal shows it, its line feeds too, so that it stays within its line.
std::string OneLine(const std::string &text) {
  return TerminalText(text, true);
}

// The examples are joined first and cleaned after, so a line feed inside a level name cannot split
// the problem over two lines.
std::string ProblemLine(const CorpusProblem &p) {
  std::string line = "  " + std::to_string(p.levels) + " level(s), " + std::to_string(p.packages) + " package(s)  " +
                     (p.blocks ? "blocks  " : "") + OneLine(p.signature) + "  (" + OneLine(Joined(p.examples, ", "));
  // Ranked keeps six examples at most. A problem of nine levels lists six and ends in ", ..."; one
  // of six levels lists them all and ends plainly.
  if (p.examples.size() < p.levels) line += ", ...";
  return line + ")\n";
}

// Indentation shows what belongs to what: two spaces for the level itself, four for its resources,
// worlds and issues.
void LevelText(std::string &out, const LevelScene &level) {
  // Version 0 means that no version is known: it is shown as "?" here and left out of the scene
  // version counts, while the JSON writes the 0 itself.
  out += "  " + OneLine(level.file_name) + "  " + LevelClassName(ClassOf(level.issues)) + "  scene " +
         (level.scene_version == 0 ? std::string("?") : std::to_string(level.scene_version));
  if (level.start_level) out += "  StartLevel";
  if (level.auxiliary) out += "  auxiliary";
  if (!level.leads_to.empty()) out += "  loaded by " + OneLine(Joined(level.leads_to, ", "));
  out += std::string("  compatibility ") + CompatName(level) + "\n";
  // Place, then reason, then TRULY_MISSING: the same order as in ResourceState, but the place or
  // reason is shown in its own words instead of as a state.
  for (const LevelResource &r : level.resources)
    out += "    " + r.type + " " + OneLine(r.name) + ": " +
           OneLine(!r.place.empty() ? r.place : !r.why.empty() ? r.why : std::string("TRULY_MISSING")) + "\n";
  for (const LevelWorld &world : level.worlds) {
    std::vector<std::string> counts;
    for (const auto &[name, count] : world.facts.counts) counts.push_back(name + " " + std::to_string(count));
    out += "    " + OneLine(world.file) +
           (world.facts.texture_set_in_game ? " (texture set of the installed game)" : "") + ": " +
           OneLine(Joined(counts, ", ")) + "\n";
    // `true` asks for the 1998 limits, as the "over_1998_" totals do; the port's own limits are
    // counted in the totals but not listed per world.
    const std::vector<std::string> beyond = LimitsExceeded(world.facts, true);
    if (!beyond.empty()) out += "    beyond the 1998 limits: " + Joined(beyond, ", ") + "\n";
  }
  for (const LevelIssue &issue : level.issues)
    out += "    " + issue.code + " " + OneLine(issue.subject) + ": " + OneLine(issue.detail) + "\n";
}

}  // namespace

// Goes through the files once for each type, so the result follows the order of kTypes and not
// that of the files. Files of other types are not counted.
std::vector<std::string> Inventory(const CorpusPackage &package) {
  static const char *const kTypes[] = {".scn", ".grf", ".pid", ".swp", ".spz", ".wtd", ".asa", ".asb",
                                       ".kva", ".bmp", ".tga", ".dds", ".sky", ".ddf", ".ini", ".txt"};
  std::vector<std::string> out;
  for (const char *type : kTypes) {
    std::uint64_t n = 0;
    for (const PackageFile &file : package.analysis.files) n += PathType(file.name) == type ? 1 : 0;
    // Types with no file are left out. `type + 1` steps over the dot, so ".scn" with two files
    // gives "scn 2".
    if (n != 0) out.push_back(std::string(type + 1) + " " + std::to_string(n));
  }
  return out;
}

std::string Joined(const std::vector<std::string> &texts, const std::string &separator) {
  std::string out;
  for (const std::string &text : texts) {
    // The separator is written before a text and only once something stands in front of it, so a
    // single text comes back unchanged and nothing trails at the end.
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

// Unlike the text report, this one lists all problems and writes the levels of copies too.
std::string CorpusJson(const CorpusReport &report) {
  JsonText json;
  json.Open(nullptr, '{');
  json.Open("totals", '{');
  for (const auto &[name, count] : report.totals) Number(json, name.c_str(), count);
  json.Close();
  json.Open("scene_versions", '{');
  // The version becomes the member's name, as JSON names are strings. The temporary string lives
  // until the call ends, so its c_str() stays valid inside Number. The map is ordered by number,
  // so 9 comes before 10.
  for (const auto &[version, count] : report.scene_versions) Number(json, std::to_string(version).c_str(), count);
  json.Close();
  json.Open("actions", '{');
  for (const auto &[type, count] : report.actions) Number(json, std::to_string(type).c_str(), count);
  json.Close();
  json.List("notes", report.notes);
  Problems(json, "categories", report.categories);
  Problems(json, "problems", report.problems);
  json.Open("packages", '[');
  for (const CorpusPackage &package : report.packages) {
    const AnalysisResult &a = package.analysis;
    json.Open(nullptr, '{');
    Text(json, "path", package.path);
    Text(json, "type", a.source_type);
    // The size is a quoted string here, unlike the counts, so whoever reads the JSON must convert
    // it.
    Text(json, "bytes", std::to_string(a.source_size));
    Text(json, "sha256", a.source_sha256);
    Text(json, "duplicate_of", package.duplicate_of);
    Text(json, "unread", package.unread);
    Text(json, "import", ImportText(package));
    // PackageClass gives READY for a package without levels, which would be misleading here, so
    // the class stays empty.
    Text(json, "class", a.scenes.empty() ? "" : LevelClassName(PackageClass(a)));
    Text(json, "layout", a.analysis.layout_type);
    Text(json, "mod_folder", a.analysis.mod_root);
    Text(json, "start_level", a.analysis.start_level);
    json.List("files", Inventory(package));
    json.Open("levels", '[');
    for (const LevelScene &level : a.scenes) LevelJson(json, a.analysis, level);
    json.Close();
    json.Close();
  }
  json.Close();
  json.Close();
  return json.out + "\n";
}

// The sections run from the general to the single package: totals, categories, frequent problems,
// then packages in scan order. The command passes the finished text through TerminalText once
// more, which covers the parts not cleaned here, such as the notes.
std::string CorpusText(const CorpusReport &report) {
  std::string out = "Totals\n";
  for (const auto &[name, count] : report.totals) out += "  " + name + ": " + std::to_string(count) + "\n";
  out += "  scene versions:";
  for (const auto &[version, count] : report.scene_versions)
    out += " " + std::to_string(version) + " x" + std::to_string(count);
  out += "\n  actions of KRV and Dravenholt CE (levels with them):";
  for (const auto &[type, count] : report.actions) out += " " + std::to_string(type) + " x" + std::to_string(count);
  out += "\n";
  for (const std::string &note : report.notes) out += "  " + note + "\n";
  out += "\nProblems by category\n";
  for (const CorpusProblem &p : report.categories) out += ProblemLine(p);
  out += "\nThe most frequent problems\n";
  // The list is already sorted with the most levels first, so its first 20 entries are the most
  // frequent ones.
  for (std::size_t i = 0; i < report.problems.size() && i < 20; ++i) out += ProblemLine(report.problems[i]);
  out += "\nPackages\n";
  for (const CorpusPackage &package : report.packages) {
    const AnalysisResult &a = package.analysis;
    out += "\n" + OneLine(package.path) + "  [" + a.source_type;
    if (a.source_size != 0) out += ", " + std::to_string(a.source_size) + " bytes";
    if (!a.source_sha256.empty()) out += ", SHA-256 " + a.source_sha256;
    out += "]\n";
    // The first case that applies wins. An unread archive may also have the hash of an earlier
    // one; it is then shown as not analysed, and only the JSON gives both facts. A copy is not
    // described again, since its levels stand under the earlier package.
    if (!package.unread.empty()) {
      out += "  not analysed: " + OneLine(package.unread) + "\n";
    } else if (!package.duplicate_of.empty()) {
      out += "  the same level files as " + OneLine(package.duplicate_of) + "\n";
    } else if (a.scenes.empty()) {
      // Without levels there is no class to show, so the import result and its detail explain why
      // nothing was found.
      const std::string detail = ResultDetail(a.result);
      out += "  " + ImportText(package) + (detail.empty() ? "" : ": " + OneLine(detail)) + "\n";
    } else {
      out += std::string("  ") + LevelClassName(PackageClass(a)) + ", import: " + ImportText(package) + "\n";
      out += "  layout " + a.analysis.layout_type;
      if (!a.analysis.mod_root.empty()) out += ", mod folder " + OneLine(a.analysis.mod_root);
      if (!a.analysis.start_level.empty()) out += ", start " + OneLine(a.analysis.start_level);
      out += "\n  files: " + Joined(Inventory(package), ", ");
      if (a.result.refused != 0) out += "; left out " + std::to_string(a.result.refused);
      out += "\n";
      for (const LevelScene &level : a.scenes) LevelText(out, level);
    }
  }
  return out;
}

// setenv may move the environment while another thread reads it, hence the call before any worker
// starts. A TZ that is set but empty counts as set and is left alone.
void PinTimeZone() {
  if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace dvh

namespace {

// One test at the end covers opening, writing and flushing, because a failed stream stays failed
// and ignores later writes.
bool WriteReport(const std::filesystem::path &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Without this, the last buffered bytes would be written in the destructor, after the result was
  // taken, and a full disk would be reported as success.
  file.flush();
  const bool ok = static_cast<bool>(file);
  const std::string line = dvh::TerminalText((ok ? "wrote " : "could not write ") + path.string() + "\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  return ok;
}

}  // namespace

// `game` and `report_folder` may be null: without a game the scan gets an empty path, and without
// a report folder no file is written. `folder` must be given.
extern "C" int dvh_analyze_custom_levels(const char *folder, const char *game, const char *report_folder, int json) {
  const std::filesystem::path root = dvh::file::PathFromUtf8(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    const std::string line = dvh::TerminalText(std::string(folder) + " is not a folder\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 2;
  }
  // Must stay ahead of ScanCorpus, which starts the worker threads.
  dvh::PinTimeZone();
  // The default limits name no extracted folders, so an archive of an unknown kind is reported as
  // unread. ScanCorpus calls the progress function from this thread, not from its workers, so the
  // lines need no lock.
  const dvh::CorpusReport report =
      dvh::ScanCorpus(root, game ? dvh::file::PathFromUtf8(game) : std::filesystem::path(),
                      dvh::CorpusLimits{}, [](const std::string &name) {
                        const std::string line = dvh::TerminalText(name, true) + "\n";
                        std::fwrite(line.data(), 1, line.size(), stderr);
                      });
  // The text file gets the cleaned text standard output shows: package file names are
  // anybody's bytes, escapes and controls included.
  const std::string text = dvh::TerminalText(dvh::CorpusText(report));
  // Both forms are built whatever `json` says: it only picks the one shown, while a report folder
  // gets both files.
  const std::string json_text = dvh::CorpusJson(report);
  const std::string &shown = json ? json_text : text;
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
  if (!report_folder) return 0;
  const std::filesystem::path out = dvh::file::PathFromUtf8(report_folder);
  // The error is not tested here: if the folder could not be made, WriteReport cannot open its
  // file and the command returns 1.
  std::filesystem::create_directories(out, ec);
  // A failure here ends the command before the JSON file is tried.
  if (!WriteReport(out / "custom_levels_report.txt", text)) return 1;
  return WriteReport(out / "custom_levels_report.json", json_text) ? 0 : 1;
}
