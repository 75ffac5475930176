// The names and folders that identify the player and the machine, which the scrubber removes
// from a report's texts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dvh {

// Each list keeps insertion order, holds no empty entry and no two equal entries. Entries are
// the bytes as given: the scrubber trims slashes and folds case itself.
struct PrivateFacts {
  std::vector<std::string> user_names;      // "<user>"
  std::vector<std::string> computer_names;  // "<computer>"
  std::vector<std::string> home_folders;    // "<home>"
  std::vector<std::string> install_folders; // "<install>": the program's own folders
  std::vector<std::string> log_folders;     // "<logs>": where the game logs go, wherever that is
};

// USER, LOGNAME, HOME and the host name, then `paths` (the folders the caller knows) as
// install folders and `log_folders` as log folders. Never fails: what the system does not tell
// adds nothing.
PrivateFacts GatherPrivateFacts(const std::vector<std::filesystem::path> &paths,
                                const std::vector<std::filesystem::path> &log_folders = {});

}  // namespace dvh
