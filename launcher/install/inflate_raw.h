// Decoder of raw DEFLATE data (no zlib or gzip wrapper), used for compressed cabinet files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dvh {

// Decodes size bytes at data and appends the result to out, appending at most cap bytes.
// Back-references reach only into this call's output. True when the stream ends with a
// well-formed final block (bytes after it are ignored) or when the input stops cleanly where a
// block header is due (empty input, sync-flushed chunks); false on any fault, including input
// that runs out inside a block, with the bytes decoded so far left appended to out.
bool InflateRaw(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap);

}  // namespace dvh
