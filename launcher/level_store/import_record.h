// Everything the import log reports about one import, link or analysis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import_status.h"
#include "level_scene.h"
#include "package_analysis.h"
#include "refused_file.h"

namespace dvh {

// One text file of a source.
struct TextFile {
  std::string name;
  std::string sha256;  // empty when not read (over 8 MiB or unreadable)
  std::uint64_t size = 0;
  bool is_text = false;
  bool readme = false;  // scores above 59 as a level readme
};

struct ImportRecord {
  // "zip", "7z", "rar", "folder", "external" for a link; "archive" only for an archive that
  // could not be opened at all.
  std::string source_type;
  std::string source_name;
  std::string source_path;
  std::uint64_t source_size = 0;
  std::string source_sha256;
  std::string package_id;
  std::uint64_t files_found = 0;
  std::vector<TextFile> texts;  // at most 256
  std::uint64_t texts_skipped = 0;
  std::vector<std::string> accepted;
  std::vector<RefusedFile> refused;
  PackageAnalysis analysis;
  std::vector<LevelScene> scenes;
  ImportStatus status = kImportUnreadable;
  std::string text;  // the detail that goes with the status
};

}  // namespace dvh
