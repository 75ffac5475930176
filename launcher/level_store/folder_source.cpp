/*
 * Lists the files of a package folder and reads them back, with every read held to that listing.
 * ListedPackageFiles parts the entries into package files and entries of a kind that cannot be
 * read; FolderSource wraps the files in two read functions that both end in ReadListed, which
 * refuses a name not listed or a file whose size has changed. The remaining functions put into
 * words why a listing failed or which odd file a folder holds.
 */
#include "folder_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <utility>

#include "archive_reader.h"
#include "dvh_file_open.h"
#include "path_safety.h"
#include "record_file.h"
#include "text_helpers.h"

namespace dvh {
namespace {

// Reads the listed file whole (at most `count` bytes) or its first `count` bytes; false when it
// is not the file the list names.
bool ReadListed(const std::filesystem::path &folder, const std::map<std::string, std::uint64_t> &sizes,
                const std::string &name, std::uint64_t count, bool whole, std::string &out) {
  // Cleared first and filled only on success, so a failed read never leaves old or partial bytes
  // in `out`.
  out.clear();
  const auto listed = sizes.find(name);
  // A whole read larger than the limit is refused, not cut short.
  if (listed == sizes.end() || (whole && listed->second > count)) return false;
  const int fd = OpenRegularBeneath(folder, name);
  if (fd < 0) return false;
  struct stat st {};
  // Asked of the open descriptor and not of the path, so the size is that of the very file read
  // below.
  bool ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == listed->second;
  // A head of 16 from a file of 100 bytes makes room for 16, a head of 200 for 100. After a failed
  // check nothing is reserved.
  std::string bytes(ok ? static_cast<std::size_t>(std::min<std::uint64_t>(count, listed->second)) : 0, '\0');
  std::size_t done = 0;
  // read may return less than asked or be interrupted by a signal, so it is repeated; 0 means the
  // file ended early.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A whole read needs every byte, while a head may be shorter but not empty. An empty file
  // therefore succeeds when read whole and fails when its head is asked for.
  if (!ok || (whole && done != bytes.size()) || (!whole && done == 0)) return false;
  bytes.resize(done);
  out = std::move(bytes);
  return true;
}

}  // namespace

// An empty result may mean a folder without files or a failed listing; only `error` tells the two
// apart.
std::vector<PackageFile> PackageFiles(const std::filesystem::path &folder, std::vector<UnreadableEntry> *unreadable,
                                      ArchiveError *error) {
  ArchiveError opened = ArchiveError::None;
  const auto reader = OpenFolder(folder, ArchiveLimits{}, opened, OddFiles::List);
  if (error) *error = opened;
  if (!reader) return {};
  return ListedPackageFiles(reader->entries, folder, unreadable);
}

std::vector<PackageFile> ListedPackageFiles(const std::vector<ArchiveEntry> &entries,
                                            const std::filesystem::path &folder,
                                            std::vector<UnreadableEntry> *unreadable) {
  std::vector<PackageFile> files;
  for (const ArchiveEntry &entry : entries) {
    std::string kind;
    if (entry.symlink) {
      kind = "a symbolic link";
    } else if (entry.directory) {
      const std::string lower = LowerAscii(entry.name);
      // A folder under one of these three names is reported as unreadable; other folders are
      // passed over in silence.
      if (lower == "manifest.json" || lower == "runtime.map" || lower == "external.link") kind = "a folder";
    } else if (entry.unsupported) {
      // Also a regular file whose name no archive may hold; only what is no regular file counts.
      struct stat st {};
      // lstat does not follow a link. If it fails, or the entry is a regular file, `kind` stays
      // empty and the entry goes on to the file list below.
      if (::lstat((folder / dvh::file::PathFromUtf8(entry.name)).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        kind = dvh_file_kind(st.st_mode);
    }
    if (!kind.empty()) {
      if (unreadable) unreadable->push_back({entry.name, kind});
      continue;
    }
    if (!entry.directory && !IsGeneratedPath(entry.name)) files.push_back({entry.name, entry.size});
  }
  // Each name lowered once, not at every comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) keys.emplace_back(LowerAscii(files[i].name), i);
  // Stable, so names that differ only in case keep the order in which they were listed.
  std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<PackageFile> sorted;
  sorted.reserve(files.size());
  // Each index occurs once among the keys, so every file can be moved out of the old list.
  for (const auto &key : keys) sorted.push_back(std::move(files[key.second]));
  return sorted;
}

std::string ListingFailureNote(const std::filesystem::path &folder, ArchiveError error) {
  const std::string keep = ": the levels of its last listing are shown and its records are kept";
  if (error == ArchiveError::TooLarge)
    return "its folder holds more than " + std::to_string(ArchiveLimits{}.max_entries) +
           " entries, the most the listing reads" + keep;
  // The walk is taken again to learn why it stopped: only a path too long is a limit.
  std::error_code ec;
  // The iterator does not follow folder links, so a link cannot lead this walk out of the folder
  // or round in a circle.
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    (void)std::filesystem::symlink_status(it->path(), ec);
    if (ec) break;  // the next increment would clear it
  }
  // PATH_MAX includes the terminating null, hence one byte less in the message.
  if (ec.value() == ENAMETOOLONG)
    return "its folder holds a folder nested too deep: a path longer than " + std::to_string(PATH_MAX - 1) +
           " bytes, the longest the system opens" + keep;
  return "its folder could not be listed whole" + keep;
}

// Gives the first odd file in listing order, or an entry with empty texts when there is none.
// Links and folders are told apart by the exact words ListedPackageFiles writes, so the two places
// must change together.
UnreadableEntry OddFileOf(const std::filesystem::path &folder) {
  std::vector<UnreadableEntry> unreadable;
  PackageFiles(folder, &unreadable);
  for (UnreadableEntry &entry : unreadable)
    if (entry.kind != "a symbolic link" && entry.kind != "a folder") return std::move(entry);
  return {};
}

std::string OddFileText(const UnreadableEntry &entry) {
  return entry.name + " is " + entry.kind + "; a level folder holds only files and folders";
}

std::string OddFileLine(const UnreadableEntry &entry) {
  return "refused: " + OddFileText(entry);
}

// The read functions keep their own copy of the folder path and share the table of sizes, so the
// source may outlive both arguments. A file added to the folder later is not in the table and
// cannot be read.
PackageSource FolderSource(const std::filesystem::path &folder, const std::vector<PackageFile> &files) {
  PackageSource source;
  source.files = files;
  auto sizes = std::make_shared<std::map<std::string, std::uint64_t>>();
  for (const PackageFile &file : files) sizes->emplace(file.name, file.size);
  source.read = [folder, sizes](const std::string &name, std::uint64_t limit, std::string &out) {
    return ReadListed(folder, *sizes, name, limit, true, out);
  };
  source.read_head = [folder, sizes](const std::string &name, std::uint64_t count, std::string &out) {
    return ReadListed(folder, *sizes, name, count, false, out);
  };
  return source;
}

}  // namespace dvh
