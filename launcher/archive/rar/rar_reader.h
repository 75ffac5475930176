// The RAR package reader: RAR 1.5 to 4.x and RAR 5 archives listed by the
// system's own header parser and decoded by its own unpackers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "archive_reader.h"

namespace dvh {

// Most headers read while listing: for each entry the limit allows, its file header and the
// service headers a writer adds to a file (its streams, its access list), and beyond those the
// archive's own (marker, main, comment, quick open, recovery record, end and the like). Past
// them the archive is too large: headers that list nothing would otherwise cost the reader time
// by the file's size, not by what it lists.
constexpr std::uint64_t kRarHeadersPerEntry = 8;
constexpr std::uint64_t kRarArchiveHeaders = 64;

// Opens the RAR archive at `path` and lists it completely under `limits`.
// `error` is always written: None with a reader, the reason without one. The
// first Extract decodes every entry once, in archive order, into a private
// spool; every Extract then serves its entry from there. `cancelled` is asked before each
// header while listing and with each piece decoded while spooling; a spool it ends leaves
// every Extract of the reader Cancelled. `closing` goes to the spool.
std::unique_ptr<ArchiveReader> OpenRar(const std::filesystem::path &path, const ArchiveLimits &limits,
                                       ArchiveError &error, const ArchiveCancel &cancelled = {},
                                       const std::atomic<bool> *closing = nullptr);

}  // namespace dvh
