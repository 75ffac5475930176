// Uniform, limited, streamed view of a level package: a ZIP, 7z or RAR
// archive or a plain folder. Readers report only an ArchiveError; they log
// nothing and throw nothing for bad data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dvh {

// Outcome of opening a reader and of Extract. The numbers are stored by
// callers; do not renumber.
enum class ArchiveError : int {
  None = 0,         // success
  Unreadable = 1,   // a file could not be opened, sized, listed or read
  Unsupported = 2,  // unknown signature, method, coder chain or entry kind
  Damaged = 3,      // inconsistent or truncated structures, CRC mismatch, bad name
  TooLarge = 4,     // an ArchiveLimits field is exceeded
  Cancelled = 5,    // the sink returned false
  OutOfMemory = 6,  // memory for decoding could not be obtained
};

// "None", "Unreadable", ... for the values above; "Unknown" otherwise.
const char *ArchiveErrorName(ArchiveError error);

// One entry of a reader.
struct ArchiveEntry {
  std::string name;          // relative path, UTF-8, "/" as the only separator
  std::uint64_t size = 0;    // unpacked bytes; 0 for folders and folder-reader links
  bool directory = false;    // the entry is a folder
  bool symlink = false;      // the entry is a symbolic link
  bool unsupported = false;  // known at open time not to be extractable
};

// Reading limits. The defaults are what every caller passes.
struct ArchiveLimits {
  std::uint64_t max_archive_bytes = 1073741824ull;  // largest archive file
  std::uint64_t max_entry_bytes = 536870912ull;     // largest unpacked entry
  std::uint64_t max_total_bytes = 2147483648ull;    // all entries / spool budget
  std::uint64_t max_entries = 8192;                 // most entries listed
  std::uint64_t stream_block_bytes = 134217728ull;  // solid block above this streams to the spool
  std::uint64_t max_block_bytes = 268435456ull;     // most a block not streamed may hold in memory
};

// Receives consecutive non-empty pieces of an entry's bytes; answers false to stop.
using ArchiveSink = std::function<bool(const unsigned char *, std::size_t)>;

// Abstract reader. `entries` is complete when the reader is returned and never
// changes; an entry's position is its index for Extract. One thread at a time.
class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;

  // Streams entry `index` to `sink` in order. Cancelled when the sink answers
  // false; a non-zero error for an index outside `entries`. May be called any
  // number of times, for any entry, in any order.
  virtual ArchiveError Extract(std::size_t index,
                               const std::function<bool(const unsigned char *, std::size_t)> &sink) = 0;

  // Names the entries the caller will extract, before its first Extract. A reader that decodes
  // more than an entry's own bytes to reach it (a 7z block) judges that cost here by what the
  // archive declares, TooLarge over the limits, and from then on keeps the bytes of the named
  // entries as it decodes, so that each block is decoded once whatever the order and number of
  // extractions, and drops the bytes of all others. An entry not named can still be extracted, at
  // the cost of decoding its block again. Until this is called every entry counts as named.
  virtual ArchiveError Take(const std::vector<std::size_t> &indices) {
    (void)indices;
    return ArchiveError::None;
  }

  std::vector<ArchiveEntry> entries;
};

// Asked while a reader opens; true ends the open with Cancelled. Extraction asks its sink instead.
using ArchiveCancel = std::function<bool()>;

// Opens a ZIP, 7z or RAR archive recognised by its first six bytes. `error` is
// always written: None with a reader, the reason with an empty pointer. The ZIP
// reader asks `cancelled` before each read of the file while it lists its directory;
// the 7z and RAR readers ask it while they list and again while they decode. `closing` (may be
// null) is the running task's closing flag: set when the reader ends, its spool is left to the
// next start's sweep (ArchiveSpool).
std::unique_ptr<ArchiveReader> OpenArchive(const std::filesystem::path &path, const ArchiveLimits &limits,
                                           ArchiveError &error, const ArchiveCancel &cancelled = {},
                                           const std::atomic<bool> *closing = nullptr);

// What a folder reader does with a named pipe, a device or a socket it meets: refuse the whole
// folder (Unsupported), or list it as an entry marked `unsupported`, which is never opened.
enum class OddFiles { Refuse, List };

// Lists a plain folder recursively under `limits`; same contract as OpenArchive
// (`cancelled` is asked before each entry of the walk).
std::unique_ptr<ArchiveReader> OpenFolder(const std::filesystem::path &folder, const ArchiveLimits &limits,
                                          ArchiveError &error, OddFiles odd = OddFiles::Refuse,
                                          const ArchiveCancel &cancelled = {});

// True when the file holds at least six bytes that start with a known
// signature. Applies no limit and does not open the archive.
bool IsArchiveKnown(const std::filesystem::path &path);

}  // namespace dvh
