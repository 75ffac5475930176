// The manifest of one package, written as "manifest.json" into its folder.
#pragma once

#include <cstdint>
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

// The "manifest.json" text, schema 1.
std::string ManifestJson(const PackageManifest &manifest);
// Replaces the origin from a manifest of schema 1; false, origin unchanged, for anything else.
bool ReadManifestOrigin(const std::string &text, PackageOrigin &origin);
// The text is a JSON object whose "schema_version" is a number above 1.
bool ManifestIsNewer(const std::string &text);
// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970 UTC; empty when it is no calendar date.
std::string DateText(std::int64_t seconds);
// The seconds of a date in that form; 0 for any text not accepted.
std::int64_t DateOf(const std::string &text);

}  // namespace dvh
