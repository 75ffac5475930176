/*
 * Swaps a verified copy of a downloaded AppImage into the installed path and starts it. The copy
 * is prepared, synced and hashed beside the installed file, so that file stays as it was until a
 * single rename. A backup made just before the rename is put back if the new program cannot be
 * spawned. Failures are reported as false with a text in the error argument.
 */
#include "appimage_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "path_safety.h"
#include "process_facts.h"
#include "sha256.h"

extern char **environ;

namespace zel::update {
namespace {

namespace fs = std::filesystem;

constexpr const char *kTestVariables[] = {"DVH_UPDATE_TEST", "DVH_UPDATE_TEST_CURRENT_VERSION",
                                          "DVH_UPDATE_TEST_RELEASE_JSON", "DVH_UPDATE_TEST_ASSET_SHA256"};

// Compares the whole name before '=', not a prefix: DVH_UPDATE_TEST=1 matches,
// DVH_UPDATE_TESTING=1 does not because the lengths are 15 and 18.
bool IsTestVariable(const char *entry) {
  const char *equals = std::strchr(entry, '=');
  const std::size_t length = equals ? static_cast<std::size_t>(equals - entry) : std::strlen(entry);
  for (const char *name : kTestVariables)
    if (std::strlen(name) == length && std::strncmp(entry, name, length) == 0) return true;
  return false;
}

// Does not follow links, so a dangling symlink still counts as taken. A path that cannot be
// examined is not reported as missing either.
bool Missing(const fs::path &path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return status.type() == fs::file_type::not_found;
}

// Best effort: a file that cannot be opened or synced does not stop the update.
void Sync(const fs::path &path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool LaunchApplication(const fs::path &program, const std::vector<std::string> &arguments, const fs::path &,
                       std::string &error, bool strip_test_variables) {
  std::vector<std::string> args = {dvh::file::Utf8Path(program)};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  // The pointers refer into args, so they are collected only once it is complete; a later
  // insertion could move the strings.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> env;
  char **envp = environ;
  if (strip_test_variables) {
    for (char **e = environ; *e; ++e)
      if (!IsTestVariable(*e)) env.push_back(*e);
    env.push_back(nullptr);
    envp = env.data();
  }
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno. Success means the
  // process was started, not that it goes on running.
  const int r = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp);
  if (r != 0) {
    error = "Could not start the program (" + std::to_string(r) + ").";
    return false;
  }
  return true;
}

bool ApplyAppImageUpdate(const fs::path &downloaded, const fs::path &installed, const std::vector<std::string> &arguments,
                         std::string &error, const std::string &expected_sha256) {
  error.clear();
  if (!dvh::file::IsRegularFile(downloaded) || !dvh::file::IsRegularFile(installed)) {
    error = "The downloaded AppImage or the installed AppImage is missing.";
    return false;
  }
  // A comparison of the written paths only: "a/./b" equals "a/b", but links are not resolved.
  if (downloaded.lexically_normal() == installed.lexically_normal()) {
    error = "The update was downloaded over the installed AppImage.";
    return false;
  }
  if (!IsTypeTwoAppImage(downloaded)) {
    error = "The downloaded file is not an AppImage.";
    return false;
  }
  // The names extend the installed path, so both files lie in its folder and the later rename
  // stays within one directory. Process 4242 would first try the endings ".zel-update-4242-0.tmp"
  // and ".zel-update-4242-0.backup".
  const std::string base = installed.string() + ".zel-update-" + std::to_string(CurrentProcessId()) + "-";
  fs::path temp, backup;
  for (int n = 0; n < 100 && temp.empty(); ++n) {
    const fs::path t = base + std::to_string(n) + ".tmp", b = base + std::to_string(n) + ".backup";
    // Both names must be free under the same number; otherwise the next of the 100 is tried.
    if (Missing(t) && Missing(b)) {
      temp = t;
      backup = b;
    }
  }
  if (temp.empty()) {
    error = "Cannot find a free temporary name next to the installed AppImage.";
    return false;
  }
  std::error_code ec;
  if (!fs::copy_file(downloaded, temp, fs::copy_options::overwrite_existing, ec)) {
    error = "Cannot write the updated AppImage next to the installed one.";
    return false;
  }
  struct stat info {};
  if (::stat(installed.c_str(), &info) != 0) {
    fs::remove(temp, ec);
    error = "Cannot read the installed AppImage.";
    return false;
  }
  // Keeps the installed file's permission bits and adds execution for everyone: 0640 becomes 0751.
  if (::chmod(temp.c_str(), (info.st_mode & 07777) | 0111) != 0) {
    fs::remove(temp, ec);
    error = "Cannot make the updated AppImage executable.";
    return false;
  }
  // The contents must reach the disk before the rename does, or a crash could leave the installed
  // name on an incomplete file.
  Sync(temp, O_RDONLY);
  // The copy that will take the installed file's place must be what the download proved,
  // not only equal to the workspace's file, which could have changed since.
  std::string ignored;
  const std::string source_digest = Sha256FileHex(downloaded, ignored);
  const std::string copy_digest = Sha256FileHex(temp, ignored);
  // An empty digest means the file could not be read; without that test two failed reads would
  // compare equal. The expected digest is compared as text, so its letter case matters.
  if (source_digest.empty() || source_digest != copy_digest ||
      (!expected_sha256.empty() && copy_digest != expected_sha256)) {
    fs::remove(temp, ec);
    error = "The updated AppImage could not be verified.";
    return false;
  }
  // A hard link keeps the old contents without copying them, and the rename below replaces only
  // the name, so the backup is unaffected. Where linking fails, a real copy is made.
  if (::link(installed.c_str(), backup.c_str()) != 0 &&
      !fs::copy_file(installed, backup, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(temp, ec);
    error = "Cannot back up the installed AppImage.";
    return false;
  }
  if (::rename(temp.c_str(), installed.c_str()) != 0) {
    fs::remove(temp, ec);
    fs::remove(backup, ec);
    error = "Cannot replace the installed AppImage.";
    return false;
  }
  // Syncing the folder makes the rename itself durable. A bare file name has an empty parent,
  // which stands for the current folder.
  Sync(installed.parent_path().empty() ? fs::path(".") : installed.parent_path(), O_RDONLY | O_DIRECTORY);
  std::string start_error;
  if (LaunchApplication(installed, arguments, installed.parent_path(), start_error, true)) {
    fs::remove(backup, ec);
    return true;
  }
  error = start_error;
  // Renaming the backup over the new file undoes the swap. If that fails too, the backup stays on
  // disk and the error says so.
  if (::rename(backup.c_str(), installed.c_str()) != 0) error += " The previous AppImage could not be restored.";
  return false;
}

// Polls about every 50 ms: a limit of 120 checks near 0, 50 and 100 ms and then gives up. A limit
// of zero or less fails without checking.
bool WaitForProcess(std::uint64_t pid, std::int32_t limit_ms, std::string &error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (limit_ms > 0 && std::chrono::steady_clock::now() < deadline) {
    // Signal 0 only tests whether the process exists. Other errors, such as a lack of permission,
    // mean it is still there, so only ESRCH counts as gone.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error = "The launcher did not exit in time.";
  return false;
}

bool LaunchUpdateHelper(const fs::path &, const fs::path &, std::string &error) {
  error = "The update helper is only used on Windows.";
  return false;
}

}  // namespace zel::update
