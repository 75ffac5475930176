/*
 * Turns the issues stored in a scene into what the player and the log read. KindOf looks up the
 * kind of an issue and dvh_issue_compat turns that into 0, 1 or 2, where 0 is left out of the
 * reasons and goes unmarked in the report. ReportLines picks scenes of a package and prefixes the
 * lines LevelProblems makes for them. The functions read scenes and change nothing, so the scene
 * states must be settled before they are called.
 */
#include "level_reasons.h"

#include <algorithm>
#include <system_error>

#include "dvh_level_vocab.h"
#include "level_issue.h"
#include "package_paths.h"
#include "path_safety.h"
#include "level_scenes.h"

namespace dvh {
namespace {

namespace fs = std::filesystem;

// Passes the same three values as Invalidates in level_scenes.cpp; if the two lookups differed, a
// scene's state could disagree with the reasons shown for it.
std::int32_t KindOf(const LevelIssue &issue) {
  return static_cast<std::int32_t>(
      dvh_level_issue_kind(issue.code.c_str(), issue.subject.c_str(), issue.level_class == kReady ? 1 : 0));
}

// The other installed editions whose data folder holds `name`, in directory order.
std::vector<std::string> EditionsHolding(const fs::path &game_data, const std::string &name) {
  std::vector<std::string> editions;
  if (game_data.empty()) return editions;
  const fs::path data_name = game_data.filename();
  std::error_code ec;
  // For a game_data of /games/b/data this walks /games and tries /games/a/data and so on;
  // game_data must not end in a separator, or filename() would be empty. With the error code, a
  // folder that cannot be read ends the walk and keeps what was found so far instead of throwing.
  for (fs::directory_iterator it(game_data.parent_path().parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path other = it->path() / data_name;
    if (other == game_data || !InGame(other, name)) continue;
    editions.push_back(dvh::file::Utf8Path(it->path().filename()));
  }
  return editions;
}

}  // namespace

std::vector<LevelReason> ReasonsOf(const LevelScene &scene) {
  std::vector<LevelReason> reasons;
  for (const LevelIssue &issue : scene.issues) {
    const std::int32_t kind = KindOf(issue);
    const std::int32_t compatibility = dvh_issue_compat(static_cast<std::uint32_t>(kind));
    if (compatibility != 0) reasons.push_back({compatibility, kind, issue.code, issue.subject, issue.detail});
  }
  // Compatibilities 1, 2, 1 for issues A, B, C come out as B, A, C; an unstable sort could swap A
  // and C.
  std::stable_sort(reasons.begin(), reasons.end(),
                   [](const LevelReason &a, const LevelReason &b) { return a.compatibility > b.compatibility; });
  return reasons;
}

std::vector<std::string> LevelNotes(const LevelScene &scene) {
  std::vector<std::string> names;
  if (scene.status != kLevelReady && scene.status != kLevelLimited) return names;
  for (const LevelIssue &issue : scene.issues)
    if (issue.code == "MISSING_TRANSITION_LEVEL") names.push_back(issue.subject);
  return names;
}

const char *IssueKindLabel(int kind) {
  static const char *const kLabels[] = {"Note",         "Missing feature",     "Cannot be confirmed",
                                        "Missing required file", "Damaged file", "Incompatible format",
                                        "Engine limit exceeded", "Security problem"};
  return kind >= 0 && kind < 8 ? kLabels[kind] : "Unclassified problem";
}

std::vector<std::string> LevelProblems(const LevelPackage &package, const LevelScene &scene,
                                       const fs::path &game_data) {
  std::vector<std::string> lines;
  const std::uint32_t c = static_cast<std::uint32_t>(scene.compatibility());
  // The class comes from the issues alone, while compatibility() also looks at valid and status,
  // so a scene still unchecked gets 2 here whatever its issues are.
  lines.push_back("package " + package.id + ", level " + scene.name + ": " + LevelClassName(ClassOf(scene.issues)) +
                  ", compatibility=" + dvh_compat_name(c) + " (" + dvh_compat_title(c) + ")");
  for (const LevelIssue &issue : scene.issues) {
    std::string line = "  " + issue.code + " " + issue.subject + ": " + issue.detail;
    const std::int32_t kind = KindOf(issue);
    const std::uint32_t compatibility = dvh_issue_compat(static_cast<std::uint32_t>(kind));
    if (compatibility != 0)
      line += std::string(" [") + dvh_issue_kind_name(static_cast<std::uint32_t>(kind)) + ", " +
              dvh_compat_name(compatibility) + "]";
    lines.push_back(std::move(line));
    if (issue.level_class != kRejectedMissing) continue;
    const std::string folder = PathFolder(scene.name);
    lines.push_back("    looked in: the package's " + (folder.empty() ? std::string("own folder") : folder) +
                    ", its other folders, " +
                    (game_data.empty() ? std::string("no installed game") : dvh::file::Utf8Path(game_data)));
    const std::vector<std::string> editions = EditionsHolding(game_data, issue.subject);
    std::string alternative = "    alternative: ";
    if (editions.empty()) {
      alternative += "none";
    } else {
      alternative += "in another installed version, which a level of this one cannot use: ";
      for (std::size_t i = 0; i < editions.size(); ++i) alternative += (i ? ", " : "") + editions[i];
    }
    lines.push_back(std::move(alternative));
  }
  // Keeps the order of choice used in Uses: place, then why, then "missing". A PID without a place
  // but with loose pictures therefore reads "none, loose pictures".
  for (const LevelResource &resource : scene.resources)
    lines.push_back("  " + resource.type + " " + resource.name + ": " +
                    (!resource.place.empty() ? resource.place : !resource.why.empty() ? resource.why : "missing"));
  return lines;
}

// The linked flag is tested first, so the source_type of a linked package is not consulted;
// "migrated" and unknown types fall through to the last text.
std::string OriginWord(const LevelPackage &package) {
  if (package.linked) return "external folder";
  const std::string &type = package.source_type;
  if (type == "zip" || type == "7z" || type == "rar") return "imported archive";
  if (type == "folder") return "imported folder";
  return "installed by an earlier version";
}

std::vector<std::string> ReportLines(const LevelPackage &package, const LevelScene *scene,
                                     const fs::path &game_data) {
  std::vector<std::string> lines;
  lines.push_back("custom level " + package.id + ": compatibility report, origin " + OriginWord(package) +
                  ", platform Linux");
  if (!scene) lines.push_back("custom level " + package.id + ": no level of the package can be played");
  for (const LevelScene &level : package.scenes) {
    // The scene is matched by address, so it must be an element of package.scenes; an equal copy
    // would match nothing and leave the heading alone.
    if (scene ? &level != scene : level.compatibility() == 0) continue;
    for (const std::string &line : LevelProblems(package, level, game_data)) lines.push_back("custom level: " + line);
  }
  return lines;
}

}  // namespace dvh
