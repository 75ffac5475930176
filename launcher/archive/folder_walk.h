// The one walk of a folder's tree, for the folder reader and for the listing of a staged copy:
// each entry looked at relative to its folder's descriptor (no link followed), never by its whole
// path again, so that a folder swapped for a link while the walk runs cannot lead it elsewhere.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

#include "archive_reader.h"

namespace dvh {

// One entry as the walk found it: `entry` named by its path below the root with "/" between
// components, a file's size, folder, link or (for a pipe, a device or a socket) unsupported
// set; `relative` the same path in the system's own bytes; `st` what fstatat said of it.
using FolderVisit =
    std::function<void(ArchiveEntry &entry, const std::string &relative, const struct stat &st)>;

// Walks the folder `dir` (a descriptor this takes and closes), which is or lies in the folder
// `root`, and gives each entry to `visit`: each folder's entries in its own order, a folder's
// entries right after it, links listed and not entered. Before each entry `cancelled` is asked
// (Cancelled). Unreadable when an entry cannot be examined, a folder cannot be listed or its path
// would be longer than the system takes by name (PATH_MAX); with OddFiles::Refuse a pipe, a
// device or a socket ends the walk Unsupported; TooLarge past the budgets, counted down as they
// are spent: the folders against `folders`, every other entry against `files` (the two may be
// one counter). Names are not checked.
ArchiveError WalkFolder(int dir, const std::string &root, OddFiles odd, std::uint64_t &files,
                        std::uint64_t &folders, const ArchiveCancel &cancelled, const FolderVisit &visit);

}  // namespace dvh
