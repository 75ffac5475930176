// The outcome of an import or a link, or of a step inside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import_status.h"
#include "refused_file.h"

namespace dvh {

struct ImportResult {
  ImportStatus status = kImportUnreadable;
  std::string text;  // the detail that goes with the status
  std::string package_id;
  std::uint64_t files_count = 0;  // files copied
  std::uint64_t refused = 0;      // files refused, also beyond those listed
  std::vector<RefusedFile> refused_files;  // at most 512
  std::uint64_t ready = 0;
  std::uint64_t limited = 0;
  std::vector<std::string> log;  // the import log lines
  // What the entry `text` names is, when a folder was refused for holding it ("a named pipe",
  // "a socket", "a character device", ...); empty otherwise.
  std::string odd_kind;
};

}  // namespace dvh
