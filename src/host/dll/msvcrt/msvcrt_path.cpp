// Path splitting and the folder calls, on the run's virtual drive paths.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "dvh_vpath.h"
#include "gm_memory.h"
#include "hle_binding.h"
#include "lx_log.h"
#include "lx_paths.h"
#include "msvcrt_internal.h"

namespace {

// Splits path text and carries out the guest's folder, delete and rename calls on host files. The
// changing calls first go through writable_path, which turns a guest path into a host path or
// refuses it, then act on the host and call c_invalidate_parent once that succeeded. Their answer,
// 0 or 0xFFFFFFFF (-1), passes through traced. _chdir and _getcwd use the current folder held by
// the layer from hle_vpath, while splitting needs no layer at all.
enum { kPathMax = 1024 };

// Copies text[0, length) cut to size - 1 characters and terminated; nothing for a null out.
void put_part(char *out, size_t size, const char *text, size_t length) {
  if (!out) return;
  // The size must be at least 1, since size - 1 would wrap around for 0.
  if (length > size - 1) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = 0;
}

// Writes a host text with its terminator through a guest destination writable for it.
void put_guest(uint32_t va, const char *text) {
  const uint32_t size = static_cast<uint32_t>(std::strlen(text)) + 1;
  // A zero destination gets no pointer from c_buf, so an output the guest doesn't want is skipped.
  if (uint8_t *p = c_buf(va, size, 1)) std::memcpy(p, text, size);
}

// The host path of a guest path for a change: 1 when it resolves and writing is not refused.
int writable_path(dvh_vpath *layer, const char *path, int create, char *host) {
  // The tests short-circuit: a missing layer or path, or a refused write, stops before anything is
  // resolved.
  return layer && path && !dvh_vpath_write_refused(layer, path) &&
         dvh_vpath_resolve(layer, path, create, host, kPathMax) == DVH_VPATH_OK;
}

// Renames without replacing an existing name, as the Windows runtime refuses to.
int rename_no_replace(const char *from, const char *to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
  // These two errors mean that the file system or kernel lacks the no-replace flag; any other,
  // such as an existing target, is final.
  if (errno != EINVAL && errno != ENOSYS) return 0;
  struct stat st;
  // lstat doesn't follow links, so a dangling link still counts as an existing name.
  return ::lstat(to, &st) != 0 && errno == ENOENT && ::rename(from, to) == 0;
}

// The answer of a folder call, logged when tracing.
uint64_t traced(const char *call, uint32_t path_va, uint32_t answer) {
  if (c_tracing()) {
    const char *path = c_str(path_va);
    lx_log("msvcrt", "%s path %s: %d", call, path ? path : "(null)", static_cast<int32_t>(answer));
  }
  return answer;
}

}  // namespace

extern "C" {

// "C:\saves\a.b.txt" splits into "C:", "\saves\", "a.b" and ".txt". A null path gives four empty
// parts.
void msvcrt_split_path(const char *path, char *drive, char *dir, char *fname, char *ext) {
  const char *p = path ? path : "";
  size_t drive_length = 0;
  if (p[0] && p[1] == ':') drive_length = 2;
  put_part(drive, MSVCRT_MAX_DRIVE, p, drive_length);
  const char *rest = p + drive_length;
  const char *name = rest;
  for (const char *q = rest; *q; ++q)
    if (*q == '\\' || *q == '/') name = q + 1;
  put_part(dir, MSVCRT_MAX_DIR, rest, static_cast<size_t>(name - rest));
  // Searching only the name keeps a dot in a folder from starting an extension: "\a.b\c" has none.
  const char *dot = std::strrchr(name, '.');
  const size_t name_length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  put_part(fname, MSVCRT_MAX_FNAME, name, name_length);
  put_part(ext, MSVCRT_MAX_EXT, dot ? dot : "", dot ? std::strlen(dot) : 0);
}

uint64_t io__splitpath(const uint32_t *args, void *) {
  const char *path = c_str(args[0]);
  if (!path) return 0;
  char drive[MSVCRT_MAX_DRIVE], dir[MSVCRT_MAX_DIR], fname[MSVCRT_MAX_FNAME], ext[MSVCRT_MAX_EXT];
  // All parts are cut into local buffers before the first guest write, so an output overlapping
  // the path can't spoil the split.
  msvcrt_split_path(path, drive, dir, fname, ext);
  put_guest(args[1], drive);
  put_guest(args[2], dir);
  put_guest(args[3], fname);
  put_guest(args[4], ext);
  return 0;
}

uint64_t io__getcwd(const uint32_t *args, void *) {
  dvh_vpath *layer = hle_vpath();
  if (!layer) return 0;
  char text[kPathMax];
  ::snprintf(text, sizeof text, "%s", dvh_vpath_cwd(layer));
  size_t length = std::strlen(text);
  // The length test keeps the root "C:\" whole, while "C:\games\" loses its last backslash.
  if (length > 3 && text[length - 1] == '\\') text[--length] = 0;
  const uint32_t need = static_cast<uint32_t>(length) + 1;
  uint32_t buffer = args[0];
  if (!buffer) {
    // With no buffer given, the block has at least the size asked for and grows when the path
    // needs more; the guest receives its ownership.
    buffer = gm_heap_alloc(args[1] > need ? args[1] : need, 1);
    if (!buffer) return 0;
  } else if (args[1] < need) {
    return 0;
  }
  uint8_t *p = c_buf(buffer, need, 1);
  if (!p) return 0;
  std::memcpy(p, text, need);
  return buffer;
}

uint64_t io__chdir(const uint32_t *args, void *) {
  dvh_vpath *layer = hle_vpath();
  const char *path = c_str(args[0]);
  char host[kPathMax];
  // The layer changes folder last, after the path has resolved to an existing directory.
  if (!layer || !path || dvh_vpath_resolve(layer, path, 0, host, sizeof host) != DVH_VPATH_OK ||
      !dvh_fs_is_dir(host) || !dvh_vpath_chdir(layer, path))
    return traced("_chdir", args[0], 0xFFFFFFFFu);
  return traced("_chdir", args[0], 0);
}

uint64_t io__mkdir(const uint32_t *args, void *) {
  dvh_vpath *layer = hle_vpath();
  char host[kPathMax];
  // An existing name of any kind makes the call fail before the host is asked.
  if (!writable_path(layer, c_str(args[0]), 1, host) || dvh_fs_exists(host) || !dvh_fs_mkdir(host))
    return traced("_mkdir", args[0], 0xFFFFFFFFu);
  c_invalidate_parent(host);
  return traced("_mkdir", args[0], 0);
}

uint64_t io_remove(const uint32_t *args, void *) {
  dvh_vpath *layer = hle_vpath();
  char host[kPathMax];
  if (!writable_path(layer, c_str(args[0]), 0, host) || !dvh_fs_remove(host))
    return traced("remove", args[0], 0xFFFFFFFFu);
  c_invalidate_parent(host);
  return traced("remove", args[0], 0);
}

uint64_t io_rename(const uint32_t *args, void *) {
  dvh_vpath *layer = hle_vpath();
  char from[kPathMax], to[kPathMax];
  // Both names are resolved before the rename. The source is resolved with create 0, the target
  // with create 1.
  if (!writable_path(layer, c_str(args[0]), 0, from) || !writable_path(layer, c_str(args[1]), 1, to) ||
      !rename_no_replace(from, to))
    return traced("rename", args[0], 0xFFFFFFFFu);
  // The two names may lie in different folders, so both parents are invalidated.
  c_invalidate_parent(from);
  c_invalidate_parent(to);
  return traced("rename", args[0], 0);
}

}  // extern "C"
