// Copying files through part files while hashing them, several files at once so that the hash can
// take their bytes together (dvh_sha256_update_lanes). Shared by the disc image reader and the
// folder road of the installer, so both copy alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace dvh {

// The bytes of one file to copy, from the start.
class CopyInput {
 public:
  virtual ~CopyInput() = default;
  // Reads up to size bytes into buffer and sets got; got 0 is the end. False on a read failure.
  virtual bool Read(uint8_t *buffer, size_t size, size_t &got) = 0;
};

// One file of a copy: its input and target, and the reasons its failures are given.
struct CopyJob {
  CopyInput *input = nullptr;
  std::filesystem::path target;
  std::string cannot_create;  // the target's part file cannot be opened
  std::string cannot_read;    // the input fails
  std::string cannot_write;   // writing the part file fails
  std::string cannot_finish;  // the part file cannot be committed
};

// Copies n jobs in steps of at most 1 MiB per file (one buffer of that size per file), calling
// progress with each step's byte count (false cancels with the reason "cancelled"). When digests
// is given, digests[i] becomes the SHA-256 of job i's bytes. The targets are committed only once
// every input is complete; on a failure none is, the part files are removed and error holds the
// reason.
bool CopyTogether(const CopyJob *jobs, size_t n, const std::function<bool(uint64_t)> &progress,
                  std::string *digests, std::string &error);

}  // namespace dvh
