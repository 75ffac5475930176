// Reader over a plain folder. Entries are opened again at extraction relative
// to the root's descriptor, one component at a time with O_NOFOLLOW, and must
// still be the file that was listed: a tree changed after listing cannot make
// the reader deliver a file from outside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "archive_internal.h"
#include "archive_reader.h"
#include "dvh_file_open.h"
#include "entry_names.h"
#include "folder_walk.h"

namespace dvh {
namespace {

constexpr std::size_t kPiece = 1048576;

// What the listing saw of one entry, to check the file opened for extraction against.
struct ListedFile {
  std::string relative;  // on-disk relative path, native bytes, "/" between components
  dev_t device = 0;
  ino_t inode = 0;
  bool odd = false;  // a pipe, a device or a socket, listed and never opened
};

class FolderReader final : public ArchiveReader {
 public:
  ~FolderReader() override {
    if (root_fd_ >= 0) ::close(root_fd_);
  }

  ArchiveError Open(const std::filesystem::path &folder, const ArchiveLimits &limits, OddFiles odd,
                    const ArchiveCancel &cancelled);
  ArchiveError Extract(std::size_t index, const ArchiveSink &sink) override;

  std::filesystem::path root;

 private:
  int root_fd_ = -1;
  std::vector<ListedFile> listed_;
};

ArchiveError FolderReader::Open(const std::filesystem::path &folder, const ArchiveLimits &limits, OddFiles odd,
                                const ArchiveCancel &cancelled) {
  namespace fs = std::filesystem;
  root = folder;
  std::error_code ec;
  if (!fs::is_directory(fs::status(root, ec)) || ec) return ArchiveError::Unreadable;
  // The root itself may be reached through a link; what lies below it may not.
  root_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ < 0) return ArchiveError::Unreadable;

  // A walk of its own, so the root's descriptor stays for the extractions.
  const int walk = ::openat(root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (walk < 0) return ArchiveError::Unreadable;
  // Folders and files count against the one entry limit.
  std::uint64_t left = limits.max_entries;
  return WalkFolder(walk, root.native(), odd, left, left, cancelled,
                    [&](ArchiveEntry &entry, const std::string &relative, const struct stat &st) {
                      ListedFile listed;
                      listed.relative = relative;
                      if (S_ISREG(st.st_mode)) {
                        listed.device = st.st_dev;
                        listed.inode = st.st_ino;
                      }
                      listed.odd = entry.unsupported;
                      CheckEntryName(entry);
                      entries.push_back(std::move(entry));
                      listed_.push_back(std::move(listed));
                    });
}

ArchiveError FolderReader::Extract(std::size_t index, const ArchiveSink &sink) {
  if (index >= entries.size()) return ArchiveError::Unsupported;
  const ArchiveEntry &entry = entries[index];
  if (entry.directory || IsRefusedEntry(entry)) return ArchiveError::Unsupported;
  const ListedFile &listed = listed_[index];
  // Opening a pipe or a device can wait or act on it.
  if (listed.odd) return ArchiveError::Unsupported;

  // Beneath the root opened at listing, through no link, and never waiting on what is there.
  const int fd = dvh_open_regular_beneath(root_fd_, listed.relative.c_str(), nullptr, 0);
  if (fd < 0) return ArchiveError::Unreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != listed.device || st.st_ino != listed.inode ||
      static_cast<std::uint64_t>(st.st_size) != entry.size) {
    ::close(fd);
    return ArchiveError::Unreadable;
  }
  // A small entry takes a buffer its size and one byte more, which still shows a longer one.
  std::vector<unsigned char> buffer(entry.size < kPiece ? static_cast<std::size_t>(entry.size) + 1 : kPiece);
  ArchiveError result = ArchiveError::None;
  std::uint64_t total = 0;
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      result = ArchiveError::Unreadable;
      break;
    }
    if (got == 0) break;
    // A file that grows while it is read is not the file that was listed.
    total += static_cast<std::uint64_t>(got);
    if (total > entry.size) {
      result = ArchiveError::Unreadable;
      break;
    }
    if (!sink(buffer.data(), static_cast<std::size_t>(got))) {
      result = ArchiveError::Cancelled;
      break;
    }
  }
  ::close(fd);
  if (result == ArchiveError::None && total != entry.size) return ArchiveError::Unreadable;
  return result;
}

}  // namespace

std::unique_ptr<ArchiveReader> OpenFolder(const std::filesystem::path &folder, const ArchiveLimits &limits,
                                          ArchiveError &error, OddFiles odd, const ArchiveCancel &cancelled) {
  auto reader = std::make_unique<FolderReader>();
  error = reader->Open(folder, limits, odd, cancelled);
  if (error != ArchiveError::None) return nullptr;
  return reader;
}

}  // namespace dvh
