// What an import would make of a package, judged straight from the archive or folder without
// copying anything, and the two command-line modes that print it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "import_result.h"
#include "level_scene.h"
#include "package_analysis.h"
#include "package_file.h"

namespace dvh {

struct AnalysisResult {
  ImportResult result;
  std::string report;         // empty when the analysis stopped early
  std::string manifest_json;  // empty when the analysis stopped early
  std::string source_type;    // "folder", "zip", "7z" or "rar"
  std::string source_sha256;  // empty for a folder
  std::uint64_t source_size = 0;
  PackageAnalysis analysis;
  std::vector<LevelScene> scenes;
  std::vector<PackageFile> files;  // the planned files in plan order
};

// `source` an archive or a folder; `game` an installed edition's data folder or empty. Writes
// nothing; a status 0 means the package can be installed.
AnalysisResult AnalyzeLevelSource(const std::filesystem::path &source, const std::filesystem::path &game,
                                  const ArchiveLimits &limits);

// The detail of a result line after the status's title: the result's text, or for an entry of a
// package folder that is neither file nor folder what it is ("L/odd is a named pipe; a level
// folder holds only files and folders"); empty when there is none.
std::string ResultDetail(const ImportResult &result);

// A package text made safe for a terminal as the log does it (dvh_log_escape): control bytes
// other than the line end and bytes of no valid UTF-8 are shown escaped. With `one_line` the line
// end is shown escaped too: a name set into a line of a report must not start lines of its own.
std::string TerminalText(const std::string &text, bool one_line = false);

}  // namespace dvh

extern "C" {
// --analyze-custom-level: prints the report (or the manifest JSON), the import log and the
// result line; 0 when the package can be installed, else 1. `game` may be null.
int dvh_analyze_custom_level(const char *package, const char *game, int json);
}
