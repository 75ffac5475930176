// 7z reader over the LZMA SDK's decoder, with streamed decoding of large solid
// blocks into a private spool. Internal to the archive readers.
#pragma once

#include <filesystem>
#include <memory>

#include "archive_file.h"
#include "archive_reader.h"

extern "C" {
#include "7z.h"
}

namespace dvh {

// Opens a 7z archive (called by OpenArchive for the 7z signature). `cancelled` is asked before
// every read of the file for the reader's life, the header's and each block's decoding alike.
std::unique_ptr<ArchiveReader> OpenSevenZip(const std::filesystem::path &path, const ArchiveLimits &limits,
                                            ArchiveError &error, const ArchiveCancel &cancelled = {});

// True when block `block` has one packed stream and a Copy, LZMA or LZMA2 coder,
// optionally followed by one Delta or branch-converter filter.
bool IsStreamableBlock(const CSzArEx &db, unsigned block);

// Decodes block `block` as a stream with fixed buffers, handing the unpacked
// bytes to `sink` in order in pieces of at most 1 MiB.
ArchiveError StreamBlock(const CSzArEx &db, unsigned block, const ArchiveFile &file, const ArchiveSink &sink);

}  // namespace dvh
