// What a level that is not ready shows the player and a problem report: its reasons, the names
// of the levels it leads to that its package lacks, the label of each issue kind, and the plain
// lines of a level's problem report for the launcher's log.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "level_package.h"
#include "level_reason.h"
#include "level_scene.h"

namespace dvh {

// The issues that are not ready, the invalid ones first, each group in issue order.
std::vector<LevelReason> ReasonsOf(const LevelScene &scene);
// The levels a ready or limited scene leads to that its package lacks; none for other states.
std::vector<std::string> LevelNotes(const LevelScene &scene);
// "Note" ... "Security problem" for kinds 0 to 7, "Unclassified problem" for any other.
const char *IssueKindLabel(int kind);
// The report lines of one level of the package; `game_data` is the selected edition's "data"
// folder or empty. A missing file is also looked for in the other installed editions.
std::vector<std::string> LevelProblems(const LevelPackage &package, const LevelScene &scene,
                                       const std::filesystem::path &game_data);
// The report of a package for one of its scenes (the same element), or with none for every
// level of it that is not ready.
std::vector<std::string> ReportLines(const LevelPackage &package, const LevelScene *scene,
                                     const std::filesystem::path &game_data);
// "external folder", "imported archive", "imported folder" or "installed by an earlier version".
std::string OriginWord(const LevelPackage &package);

}  // namespace dvh
