// The one entry of the package analysis.
#pragma once

#include "package_analysis.h"
#include "package_source.h"

namespace dvh {

// Runs the analysis's passes over the source in their fixed order and returns what they found:
// layout and mod root, levels, readmes, settings, sound packs, loading pictures, runtime
// placements (in placement order), install actions, dependencies, features and warnings. Reads
// only through the source, writes nothing, never fails: problems become warnings. Analyses of
// different sources may run at once on different threads.
PackageAnalysis AnalyzePackage(const PackageSource &source);

}  // namespace dvh
