// 7z reader over the LZMA SDK's decoder, with streamed decoding of large solid
// blocks into a private spool. Internal to the archive readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "archive_file.h"
#include "archive_reader.h"

extern "C" {
#include "7z.h"
}

namespace dvh {

// Opens a 7z archive (called by OpenArchive for the 7z signature). `cancelled` is asked before
// every read of the file for the reader's life, the header's and each block's decoding alike;
// `closing` goes to the reader's spool.
std::unique_ptr<ArchiveReader> OpenSevenZip(const std::filesystem::path &path, const ArchiveLimits &limits,
                                            ArchiveError &error, const ArchiveCancel &cancelled = {},
                                            const std::atomic<bool> *closing = nullptr);

// What the LZMA SDK may allocate for one archive's headers: at most `total` bytes held at once
// (what it frees is given back) and no single request above `largest`. A refused request is
// remembered, so that the SDK's memory error can be told apart as "too large".
class HeaderBudget {
 public:
  HeaderBudget(std::uint64_t total, std::uint64_t largest) : total_(total), largest_(largest) {}
  HeaderBudget(const HeaderBudget &) = delete;
  HeaderBudget &operator=(const HeaderBudget &) = delete;
  ~HeaderBudget();
  // The largest single request, once the archive's size is known.
  void set_largest(std::uint64_t largest) { largest_ = largest; }
  // From now on every request is refused while `*count` is above `most`: the SDK stores an
  // archive's file count before it allocates anything for the files, so an over-limit count is
  // refused before any array of it is built. And an encoded header, once the SDK has decoded it,
  // is judged against `most` by JudgeSevenZipHeader before the SDK parses it; a header refused so
  // is cut at its first byte, where the SDK then stops, and `judged()` tells why.
  void Watch(const std::uint32_t *count, std::uint64_t most) {
    count_ = count;
    most_ = most;
  }
  void *Allocate(std::size_t size);
  void Release(void *address);
  bool refused() const { return refused_; }
  ArchiveError judged() const { return judged_; }
  // What is kept before each block given; known only to the budget's code.
  struct Block;

 private:
  void JudgeDecoded(const Block *raw);

  std::uint64_t total_;
  std::uint64_t largest_;
  std::uint64_t used_ = 0;
  bool refused_ = false;
  const std::uint32_t *count_ = nullptr;
  std::uint64_t most_ = 0;
  // The blocks held, newest first, and the first one ever given: the buffer of the header as
  // stored.
  Block *held_ = nullptr;
  std::size_t held_count_ = 0;
  const void *first_ = nullptr;
  ArchiveError judged_ = ArchiveError::None;
};

// The budget of every 7z reader's headers: 64 MiB in all.
constexpr std::uint64_t kHeaderBudgetBytes = 64ull << 20;
// The most bytes one header of an archive of `archive_bytes` may declare, raw or decoded: 64 KiB
// for the streams and blocks plus 640 bytes for each entry `limits` allow (a path of Windows'
// 260 units with its properties), 5 MiB and 64 KiB under the defaults; and no more than 4,096
// times the archive's bytes (but 64 KiB always). The 7z tool packs the header of 8,191 empty
// files in one folder, paths of 250 characters, 1,346 to one, so the ratio leaves room for it.
// The SDK decodes and parses a header in one call that cannot be asked to stop; this keeps that
// call under a tenth of a second, and a small archive from making it decode megabytes.
std::uint64_t HeaderBytesBound(const ArchiveLimits &limits, std::uint64_t archive_bytes);

// True when block `block` has one packed stream and a Copy, LZMA or LZMA2 coder,
// optionally followed by one Delta or branch-converter filter.
bool IsStreamableBlock(const CSzArEx &db, unsigned block);

// Decodes block `block` as a stream with fixed buffers, handing the unpacked
// bytes to `sink` in order in pieces of at most 1 MiB.
ArchiveError StreamBlock(const CSzArEx &db, unsigned block, const ArchiveFile &file, const ArchiveSink &sink);

}  // namespace dvh
