// Where an installed package came from; written into its manifest and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvh {

struct PackageOrigin {
  std::string source_type;  // "zip", "7z", "rar", "folder"; the link's and refresh's own values
  std::string source_name;  // the archive's or folder's name
  std::string source_hash;  // SHA-256 hex of the staged files as a whole
  std::vector<std::string> refused_files;  // "name - reason", in refusal order, at most 512
  std::int64_t imported_at = 0;            // seconds since 1970 UTC; 0 when not imported
};

}  // namespace dvh
