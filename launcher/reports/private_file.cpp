/*
 * Writes to a temporary beside the resolved target and carries the first failure through the later
 * steps in `error`, so one cleanup path removes the temporary and reports the cause. errno is set
 * to 0 before each of these steps; a failure that leaves it at 0 is reported as EIO instead of
 * with a stale code.
 */
#include "private_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "dvh_file_target.h"
#include "dvh_stale.h"
#include "files.h"

namespace dvh {
namespace {

constexpr const char *kNewSuffix = ".new";

bool Fail(std::string *why, const char *cause) {
  if (why) *why = cause;
  return false;
}

}  // namespace

bool WritePrivateFile(const std::string &path, std::string_view data, std::string *why) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  char target[PATH_MAX], cause[PATH_MAX + 160];
  if (!dvh_save_target(path.c_str(), target, sizeof target, cause, sizeof cause)) {
    errno = EACCES;
    return Fail(why, cause);
  }
  std::string temp;
  errno = 0;
  std::FILE *file = zel::CreateFileBeside(target, kNewSuffix, temp, zel::BesideMode::Private);
  if (!file) return Fail(why, std::strerror(errno ? errno : EIO));
  errno = 0;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  int error = written ? 0 : (errno ? errno : EIO);
  errno = 0;
  // Runs after a failed write too; `!error` then keeps the write's cause.
  if (!zel::CloseSynced(file) && !error) error = errno ? errno : EIO;
  errno = 0;
  if (!error && !zel::MoveFileOver(temp, target)) error = errno ? errno : EIO;
  if (error) {
    zel::RemoveFile(temp);
    // RemoveFile may have changed errno, so the saved cause is put back.
    errno = error;
    return Fail(why, std::strerror(error));
  }
  // The rename is already done, so failing to open the folder does not change the result.
  const std::string written_folder = std::filesystem::path(target).parent_path().string();
  const int fd = ::open(written_folder.empty() ? "." : written_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  if (why) why->clear();
  return true;
}

void RemoveStalePrivateFiles(const std::string &path) {
  dvh_remove_stale_temporaries(path.c_str());
}

}  // namespace dvh
