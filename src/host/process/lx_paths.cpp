// The folders of one run, the packaging environment and the relaunch vector. Nothing here logs:
// the log is not open while the folders are worked out.
#include "lx_paths.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The 0 it returns lets a caller report and give up in one statement, `return fail(...)`. A null
// or zero-sized msg just drops the text.
int fail(char *msg, size_t msg_size, const char *reason, const char *path) {
  if (msg && msg_size > 0) std::snprintf(msg, msg_size, "%s: %s", reason, path ? path : "");
  return 0;
}

bool is_sep(char c) {
  return c == '/' || c == '\\';
}

// The terminator counts, so a 1024-byte buffer takes at most 1023 characters. Text that does not
// fit is refused whole, with out left untouched, because a shortened path would name something
// else.
bool copy_text(char *out, size_t out_size, const char *text) {
  const size_t n = std::strlen(text);
  if (n >= out_size) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

// base "/" name, without a second '/' when base already ends with one; false when it does not fit.
bool join(char *out, const char *base, const char *name, bool backslash_too = false) {
  const size_t n = std::strlen(base);
  const bool has_sep = n > 0 && (base[n - 1] == '/' || (backslash_too && base[n - 1] == '\\'));
  // The size is not a parameter, so out must hold LX_PATH_MAX bytes. snprintf returns the length
  // it wanted to write, so 1024 or more means the path was cut.
  const int w = std::snprintf(out, LX_PATH_MAX, "%s%s%s", base, has_sep ? "" : "/", name);
  return w >= 0 && w < LX_PATH_MAX;
}

const char *non_empty(const char *text) {
  return text && *text ? text : nullptr;
}

// The option, else the environment variable; null when neither is a non-empty text.
const char *option_or_env(const char *option, const char *variable) {
  // An empty option counts as not given and falls through to the environment.
  if (non_empty(option)) return option;
  return non_empty(std::getenv(variable));
}

// Parent folder with '/' and '\\' as separators; "." when there is none.
bool parent_folder(const char *path, char *out, size_t out_size) {
  if (!out || out_size == 0) return false;
  size_t n = path ? std::strlen(path) : 0;
  while (n > 1 && is_sep(path[n - 1])) --n;
  // last == n stands for "no separator found", which a null or empty path also gives. For
  // "/opt/dv/" the trailing '/' is dropped (n = 7), last becomes 4 and the result is "/opt".
  size_t last = n;
  for (size_t i = 0; i < n; ++i)
    if (is_sep(path[i])) last = i;
  if (last == n) return copy_text(out, out_size, ".");
  // A run of separators before the last name goes as a whole: "a//b" gives "a".
  size_t end = last;
  while (end > 1 && is_sep(path[end - 1])) --end;
  if (end == 0) end = 1;  // the parent of "/x" is "/"
  if (end >= out_size) return false;
  std::memcpy(out, path, end);
  out[end] = '\0';
  return true;
}

// "reason: path: cause", the cause as the system names errno ("Read-only file system", "No space
// left on device"); "reason: path" when there is none.
int fail_because(char *msg, size_t msg_size, const char *reason, const char *path, int error) {
  if (error == 0) return fail(msg, msg_size, reason, path);
  // Something other than a folder in the folder's place: mkdir says it exists.
  if (error == EEXIST) error = ENOTDIR;
  if (msg && msg_size > 0) std::snprintf(msg, msg_size, "%s: %s: %s", reason, path ? path : "", std::strerror(error));
  return 0;
}

int prepare_folder(const char *folder, char *msg, size_t msg_size) {
  // Some failures, such as a path that is too long, never reach a system call. With errno cleared
  // first they are reported without a cause instead of with a stale one.
  errno = 0;
  if (!dvh_make_dirs(folder)) return fail_because(msg, msg_size, "cannot create folder", folder, errno);
  // Creating folders can succeed and still leave EEXIST behind from those already there, so errno
  // is cleared again before the probe.
  errno = 0;
  if (!dvh_port_folder_writable(folder))
    return fail_because(msg, msg_size, "folder cannot be written", folder, errno);
  return 1;
}

std::atomic<unsigned> s_probe_counter{0};

}  // namespace

extern "C" int lx_paths_resolve(lx_paths_t *paths, const char *exe_path, const char *game_opt,
                                const char *user_data_opt, const char *log_dir_opt, char *msg,
                                size_t msg_size) {
  return lx_paths_resolve_for(paths, exe_path, std::getenv("APPIMAGE"), game_opt, user_data_opt, log_dir_opt,
                              msg, msg_size);
}

// Works out every path as text and creates nothing. Each main folder is the option, else its
// environment variable, else a folder beside the program: for "/opt/dv/run" with nothing set,
// game_dir is "/opt/dv/game" and saves_dir "/opt/dv/user_data/saves". On failure msg says why and
// paths may be partly filled, so it must not be used.
extern "C" int lx_paths_resolve_for(lx_paths_t *paths, const char *exe_path, const char *appimage,
                                    const char *game_opt, const char *user_data_opt, const char *log_dir_opt,
                                    char *msg, size_t msg_size) {
  if (!paths) return 0;
  std::memset(paths, 0, sizeof *paths);
  if (non_empty(appimage) && !copy_text(paths->appimage, sizeof paths->appimage, appimage))
    return fail(msg, msg_size, "AppImage file name too long", appimage);
  // This has to come before the folders below, whose defaults are joined onto program_dir.
  if (!dvh_port_folder(exe_path, appimage, paths->program_dir, sizeof paths->program_dir))
    return fail(msg, msg_size, "program folder name too long", exe_path);

  if (const char *game = option_or_env(game_opt, "DRAVENHOLT_GAME_DIR")) {
    if (!copy_text(paths->game_dir, sizeof paths->game_dir, game))
      return fail(msg, msg_size, "game folder name too long", game);
  } else if (!join(paths->game_dir, paths->program_dir, "game")) {
    return fail(msg, msg_size, "program folder name too long", paths->program_dir);
  }

  if (const char *root = option_or_env(user_data_opt, "DRAVENHOLT_USER_DATA_ROOT")) {
    if (!copy_text(paths->user_data_root, sizeof paths->user_data_root, root))
      return fail(msg, msg_size, "user data folder name too long", root);
  } else if (!join(paths->user_data_root, paths->program_dir, "user_data")) {
    return fail(msg, msg_size, "program folder name too long", paths->program_dir);
  }

  if (const char *logs = option_or_env(log_dir_opt, "DRAVENHOLT_LOG_DIR")) {
    if (!copy_text(paths->log_dir, sizeof paths->log_dir, logs))
      return fail(msg, msg_size, "log folder name too long", logs);
    // lx_paths_prepare_with reads this: a log folder chosen by the user is never swapped for
    // another.
    paths->log_dir_given = 1;
  } else if (!join(paths->log_dir, paths->program_dir, "logs")) {
    return fail(msg, msg_size, "program folder name too long", paths->program_dir);
  }

  // These follow the final user_data_root, so moving the root by option or environment moves all
  // three.
  if (!join(paths->launcher_dir, paths->user_data_root, "launcher") ||
      !join(paths->saves_dir, paths->user_data_root, "saves") ||
      !join(paths->cache_dir, paths->user_data_root, "cache"))
    return fail(msg, msg_size, "user data folder name too long", paths->user_data_root);
  return 1;
}

extern "C" int lx_paths_prepare(lx_paths_t *paths, char *msg, size_t msg_size) {
  return lx_paths_prepare_with(paths, nullptr, msg, msg_size);
}

// Needs paths already resolved, and stops at the first folder that cannot be made or written. It
// may change log_dir, so the log folder should be read from paths only after this returns.
// game_dir is neither created nor checked.
extern "C" int lx_paths_prepare_with(lx_paths_t *paths, const char *log_file, char *msg, size_t msg_size) {
  if (!paths) return 0;
  if (!prepare_folder(paths->launcher_dir, msg, msg_size)) return 0;
  if (!prepare_folder(paths->saves_dir, msg, msg_size)) return 0;
  if (!prepare_folder(paths->cache_dir, msg, msg_size)) return 0;
  // A run that appends to a log file of its own writes nothing into the log folder.
  if (log_file) return 1;
  // An AppImage's own folder is often read-only; its logs then go below the user data.
  if (!paths->log_dir_given && paths->appimage[0] && !dvh_port_folder_writable(paths->log_dir)) {
    char chosen[LX_PATH_MAX];
    // The check argument of 1 makes this probe the program folder's logs again and, when that
    // fails, choose "logs" under user_data_root. The choice is created and probed by the last line
    // of this function.
    if (!dvh_port_logs_folder(paths, paths->user_data_root, nullptr, 1, chosen, sizeof chosen))
      return fail(msg, msg_size, "log folder name too long", paths->user_data_root);
    std::memcpy(paths->log_dir, chosen, sizeof chosen);
  }
  return prepare_folder(paths->log_dir, msg, msg_size);
}

// On success execv replaces the process and nothing returns, so any return means the relaunch
// failed and the current run goes on.
extern "C" int lx_relaunch(int argc, char **argv, const char *extra) {
  char exe[LX_PATH_MAX] = "";
  // readlink does not terminate its result, hence the byte kept back. On failure exe becomes "",
  // which dvh_port_relaunch treats as no program unless APPIMAGE names one.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  char *vector[256];
  if (dvh_port_relaunch(std::getenv("APPIMAGE"), exe, argc, argv, extra, vector, 256) < 0) return 0;
  ::execv(vector[0], vector);
  return 0;
}

extern "C" int dvh_port_in_appimage(const char *value) {
  return non_empty(value) != nullptr;
}

// A non-zero off overrides whatever the value says.
extern "C" int dvh_port_is_gamescope(const char *value, int off) {
  return off == 0 && non_empty(value);
}

extern "C" int dvh_port_in_gamescope(void) {
  return non_empty(std::getenv("GAMESCOPE_WAYLAND_DISPLAY")) != nullptr;
}

// The AppImage file wins over the executable, which runs from a temporary mount, so default
// folders land beside the image. With neither given the result is ".".
extern "C" int dvh_port_folder(const char *exe_path, const char *appimage, char *out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  const char *from = non_empty(appimage) ? appimage : (exe_path ? exe_path : "");
  return parent_folder(from, out, out_size);
}

extern "C" int dvh_port_path_inside(const char *path, const char *folder) {
  if (!path || !folder || !*folder) return 0;
  size_t n = std::strlen(folder);
  while (n > 1 && is_sep(folder[n - 1])) --n;
  if (std::strncmp(path, folder, n) != 0) return 0;
  // The character after the prefix must end a name: for folder "/a/b", "/a/b" and "/a/b/c" are
  // inside and "/a/bc" is not. The n == 1 case serves the folder "/", whose separator is already
  // part of the prefix. Only the text is compared; links and ".." are not resolved.
  return path[n] == '\0' || is_sep(path[n]) || n == 1;
}

// Tests by really writing a byte, and creates the folder when it is absent, so even a plain
// question can leave a new folder behind.
extern "C" int dvh_port_folder_writable(const char *folder) {
  if (!folder || !*folder) return 0;
  if (!dvh_make_dirs(folder)) return 0;
  // A unique name created exclusively, never a fixed one opened with truncation: a planted link
  // or another run's probe must not be written through or removed.
  for (int attempt = 0; attempt < 16; ++attempt) {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    char probe[LX_PATH_MAX + 64];
    const int w = std::snprintf(probe, sizeof probe, "%s/.write_probe-%ld-%u-%lx", folder,
                                static_cast<long>(::getpid()), s_probe_counter.fetch_add(1),
                                static_cast<unsigned long>(ts.tv_nsec));
    if (w < 0 || static_cast<size_t>(w) >= sizeof probe) return 0;
    const int fd = ::open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // The name is taken; the next attempt gets a new counter value and time.
      if (errno == EEXIST) continue;
      return 0;
    }
    // The cause stays in errno for the caller's message: a full disk often fails only here.
    const ssize_t written = ::write(fd, "x", 1);
    // A write that stores nothing sets no errno, so EIO stands in for the cause.
    int error = written == 1 ? 0 : written < 0 ? errno : EIO;
    // Some file systems report a failed write only at close. An earlier error is kept, as it is
    // the first cause.
    if (::close(fd) != 0 && error == 0) error = errno;
    ::unlink(probe);
    // unlink may have changed errno, so the saved cause is put back.
    errno = error;
    return error == 0;
  }
  return 0;
}

// A given log_file decides alone: its parent is returned and nothing is probed. With check 0 the
// program folder's logs is returned untested; otherwise it must pass the write probe, which also
// creates it. The fallback under user_data_root is returned without a probe.
extern "C" int dvh_port_logs_folder(const lx_paths_t *paths, const char *user_data_root, const char *log_file,
                                    int check, char *out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  if (non_empty(log_file)) return parent_folder(log_file, out, out_size);
  if (!paths) return 0;
  char candidate[LX_PATH_MAX];
  if (!join(candidate, paths->program_dir, "logs", true)) return 0;
  if (check == 0 || dvh_port_folder_writable(candidate)) return copy_text(out, out_size, candidate);
  if (!non_empty(user_data_root)) return 0;
  char fallback[LX_PATH_MAX];
  return join(fallback, user_data_root, "logs", true) && copy_text(out, out_size, fallback);
}

// Fills vector for execv and returns the argument count, or -1. The entries are borrowed pointers,
// so argv and the strings must outlive the vector.
extern "C" int dvh_port_relaunch(const char *appimage, const char *exe_path, int argc, char **argv,
                                 const char *extra, char **vector, int capacity) {
  const char *program = non_empty(appimage) ? appimage : non_empty(exe_path);
  if (!program || !argv || !vector || argc <= 0) return -1;
  const int count = argc + (extra ? 1 : 0);
  // One slot is needed for the closing null: argc 3 plus extra gives count 4, so capacity must be
  // at least 5.
  if (count >= capacity) return -1;
  vector[0] = const_cast<char *>(program);
  for (int i = 1; i < argc; ++i) vector[i] = argv[i];
  if (extra) vector[argc] = const_cast<char *>(extra);
  vector[count] = nullptr;
  return count;
}

extern "C" int dvh_make_dirs(const char *path) {
  if (!path) return 0;
  const size_t n = std::strlen(path);
  if (n == 0 || n >= LX_PATH_MAX) return 0;
  char copy[LX_PATH_MAX];
  std::memcpy(copy, path, n + 1);
  size_t len = n;
  // Trimming stops at three characters so that a root such as "C:\" keeps its separator.
  if (len > 3)
    while (len > 3 && is_sep(copy[len - 1])) copy[--len] = '\0';
  // Cuts the copy at each separator in turn: "/a/b/c" makes "/a", then "/a/b", and the full path
  // last. Starting at 1 skips a leading '/', which would leave an empty name.
  for (size_t i = 1; i < len; ++i) {
    if (!is_sep(copy[i]) || copy[i - 1] == ':') continue;
    const char saved = copy[i];
    copy[i] = '\0';
    // The result is ignored, since a parent may exist or be closed to us; only the final folder
    // decides success.
    dvh_fs_mkdir(copy);
    copy[i] = saved;
  }
  return dvh_fs_mkdir(copy);
}

extern "C" int dvh_is_user_file(const char *name) {
  if (!name) return 0;
  // Case is ignored. The nine characters include the dot, so "savegame.001" matches and
  // "savegames" does not.
  return ::strcasecmp(name, "vozeva-registry.txt") == 0 || ::strncasecmp(name, "SAVEGAME.", 9) == 0;
}

namespace {
struct CarryState {
  const char *from;
  const char *to;
  void (*note)(const char *);
  int copied = 0;
  bool failed = false;
};

// Called by dvh_fs_list for each entry. A failure is noted and remembered, but the remaining files
// are still tried.
void carry_one(const char *name, int is_dir, void *user) {
  auto *state = static_cast<CarryState *>(user);
  if (is_dir || !dvh_is_user_file(name)) return;
  char source[LX_PATH_MAX - 1], target[LX_PATH_MAX - 1];
  // A path cut short would name another file: such a file is not copied and the call fails.
  const int ns = std::snprintf(source, sizeof source, "%s/%s", state->from, name);
  const int nt = std::snprintf(target, sizeof target, "%s/%s", state->to, name);
  const bool fits =
      ns > 0 && static_cast<size_t>(ns) < sizeof source && nt > 0 && static_cast<size_t>(nt) < sizeof target;
  // A file already in the target folder is kept and counts as neither copied nor failed, so
  // repeating the call is harmless.
  if (fits && dvh_fs_exists(target)) return;
  char text[2 * LX_PATH_MAX + 32];
  // The target folder is made only once there is a file to copy. dvh_fs_copy_new creates the
  // target exclusively, so a file that appears in the meantime is not overwritten.
  if (fits && dvh_make_dirs(state->to) && dvh_fs_copy_new(source, target)) {
    std::snprintf(text, sizeof text, "%s copied to %s", source, target);
    ++state->copied;
  } else {
    std::snprintf(text, sizeof text, "could not copy %s to %s", source, target);
    state->failed = true;
  }
  if (state->note) state->note(text);
}
}  // namespace

// Returns the number of files copied, or -1 when any copy failed, even if others succeeded. 0
// means nothing needed copying or the source folder could not be opened.
extern "C" int dvh_carry_user_files(const char *from, const char *to, void (*note)(const char *text)) {
  if (!from || !to) return 0;
  CarryState state{from, to, note};
  if (!dvh_fs_list(from, carry_one, &state)) return 0;
  return state.failed ? -1 : state.copied;
}
