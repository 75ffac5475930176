#include "archive_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "dvh_file_open.h"

namespace dvh {
namespace {

constexpr char kPrefix[] = "dvh-archive-";
constexpr char kLockName[] = ".lock";
constexpr char kLockingName[] = ".lock.new";
constexpr char kKeptPrefix[] = ".kept-";
constexpr std::size_t kPiece = 1048576;
// A folder without a lock file is only that young between mkdir and the lock.
constexpr auto kUnlockedGrace = std::chrono::hours(1);

// True when the spool folder `path` belongs to this user and no living spool holds its lock.
bool IsStale(const std::filesystem::path &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  bool stale = false;
  const int lock = ::openat(dir, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (lock >= 0) {
    stale = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    ::close(lock);
  } else {
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    stale = age > kUnlockedGrace;
  }
  ::close(dir);
  return stale;
}

}  // namespace

ArchiveSpool::~ArchiveSpool() {
  // While the launcher exits, the folder is left with its lock free: RemoveStale takes it at
  // the next start, and the exit does not wait seconds for its bytes.
  if (!folder_.empty() && !(closing_ && closing_->load())) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void ArchiveSpool::RemoveStale() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::vector<std::filesystem::path> stale;
  std::filesystem::directory_iterator it(temp, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) == 0 && IsStale(it->path())) stale.push_back(it->path());
  }
  for (const auto &path : stale) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

bool ArchiveSpool::Create() {
  if (!folder_.empty()) return true;
  static std::once_flag swept;
  std::call_once(swept, [] { RemoveStale(); });

  std::random_device random("default");
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return false;
  for (int attempt = 0; attempt < 16 && folder_.empty(); ++attempt) {
    const std::uint32_t a = random();
    const std::uint32_t b = random();
    const std::filesystem::path candidate = temp / (kPrefix + std::to_string(a) + std::to_string(b));
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      folder_ = candidate;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (folder_.empty()) return false;
  // The lock tells a later start that this folder is still in use. It is locked under another
  // name and then renamed into place, so another process's sweep never meets it unlocked.
  const std::filesystem::path locking = folder_ / kLockingName;
  lock_fd_ = ::open(locking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0)
    ::rename(locking.c_str(), (folder_ / kLockName).c_str());
  return true;
}

std::ofstream ArchiveSpool::Write(std::size_t index) const {
  std::ofstream out;
  if (folder_.empty()) {
    out.setstate(std::ios::failbit);
    return out;
  }
  const std::filesystem::path path = folder_ / std::to_string(index);
  // Created exclusively first: the folder is private, so the stream then opens this very file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    out.setstate(std::ios::failbit);
    return out;
  }
  ::close(fd);
  // Unlinking a large file can wait seconds on a busy disk, and a reader removes a cut-short
  // file before it reports the cancel: with a second name that removal drops only a name. The
  // kept name of an earlier, removed file of this entry goes first. Without it the spool works
  // as well, only its removals cost more.
  const std::filesystem::path kept = folder_ / (kKeptPrefix + std::to_string(index));
  ::unlink(kept.c_str());
  ::link(path.c_str(), kept.c_str());
  out.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  return out;
}

ArchiveError ArchiveSpool::Read(std::size_t index, std::uint64_t size, const ArchiveSink &sink) const {
  if (folder_.empty()) return ArchiveError::Unreadable;
  FILE *in = dvh_fopen_regular((folder_ / std::to_string(index)).c_str(), nullptr, 0);
  if (!in) return ArchiveError::Unreadable;
  std::vector<unsigned char> buffer(kPiece);
  std::uint64_t total = 0;
  ArchiveError result = ArchiveError::None;
  while (result == ArchiveError::None) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got == 0) break;
    total += got;
    if (!sink(buffer.data(), got)) result = ArchiveError::Cancelled;
  }
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (result == ArchiveError::None && (failed || total != size)) return ArchiveError::Unreadable;
  return result;
}

}  // namespace dvh
