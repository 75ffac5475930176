// The input of an import or a link, built by the Custom Levels page.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>

#include "import_result.h"

namespace dvh {

struct ImportRequest {
  std::filesystem::path source;     // the archive or folder
  std::filesystem::path user_data;  // the user-data root; the store works in its "custom_levels"
  std::filesystem::path game;       // the selected edition's "data" folder; empty when none
  bool is_folder = false;           // the source is a folder (imports only)
  // Told the outcome before the import's temporaries are removed (ImportHooks::verdict); may
  // be empty.
  std::function<void(const ImportResult &)> verdict;
  // The closing flag of the task that runs the import or the link (ImportHooks::closing); may be
  // null.
  const std::atomic<bool> *closing = nullptr;
};

}  // namespace dvh
