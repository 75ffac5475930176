// What a 7z header declares, judged before the LZMA SDK parses it. Internal to the 7z reader.
#pragma once

#include <cstdint>
#include <span>

#include "archive_reader.h"

namespace dvh {

// Walks `header` (a 7z header, raw or decoded, from its first byte) the way the SDK's parser
// consumes it, without allocating, and judges what it declares:
// - TooLarge when it declares more files, or more streams of files, than `max_entries` (streams
//   that no files follow are listed as nothing);
// - Damaged when a property whose parse loops over every file or stream (the empty-stream,
//   attribute, time and name vectors, the pack and stream checksums) stands twice: the SDK would
//   loop again for each copy, eight turns for every byte it holds, and no writer repeats one;
// - Unsupported when folders are described in another stream, which no writer does and the walk
//   could not follow.
// None otherwise, including wherever the walk cannot go on because the SDK refuses the same
// bytes itself, after only as much work as the walk did.
ArchiveError JudgeSevenZipHeader(std::span<const unsigned char> header, std::uint64_t max_entries);

}  // namespace dvh
