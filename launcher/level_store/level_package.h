// One installed or linked package as the listing gives it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "level_scene.h"
#include "need.h"
#include "package_link.h"

namespace dvh {

struct LevelPackage {
  std::string id;                // also its folder's name under "custom_levels"
  std::filesystem::path root;    // where its level files are read: the linked folder, else folder
  std::filesystem::path folder;  // its own folder under "custom_levels", where its records lie
  bool linked = false;
  bool available = true;  // false when linked and its folder cannot be reached
  PackageLink link;       // meaningful only when linked
  std::string source_type;  // the manifest's, "external" when linked, "migrated" without a manifest
  std::vector<LevelScene> scenes;
  std::string readme;  // package path of its chosen readme
  Need need_ce = kNeedNone;
  Need need_krv = kNeedNone;
  bool config_warnings = false;
  std::int64_t imported_at = 0;  // seconds since 1970; what "newest" and "oldest" sort on
  std::string layout_type;
  bool records_written = false;  // its records were found current or rewritten in this listing
  bool from_listing = false;     // the levels came from the stored listing record
  std::vector<std::string> notes;

  // Its playable levels: the ready or limited scenes, or the start level alone.
  std::vector<const LevelScene *> levels() const;
  // The scenes it shows as rows of the list.
  std::vector<const LevelScene *> rows() const;
};

}  // namespace dvh
