// Checks for paths named by outside data (update entries, archive entries, paths written in
// level packages) before they are used below one of the program's folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dvh::file {

// Limits of a normalised relative path, in bytes.
inline constexpr std::size_t kMaxRelativePathBytes = 1024;
inline constexpr std::size_t kMaxPathSegmentBytes = 255;

// Checks `text` as a relative path ("/" or "\" separators) and writes its normal form
// (segments joined by "/", no "." segments, letter case kept) into `output`. Returns false
// with a short message in `*error` (when given) for an empty, absolute, drive-qualified,
// traversing, over-long or otherwise unsafe path; `output` then means nothing.
bool NormalizeRelativePath(std::string_view text, std::string &output, std::string *error);

// The verdict of NormalizeRelativePath without keeping the normal form.
bool IsSafeRelativePath(std::string_view text, std::string *error);

// True when any segment of `text` names one of the program's own data folders or files, or
// its extension is one an update must never bring (disc images, saves, logs, settings ...).
bool IsProtectedRelativePath(std::string_view text);

// True when `path` is `root` or lies inside it after both are resolved through the links of
// their existing parts. False when either cannot be resolved.
bool PathIsWithin(const std::filesystem::path &path, const std::filesystem::path &root);

// True when `path` is unsafe to reach from `root`: it is not lexically below the root, or a
// folder between the root and the final element is a symbolic link (or cannot be examined).
// Neither the root nor the final element is examined. This is a check only: a write it
// guards should go through OpenFileBeneath, which cannot be raced by a swapped folder.
bool HasReparseAncestor(const std::filesystem::path &path, const std::filesystem::path &root);

// True when `path` itself (a link is not followed) is an existing regular file.
bool IsRegularFile(const std::filesystem::path &path);

// The path's bytes as UTF-8 text, and back: the native encoding is taken to be UTF-8.
std::string Utf8Path(const std::filesystem::path &path);
std::filesystem::path PathFromUtf8(std::string_view text);

// True when the ZIP external attributes carry the Unix file type of a symbolic link
// (their top four bits are 0xA).
bool IsSymlinkZipEntry(std::uint32_t external_attributes);

// Opens the folder `relative` (a path NormalizeRelativePath accepts; empty for the root
// itself) below `root`, one component at a time with O_NOFOLLOW, so a folder on the way
// that is or becomes a symbolic link fails the call instead of leading elsewhere. With
// `create` the missing folders are made. Returns a descriptor to close, or -1 with a message.
int OpenDirectoryBeneath(const std::filesystem::path &root, std::string_view relative, bool create,
                         std::string *error);

// Opens the file `relative` below `root` as OpenDirectoryBeneath walks to its folder (made
// when `create_folders`), the file itself opened with `flags` | O_NOFOLLOW | O_CLOEXEC and
// `mode`, without waiting on what stands there: anything but a regular file is refused. Returns
// a descriptor to close (blocking), or -1 with a message.
int OpenFileBeneath(const std::filesystem::path &root, std::string_view relative, int flags, unsigned mode,
                    bool create_folders, std::string *error);

// Opens or makes files below one root one after another as OpenFileBeneath does, with less
// walking: the root is opened by its path as OpenFileBeneath opens it, at the first call (and at
// each next one while it cannot be), and kept, so the files go on into that folder even if
// another comes to stand at its path; and the folders on the way to each file stay open for the
// next ones. A held folder is looked at again in the folder above it, from the root down, before
// each use (its name, no link followed, must still be the folder that was opened: same device and
// inode); one that was replaced meanwhile (by a link, a file or another folder) or removed is
// walked afresh as OpenDirectoryBeneath walks it, so a link planted on the way between two files
// fails the second call exactly as OpenFileBeneath fails. The descriptors are closed with the
// object. One thread at a time.
class FilesBeneath {
 public:
  explicit FilesBeneath(std::filesystem::path root);
  ~FilesBeneath();
  FilesBeneath(const FilesBeneath &) = delete;
  FilesBeneath &operator=(const FilesBeneath &) = delete;

  // As OpenFileBeneath with the root given to the constructor.
  int Open(std::string_view relative, int flags, unsigned mode, bool create_folders, std::string *error);

 private:
  struct Held {
    std::string name;  // the segment, in the folder held before it (the root for the first)
    int fd = -1;
    std::uint64_t device = 0, inode = 0;
  };
  // The held descriptor of the folder `normal` (a normal form; empty for the root), walked and made
  // as needed; -1 with a message.
  int Reach(std::string_view normal, bool create, std::string *error);
  void Drop(std::size_t from);

  std::filesystem::path root_;
  int root_fd_ = -1;
  std::vector<Held> held_;  // the folders of the last walk, outermost first
};

// Makes a writer's temporary `relative` below `root` anew, the folders on the way walked as
// OpenDirectoryBeneath walks them (made when `create_folders`): whatever stands at the name and
// is no folder (a stale temporary, a link, a named pipe, a socket, a device) is removed first, a
// link itself and never what it points at; then the file is created exclusively (O_CREAT |
// O_EXCL, no link followed), so nothing that stood there is ever opened or waited on. A folder
// at the name is refused. Returns a write-only descriptor to close, or -1 with a message;
// `found` (when given) gets the st_mode of what stood at the name, 0 when nothing did.
int CreateFileBeneath(const std::filesystem::path &root, std::string_view relative, unsigned mode,
                      bool create_folders, std::string *error, unsigned *found = nullptr);

// Renames the entry `from` to `to` (both relative paths NormalizeRelativePath accepts) below
// `root`, each folder on the way opened as OpenDirectoryBeneath does, replacing `to` the way
// rename does. With a new file made by OpenFileBeneath (O_CREAT | O_EXCL) this replaces a
// file below the root without ever writing through a link. True on success.
bool RenameBeneath(const std::filesystem::path &root, std::string_view from, std::string_view to,
                   std::string *error);

}  // namespace dvh::file
