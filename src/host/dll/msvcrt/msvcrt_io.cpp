// Low-level descriptors, the three standard streams and the guest-visible stdio records. Paths
// go through the run's virtual drive paths; a save the game writes goes to the save gate's
// temporary and is put in place when the game closes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dvh_file_open.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "lx_log.h"
#include "msvcrt_internal.h"

namespace {

enum : uint32_t {
  O_WRONLY_ = 0x1,
  O_RDWR_ = 0x2,
  O_APPEND_ = 0x8,
  O_CREAT_ = 0x100,
  O_TRUNC_ = 0x200,
  O_EXCL_ = 0x400,
  O_BINARY_ = 0x4000,
  kFirstFd = 3,
  kPathMax = 1024,
  kReasonMax = 160,
};

struct Stream {
  uint32_t va;  // the guest FILE record
  FILE *host;
  bool in_use;
};

struct Save {
  int fd;  // the guest descriptor of the save being written, 0 when none
  char target[kPathMax];
  char temporary[kPathMax];
};

struct Io {
  int fds[MSVCRT_MAX_FDS];
  Stream files[MSVCRT_MAX_STREAMS];
  Save save;
  uint32_t iob, pioinfo, badioinfo;
  // The guest path of each descriptor opened with create and truncate, told again at its close.
  char created[MSVCRT_MAX_FDS][kPathMax];
} s = {{0, 1, 2}, {}, {}, 0, 0, 0, {}};

bool fd_open(uint32_t fd) {
  return fd < MSVCRT_MAX_FDS && s.fds[fd] >= 0;
}

}  // namespace

void c_invalidate_parent(const char *host_path) {
  dvh_vpath *layer = hle_vpath();
  if (!layer || !host_path[0]) return;
  char folder[kPathMax];
  std::snprintf(folder, sizeof folder, "%s", host_path);
  char *slash = std::strrchr(folder, '/');
  if (!slash) return;
  if (slash == folder)
    slash[1] = 0;  // a file at the host root keeps "/"
  else
    *slash = 0;
  dvh_vpath_invalidate(layer, folder);
}

namespace {

void close_all() {
  for (int fd = kFirstFd; fd < MSVCRT_MAX_FDS; ++fd)
    if (s.fds[fd] >= 0) {
      ::close(s.fds[fd]);
      s.fds[fd] = -1;
    }
}

// Opens the save gate's temporary for the game's write, never through a link, with no
// permission bit the save it replaces lacks (the gate gives the new save exactly its bits). A
// regular file there is a stale one of a run that died and is replaced: the name is fixed by the
// gate, so it is never opened by truncation. Anything else there (a folder, a link, a pipe) is
// named and left as it is, and the save is written to a spare name beside it, so one stray folder
// never blocks the saves after it. temporary then holds the spare's name; -1 with the cause in
// why when no temporary can be made.
int open_temporary(const char *target, char *temporary, size_t capacity, int flags, char *why,
                   size_t why_size) {
  struct stat st;
  const mode_t mode = ::stat(target, &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 0777 : 0666;
  const int exclusive = (flags & ~(O_TRUNC | O_EXCL)) | O_CREAT | O_EXCL | O_NOFOLLOW;
  char tried[kPathMax];
  std::snprintf(tried, sizeof tried, "%s", temporary);
  int fd = ::open(tried, exclusive, mode);
  int error = errno;
  if (fd < 0 && error == EEXIST && ::lstat(tried, &st) == 0 && S_ISREG(st.st_mode)) {
    fd = ::unlink(tried) == 0 ? ::open(tried, exclusive, mode) : -1;
    error = errno;
  } else if (fd < 0 && error == EEXIST && ::lstat(tried, &st) == 0) {
    // Each spare is tried under its name in tried, as long as the temporary's own buffer.
    for (unsigned n = 0; fd < 0 && error == EEXIST && n < 16; ++n) {
      if (!c_services().save_spare(temporary, n, tried, sizeof tried)) {
        std::snprintf(tried, sizeof tried, "%s", temporary);  // the line names what stands there
        error = ENAMETOOLONG;
        break;
      }
      fd = ::open(tried, exclusive, mode);
      error = errno;
    }
    lx_log("save", "%s is %s, not a save's temporary: it is left as it is%s%s", temporary,
           dvh_file_kind(st.st_mode), fd >= 0 ? " and the save is written to " : "", fd >= 0 ? tried : "");
  }
  if (fd < 0) {
    std::snprintf(why, why_size, "its temporary %s cannot be made: %s", tried, std::strerror(error));
    return -1;
  }
  std::snprintf(temporary, capacity, "%s", tried);
  return fd;
}

// What a refused save left in place: the earlier save under its name, or nothing. A folder or
// the like in the slot is no earlier save; the gate's reason names it.
const char *what_stays(const char *target) {
  struct stat st;
  if (::lstat(target, &st) != 0) return ", there was no earlier save under that name";
  // A slot linked to a save elsewhere keeps that save; a link to nothing is named by the reason.
  if (S_ISLNK(st.st_mode) && ::stat(target, &st) != 0) return "";
  return S_ISREG(st.st_mode) ? ", the previous one was kept" : "";
}

// A guarded save whose temporary could not be made: said as a refused save is, and the gate told.
void save_not_made(const char *target, const char *cause) {
  lx_log("save", "%s was not saved%s: %s", target, what_stays(target), cause);
  c_services().save_not_made(target);
}

// The _close of the save in progress: the gate appends its blocks and puts the file in place.
// False when the gate refused it and the previous save stays.
bool finish_save() {
  char target[kPathMax], temporary[kPathMax], reason[kReasonMax] = "";
  std::memcpy(target, s.save.target, sizeof target);
  std::memcpy(temporary, s.save.temporary, sizeof temporary);
  s.save = Save{};
  const bool placed = c_services().save_end(target, temporary, reason, sizeof reason) != 0;
  if (!placed) lx_log("save", "%s was not saved%s: %s", target, what_stays(target), reason);
  c_invalidate_parent(target);
  return placed;
}

// Tells the services that a created file's descriptor closed, and whether it holds its content.
void created_closed(int fd, bool kept) {
  if (!s.created[fd][0]) return;
  char path[kPathMax];
  std::memcpy(path, s.created[fd], sizeof path);
  s.created[fd][0] = 0;
  c_services().file_finished(path, kept ? 1 : 0);
}

int open_guest(uint32_t path_va, uint32_t oflag) {
  const char *path = c_str(path_va);
  dvh_vpath *layer = hle_vpath();
  if (!path || !layer) return -1;
  // Access hints and no-inherit need nothing here (every descriptor is close-on-exec).
  constexpr uint32_t kHandled = O_WRONLY_ | O_RDWR_ | O_APPEND_ | 0x10 | 0x20 | 0x80 | O_CREAT_ | O_TRUNC_ |
                                O_EXCL_ | 0x4000 | O_BINARY_;
  if (oflag & ~kHandled) {
    char note[64];
    std::snprintf(note, sizeof note, "_sopen: open flags %#x are ignored", oflag & ~kHandled);
    c_unhandled(note);
  }

  int flags = O_CLOEXEC;
  flags |= (oflag & O_RDWR_) ? O_RDWR : (oflag & O_WRONLY_) ? O_WRONLY : O_RDONLY;
  if (oflag & O_APPEND_) flags |= O_APPEND;
  if (oflag & O_CREAT_) flags |= O_CREAT;
  if (oflag & O_TRUNC_) flags |= O_TRUNC;
  if (oflag & O_EXCL_) flags |= O_EXCL;

  char host[kPathMax];
  char temporary[kPathMax] = "";
  const bool create_truncate = (oflag & O_CREAT_) && (oflag & O_TRUNC_);
  if (!(oflag & (O_WRONLY_ | O_RDWR_ | O_CREAT_ | O_TRUNC_))) {
    if (dvh_vpath_resolve_read(layer, path, host, sizeof host, nullptr) != DVH_VPATH_OK) {
      const msvcrt_services_t &services = c_services();
      if (services.level_active() && services.level_world_needs(path)) {
        lx_log("custom-level",
               "%s of %s cannot be played: its terrain data %s is neither in the package nor in the "
               "installed game, and the engine has no world without it",
               services.level_scene(), services.level_package(), path);
        c_exit_process(6);
      }
      return -1;
    }
  } else {
    if (dvh_vpath_write_refused(layer, path)) return -1;
    if (dvh_vpath_resolve(layer, path, (oflag & O_CREAT_) ? 1 : 0, host, sizeof host) != DVH_VPATH_OK)
      return -1;
    // An exclusive create must fail on an existing target even when a temporary is written.
    if (create_truncate && !s.save.fd && !((oflag & O_EXCL_) && ::access(host, F_OK) == 0) &&
        !c_services().save_begin(host, temporary, sizeof temporary))
      temporary[0] = 0;
  }

  // A named pipe or a device in a file's place would hold the game until something came through
  // it: such a file, and a folder, is refused without waiting.
  char why[kPathMax + kReasonMax];
  const int host_fd = temporary[0] ? open_temporary(host, temporary, sizeof temporary, flags, why, sizeof why)
                                   : dvh_open_file(host, flags, 0666, why, sizeof why);
  if (host_fd == -2) lx_log("msvcrt", "_open: %s %s: not opened", host, why);
  if (host_fd < 0 && temporary[0]) save_not_made(host, why);
  if (host_fd < 0) return -1;
  if (oflag & O_CREAT_) c_invalidate_parent(host);
  if (create_truncate) c_services().file_created(path);

  for (int fd = kFirstFd; fd < MSVCRT_MAX_FDS; ++fd)
    if (s.fds[fd] < 0) {
      s.fds[fd] = host_fd;
      if (create_truncate) std::snprintf(s.created[fd], sizeof s.created[fd], "%s", path);
      if (temporary[0]) {
        s.save.fd = fd;
        std::memcpy(s.save.target, host, sizeof host);
        std::memcpy(s.save.temporary, temporary, sizeof temporary);
      }
      return fd;
    }
  ::close(host_fd);
  if (temporary[0]) {
    ::unlink(temporary);
    save_not_made(host, "the game holds no descriptor free for it");
  }
  return -1;
}

const Stream *stream_of(uint32_t va) {
  if (!va) return nullptr;
  for (const Stream &f : s.files)
    if (f.in_use && f.va == va) return &f;
  return nullptr;
}

void put32(uint32_t va, uint32_t offset, uint32_t value) {
  if (va) c_write32(va + offset, value);
}

}  // namespace

FILE *c_host_stream(uint32_t va) {
  const Stream *f = stream_of(va);
  return f ? f->host : nullptr;
}

void msvcrt_io_shutdown() {
  if (s.save.fd) {
    lx_log("save", "%s was not saved%s: the run ended before the save was closed", s.save.target,
           what_stays(s.save.target));
    ::unlink(s.save.temporary);
    s.save = Save{};
  }
  for (int fd = kFirstFd; fd < MSVCRT_MAX_FDS; ++fd) created_closed(fd, false);
  close_all();
  std::memset(s.files, 0, sizeof s.files);
  s.iob = s.pioinfo = s.badioinfo = 0;
}

extern "C" {

void hle_msvcrt_io_init(void) {
  close_all();
  s.fds[0] = 0, s.fds[1] = 1, s.fds[2] = 2;
  s.save = Save{};
  std::memset(s.created, 0, sizeof s.created);
  std::memset(s.files, 0, sizeof s.files);

  s.iob = gm_heap_alloc(96, 1);
  put32(s.iob, 0 + 12, 1);   // stdin: _IOREAD, _file 0
  put32(s.iob, 32 + 12, 2);  // stdout: _IOWRT
  put32(s.iob, 32 + 16, 1);
  put32(s.iob, 64 + 12, 6);  // stderr: _IOWRT | _IONBF
  put32(s.iob, 64 + 16, 2);
  if (s.iob) {
    s.files[0] = {s.iob, stdin, true};
    s.files[1] = {s.iob + 32, stdout, true};
    s.files[2] = {s.iob + 64, stderr, true};
  }

  s.pioinfo = gm_heap_alloc(256, 1);
  const uint32_t ioinfo = gm_heap_alloc(256, 1);
  if (s.pioinfo && ioinfo) {
    put32(s.pioinfo, 0, ioinfo);
    for (uint32_t i = 0; i < 32; ++i) {
      put32(ioinfo, 8 * i, i < 3 ? i : 0xFFFFFFFFu);
      if (i < 3) gm_base()[ioinfo + 8 * i + 4] = 0x41;  // FOPEN | FDEV
    }
  }
  s.badioinfo = gm_heap_alloc(8, 1);
  put32(s.badioinfo, 0, 0xFFFFFFFFu);
}

uint32_t hle_msvcrt_io_data(const char *name) {
  if (!name) return 0;
  if (std::strcmp(name, "_iob") == 0) return s.iob;
  if (std::strcmp(name, "__pioinfo") == 0) return s.pioinfo;
  if (std::strcmp(name, "__badioinfo") == 0) return s.badioinfo;
  return 0;
}

// ---- Descriptors ----

uint64_t io__sopen(const uint32_t *args, void *) {
  const int fd = open_guest(args[0], args[1]);
  if (c_tracing()) {
    const char *path = c_str(args[0]);
    lx_log("msvcrt", "_sopen path %s, oflag %#x, share %#x: %d", path ? path : "(null)", args[1], args[2],
           fd);
  }
  return static_cast<uint32_t>(fd);
}

uint64_t io__open(const uint32_t *args, void *) {
  const int fd = open_guest(args[0], args[1]);
  if (c_tracing()) {
    const char *path = c_str(args[0]);
    lx_log("msvcrt", "_open path %s, oflag %#x: %d", path ? path : "(null)", args[1], fd);
  }
  return static_cast<uint32_t>(fd);
}

uint64_t io__read(const uint32_t *args, void *) {
  const uint32_t fd = args[0], count = args[2];
  if (!fd_open(fd)) return 0xFFFFFFFFu;
  if (count == 0) return 0;
  uint8_t *buffer = c_buf(args[1], count, 1);
  if (!buffer) return 0xFFFFFFFFu;
  const ssize_t n = ::read(s.fds[fd], buffer, count);
  return n < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

uint64_t io__write(const uint32_t *args, void *) {
  const uint32_t fd = args[0], count = args[2];
  if (!fd_open(fd)) return 0xFFFFFFFFu;
  if (count == 0) return 0;
  const uint8_t *buffer = c_buf(args[1], count, 0);
  if (!buffer) return 0xFFFFFFFFu;
  if (fd == 1 || fd == 2) std::fflush(fd == 1 ? stdout : stderr);  // keep stream output in order
  const ssize_t n = ::write(s.fds[fd], buffer, count);
  return n < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

uint64_t io__lseek(const uint32_t *args, void *) {
  const uint32_t fd = args[0];
  if (!fd_open(fd)) return 0xFFFFFFFFu;
  const int whence = args[2] == 1 ? SEEK_CUR : args[2] == 2 ? SEEK_END : SEEK_SET;
  const off_t at = ::lseek(s.fds[fd], static_cast<int32_t>(args[1]), whence);
  return at < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
}

uint64_t io__setmode(const uint32_t *args, void *) {
  return fd_open(args[0]) ? O_BINARY_ : 0xFFFFFFFFu;
}

uint64_t io__close(const uint32_t *args, void *) {
  const uint32_t fd = args[0];
  if (c_tracing()) lx_log("msvcrt", "_close fd %u%s", fd, fd_open(fd) ? "" : ": not open");
  if (!fd_open(fd)) return 0xFFFFFFFFu;
  if (fd < kFirstFd) return 0;  // the standard descriptors stay open
  ::close(s.fds[fd]);
  s.fds[fd] = -1;
  const bool kept = s.save.fd == static_cast<int>(fd) ? finish_save() : true;
  created_closed(int(fd), kept);
  return 0;
}

// ---- Streams ----

uint64_t io_fwrite(const uint32_t *args, void *) {
  FILE *host = c_host_stream(args[3]);
  const uint64_t total = static_cast<uint64_t>(args[1]) * args[2];
  if (!host || total == 0 || total > 0xFFFFFFFFull) return 0;
  const uint8_t *buffer = c_buf(args[0], static_cast<uint32_t>(total), 0);
  return buffer ? std::fwrite(buffer, args[1], args[2], host) : 0;
}

uint64_t io_fread(const uint32_t *args, void *) {
  FILE *host = c_host_stream(args[3]);
  const uint64_t total = static_cast<uint64_t>(args[1]) * args[2];
  if (!host || total == 0 || total > 0xFFFFFFFFull) return 0;
  uint8_t *buffer = c_buf(args[0], static_cast<uint32_t>(total), 1);
  return buffer ? std::fread(buffer, args[1], args[2], host) : 0;
}

uint64_t io_fseek(const uint32_t *args, void *) {
  FILE *host = c_host_stream(args[0]);
  const int whence = args[2] == 1 ? SEEK_CUR : args[2] == 2 ? SEEK_END : SEEK_SET;
  return host && std::fseek(host, static_cast<int32_t>(args[1]), whence) == 0 ? 0 : 0xFFFFFFFFu;
}

uint64_t io_ftell(const uint32_t *args, void *) {
  FILE *host = c_host_stream(args[0]);
  const long at = host ? std::ftell(host) : -1;
  return at < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
}

uint64_t io_fgetc(const uint32_t *args, void *) {
  FILE *host = c_host_stream(args[0]);
  const int c = host ? std::fgetc(host) : EOF;
  return c == EOF ? 0xFFFFFFFFu : static_cast<uint32_t>(c);
}

uint64_t io_fputc(const uint32_t *args, void *) {
  FILE *host = c_host_stream(args[1]);
  const int c = host ? std::fputc(static_cast<int>(args[0] & 0xFF), host) : EOF;
  return c == EOF ? 0xFFFFFFFFu : static_cast<uint32_t>(c);
}

uint64_t io_fflush(const uint32_t *args, void *) {
  if (!args[0]) return std::fflush(nullptr) == 0 ? 0 : 0xFFFFFFFFu;
  FILE *host = c_host_stream(args[0]);
  return host && std::fflush(host) == 0 ? 0 : 0xFFFFFFFFu;
}

}  // extern "C"
