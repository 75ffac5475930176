// Decoder of raw DEFLATE data (no zlib or gzip wrapper), used for compressed cabinet files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dvh {

// Decodes size bytes at data and appends the result to out, appending at most cap bytes.
// Back-references reach only into this call's output. True only when the stream ends with a
// well-formed final block (bytes after it are ignored); false on any fault, including empty or
// truncated input, with the bytes decoded so far left appended to out.
bool InflateRaw(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap);

}  // namespace dvh
