// The manifest of one package, written as "manifest.json" into its folder.
#pragma once

#include <string>
#include <vector>

#include "level_verdict.h"
#include "package_analysis.h"
#include "package_origin.h"

namespace dvh {

struct PackageManifest {
  std::string package_id;
  PackageOrigin origin;
  PackageAnalysis analysis;
  std::vector<std::string> missing_required;  // "level file name: file", in scene order
  std::vector<LevelVerdict> level_status;     // one per valid scene, in scene order
};

}  // namespace dvh
