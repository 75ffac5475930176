/*
 * Walks a folder tree depth first, with one open directory stream for each level of recursion. The
 * budgets go down by reference, so they bound the whole tree and not a single folder. An error
 * found at any depth becomes the result of the level above, which ends its loop too.
 */
#include "folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "entry_names.h"

namespace dvh {
namespace {

ArchiveError WalkBelow(int dir, const std::string &root, const std::string &prefix, OddFiles odd,
                       std::uint64_t &files, std::uint64_t &folders, const ArchiveCancel &cancelled,
                       const FolderVisit &visit) {
  DIR *stream = ::fdopendir(dir);
  // The stream owns the descriptor only once fdopendir succeeds; after that closedir closes both.
  if (stream == nullptr) {
    ::close(dir);
    return ArchiveError::Unreadable;
  }
  ArchiveError result = ArchiveError::None;
  while (result == ArchiveError::None) {
    // A null from readdir means the end or an error, and only a cleared errno tells them apart.
    errno = 0;
    const dirent *found = ::readdir(stream);
    if (found == nullptr) {
      if (errno != 0) result = ArchiveError::Unreadable;
      break;
    }
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    if (cancelled && cancelled()) {
      result = ArchiveError::Cancelled;
      break;
    }
    const std::string relative = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
    struct stat st {};
    // The 1 is the separator, and equality is refused because PATH_MAX counts the terminating
    // zero.
    if (root.size() + 1 + relative.size() >= PATH_MAX ||
        ::fstatat(::dirfd(stream), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = ArchiveError::Unreadable;
      break;
    }
    ArchiveEntry entry;
    entry.name = ForwardSlashes(relative);
    if (S_ISLNK(st.st_mode)) {
      entry.symlink = true;
    } else if (S_ISDIR(st.st_mode)) {
      entry.directory = true;
    } else if (S_ISREG(st.st_mode)) {
      entry.size = static_cast<std::uint64_t>(st.st_size);
    } else if (odd == OddFiles::Refuse) {
      result = ArchiveError::Unsupported;
      break;
    } else {
      entry.unsupported = true;
    }
    std::uint64_t &left = entry.directory ? folders : files;
    if (left == 0) {
      result = ArchiveError::TooLarge;
      break;
    }
    --left;
    visit(entry, relative, st);
    // The visitor may have moved the entry away, as the folder reader's does, so the rest relies
    // on st and relative.
    if (!S_ISDIR(st.st_mode)) continue;
    // If the folder was swapped for a link since fstatat, this fails and the walk ends Unreadable.
    const int sub = ::openat(::dirfd(stream), found->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    result = sub < 0 ? ArchiveError::Unreadable
                     : WalkBelow(sub, root, relative, odd, files, folders, cancelled, visit);
  }
  ::closedir(stream);
  return result;
}

}  // namespace

ArchiveError WalkFolder(int dir, const std::string &root, OddFiles odd, std::uint64_t &files,
                        std::uint64_t &folders, const ArchiveCancel &cancelled, const FolderVisit &visit) {
  return WalkBelow(dir, root, "", odd, files, folders, cancelled, visit);
}

}  // namespace dvh
