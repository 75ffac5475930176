// The finishing pass of every road that looks at a package: what the scene pass found carried
// back into the analysis (level scripts, script references, level-action types, map pictures,
// engine limits), each valid level's verdict, and the judgement of the whole package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import_result.h"
#include "import_status.h"
#include "level_scene.h"
#include "level_verdict.h"
#include "package_analysis.h"
#include "package_source.h"

namespace dvh {

// Called once per package after the scene pass; changes the analysis and, through the map
// pictures, the scenes' issues.
void FinishAnalysis(PackageAnalysis &analysis, const PackageSource &source, std::vector<LevelScene> &scenes);

// Serves the pictures that the worlds' map actions name from the package, as active runtime
// files under "maps/", and notes those it cannot serve on their level.
void PlaceMapPictures(PackageAnalysis &analysis, const PackageSource &source,
                      std::vector<LevelScene> &scenes);

// The largest value of a named world count over every world of every scene; 0 without worlds.
std::uint64_t MostOf(const std::vector<LevelScene> &scenes, std::string_view count);

// Raises the session limit `name` to at least `value`, appending it when absent.
void AtLeast(PackageAnalysis &analysis, const std::string &name, std::int64_t value,
             const std::string &source);

// One verdict per valid scene, in scene order.
std::vector<LevelVerdict> VerdictsOf(const std::vector<LevelScene> &scenes);

// Sets `ready`, `limited` and, on a failure, `text` (the level that explains it) of `result`;
// returns 0, or 8, 9, 10 or 11.
ImportStatus Judge(const PackageAnalysis &analysis, const std::vector<LevelScene> &scenes,
                   ImportResult &result);

}  // namespace dvh
