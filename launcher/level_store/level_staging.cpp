/*
 * Fills a working folder beside the installed packages under a held lock file, checks what reached
 * the disk against the plan, and moves the folder to its final name in one rename. CopyPlanned
 * drives the copy: it tests the free space, streams each planned file through UnpackFile, then
 * lists the folder again through ListStaged and compares count and sizes. The size map it leaves
 * feeds FindDuplicate, which narrows by manifest hash, names and sizes before it compares bytes. A
 * lock is taken before its folder is made and dropped after the folder is moved or given up,
 * because CleanLevelStaging removes a matching folder whose lock it can take or cannot open.
 */
#include "level_staging.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <string_view>
#include <thread>

#include "dvh_custom_level.h"
#include "dvh_hash.h"
#include "entry_names.h"
#include "folder_source.h"
#include "folder_walk.h"
#include "package_manifest.h"
#include "path_safety.h"
#include "record_file.h"
#include "store_folders.h"
#include "text_helpers.h"

namespace dvh {
namespace {

// Five characters, a length CleanLevelStaging repeats as a literal when it tests for this suffix;
// the two have to change together.
constexpr char kLockSuffix[] = ".lock";
constexpr std::uint64_t kSpareBytes = 67108864ull;
constexpr std::uint64_t kManifestLimit = 16777216ull;
// 256 KiB. Each buffer of Blocks has exactly this size, so ReadFull must not be asked for more.
constexpr std::size_t kBlock = 262144;
// The sweep looks at these prefixes alone: a Staging made with another one is not collected after
// a crash.
const char *const kHeldPrefixes[] = {".import-", ".removing-"};

// The same reading limits as every import.
const ArchiveLimits kLimits{};

// The suffix is appended to the last name without a separator, so ".import-3" gives
// ".import-3.lock" beside the folder and not inside it. The lock can therefore exist before the
// folder does and outlast its rename.
std::filesystem::path LockPath(const std::filesystem::path &folder) {
  std::filesystem::path lock = folder;
  lock += kLockSuffix;
  return lock;
}

// True while `fd` still names the file at `path`: a cleaner that judged the lock stale may
// have removed it between our create and our flock.
bool StillLinked(int fd, const std::filesystem::path &path) {
  // Device and inode together identify the file; lstat keeps a link put under the name from
  // passing for it.
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Matches at position 0 only. Lock files such as ".import-3.lock" pass as well, so the caller has
// to tell them from folders by type.
bool IsHeldName(const std::string &name) {
  return std::any_of(std::begin(kHeldPrefixes), std::end(kHeldPrefixes),
                     [&](const char *prefix) { return name.rfind(prefix, 0) == 0; });
}

// Reads up to `size` bytes; the count, or -1 on an error.
ssize_t ReadFull(int fd, unsigned char *data, std::size_t size) {
  // A single read may return less than asked for, so it is repeated until the block is full. A
  // short count therefore means the end of the file, which SameFileIn relies on when it compares
  // the counts of both sides.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The two blocks SameFile reads into, made once for all the files of a package compared.
struct Blocks {
  std::vector<unsigned char> x = std::vector<unsigned char>(kBlock), y = std::vector<unsigned char>(kBlock);
};

// SameFile with the blocks given.
bool SameFileIn(Blocks &blocks, const std::filesystem::path &left_root, const std::string &left,
                const std::filesystem::path &right_root, const std::string &right) {
  const int a = OpenRegularBeneath(left_root, left);
  const int b = a < 0 ? -1 : OpenRegularBeneath(right_root, right);
  bool same = a >= 0 && b >= 0;
  std::vector<unsigned char> &x = blocks.x, &y = blocks.y;
  // Both files advance in step. Two empty files give n = m = 0 in the first round and count as the
  // same; where one file is the beginning of the other, the counts differ in the round in which
  // the shorter one ends.
  while (same) {
    const ssize_t n = ReadFull(a, x.data(), kBlock);
    const ssize_t m = ReadFull(b, y.data(), kBlock);
    // A failed read proves nothing equal.
    same = n >= 0 && n == m && std::equal(x.begin(), x.begin() + n, y.begin());
    if (n <= 0) break;
  }
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

}  // namespace

bool SameFile(const std::filesystem::path &left_root, const std::string &left,
              const std::filesystem::path &right_root, const std::string &right) {
  Blocks blocks;
  return SameFileIn(blocks, left_root, left, right_root, right);
}

Staging::Staging(const std::filesystem::path &folder, const char *prefix, const std::atomic<bool> *closing)
    : closing_(closing) {
  // The error is not looked at here: without the folder every HoldLock below fails, and path_
  // stays empty for the caller to test.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int n = 0; n < 100 && path_.empty(); ++n) {
    const std::filesystem::path candidate = folder / (prefix + std::to_string(n));
    // The lock comes first, so a folder without one is always a leftover.
    const int fd = HoldLock(candidate, true);
    // A fresh lock needs a name that does not exist, so even a dead holder's lock file makes this
    // number count as taken.
    if (fd < 0) continue;
    // A plain mkdir fails on an existing name, so a leftover folder is never adopted together with
    // its old files.
    if (::mkdir(candidate.c_str(), 0755) != 0) {
      ReleaseLock(candidate, fd);
      continue;
    }
    path_ = candidate;
    lock_fd_ = fd;
  }
}

Staging::~Staging() {
  // While the launcher exits, only the lock goes: CleanLevelStaging takes the folder at the
  // next start, and the exit does not wait seconds for its bytes.
  if (!path_.empty() && !(closing_ && closing_->load())) {
    // A failed removal is not reported; what remains has no lock after Release and is left to a
    // later sweep.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Release();
}

// Runs twice for a published folder, from Publish and from the destructor; the descriptor set to
// -1 makes the second call do nothing.
void Staging::Release() {
  if (lock_fd_ < 0) return;
  // The folder is gone, published or left to the next start's sweep before its lock goes.
  ReleaseLock(path_.empty() ? held_ : path_, lock_fd_);
  lock_fd_ = -1;
}

// After a failed rename path_ is kept, so the destructor still removes the folder. After a good
// one the old name moves to held_ before path_ is cleared, since Release needs it to find the lock
// file, which was not renamed.
bool Staging::Publish(const std::filesystem::path &target) {
  if (path_.empty() || !Rename(path_, target)) return false;
  held_ = path_;
  path_.clear();
  Release();
  return true;
}

bool Rename(const std::filesystem::path &from, const std::filesystem::path &to, void (*wait)()) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Never replaces an entry, not even an empty folder that appeared under the name meanwhile.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;  // waiting cannot free the name
    // Also runs after the fifth failure, so giving up costs five waits, about 500 ms with the
    // overload below.
    wait();
  }
  return false;
}

bool Rename(const std::filesystem::path &from, const std::filesystem::path &to) {
  return Rename(from, to, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
}

// With `fresh` an existing lock file is a failure; without it the file is reused and flock alone
// decides who holds it.
int HoldLock(const std::filesystem::path &folder, bool fresh) {
  const std::filesystem::path lock = LockPath(folder);
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | (fresh ? O_EXCL : 0) | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Does not block, so a busy lock fails at once. The file is then closed but not unlinked,
  // because its name may belong to another holder.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillLinked(fd, lock)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The name goes while the lock is still held. Whoever opened the file earlier and gets the lock
// after the close then fails StillLinked, instead of holding a lock nobody else can see.
void ReleaseLock(const std::filesystem::path &folder, int fd) {
  ::unlink(LockPath(folder).c_str());
  ::close(fd);
}

int CleanLevelStaging(const std::filesystem::path &user_data) {
  const std::filesystem::path folder = CustomLevelsDir(user_data);
  // Names are gathered first and removed afterwards, so the directory is not changed while it is
  // being iterated.
  std::vector<std::filesystem::path> folders, locks;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsHeldName(name)) continue;
    // Taken without following links: a symbolic link with a matching name lands in neither list
    // and is left alone.
    const auto type = it->symlink_status(ec).type();
    if (type == std::filesystem::file_type::directory) folders.push_back(it->path());
    else if (type == std::filesystem::file_type::regular && name.size() > 5 &&
             name.compare(name.size() - 5, 5, kLockSuffix) == 0)
      locks.push_back(it->path());
  }
  int removed = 0;
  for (const auto &path : folders) {
    const std::filesystem::path lock = LockPath(path);
    // Opened without O_CREAT. A missing lock gives -1 and the folder is removed all the same,
    // since Staging locks before it makes the folder.
    const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillLinked(fd, lock))) {
      ::close(fd);
      continue;  // a living operation holds it
    }
    std::error_code rec;
    // remove_all returns the number of entries deleted, so a folder counts only when something
    // went and no error came up.
    if (std::filesystem::remove_all(path, rec) > 0 && !rec) ++removed;
    if (fd >= 0) {
      ::unlink(lock.c_str());
      ::close(fd);
    }
  }
  // Locks whose folder is gone and whose holder died.
  for (const auto &lock : locks) {
    // Dropping the extension turns ".import-3.lock" back into ".import-3". If that folder still
    // exists, the lock was dealt with in the loop above or is in use.
    std::filesystem::path owner = lock;
    owner.replace_extension();
    if (std::filesystem::symlink_status(owner, ec).type() != std::filesystem::file_type::not_found) continue;
    const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A Staging between its HoldLock and its mkdir also has a lock without a folder; its flock
    // makes this one fail, so its file stays.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillLinked(fd, lock)) ::unlink(lock.c_str());
    ::close(fd);
  }
  return removed;
}

namespace {

// SizesOf's map of the entries of a listing that holds no pipe, device or socket.
std::map<std::string, SizedFile> SizesOfEntries(const std::vector<ArchiveEntry> &entries) {
  std::map<std::string, SizedFile> sizes;
  for (const ArchiveEntry &entry : entries) {
    if (entry.directory || IsGeneratedPath(entry.name)) continue;
    // emplace keeps the first of two names that differ only in case, so a plan with "A.dat" and
    // "a.dat" ends with one key and fails CopyPlanned's count.
    sizes.emplace(LowerAscii(entry.name), SizedFile{entry.name, entry.size});
  }
  return sizes;
}

}  // namespace

void ListStaged(const std::filesystem::path &folder, StagedCopy &copy, std::uint64_t folders) {
  // Cleared before anything can fail, so an early return leaves both lists empty and no result of
  // an earlier listing.
  copy.sizes.clear();
  copy.files.clear();
  // The folder itself may be reached through a link, as the folder reader reaches it; anything
  // but a folder there fails to open.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<ArchiveEntry> entries;
  bool odd = false;
  std::uint64_t files = kLimits.max_entries;
  // As the folder reader lists it with OddFiles::List, the folders against their own budget.
  const ArchiveError walked = WalkFolder(dir, folder.native(), OddFiles::List, files, folders, {},
                                         [&](ArchiveEntry &entry, const std::string &, const struct stat &) {
                                           // The flag has to be read before the entry is moved
                                           // into the list on the next line.
                                           odd = odd || entry.unsupported;
                                           entries.push_back(std::move(entry));
                                         });
  if (walked != ArchiveError::None) return;
  copy.files = ListedPackageFiles(entries, folder);
  if (!odd) copy.sizes = SizesOfEntries(entries);
}

std::map<std::string, SizedFile> SizesOf(const std::filesystem::path &folder, const ArchiveCancel &cancelled) {
  ArchiveError error = ArchiveError::None;
  const auto reader = OpenFolder(folder, kLimits, error, OddFiles::Refuse, cancelled);
  if (!reader) return {};
  return SizesOfEntries(reader->entries);
}

std::vector<std::string> InstalledIds(const std::filesystem::path &folder) {
  std::vector<std::pair<std::string, std::string>> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    if (it->symlink_status(tec).type() != std::filesystem::file_type::directory) continue;
    const std::string name = dvh::file::Utf8Path(it->path().filename());
    // The lower-case name comes first in the pair and rules the sort, so "alpha" precedes "Beta"
    // whatever order the directory gives. FindDuplicate thus tries the packages in a stable order.
    if (dvh_custom_level_id_valid(name.c_str())) found.emplace_back(LowerAscii(name), name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> ids;
  for (auto &entry : found) ids.push_back(std::move(entry.second));
  return ids;
}

bool SameFiles(const std::filesystem::path &staged, const std::map<std::string, SizedFile> &sizes,
               const std::filesystem::path &installed, const ArchiveCancel &cancelled) {
  const auto theirs = SizesOf(installed, cancelled);
  if (theirs.size() != sizes.size()) return false;
  // Both maps are ordered by the same kind of key, so walking them in step compares names and
  // sizes before any file is opened.
  for (auto a = sizes.begin(), b = theirs.begin(); a != sizes.end(); ++a, ++b)
    if (a->first != b->first || a->second.size != b->second.size) return false;
  Blocks blocks;
  for (const auto &[key, file] : sizes) {
    if (cancelled && cancelled()) return false;
    // The keys were just found equal, so at() cannot throw. Each side uses its own path, as the
    // two may differ in case.
    if (!SameFileIn(blocks, staged, file.path, installed, theirs.at(key).path)) return false;
  }
  return true;
}

std::string FindDuplicate(const std::filesystem::path &folder, const std::filesystem::path &staged,
                          const std::map<std::string, SizedFile> &sizes, const std::string &hash,
                          const ArchiveCancel &cancelled, bool *stopped) {
  bool seen = false;
  // Latches the first true answer: `cancelled` is not asked again, and a stop inside SameFiles,
  // which returns plain false, is still known here afterwards.
  const auto stop = [&] { return seen = seen || (cancelled && cancelled()); };
  for (const std::string &id : InstalledIds(folder)) {
    if (stop()) break;
    std::string text;
    PackageOrigin origin;
    std::string theirs;
    if (ReadRecordFile(folder / id / "manifest.json", kManifestLimit, text) && ReadManifestOrigin(text, origin))
      theirs = origin.source_hash;
    // A manifest that cannot be read leaves `theirs` empty and the package is compared by its
    // files. An equal hash is no proof either; the bytes still decide.
    if (!theirs.empty() && theirs != hash) continue;
    if (SameFiles(staged, sizes, folder / id, stop)) return id;
  }
  // Reached only when nothing was found; a returned id leaves `*stopped` untouched.
  if (stopped != nullptr) *stopped = seen;
  return {};
}

bool EnoughSpace(const std::filesystem::path &folder, std::uint64_t need, const FreeSpaceQuery &query) {
  // An unknown amount of space counts as enough, and a disk that does fill up shows later as a
  // failed write.
  const auto space = query ? query(folder) : dvh::file::AvailableSpace(folder);
  return !space || *space >= need + kSpareBytes;
}

bool FreeId(const std::filesystem::path &folder, const std::string &base, std::string &id) {
  id = base;
  std::error_code ec;
  const auto taken = [&] {
    // A status error other than "not found" yields another type, so a name that cannot be examined
    // counts as taken.
    return std::filesystem::symlink_status(folder / id, ec).type() != std::filesystem::file_type::not_found;
  };
  // With "level" and "level-2" present this stops at "level-3". Validity is tested after the loop,
  // on the id with its suffix.
  for (int n = 2; taken() && n <= 99; ++n) id = base + "-" + std::to_string(n);
  return dvh_custom_level_id_valid(id.c_str()) && !taken();
}

ImportStatus UnpackFile(ArchiveReader &reader, std::size_t index, const std::string &package_path,
                        std::uint64_t size, dvh::file::FilesBeneath &staging, const ImportHooks &hooks,
                        CopyProgress &copy, std::string &sha256, std::string &text) {
  text = package_path;
  // Exclusive and beneath the staging folder: an entry can reach no file a link points at.
  const int fd = staging.Open(package_path, O_WRONLY | O_CREAT | O_EXCL, 0644, true, nullptr);
  // An open that failed is put down to the path when the path itself is unsafe, and to writing
  // otherwise.
  if (fd < 0)
    return dvh::file::IsSafeRelativePath(package_path, nullptr) ? kImportWriteFailed : kImportUnsafePath;
  dvh_sha256_t digest;
  dvh_sha256_init(&digest);
  std::uint64_t written = 0;
  bool write_failed = false;
  bool overlong = false;
  const ArchiveError error = reader.Extract(index, [&](const unsigned char *data, std::size_t count) {
    // Tested before the block is written: with 10 bytes listed and 8 written, a block of 4 is
    // refused whole.
    if (written + count > size) {
      overlong = true;
      return false;
    }
    dvh_sha256_update(&digest, data, count);
    // write may take only part of a block, so the rest is offered again; a result of 0 counts as
    // failure, which keeps the loop from spinning.
    for (std::size_t done = 0; done < count && !write_failed;) {
      const ssize_t n = ::write(fd, data + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) write_failed = true;
      else done += static_cast<std::size_t>(n);
    }
    written += count;
    copy.done += count;
    if (hooks.progress && !hooks.progress(copy.done, copy.need)) copy.cancelled = true;
    return !write_failed && !copy.cancelled;
  });
  // Closed on every outcome, and the result is kept because a write error may show up only at
  // close.
  const bool closed = ::close(fd) == 0;
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_hex(&digest, hex);
  sha256 = hex;
  // The sink ends Extract by returning false, so the flags are asked before `error`: they tell why
  // it stopped.
  if (write_failed) return kImportWriteFailed;
  if (overlong) return kImportDamaged;  // more bytes than listed
  // A Cancelled the sink did not cause is the reader's own ask of the cancel.
  if (copy.cancelled || error == ArchiveError::Cancelled) {
    text.clear();
    return kImportCancelled;
  }
  if (!closed) return kImportWriteFailed;
  // Too many bytes were caught above, so a mismatch here means that the entry ended early.
  if (error == ArchiveError::None) return written == size ? kImportInstalled : kImportDamaged;
  return ArchiveErrorStatus(static_cast<std::int32_t>(error));
}

bool CopyPlanned(ArchiveReader &reader, const std::vector<PlannedFile> &planned, const std::filesystem::path &levels,
                 const ImportHooks &hooks, const FreeSpaceQuery &space, const Staging &staging, StagedCopy &copy,
                 ImportResult &result) {
  const auto fail = [&](ImportStatus status, std::string text) {
    result.status = status;
    result.text = std::move(text);
    return false;
  };
  CopyProgress progress;
  for (const PlannedFile &file : planned) progress.need += file.size;
  if (staging.path().empty()) return fail(kImportWriteFailed, dvh::file::Utf8Path(levels));
  if (!EnoughSpace(levels, progress.need, space)) return fail(kImportNoDiskSpace, "");
  if (hooks.phase) hooks.phase("Copying the level files...");
  {
    dvh::file::FilesBeneath beneath(staging.path());  // its folders closed before the check
    for (const PlannedFile &file : planned) {
      std::string text;
      // Makes the map entry before the copy; the reference stays good while later files add
      // theirs, as std::map does not move its elements.
      std::string &digest = copy.digests[file.name];
      const ImportStatus status = UnpackFile(reader, static_cast<std::size_t>(file.index), file.name, file.size,
                                             beneath, hooks, progress, digest, text);
      if (status != kImportInstalled) return fail(status, text);
    }
  }
  if (hooks.phase) hooks.phase("Checking the level files...");
  // The folders the copy made are those on the way to the planned files, as they are written.
  std::set<std::string_view> folders;
  for (const PlannedFile &file : planned) {
    // "a/b/c.dat" adds "a" and "a/b". The views point into the names in `planned`, which outlive
    // the set.
    for (std::size_t slash = file.name.find('/'); slash != std::string::npos; slash = file.name.find('/', slash + 1))
      folders.insert(std::string_view(file.name).substr(0, slash));
  }
  ListStaged(staging.path(), copy, folders.size());
  // The count comes first, since the loop below looks only for planned files and would not notice
  // an extra one.
  if (copy.sizes.size() != planned.size()) return fail(kImportWriteFailed, dvh::file::Utf8Path(levels));
  for (const PlannedFile &file : planned) {
    const auto found = copy.sizes.find(LowerAscii(file.name));
    if (found == copy.sizes.end() || found->second.size != file.size) return fail(kImportWriteFailed, file.name);
  }
  return true;
}

}  // namespace dvh

