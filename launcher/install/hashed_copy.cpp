/*
 * Copies all jobs in rounds: each round reads and writes one step per unfinished file, hashes
 * those steps together and then reports progress. Part files are opened for every job before any
 * byte is read, and committing starts only after every input has ended, so a read failure or a
 * cancel leaves all targets untouched.
 */
#include "hashed_copy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "dvh_hash.h"
#include "file_reader.h"

namespace dvh {
namespace {

constexpr size_t kStep = 1u << 20;

// One file's state: got is the size of its current step and hashed how much of that step the hash
// has taken.
struct Lane {
  PartFileWriter writer;
  dvh_sha256_t ctx;
  size_t got = 0, hashed = 0;
  bool done = false;
};

}  // namespace

bool CopyTogether(const CopyJob *jobs, size_t n, const std::function<bool(uint64_t)> &progress,
                  std::string *digests, std::string &error) {
  std::vector<Lane> lanes(n);
  for (size_t i = 0; i < n; ++i) {
    if (!lanes[i].writer.Open(jobs[i].target)) {
      error = jobs[i].cannot_create;
      return false;  // the writers' destructors remove the part files
    }
    dvh_sha256_init(&lanes[i].ctx);
  }
  std::unique_ptr<uint8_t[]> buffers(new uint8_t[n * kStep]);
  std::vector<dvh_sha256_t *> ctx;
  std::vector<const void *> data;
  for (;;) {
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      Lane &lane = lanes[i];
      // Reset even for a finished file, so that the hash and progress loops below pass over it.
      lane.got = lane.hashed = 0;
      if (lane.done) continue;
      uint8_t *buffer = buffers.get() + i * kStep;
      if (!jobs[i].input->Read(buffer, kStep, lane.got)) {
        error = jobs[i].cannot_read;
        return false;
      }
      lane.done = lane.got == 0;
      if (lane.done) continue;
      any = true;
      if (!lane.writer.Write(buffer, lane.got)) {
        error = jobs[i].cannot_write;
        return false;
      }
    }
    if (!any) break;
    // Steps of different lengths go through the hash in turns: each takes from every unfinished
    // step the length the shortest of them still has.
    while (digests) {
      ctx.clear();
      data.clear();
      size_t length = SIZE_MAX;
      for (size_t i = 0; i < n; ++i) {
        Lane &lane = lanes[i];
        if (lane.hashed == lane.got) continue;
        ctx.push_back(&lane.ctx);
        data.push_back(buffers.get() + i * kStep + lane.hashed);
        // Steps of 5, 3 and 8 bytes take three turns: 3 bytes of all three, 2 of the first and
        // last, then 3 of the last alone.
        length = std::min(length, lane.got - lane.hashed);
      }
      if (ctx.empty()) break;
      dvh_sha256_update_lanes(ctx.data(), data.data(), ctx.size(), length);
      // Picks the same files as the loop above, since hashed has not changed in between; each
      // therefore advances by exactly what was hashed.
      for (Lane &lane : lanes)
        if (lane.hashed != lane.got) lane.hashed += length;
    }
    for (const Lane &lane : lanes) {
      if (lane.got == 0 || !progress) continue;
      if (!progress(lane.got)) {
        error = "cancelled";
        return false;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!lanes[i].writer.Commit()) {
      error = jobs[i].cannot_finish;
      return false;
    }
    if (digests) {
      char hex[DVH_SHA256_HEX_SIZE];
      dvh_sha256_hex(&lanes[i].ctx, hex);
      digests[i] = hex;
    }
  }
  return true;
}

}  // namespace dvh
