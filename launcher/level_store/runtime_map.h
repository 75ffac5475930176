// The hand-over from the analysis to the game run: "runtime.map", the record that tells the
// play side the package's scenes and their compatibility, its placements, sound packs,
// loading pictures, session settings and limits, scripts, actions and needs; and the checks
// and names around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_verdict.h"
#include "package_analysis.h"
#include "package_file.h"

namespace dvh {

// The record's text: its head, then one directive line per entry in the fixed group order.
std::string RuntimeMap(const PackageAnalysis &analysis, const std::vector<LevelVerdict> &verdicts);
// Every placement is a normalised game path with a folder, of a type a package may place,
// served from one of the package's files, and unique ignoring case; sound packs and loading
// pictures come from the package's files. On false `problem` names the offending path.
bool RuntimeIsSafe(const PackageAnalysis &analysis, const std::vector<PackageFile> &files, std::string &problem);
// The path has a file type and it is none a package may not place (programs, scripts, ini files).
bool IsGamePath(const std::string &path);
// ".runtime/loading" + n + ".tga": where converted loading picture n is kept.
std::string LoadingPictureFile(std::uint64_t n);

}  // namespace dvh
