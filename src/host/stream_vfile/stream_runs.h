// The runs a virtual sound pack is assembled from, shared by the corrected view and the merge.
#pragma once

#include <stdint.h>

#include <vector>

#include "stream_pack.h"

// Bytes [start, start + length) of the virtual file: from memory, or from a source at
// source_offset.
struct stream_run {
  uint64_t start, length;
  const uint8_t *memory;
  stream_read_fn read;
  void *user;
  uint64_t source_offset;
};

// Copies from the run holding offset (found by binary search) and the runs after it; the bytes
// copied, 0 at or past the end, -1 when a source read fails.
int64_t stream_runs_read(const std::vector<stream_run> &runs, uint64_t offset, void *destination,
                         uint64_t length);
