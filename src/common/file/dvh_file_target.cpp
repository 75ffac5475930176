#include "dvh_file_target.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dvh_file_open.h"

namespace {

int put(char *to, size_t capacity, const char *text) {
  const int n = std::snprintf(to, capacity, "%s", text);
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

void say(char *why, size_t capacity, const char *text) {
  if (why && capacity > 0) std::snprintf(why, capacity, "%s", text);
}

}  // namespace

int dvh_save_target(const char *path, char *target, size_t capacity, char *why, size_t why_capacity) {
  say(why, why_capacity, "");
  if (!path || !target || capacity == 0) {
    say(why, why_capacity, "no path");
    return 0;
  }
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
    if (put(target, capacity, path)) return 1;
    say(why, why_capacity, "its path is too long");
    return 0;
  }
  // What the link says, for the line that refuses it; the resolved name where there is one.
  char link[PATH_MAX] = "";
  const ssize_t length = ::readlink(path, link, sizeof link - 1);
  link[length > 0 ? length : 0] = '\0';
  char resolved[PATH_MAX];
  char text[PATH_MAX + 128];
  if (!::realpath(path, resolved)) {
    const int error = errno;
    // A link to nothing is named with what it says; one that loops (or leads through a folder
    // that cannot be searched) fails as a read of it fails.
    if (error == ENOENT)
      std::snprintf(text, sizeof text, "is a symbolic link to %s, which does not exist", link);
    else
      std::snprintf(text, sizeof text, "%s", std::strerror(error));
    say(why, why_capacity, text);
    return 0;
  }
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(text, sizeof text, "is a symbolic link to %s, %s", resolved,
                  ::stat(resolved, &st) == 0 ? dvh_file_kind(st.st_mode) : "which cannot be read");
    say(why, why_capacity, text);
    return 0;
  }
  if (put(target, capacity, resolved)) return 1;
  say(why, why_capacity, "its path is too long");
  return 0;
}
