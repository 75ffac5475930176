// The human-readable report of a package's analysis, as the analysis command line prints it.
#pragma once

#include <string>

#include "package_manifest.h"

namespace dvh {

// Three header lines, then the twelve sections in their fixed order, each with its title.
std::string AnalysisReport(const PackageManifest &manifest);

}  // namespace dvh
