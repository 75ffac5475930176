// Decoder of raw DEFLATE data (no zlib or gzip wrapper), used for compressed cabinet files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dvh {

// Decodes size bytes at data and appends the result to out, appending at most cap bytes.
// Back-references reach only into this call's output. True when the stream ends with a
// well-formed final block (bytes after it are ignored); false on any fault, with the bytes
// decoded so far left appended to out. A stream that ends without a final block, empty input
// included, was cut short and is a fault.
bool InflateRaw(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap);

// The same for cabinet data, a run of chunks each ended by a sync flush: the input may also end
// right after a sync flush (an empty stored block). Whether all chunks arrived is the caller's
// size check.
bool InflateRawChunks(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap);

// The decoder has a path for every processor ("portable") and one for processors with BMI2
// ("bmi2"), used by default where it runs; both give the same results. For tests and benches,
// which run every path: makes the named path the one used and returns true, or returns false
// when it does not run here; nullptr goes back to the default. Not for use while decoding.
bool InflateUsePath(const char *name);

}  // namespace dvh
