#include "dvh_stale.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool random_letters(const std::string &name, size_t at) {
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at), name.begin() + static_cast<std::ptrdiff_t>(at + 6),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// The target's name, a dot, the six letters or digits mkostemps chose, the suffix: the files of
// another target whose name begins with this one's are longer.
bool beside_name(const std::string &name, const std::string &file, const std::string &suffix) {
  const std::string prefix = file + ".";
  return name.size() == prefix.size() + 6 + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && random_letters(name, prefix.size());
}

// Removes the day-old regular files of target's folder whose names `matches` takes.
template <typename Match>
void sweep(const fs::path &target, Match matches) {
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24);
  const std::string file = target.filename().string();
  std::error_code ec;
  fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!matches(name, file)) continue;
    std::error_code e;
    if (!fs::is_regular_file(it->symlink_status(e))) continue;
    const auto written = fs::last_write_time(it->path(), e);
    if (!e && written < cutoff) fs::remove(it->path(), e);
  }
}

void sweep_all(const fs::path &target) {
  sweep(target, [](const std::string &name, const std::string &file) {
    return dvh_stale_record_name(name.c_str(), file.c_str()) || beside_name(name, file, ".new") ||
           beside_name(name, file, ".tmp");
  });
}

}  // namespace

int dvh_stale_record_name(const char *name, const char *file) {
  if (!name || !file) return 0;
  const size_t length = std::strlen(file), mark = std::strlen(".tmp.");
  if (std::strncmp(name, file, length) != 0 || std::strncmp(name + length, ".tmp.", mark) != 0) return 0;
  const char *digits = name + length + mark;
  if (*digits < '0' || *digits > '9') return 0;
  char *end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  if (errno != 0 || pid <= 0 || pid > INT_MAX || *end != '.' || end[1] == '\0') return 0;
  for (const char *p = end + 1; *p; ++p)
    if (*p < '0' || *p > '9') return 0;
  // A writer that still runs (this program, or another of its copies) may still put it in place.
  if (pid == static_cast<long>(::getpid())) return 0;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void dvh_remove_stale_beside(const char *target, const char *suffix) {
  if (!target) return;
  try {
    const std::string sfx = suffix ? suffix : "";
    sweep(fs::path(target),
          [&sfx](const std::string &name, const std::string &file) { return beside_name(name, file, sfx); });
  } catch (const std::bad_alloc &) {
    // A sweep short of memory is left for the next one.
  }
}

void dvh_remove_stale_temporaries(const char *target) {
  if (!target || !*target) return;
  try {
    const fs::path path(target);
    sweep_all(path);
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return;
    // Saves through the link write beside the file it leads to.
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec && fs::is_regular_file(fs::status(resolved, ec))) sweep_all(resolved);
  } catch (const std::bad_alloc &) {
  }
}
