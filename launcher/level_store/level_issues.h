// The package-wide findings of an analysis as issues on every valid level, and the small
// operations around level issues: a file a level lacks, the class a package warning gets, the
// "missing required" summary, the host features a level needs and the digest of a package's files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "level_issue.h"
#include "level_scene.h"
#include "package_analysis.h"

namespace dvh {

// The class the issue of a package warning gets.
LevelClass WarningPolicy(const std::string &code);

// Appends the package's dependencies, features and warnings, as one list of issues in that
// order, to every valid scene; invalid scenes get none. `game` may be empty.
void AddPackageIssues(const PackageAnalysis &analysis, const std::filesystem::path &game,
                      std::vector<LevelScene> &scenes);

// Records a file the level needs and lacks: in `missing` and as an issue of class
// REJECTED_MISSING. Duplicates are kept.
void Lacks(LevelScene &scene, const std::string &code, const std::string &file, const std::string &detail);

// "scene file: missing file" for every missing file of every scene, in order.
std::vector<std::string> MissingOf(const std::vector<LevelScene> &scenes);

// The host features a level needs, ascending in byte order, each once.
std::vector<std::string> RequiredFeatures(const PackageAnalysis &analysis, const LevelScene &scene);

// The SHA-256 hex over each file's lower-case path, path and value, in the order of the
// lower-case path with the path breaking ties.
std::string HashOf(const std::map<std::string, std::string> &files);

}  // namespace dvh
