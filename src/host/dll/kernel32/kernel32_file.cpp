// kernel32 file calls over the virtual drives: CreateFileA with its read and write routes,
// reads, writes, seeks, sizes, times, attributes, deletion, the current folder and free space.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "dvh_file_open.h"
#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "kernel32_internal.h"
#include "lx_log.h"
#include "lz32.h"
#include "stream_vfile.h"

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
// The one value Win32 uses for a bad handle, a failed seek, a failed size query and failed
// attributes, so the calls here that return a handle or a number fail with it, while those that
// return a BOOL fail with 0.
constexpr uint32_t kInvalid = 0xFFFFFFFFu;
// FILETIME counts 100 ns steps from 1601; this is the Unix epoch on that scale, 11644473600
// seconds times 10000000.
constexpr uint64_t kEpochFiletime = 116444736000000000ull;

// Sets the calling thread's last error and hands back the caller's failure value, so a host
// function can report and return in one statement.
uint64_t fail(uint32_t error, uint32_t value) {
  hle_set_last_error(error);
  return value;
}

// Converts whole seconds only; tv_nsec is not carried over. A tv_sec of 1 gives
// 116444736010000000.
uint64_t filetime_of(const struct timespec &t) {
  return uint64_t(int64_t(t.tv_sec) * 10000000ll) + kEpochFiletime;
}

// The host folder holding a host path ("." for a bare name).
void parent_of(const char *path, char *out, size_t capacity) {
  const char *slash = strrchr(path, '/');
  if (!slash) {
    snprintf(out, capacity, ".");
    return;
  }
  // A slash at the very start is the root folder itself and must be kept: "/a" gives "/", while
  // "/saves/x.dat" gives "/saves".
  const size_t length = slash == path ? 1 : size_t(slash - path);
  snprintf(out, capacity, "%.*s", int(length), path);
}

void invalidate_parent(const char *host) {
  k_invalidate_parent(host);
}

// Opens a fresh temporary file beside the save (unique name, exclusive, never a link); its
// descriptor, or -1 with errno.
int open_replacement(const char *host, char *temp, size_t capacity) {
  char folder[1024];
  parent_of(host, folder, sizeof folder);
  const char *slash = strrchr(host, '/');
  // The temporary name lies in the target's own folder, and so on the same file system. A name
  // that would be cut short is refused, because mkostemp needs the six X characters at the end.
  if (snprintf(temp, capacity, "%s/.%s.dvh-XXXXXX", folder, slash ? slash + 1 : host) >= int(capacity)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // mkostemp writes the chosen name back into temp, which the caller stores in the handle record
  // or unlinks on failure.
  const int fd = mkostemp(temp, O_CLOEXEC);
  if (fd < 0) return -1;
  // The permissions a plain create would give (0666 less the process mask), or the old file's.
  struct stat st;
  mode_t mode;
  // mkostemp creates the file with mode 0600, so the permissions have to be set explicitly
  // afterwards.
  if (stat(host, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The process mask can only be read by setting it, so it is set to 0 and put back at once.
    // With a mask of 022 the new file gets 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  return fd;
}

// A file handle's reads, seeks and size through a virtual file.
int vfile_read(void *state, void *buffer, uint32_t count, uint32_t *read_out) {
  // Starts at 0 so that a failed read still reports a defined count; got cannot exceed count, so
  // the narrowing to 32 bits loses nothing.
  uint64_t got = 0;
  const int ok = stream_vfile_read(static_cast<stream_vfile *>(state), buffer, count, &got);
  *read_out = uint32_t(got);
  return ok;
}

int vfile_seek(void *state, int64_t offset, int origin, int64_t *position_out) {
  uint64_t position = 0;
  if (!stream_vfile_seek(static_cast<stream_vfile *>(state), offset, origin, &position)) return 0;
  *position_out = int64_t(position);
  return 1;
}

int64_t vfile_size(void *state) {
  return int64_t(stream_vfile_size(static_cast<stream_vfile *>(state)));
}

void vfile_close(void *state) {
  stream_vfile_close(static_cast<stream_vfile *>(state));
}

void view_over(stream_vfile *file, hle_file_view_t *view) {
  *view = hle_file_view_t{file, vfile_read, vfile_seek, vfile_size, vfile_close};
}

// Reads exactly length bytes or fails: an end of file before the last byte returns 0. The
// descriptor travels inside the user pointer, and pread leaves its file position alone.
int fd_read(void *user, uint64_t offset, void *destination, uint64_t length) {
  const int fd = int(reinterpret_cast<intptr_t>(user));
  uint8_t *out = static_cast<uint8_t *>(destination);
  while (length > 0) {
    const ssize_t got = pread(fd, out, size_t(length), off_t(offset));
    // A signal may interrupt the read before any byte arrives; that is retried and not taken as a
    // failure.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    out += got, offset += uint64_t(got), length -= uint64_t(got);
  }
  return 1;
}

// Finishes CreateFileA: the record into the lowest free slot.
uint64_t add_file(int fd, const hle_file_view_t *view, const char *guest_name) {
  k_handle record;
  record.kind = HLE_HANDLE_FILE;
  record.fd = fd;
  if (view) {
    record.has_view = 1;
    record.view = *view;
  }
  record.guest_path = strdup(guest_name);
  const uint32_t handle = record.guest_path ? k_slot_add(record) : 0;
  if (!handle) {
    // The view goes first, since a sound-pack view reads through the descriptor closed below.
    if (view && view->close) view->close(view->state);
    free(record.guest_path);
    close(fd);
    return fail(K_ERROR_NOT_ENOUGH_MEMORY, kInvalid);
  }
  return handle;
}

// A handle over bytes handed over by a neighbour; bytes past the whole-file cap are refused.
uint64_t add_memory_file(void *bytes, size_t size, const char *guest_name) {
  if (size > HLE_WHOLE_FILE_CAP) {
    lx_log("hle", "CreateFileA: %s is %zu bytes in memory, more than the %u allowed; not opened", guest_name,
           size, unsigned(HLE_WHOLE_FILE_CAP));
    free(bytes);
    return fail(K_ERROR_NOT_ENOUGH_MEMORY, kInvalid);
  }
  hle_file_view_t view;
  // hle_memory_view takes the bytes over even when it fails, so freeing them here as well would
  // free them twice.
  if (!hle_memory_view(bytes, size, &view)) return fail(K_ERROR_NOT_ENOUGH_MEMORY, kInvalid);
  // The slot still needs a real descriptor for calls that go straight to it, such as the fstat in
  // GetFileTime; the contents come from the view alone.
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    view.close(view.state);
    return fail(k_errno_error(errno), kInvalid);
  }
  return add_file(fd, &view, guest_name);
}

// The host file under a guest name, opened without waiting on what is there: a named pipe or a
// device would hold the game's call until something came through it, so it and a folder are
// refused (-2, access denied) with a line saying what they are; -1 when the open failed.
int open_host(const char *path, int flags) {
  char why[160];
  const int fd = dvh_open_file(path, flags, 0666, why, sizeof why);
  if (fd == -2) lx_log("hle", "CreateFileA: %s %s: not opened", path, why);
  return fd;
}

// OPEN_EXISTING tries its sources in a fixed order: bytes from a custom level, the resolved host
// file, a substitute for a missing texture, then a translated menu file in place of the host file.
// Only a real host file can end up with a sound-pack view.
uint64_t open_existing(const char *name, int flags, uint32_t access, uint32_t attributes) {
  const hle_kernel32_hooks_t &hooks = k_hooks();
  void *bytes = nullptr;
  size_t size = 0;
  if (hooks.custom_level_active && hooks.custom_level_active() && hooks.world_take_set &&
      hooks.world_take_set(name, &bytes, &size))
    return add_memory_file(bytes, size, name);

  char host[1024];
  int overlay = 0;
  const int resolved = dvh_vpath_resolve_read(hle_vpath(), name, host, sizeof host, &overlay);
  if (resolved != DVH_VPATH_OK) {
    const uint32_t error = resolved == DVH_VPATH_NOT_FOUND ? K_ERROR_FILE_NOT_FOUND : K_ERROR_PATH_NOT_FOUND;
    const void *texture = nullptr;
    uint32_t texture_size = 0;
    // The hook may recognise the name yet offer no picture; the open then fails with the error the
    // path lookup gave.
    if (hooks.missing_texture && hooks.missing_texture(name, &texture, &texture_size) && texture) {
      // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
      // asked for. The copy is needed because the picture stays the hook's, while a memory view
      // frees its bytes.
      void *copy = malloc(texture_size ? texture_size : 1);
      if (!copy) return fail(K_ERROR_NOT_ENOUGH_MEMORY, kInvalid);
      memcpy(copy, texture, texture_size);
      return add_memory_file(copy, texture_size, name);
    }
    return fail(error, kInvalid);
  }

  int kind = hooks.sound_pack_kind ? hooks.sound_pack_kind(name, access, attributes, overlay) : -1;
  // Overlay files and sound packs are opened read-only whatever access the game asked for.
  if (overlay || kind >= 0) flags = O_RDONLY;
  char menu[1024];
  const char *path = host;
  if (hooks.menu_file && hooks.menu_file(name, menu, sizeof menu)) {
    path = menu;
    // A translated menu file is served as it is, so the pack kind found for the original name must
    // not put a view over it.
    kind = -1;
  }

  int fd = open_host(path, flags);
  // A game often asks for read and write access to a file it only reads, so a read-only file or
  // file system gets a second try with O_RDONLY. A refused pipe, device or folder is -2 and gets
  // none, nor does a write-only request.
  if (fd == -1 && (flags & O_ACCMODE) == O_RDWR && (errno == EACCES || errno == EROFS))
    fd = open_host(path, O_RDONLY);
  if (fd < 0) return fail(k_errno_error(errno), kInvalid);

  // When no view can be made, control falls through and the pack is served unchanged from the
  // descriptor.
  if (kind >= 0 && hooks.sound_pack_open) {
    struct stat st;
    hle_file_view_t view{};
    if (fstat(fd, &st) == 0 && hooks.sound_pack_open(kind, overlay, fd, int64_t(st.st_size), &view))
      return add_file(fd, &view, name);
  }
  return add_file(fd, nullptr, name);
}

// Handles each disposition except OPEN_EXISTING, even when the access asked for is read-only. The
// write refusal comes first, so a protected name is neither created nor truncated.
uint64_t open_for_writing(const char *name, int flags, uint32_t disposition) {
  dvh_vpath *vpath = hle_vpath();
  if (dvh_vpath_write_refused(vpath, name)) return fail(K_ERROR_ACCESS_DENIED, kInvalid);
  char host[1024];
  const int resolved = dvh_vpath_resolve(vpath, name, disposition != 5, host, sizeof host);
  if (resolved != DVH_VPATH_OK)
    return fail(resolved == DVH_VPATH_NOT_FOUND ? K_ERROR_FILE_NOT_FOUND : K_ERROR_PATH_NOT_FOUND, kInvalid);
  // The Win32 dispositions as open flags: 1 CREATE_NEW fails on an existing file, 2 CREATE_ALWAYS
  // empties or creates, 4 OPEN_ALWAYS keeps the contents or creates, 5 TRUNCATE_EXISTING empties
  // but never creates.
  switch (disposition) {
    case 1:
      flags |= O_CREAT | O_EXCL;
      break;
    case 2:
      flags |= O_CREAT | O_TRUNC;
      break;
    case 4:
      flags |= O_CREAT;
      break;
    case 5:
      flags |= O_TRUNC;
      break;
    default:
      k_warn_once("CreateFileA disposition", "CreateFileA: disposition %u is not one of 1 to 5; refused",
                  disposition);
      return fail(K_ERROR_INVALID_PARAMETER, kInvalid);
  }
  // Emptying a save would destroy the old one before the new one is written. The game writes into
  // a temporary file instead, and the record keeps both the temporary path and the target; the old
  // save stays untouched by this open. The flags built above do not apply on this route, as
  // mkostemp opens for reading and writing.
  if ((disposition == 2 || disposition == 5) && z_is_save_name(name)) {
    struct stat st;
    // The temporary file would be created even when the save does not exist, so TRUNCATE_EXISTING
    // has to check for the target itself.
    if (disposition == 5 && stat(host, &st) != 0) return fail(k_errno_error(errno), kInvalid);
    char temp[1100];
    const int fd = open_replacement(host, temp, sizeof temp);
    if (fd < 0) return fail(k_errno_error(errno), kInvalid);
    k_handle record;
    record.kind = HLE_HANDLE_FILE;
    record.fd = fd;
    record.guest_path = strdup(name);
    record.temp_path = strdup(temp);
    record.replace_target = strdup(host);
    const uint32_t handle =
        record.guest_path && record.temp_path && record.replace_target ? k_slot_add(record) : 0;
    // Without a slot nothing would ever remove the temporary file, so it is unlinked here; free
    // accepts whichever copies are null.
    if (!handle) {
      close(fd);
      unlink(temp);
      free(record.guest_path);
      free(record.temp_path);
      free(record.replace_target);
      return fail(K_ERROR_NOT_ENOUGH_MEMORY, kInvalid);
    }
    return handle;
  }
  const int fd = open_host(host, flags);
  if (fd < 0) return fail(k_errno_error(errno), kInvalid);
  // TRUNCATE_EXISTING adds no name to the folder, so what the virtual drive knows of it still
  // holds.
  if (disposition != 5) invalidate_parent(host);
  return add_file(fd, nullptr, name);
}

}  // namespace

// To be called after the host folder has changed, as DeleteFileA does after its unlink; called
// earlier, a lookup in between could pick up the old contents again.
void k_invalidate_parent(const char *host) {
  char folder[1024];
  parent_of(host, folder, sizeof folder);
  dvh_vpath_invalidate(hle_vpath(), folder);
}

extern "C" {

// Frees the bytes even for a null view, so the caller's ownership ends with the call in each case.
int hle_memory_view(void *bytes, size_t size, hle_file_view_t *view) {
  if (!view) {
    free(bytes);
    return 0;
  }
  stream_vfile *file = stream_vfile_open_memory(bytes, size);
  if (!file) return 0;
  view_over(file, view);
  return 1;
}

int hle_sound_pack_kind(const char *guest_name, uint32_t access, uint32_t flags, int overlay) {
  return stream_vfile_kind(guest_name, access, flags, overlay);
}

// The view reads through fd without owning it, so the descriptor must stay open until the view is
// closed.
int hle_sound_pack_open(int kind, int overlay, int fd, int64_t size, hle_file_view_t *view) {
  if (!view || size < 0) return 0;
  stream_vfile *file =
      stream_vfile_open_kind(kind, overlay, fd_read, reinterpret_cast<void *>(intptr_t(fd)), uint64_t(size));
  if (!file) return 0;
  view_over(file, view);
  return 1;
}

// Only the name, access, disposition and flags are used; share mode, security attributes and
// template handle are ignored. Access with neither generic bit set opens read-only.
uint64_t k_CreateFileA(const uint32_t *args, void *) {
  K_TRACE("CreateFileA name \"%s\", access %#x, disposition %u, flags %#x",
          k_guest_text(args[0]) ? k_guest_text(args[0]) : "?", args[1], args[4], args[5]);
  const char *name = k_guest_text(args[0]);
  const uint32_t access = args[1], disposition = args[4], attributes = args[5];
  if (!name || !hle_vpath()) return fail(K_ERROR_INVALID_PARAMETER, kInvalid);
  int flags = O_RDONLY;
  if ((access & kGenericWrite) && (access & kGenericRead))
    flags = O_RDWR;
  else if (access & kGenericWrite)
    flags = O_WRONLY;
  if (disposition == 3) return open_existing(name, flags, access, attributes);
  return open_for_writing(name, flags, disposition);
}

uint64_t k_ReadFile(const uint32_t *args, void *) {
  K_TRACE("ReadFile handle %#x, buffer %#x, count %u", args[0], args[1], args[2]);
  k_handle *h = k_slot(args[0], HLE_HANDLE_FILE);
  const uint32_t buffer = args[1], count = args[2], read_out = args[3];
  if (!h) return fail(K_ERROR_INVALID_HANDLE, 0);
  // Checked before the read, so that a bad count pointer fails the call without moving the file
  // position.
  if (read_out && !k_guest_ok(read_out, 4, 1)) return fail(K_ERROR_INVALID_PARAMETER, 0);
  uint32_t done = 0;
  // A count of 0 succeeds without looking at the buffer, which may then be null.
  if (count > 0) {
    void *target = gm_ptr_checked(buffer, count, 1);
    if (!target) return fail(K_ERROR_INVALID_PARAMETER, 0);
    if (h->has_view) {
      if (!h->view.read(h->view.state, target, count, &done)) return fail(K_ERROR_READ_FAULT, 0);
    } else {
      const ssize_t got = read(h->fd, target, count);
      if (got < 0) return fail(k_errno_error(errno), 0);
      // At the end of the file read returns 0, and the call succeeds with a count of 0, which is
      // how Win32 reports the end.
      done = uint32_t(got);
    }
  }
  if (read_out) k_put32(read_out, done);
  return 1;
}

uint64_t k_WriteFile(const uint32_t *args, void *) {
  K_TRACE("WriteFile handle %#x, buffer %#x, count %u", args[0], args[1], args[2]);
  k_handle *h = k_slot(args[0], HLE_HANDLE_FILE);
  const uint32_t buffer = args[1], count = args[2], written_out = args[3];
  if (!h) return fail(K_ERROR_INVALID_HANDLE, 0);
  // Views have no write operation, and the descriptor behind one may be just /dev/null or a file
  // opened read-only.
  if (h->has_view) return fail(K_ERROR_ACCESS_DENIED, 0);
  if (written_out && !k_guest_ok(written_out, 4, 1)) return fail(K_ERROR_INVALID_PARAMETER, 0);
  uint32_t done = 0;
  if (count > 0) {
    const void *source = gm_ptr_checked(buffer, count, 0);
    if (!source) return fail(K_ERROR_INVALID_PARAMETER, 0);
    const ssize_t put = write(h->fd, source, count);
    if (put < 0) return fail(k_errno_error(errno), 0);
    // A short write is a success with the smaller count; the game has to compare it with what it
    // asked for.
    done = uint32_t(put);
  }
  if (written_out) k_put32(written_out, done);
  return 1;
}

uint64_t k_SetFilePointer(const uint32_t *args, void *) {
  K_TRACE("SetFilePointer handle %#x, distance %#x, high %#x, method %u", args[0], args[1], args[2], args[3]);
  k_handle *h = k_slot(args[0], HLE_HANDLE_FILE);
  const uint32_t low = args[1], high_ptr = args[2], method = args[3];
  if (!h) return fail(K_ERROR_INVALID_HANDLE, kInvalid);
  // Without a high half the low one is signed: 0xFFFFFFF0 moves back by 16. With a high half of 0
  // the same low value means forward by 4294967280.
  int64_t distance = int32_t(low);
  if (high_ptr) {
    // The high half is read here and overwritten with the new position below, so the pointer must
    // be writable.
    const void *p = gm_ptr_checked(high_ptr, 4, 1);
    if (!p) return fail(K_ERROR_INVALID_PARAMETER, kInvalid);
    uint32_t high;
    memcpy(&high, p, 4);
    distance = int64_t((uint64_t(high) << 32) | low);
  }
  const int origin = method == 1 ? 1 : method == 2 ? 2 : 0;
  if (method > 2)
    k_warn_once("SetFilePointer method", "SetFilePointer: method %u taken as FILE_BEGIN", method);
  int64_t position = 0;
  if (h->has_view) {
    if (!h->view.seek(h->view.state, distance, origin, &position))
      return fail(K_ERROR_NEGATIVE_SEEK, kInvalid);
    // A low half of 0xFFFFFFFF equals the failure value; a last error of 0 lets the game tell the
    // two apart.
    hle_set_last_error(0);
  } else {
    const off_t at = lseek(h->fd, off_t(distance),
                           origin == 1   ? SEEK_CUR
                           : origin == 2 ? SEEK_END
                                         : SEEK_SET);
    if (at < 0) return fail(K_ERROR_INVALID_PARAMETER, kInvalid);
    position = at;
  }
  if (high_ptr) k_put32(high_ptr, uint32_t(uint64_t(position) >> 32));
  return uint32_t(position);
}

uint64_t k_GetFileSize(const uint32_t *args, void *) {
  k_handle *h = k_slot(args[0], HLE_HANDLE_FILE);
  if (!h) return fail(K_ERROR_INVALID_HANDLE, kInvalid);
  int64_t size = 0;
  // The size has to come from the view, as the descriptor of a memory file is /dev/null and that
  // of a sound pack shows the uncorrected file.
  if (h->has_view) {
    size = h->view.size(h->view.state);
  } else {
    struct stat st;
    if (fstat(h->fd, &st) != 0) return fail(K_ERROR_INVALID_HANDLE, kInvalid);
    size = st.st_size;
  }
  if (args[1]) k_put32(args[1], uint32_t(uint64_t(size) >> 32));
  return uint32_t(size);
}

uint64_t k_GetFileTime(const uint32_t *args, void *) {
  k_handle *h = k_slot(args[0], HLE_HANDLE_FILE);
  struct stat st;
  // Times come from the descriptor even under a view, so a memory file reports those of /dev/null.
  // The first value returned, the creation time, is filled from the inode's status change time.
  if (!h || fstat(h->fd, &st) != 0) return fail(K_ERROR_INVALID_HANDLE, 0);
  if (args[1]) k_put64(args[1], filetime_of(st.st_ctim));
  if (args[2]) k_put64(args[2], filetime_of(st.st_atim));
  if (args[3]) k_put64(args[3], filetime_of(st.st_mtim));
  return 1;
}

uint64_t k_SetFileTime(const uint32_t *args, void *) {
  k_handle *h = k_slot(args[0], HLE_HANDLE_FILE);
  if (!h) return fail(K_ERROR_INVALID_HANDLE, 0);
  // UTIME_OMIT leaves a time as it is, which is what a null, unreadable or zero FILETIME gets. The
  // creation time in args[1] is not used, since futimens sets only access and modification time,
  // in that order.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  const uint32_t pointers[2] = {args[2], args[3]};
  for (int i = 0; i < 2; ++i) {
    const void *p = pointers[i] ? gm_ptr_checked(pointers[i], 8, 0) : nullptr;
    if (!p) continue;
    uint64_t filetime;
    memcpy(&filetime, p, 8);
    if (filetime == 0) continue;
    // Whole seconds move to the Unix epoch and the rest becomes nanoseconds: 116444736015000000
    // gives 1 second and 500000000 ns.
    times[i].tv_sec = time_t(int64_t(filetime / 10000000ull) - 11644473600ll);
    times[i].tv_nsec = long(filetime % 10000000ull) * 100;
  }
  if (futimens(h->fd, times) != 0) return fail(k_errno_error(errno), 0);
  return 1;
}

uint64_t k_CompareFileTime(const uint32_t *args, void *) {
  const void *a = gm_ptr_checked(args[0], 8, 0), *b = gm_ptr_checked(args[1], 8, 0);
  if (!a || !b) return 0;
  uint64_t x, y;
  memcpy(&x, a, 8);
  memcpy(&y, b, 8);
  // The first value is -1 as the game sees it in a 32-bit register.
  return x < y ? 0xFFFFFFFFu : x > y ? 1 : 0;
}

uint64_t k_GetFileAttributesA(const uint32_t *args, void *) {
  const char *path = k_guest_text(args[0]);
  if (!path || !hle_vpath()) return fail(K_ERROR_INVALID_PARAMETER, kInvalid);
  char host[1024];
  struct stat st;
  if (dvh_vpath_resolve_read(hle_vpath(), path, host, sizeof host, nullptr) != DVH_VPATH_OK ||
      stat(host, &st) != 0)
    return fail(K_ERROR_FILE_NOT_FOUND, kInvalid);
  // Read-only means that the owner's write bit is missing. A folder without it gives 0x11, a plain
  // file 0x01; 0x80, the normal attribute, is valid only alone and so stands for a writable file.
  const uint32_t readonly = (st.st_mode & S_IWUSR) ? 0 : 1;
  return S_ISDIR(st.st_mode) ? 0x10 | readonly : readonly ? 0x01 : 0x80;
}

uint64_t k_SetFileAttributesA(const uint32_t *args, void *) {
  const char *path = k_guest_text(args[0]);
  if (!path || !hle_vpath()) return 0;
  if (dvh_vpath_write_refused(hle_vpath(), path)) return fail(K_ERROR_ACCESS_DENIED, 0);
  char host[1024];
  struct stat st;
  if (dvh_vpath_resolve(hle_vpath(), path, 0, host, sizeof host) != DVH_VPATH_OK || stat(host, &st) != 0)
    return fail(K_ERROR_FILE_NOT_FOUND, 0);
  // Only the read-only bit of the attributes has an effect. Setting it removes all three write
  // bits, clearing it returns just the owner's: 0664 becomes 0444 and then 0644.
  const mode_t mode =
      (args[1] & 1) ? st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : st.st_mode | S_IWUSR;
  // A refused chmod is the game's failure to see, not a success.
  if (chmod(host, mode & 07777) != 0) return fail(k_errno_error(errno), 0);
  return 1;
}

uint64_t k_DeleteFileA(const uint32_t *args, void *) {
  K_TRACE("DeleteFileA name \"%s\"", k_guest_text(args[0]) ? k_guest_text(args[0]) : "?");
  const char *path = k_guest_text(args[0]);
  dvh_vpath *vpath = hle_vpath();
  if (!path || !vpath) return 0;
  if (dvh_vpath_write_refused(vpath, path)) return fail(K_ERROR_ACCESS_DENIED, 0);
  char host[1024];
  const int resolved = dvh_vpath_resolve(vpath, path, 0, host, sizeof host);
  if (resolved != DVH_VPATH_OK)
    return fail(resolved == DVH_VPATH_NOT_FOUND ? K_ERROR_FILE_NOT_FOUND : K_ERROR_PATH_NOT_FOUND, 0);
  if (unlink(host) != 0) return fail(k_errno_error(errno), 0);
  // The order matters: the virtual drive forgets the folder before the hook runs, so a hook that
  // looks there no longer finds the deleted name.
  invalidate_parent(host);
  if (k_hooks().file_deleted) k_hooks().file_deleted(path);
  return 1;
}

uint64_t k_SetCurrentDirectoryA(const uint32_t *args, void *) {
  const char *path = k_guest_text(args[0]);
  dvh_vpath *vpath = hle_vpath();
  char host[1024];
  struct stat st;
  // The change of folder is last in the chain, so it is tried only once the path is known to be an
  // existing folder, and a failure before it leaves the current folder as it was.
  if (!path || !vpath || dvh_vpath_resolve(vpath, path, 0, host, sizeof host) != DVH_VPATH_OK ||
      stat(host, &st) != 0 || !S_ISDIR(st.st_mode) || !dvh_vpath_chdir(vpath, path))
    return fail(K_ERROR_PATH_NOT_FOUND, 0);
  return 1;
}

uint64_t k_GetDiskFreeSpaceA(const uint32_t *args, void *) {
  const char *root = args[0] ? k_guest_text(args[0]) : "C:\\";
  dvh_vpath *vpath = hle_vpath();
  char host[1024];
  struct statvfs vfs;
  if (!root || !vpath || dvh_vpath_resolve(vpath, root, 0, host, sizeof host) != DVH_VPATH_OK ||
      statvfs(host, &vfs) != 0)
    return fail(K_ERROR_PATH_NOT_FOUND, 0);
  // Counts 4096-byte clusters, matching the 8 sectors of 512 bytes reported below. From 2 GiB up
  // the answer stays at 0x7FFFF clusters, or 2147479552 bytes, which still fits a signed 32-bit
  // number; 1 GiB gives 262144.
  const auto clusters = [](uint64_t bytes) -> uint32_t {
    return bytes >= 0x80000000ull ? 0x7FFFFu : uint32_t(bytes / 4096);
  };
  // f_bavail counts the blocks open to ordinary users, leaving out those reserved for root.
  const uint64_t free_bytes = uint64_t(vfs.f_frsize) * vfs.f_bavail;
  const uint64_t total_bytes = uint64_t(vfs.f_frsize) * vfs.f_blocks;
  if (args[1]) k_put32(args[1], 8);
  if (args[2]) k_put32(args[2], 512);
  if (args[3]) k_put32(args[3], clusters(free_bytes));
  if (args[4]) k_put32(args[4], clusters(total_bytes));
  return 1;
}

}  // extern "C"
