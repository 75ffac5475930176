// The run log. No lock of its own: each line is built on the writer's stack and written with one
// call per stream, which the C library's stream lock keeps whole. A message never holds a line
// break or a control byte of its own: dvh_log_escape shows them escaped.
#include "lx_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dvh_log_text.h"
#include "dvh_time.h"
#include "lx_paths.h"

namespace {

constexpr unsigned k_last_number = 99999;
constexpr size_t k_line_size = 2048;

std::atomic<int> s_quiet{0};
std::atomic<FILE *> s_file{nullptr};
char s_path[LX_PATH_MAX] = "";

// Adopts an open descriptor as the log; closes it when no stream can be made.
int adopt(int fd, const char *path) {
  FILE *file = ::fdopen(fd, "a");
  if (!file) {
    ::close(fd);
    return 0;
  }
  std::snprintf(s_path, sizeof s_path, "%s", path);
  s_file.store(file);
  return 1;
}

// The number of a log or dump name after one prefix, or -1 when the name does not count.
// Accepted: prefix "_" N ".log", prefix "_" N ".dmp", prefix "_" N "_" M ".dmp".
int64_t number_after(const char *name, const char *prefix) {
  const size_t plen = std::strlen(prefix);
  if (std::strncmp(name, prefix, plen) != 0 || name[plen] != '_') return -1;
  const char *p = name + plen + 1;
  if (*p < '0' || *p > '9') return -1;
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (std::strcmp(p, ".log") == 0 || std::strcmp(p, ".dmp") == 0) return value;
  if (*p != '_' || p[1] < '0' || p[1] > '9') return -1;
  for (++p; *p >= '0' && *p <= '9'; ++p) {
  }
  return std::strcmp(p, ".dmp") == 0 ? int64_t(value) : -1;
}

struct Listing {
  uint32_t highest = 0;
  bool any = false;
  std::vector<bool> used = std::vector<bool>(k_last_number + 1, false);
};

void note_entry(const char *name, int is_dir, void *user) {
  (void)is_dir;
  auto *listing = static_cast<Listing *>(user);
  for (const char *prefix : {"dravenholt_vozeva", "dravenholt_linux", "dravenholt"}) {
    const int64_t n = number_after(name, prefix);
    if (n < 0) continue;
    const auto number = static_cast<uint32_t>(n);
    if (!listing->any || number > listing->highest) listing->highest = number;
    listing->any = true;
    if (number <= k_last_number) listing->used[number] = true;
  }
}

// 1 created, 0 the number is taken, -1 any other failure (stop searching).
int try_number(const char *folder, unsigned n) {
  const size_t len = std::strlen(folder);
  const char *sep = folder[len - 1] == '/' ? "" : "/";
  char path[LX_PATH_MAX];
  const int written = std::snprintf(path, sizeof path, "%s%sdravenholt_vozeva_%03u.log", folder, sep, n);
  if (written < 0 || written >= LX_PATH_MAX) return -1;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  return adopt(fd, path) ? 1 : -1;
}

// Tries first..last, then wraps round to 1..first-1, skipping numbers a log or dump already uses.
// A stray high number thus never blocks the start of a run.
int open_numbered(const char *folder, unsigned first, const Listing *listing) {
  if (first == 0 || first > k_last_number) first = 1;
  for (unsigned pass = 0; pass < 2; ++pass) {
    const unsigned from = pass == 0 ? first : 1, to = pass == 0 ? k_last_number : first - 1;
    for (unsigned n = from; n <= to && n != 0; ++n) {
      if (listing && listing->used[n]) continue;
      const int r = try_number(folder, n);
      if (r != 0) return r > 0;
    }
  }
  return 0;
}

[[gnu::format(printf, 2, 0)]] void write_line(const char *channel, const char *format, va_list args) {
  char text[k_line_size];
  std::vsnprintf(text, sizeof text, format, args);
  char line[k_line_size];
  const double seconds = dvh_time_ms() / 1000.0;
  const int prefix = std::snprintf(line, sizeof line, "[%8.3f] [%s] ", seconds, channel ? channel : "");
  // Every message is shown escaped: the names and contents it carries must neither start a
  // line of their own nor reach the terminal as its controls.
  if (prefix >= 1 && static_cast<size_t>(prefix) < sizeof line - 1)
    dvh_log_escape(text, line + prefix, sizeof line - static_cast<size_t>(prefix));
  if (!s_quiet.load(std::memory_order_relaxed)) std::fprintf(stderr, "%s\n", line);
  if (FILE *file = s_file.load(std::memory_order_acquire)) {
    std::fprintf(file, "%s\n", line);
    std::fflush(file);
  }
}

}  // namespace

extern "C" int lx_log_open(const char *log_dir, const char *log_file) {
  if (s_file.load()) return 1;
  if (log_file) {
    const size_t n = std::strlen(log_file);
    if (n == 0 || n >= LX_PATH_MAX) return 0;
    const int fd = ::open(log_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    return fd >= 0 && adopt(fd, log_file);
  }
  if (!log_dir || !*log_dir) return 0;
  dvh_fs_mkdir(log_dir);
  Listing listing;
  const bool listed = dvh_fs_list(log_dir, note_entry, &listing);
  const unsigned first = listing.any && listing.highest < k_last_number ? listing.highest + 1 : 1;
  return open_numbered(log_dir, listing.any ? first : 1, listed ? &listing : nullptr);
}

extern "C" int lx_log_open_from(const char *log_dir, unsigned first_number) {
  if (s_file.load()) return 1;
  if (!log_dir || !*log_dir) return 0;
  dvh_fs_mkdir(log_dir);
  return open_numbered(log_dir, first_number, nullptr);
}

extern "C" void lx_log(const char *channel, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_line(channel, format, args);
  va_end(args);
}

extern "C" void host_log(const char *channel, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_line(channel, format, args);
  va_end(args);
}

extern "C" void host_log_perf(const char *channel, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_line(channel, format, args);
  va_end(args);
}

extern "C" void lx_log_quiet(int quiet) {
  s_quiet.store(quiet != 0);
}

extern "C" const char *lx_log_path(void) {
  return s_path;
}

extern "C" int lx_log_fd(void) {
  FILE *file = s_file.load();
  return file ? ::fileno(file) : -1;
}

extern "C" void lx_log_close(void) {
  if (FILE *file = s_file.exchange(nullptr)) std::fclose(file);
  s_path[0] = '\0';
}
