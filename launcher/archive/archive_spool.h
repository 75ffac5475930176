// Private temporary folder that holds decoded entries of an archive, one file
// per entry index, for readers that cannot keep a decoded block in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "archive_reader.h"

namespace dvh {

class ArchiveSpool {
 public:
  // `closing` (may be null) is the owner's closing flag, asked when the spool ends.
  explicit ArchiveSpool(const std::atomic<bool> *closing = nullptr) : closing_(closing) {}
  // Removes the folder and everything in it (errors ignored); while `closing` is set it only
  // releases the lock and leaves the folder to RemoveStale.
  ~ArchiveSpool();
  ArchiveSpool(const ArchiveSpool &) = delete;
  ArchiveSpool &operator=(const ArchiveSpool &) = delete;

  // Creates a new folder "dvh-archive-<n><m>" (mode 0700) in the system's
  // temporary folder; true when the spool has a folder afterwards. The first
  // call of a process also removes spool folders that crashed runs left.
  bool Create();
  // Opens the new file of entry `index` for binary output; the stream's state
  // says whether it opened. The file is created exclusively, never reused. The
  // spool keeps a second name of it (".kept-<index>"), so that a reader's removal
  // of a cut-short file drops a name at once and its bytes go with the folder.
  std::ofstream Write(std::size_t index) const;
  // Streams entry `index` in pieces of at most 1 MiB; None only when exactly
  // `size` bytes were read to the end, Cancelled when the sink refuses.
  ArchiveError Read(std::size_t index, std::uint64_t size, const ArchiveSink &sink) const;

  const std::filesystem::path &folder() const { return folder_; }

  // Removes the "dvh-archive-" folders of this user whose owning process has
  // ended (their lock is free). Safe to call at any time.
  static void RemoveStale();

 private:
  std::filesystem::path folder_;
  int lock_fd_ = -1;  // held locked while the spool lives; marks the folder as in use
  const std::atomic<bool> *closing_ = nullptr;
};

}  // namespace dvh
