// Pieces shared by the concrete readers; not for callers of the readers.
#pragma once

#include <filesystem>
#include <memory>

#include "archive_reader.h"

namespace dvh {

// Normalises `entry.name` when it is a safe relative path (a folder keeps its
// trailing "/"), and marks the entry `unsupported` when it is not: empty,
// absolute, drive-qualified, traversing, holding NUL or control bytes. The
// readers refuse to extract such an entry, so a package cannot deliver a file
// outside its root.
void CheckEntryName(ArchiveEntry &entry);

// True when the reader must not hand out the entry's bytes: an unsafe name or a
// symbolic link (whose bytes would be its target).
bool IsRefusedEntry(const ArchiveEntry &entry);

// Builds the LZMA SDK's CRC-32 table, which the 7z and the RAR readers share, once per process
// and thread-safely; every reader calls it before its first CRC.
void EnsureLzmaCrcTable();

std::unique_ptr<ArchiveReader> OpenZip(const std::filesystem::path &path, const ArchiveLimits &limits,
                                       ArchiveError &error, const ArchiveCancel &cancelled);

}  // namespace dvh
