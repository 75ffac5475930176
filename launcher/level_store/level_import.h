// The import of one level package, a ZIP, 7z or RAR archive or a folder, into its own folder
// under "custom_levels". Until the copy is complete and checked nothing is written there but
// one fresh staging folder: the files are unpacked into it, digested, sized again from disk,
// analysed, judged, checked for duplicates and given their records, and only then is the
// staging folder renamed into place in one step. Every other outcome changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "archive_reader.h"
#include "import_hooks.h"
#include "import_request.h"
#include "import_result.h"

namespace dvh {

// The import task's body: `progress` gets (phase, per-mille, 1000) and must be set;
// `cancelled` answers true to stop the import.
ImportResult RunImport(const ImportRequest &request,
                       const std::function<void(const std::string &, std::int64_t, std::int64_t)> &progress,
                       const std::function<bool()> &cancelled);

// `game` is the selected edition's "data" folder, or empty when none is selected.
ImportResult ImportLevelArchive(const std::filesystem::path &archive, const std::filesystem::path &user_data,
                                const ImportHooks &hooks, const ArchiveLimits &limits,
                                const std::filesystem::path &game);
// A folder inside "custom_levels", or one holding it, is refused before anything is read.
ImportResult ImportLevelFolder(const std::filesystem::path &folder, const std::filesystem::path &user_data,
                               const ImportHooks &hooks, const ArchiveLimits &limits,
                               const std::filesystem::path &game);

// The start's sweep of what imports left behind: the staging folders under "custom_levels" of
// `user_data` that no living operation holds, and the 7z spools whose owner has ended. An exit
// leaves both (ImportHooks::closing).
void CleanImportLeftovers(const std::filesystem::path &user_data);

// The SHA-256 hex of a whole file (the corpus scan tells copies of an archive by it); empty when
// the file cannot be read.
std::string ArchiveSha256(const std::filesystem::path &path);

}  // namespace dvh
