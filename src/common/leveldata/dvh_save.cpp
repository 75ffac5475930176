#include "dvh_save.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "dvh_alloc.h"
#include "dvh_custom_level_internal.h"
#include "dvh_file_open.h"
#include "dvh_file_target.h"
#include "dvh_groff_internal.h"
#include "dvh_settings.h"
#include "dvh_stale.h"
#include "dvh_szdd.h"

using dvh::groff::rd32;

namespace {

constexpr uint32_t k_magic = 0x0ACEBABE;
constexpr uint64_t k_max_file = 64ull << 20;
constexpr uint32_t k_state_capacity = 8192;
constexpr uint32_t k_script_limit = 16u << 20;

std::atomic<int32_t> s_buffer{4 << 20};
std::atomic<dvh_save_state_provider> s_state{nullptr};
std::atomic<dvh_save_scripts_provider> s_scripts{nullptr};

void say(char *to, size_t size, const char *text) {
  if (to && size) snprintf(to, size, "%s", text);
}

// The container as the checks read it: its sections with their names.
struct Container {
  const uint8_t *b = nullptr;
  uint64_t size = 0, end = 0;
  uint32_t count = 0, names = 0;
  uint64_t names_at = 0;
  dvh_groff_ids ids{};  // name id to the offset of its first name entry

  ~Container() { free(ids.slots); }

  // Steps 1 to 5; the reason, or null. out_of_memory is set when the name lookup failed.
  const char *check(bool *out_of_memory) {
    if (size < 48 || rd32(b) != k_magic) return "it is not a scene file";
    if (rd32(b + 32) != 10) return "its container has another version";
    count = rd32(b + 8);
    if (!count || (size - 48) / 32 < count) return "its section table does not fit the file";
    uint64_t at = 48 + 32ull * count;
    int64_t buffer = s_buffer.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = rd32(b + 48 + 32ull * i + 12);
      if (int64_t(length) > buffer) return "a section is larger than the game's buffer";
      if (length > size - at) return "it is cut short";
      at += length;
    }
    names = rd32(b + 12);
    if ((size - at) / 12 < names) return "it is cut short";
    names_at = at;
    if (!dvh::groff::ids_init(&ids, names)) {
      *out_of_memory = true;
      return "it cannot be read";
    }
    for (uint32_t i = 0; i < names; ++i) {
      if (size - at < 12) return "it is cut short";
      uint32_t id = rd32(b + at), length = rd32(b + at + 4);
      if (length < 1 || length > 256 || length > size - at - 12 || b[at + 12 + length - 1] != 0)
        return "a name in it is damaged";
      dvh::groff::ids_insert(&ids, id, uint32_t(at - names_at));
      at += 12 + length;
    }
    end = at;
    return nullptr;
  }

  const char *name_of(uint32_t section) const {
    uint32_t i = dvh::groff::ids_find(&ids, rd32(b + 48 + 32ull * section));
    return i == dvh::groff::k_none ? "" : reinterpret_cast<const char *>(b + names_at + i + 12);
  }

  // The first section of a name: its data and size; false when absent.
  bool find(const char *name, const uint8_t **data, uint32_t *length) const {
    uint64_t at = 48 + 32ull * count;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t n = rd32(b + 48 + 32ull * i + 12);
      if (strcmp(name_of(i), name) == 0) {
        *data = b + at;
        *length = n;
        return true;
      }
      at += n;
    }
    return false;
  }

  const char *counts() const {
    const uint8_t *d;
    uint32_t n;
    if (!find("Header", &d, &n) || n < 1284 || rd32(d) != 22) return nullptr;
    if (find("A9AC56AE", &d, &n) && (n < 64 || (n - 64) / 4 < rd32(d + 60)))
      return "its animals do not fit their section";
    if (find("9FB57F53", &d, &n) && (n <= 75 || rd32(d + 72) > 32 || (n - 76) / 48 < rd32(d + 72)))
      return "the player's joints do not fit their section";
    return nullptr;
  }
};

// A NUL inside the bytes and a file name after the last separator of at most limit characters.
bool short_name(const uint8_t *text, uint32_t size, size_t limit, char *out, size_t out_size) {
  const void *zero = memchr(text, 0, size);
  if (!zero) return false;
  const char *name = dvh_custom_level_internal::base_name_of(reinterpret_cast<const char *>(text));
  if (strlen(name) > limit) return false;
  if (out) snprintf(out, out_size, "%s", name);
  return true;
}

const char *inspect(Container &c, dvh_save_info_t *info) {
  bool oom = false;
  if (const char *e = c.check(&oom)) return e;
  if (const char *e = c.counts()) return e;
  info->container_end = c.end;
  if (c.size - c.end >= 76 && memcmp(c.b + c.end, "DVHSAVE1", 8) == 0 && c.b[c.end + 71] == 0) {
    info->has_trailer = 1;
    memcpy(info->trailer_package, c.b + c.end + 8, 64);
    info->trailer_state = rd32(c.b + c.end + 72);
  }
  const uint8_t *d;
  uint32_t n;
  if (!c.find("Header", &d, &n) || n < 1284) return "it has no header";
  info->version = int(rd32(d));
  if (info->version < 7 || info->version > 22) return "its version is not one of this game";
  for (int i = 0; i < 5; ++i)
    if (!short_name(d + 4 + 256 * i, 256, 63, info->worlds[i], 64)) return "a world's name in it is damaged";
  if (c.find("SaveSCNName", &d, &n) && !short_name(d, n, 19, info->level, sizeof info->level))
    return "its level's name is damaged";
  if (c.find("SaveGameName", &d, &n) && (n > 64 || !memchr(d, 0, n))) return "its name is damaged";
  if (!c.find("Partitions", &d, &n) || !c.find("Hierarchy", &d, &n)) return "it has no objects";
  return nullptr;
}

// The whole file (1 byte to 64 MiB) in a dvh_alloc block, expanded when SZDD; null when it cannot.
uint8_t *read_whole(const char *path, size_t *size) {
  *size = 0;
  // A named pipe or a device in a save's place is refused at once, never waited on.
  const int fd = dvh_open_regular(path, nullptr, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  uint8_t *block = nullptr;
  size_t got = 0;
  if (fstat(fd, &st) == 0 && st.st_size > 0 && uint64_t(st.st_size) <= k_max_file &&
      (block = static_cast<uint8_t *>(dvh_alloc(uint64_t(st.st_size), 1)))) {
    while (got < size_t(st.st_size)) {
      ssize_t r = pread(fd, block + got, size_t(st.st_size) - got, off_t(got));
      if (r <= 0) break;
      got += size_t(r);
    }
  }
  close(fd);
  if (!block || got != size_t(st.st_size)) {
    free(block);
    return nullptr;
  }
  if (dvh_szdd_is(block, got)) {
    size_t expanded = 0;
    uint8_t *out = dvh_szdd_expand(block, got, &expanded);
    free(block);
    if (!out) return nullptr;
    block = out;
    got = expanded;
  }
  *size = got;
  return block;
}

// The game's finished temporary, synced, put in place by the one record commit with the
// permission bits of the save it replaces (a new save keeps those the game made it with).
bool flush_and_rename(const char *from, const char *to) {
  // Through the opener: what stands in the temporary's place now and is no file is refused.
  int fd = dvh_open_file(from, O_WRONLY, 0, nullptr, 0);
  if (fd < 0) return false;
  struct stat old;
  bool synced = !(stat(to, &old) == 0 && S_ISREG(old.st_mode)) || fchmod(fd, old.st_mode & 0777) == 0;
  if (fsync(fd) != 0) synced = false;
  if (close(fd) != 0) synced = false;
  return synced && dvh_record_commit(from, to) != 0;
}

// A save into a slot the player linked elsewhere: the finished temporary copied into a new file
// beside the file the link leads to, synced, renamed over it; the game's temporary stays for the
// caller to remove. False when any of it failed (nothing is then left beside the target).
bool copy_over(const char *from, const char *to) {
  int in = dvh_open_file(from, O_RDONLY, 0, nullptr, 0);
  if (in < 0) return false;
  char staged[PATH_MAX + 64];
  int out = dvh_record_create(to, staged, sizeof staged);
  bool ok = out >= 0;
  static thread_local uint8_t piece[1 << 16];
  while (ok) {
    errno = 0;  // an interruption is told by this read alone, never by an earlier call's errno
    const ssize_t got = read(in, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = dvh_write_all(out, piece, size_t(got)) != 0;
  }
  close(in);
  if (out < 0) return false;
  ok = ok && fsync(out) == 0;
  if (close(out) != 0) ok = false;
  if (!ok) {
    unlink(staged);
    return false;
  }
  return dvh_record_commit(staged, to) != 0;
}

// Appends the trailer and the blocks; false on any short write or a failing close.
bool append_blocks(const char *path, const char *package, uint32_t state) {
  int fd = dvh_open_file(path, O_WRONLY | O_APPEND, 0, nullptr, 0);
  if (fd < 0) return false;
  uint8_t trailer[76] = {'D', 'V', 'H', 'S', 'A', 'V', 'E', '1'};
  snprintf(reinterpret_cast<char *>(trailer + 8), 64, "%s", package);
  for (int i = 0; i < 4; ++i) trailer[72 + i] = uint8_t(state >> (8 * i));
  bool ok = dvh_write_all(fd, trailer, sizeof trailer);
  if (dvh_save_state_provider provider = s_state.load(); ok && provider) {
    uint8_t block[12 + k_state_capacity] = {'D', 'V', 'H', 'S', 'T', 'A', 'T', 'E'};
    uint32_t n = provider(block + 12, k_state_capacity);
    if (n > k_state_capacity) n = k_state_capacity;
    for (int i = 0; i < 4; ++i) block[8 + i] = uint8_t(n >> (8 * i));
    if (n) ok = dvh_write_all(fd, block, 12 + n);
  }
  if (dvh_save_scripts_provider provider = s_scripts.load(); ok && provider) {
    uint32_t length = 0;
    uint8_t *scripts = provider(&length);
    if (scripts && length >= 1 && length <= k_script_limit) {
      uint8_t head[12] = {'D', 'V', 'H', 'S', 'C', 'R', 'P', 'T'};
      for (int i = 0; i < 4; ++i) head[8 + i] = uint8_t(length >> (8 * i));
      ok = dvh_write_all(fd, head, 12) && dvh_write_all(fd, scripts, length);
    }
    free(scripts);
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

// The bytes of a loadable save with a trailer, for the block readers; null when not.
uint8_t *saved_blocks(const char *path, size_t *size, uint64_t *after) {
  uint8_t *bytes = read_whole(path, size);
  if (!bytes) return nullptr;
  dvh_save_info_t info;
  if (!dvh_save_inspect(bytes, *size, &info) || !info.has_trailer) {
    free(bytes);
    return nullptr;
  }
  *after = info.container_end + 76;
  return bytes;
}

}  // namespace

extern "C" void dvh_save_set_buffer(int32_t size) {
  s_buffer.store(size);
}
extern "C" void dvh_save_set_state(dvh_save_state_provider provider) {
  s_state.store(provider);
}
extern "C" void dvh_save_set_scripts(dvh_save_scripts_provider provider) {
  s_scripts.store(provider);
}

extern "C" int dvh_save_is_name(const char *path) {
  if (!path) return 0;
  const char *name = dvh_custom_level_internal::base_name_of(path);
  if (strncasecmp(name, "SAVEGAME.", 9) != 0) return 0;
  const char *rest = name + 9;
  if (strcasecmp(rest, "QCK") == 0) return 1;
  size_t digits = strspn(rest, "0123456789");
  return digits >= 3 && digits <= 5 && rest[digits] == '\0';
}

extern "C" int dvh_save_is_temporary(const char *path) {
  return path && strcasecmp(dvh_custom_level_internal::base_name_of(path), "temp.scx") == 0;
}

extern "C" int dvh_save_begin(const char *path, char *out, size_t size) {
  if (!path || !out) return 0;
  int folder = int(dvh_custom_level_internal::base_name_of(path) - path);
  int n = snprintf(out, size, "%.*s~save.tmp", folder, path);
  return n >= 0 && size_t(n) < size;
}

extern "C" int dvh_save_spare_temporary(const char *temporary, unsigned n, char *out, size_t size) {
  if (!temporary || !out || !size) return 0;
  const int length = snprintf(out, size, "%s.%ld.%u", temporary, long(getpid()), n);
  return length >= 0 && size_t(length) < size;
}

namespace {

// A regular file (no link, no folder) of the open folder untouched since cutoff.
bool day_old_file(DIR *dir, const char *name, time_t cutoff) {
  struct stat st;
  return fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_mtime < cutoff;
}

// The file name of a save's picture, "<save>.png": the shape of a save's name with any prefix
// (the edition's text names the saves), "NAME.QCK" or "NAME." and 3 to 5 digits; the shortest is
// "N.QCK.png".
bool preview_name(const char *file, size_t length) {
  if (length < 9 || strcmp(file + length - 4, ".png") != 0) return false;
  const char *dot = static_cast<const char *>(memrchr(file, '.', length - 4));
  if (dot == nullptr || dot == file) return false;
  const size_t n = size_t(file + length - 4 - (dot + 1));
  if (n == 3 && strncasecmp(dot + 1, "QCK", 3) == 0) return true;
  return n >= 3 && n <= 5 && strspn(dot + 1, "0123456789") == n;
}

// The pictures of saves killed before their rename left in the "previews" folder: the record
// writer's "<save>.png.tmp.PID.N" of a process that no longer runs.
void sweep_previews(const char *folder, time_t cutoff) {
  char previews[PATH_MAX];
  if (snprintf(previews, sizeof previews, "%s/previews", folder) >= int(sizeof previews)) return;
  DIR *dir = opendir(previews);
  if (!dir) return;
  while (const dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    const char *mark = strstr(name, ".png" DVH_RECORD_TEMP_MARK);
    if (!mark) continue;
    char file[sizeof entry->d_name];
    snprintf(file, sizeof file, "%.*s", int(mark - name + 4), name);
    if (preview_name(file, strlen(file)) && dvh_stale_record_name(name, file) &&
        day_old_file(dir, name, cutoff))
      unlinkat(dirfd(dir), name, 0);
  }
  closedir(dir);
}

}  // namespace

extern "C" void dvh_save_sweep(const char *folder) {
  if (!folder || !*folder) return;
  DIR *dir = opendir(folder);
  if (!dir) return;
  const time_t cutoff = time(nullptr) - 24 * 60 * 60;
  while (const dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", folder, name) >= int(sizeof path)) continue;
    if (dvh_save_is_name(name)) {
      dvh_remove_stale_temporaries(path);
      continue;
    }
    // The game's temporary, and the spare ones ("~save.tmp.PID.N") of saves that found something
    // else standing at its name.
    const bool temporary = strcmp(name, "~save.tmp") == 0 || dvh_stale_record_name(name, "~save");
    if (temporary && day_old_file(dir, name, cutoff)) unlinkat(dirfd(dir), name, 0);
  }
  closedir(dir);
  sweep_previews(folder, cutoff);
}

extern "C" int dvh_save_inspect(const void *bytes, size_t size, dvh_save_info_t *info) {
  memset(info, 0, sizeof *info);
  Container c;
  c.b = static_cast<const uint8_t *>(bytes);
  c.size = bytes ? size : 0;
  if (const char *e = inspect(c, info)) {
    snprintf(info->reason, sizeof info->reason, "%s", e);
    return 0;
  }
  return 1;
}

extern "C" int dvh_save_inspect_file(const char *path, dvh_save_info_t *info) {
  size_t size = 0;
  uint8_t *bytes = path ? read_whole(path, &size) : nullptr;
  if (!bytes) {
    memset(info, 0, sizeof *info);
    snprintf(info->reason, sizeof info->reason, "it cannot be read");
    return 0;
  }
  int ok = dvh_save_inspect(bytes, size, info);
  free(bytes);
  return ok;
}

extern "C" int dvh_save_worlds(const void *bytes, size_t size, char out[5][64]) {
  Container c;
  c.b = static_cast<const uint8_t *>(bytes);
  c.size = bytes ? size : 0;
  bool oom = false;
  const uint8_t *d;
  uint32_t n;
  if (c.check(&oom) || !c.find("Header", &d, &n) || n < 1284) return 0;
  for (int i = 0; i < 5; ++i)
    if (!short_name(d + 4 + 256 * i, 256, 63, out[i], 64)) return 0;
  return 1;
}

// The container checks, with the count checks when asked; the reason into message.
static int check_container(const void *bytes, size_t size, bool with_counts, char *message,
                           size_t message_size) {
  Container c;
  c.b = static_cast<const uint8_t *>(bytes);
  c.size = bytes ? size : 0;
  bool oom = false;
  const char *e = c.check(&oom);
  if (!e && with_counts) e = c.counts();
  say(message, message_size, e ? e : "");
  return !e;
}

extern "C" int dvh_save_container(const void *bytes, size_t size, char *message, size_t message_size) {
  return check_container(bytes, size, false, message, message_size);
}

extern "C" int dvh_save_state(const void *bytes, size_t size, char *message, size_t message_size) {
  return check_container(bytes, size, true, message, message_size);
}

extern "C" int dvh_save_belongs(const dvh_save_info_t *info, const char *package, uint32_t state,
                                char *message, size_t size) {
  say(message, size, "");
  if (!info->has_trailer) return 1;
  if (!package) package = "";
  char text[200];
  if (strcmp(info->trailer_package, package) != 0) {
    snprintf(text, sizeof text, "save incompatible with current custom level: it belongs to %s",
             info->trailer_package);
    say(message, size, text);
    return 0;
  }
  if (state != info->trailer_state) {
    snprintf(text, sizeof text, "save incompatible with current custom level: the files of %s changed since",
             package);
    say(message, size, text);
    return 0;
  }
  return 1;
}

extern "C" int dvh_save_finish(const char *final_path, const char *temp_path, const char *package,
                               dvh_save_state_of state_of, char *message, size_t size) {
  say(message, size, "");
  dvh_save_info_t info;
  const char *fail = nullptr;
  if (!dvh_save_inspect_file(temp_path, &info)) {
    say(message, size, info.reason);
    unlink(temp_path);
    return 0;
  }
  if (package && *package) {
    uint32_t state = state_of ? state_of(&info) : 0;
    if (!append_blocks(temp_path, package, state)) fail = "it could not be written whole";
  }
  // A slot the player linked elsewhere is saved through the link, so the link stays; a link to
  // nothing, or to what is no file, is not replaced.
  char target[PATH_MAX], why[PATH_MAX + 160], in_place[PATH_MAX + 200];
  if (!fail && !dvh_save_target(final_path, target, sizeof target, why, sizeof why)) {
    snprintf(in_place, sizeof in_place, "%s%s", strncmp(why, "is ", 3) == 0 ? "it " : "its link cannot be followed: ",
             why);
    fail = in_place;
  }
  // A folder (or a pipe) in the slot's place would only make the rename fail: name it.
  struct stat st;
  if (!fail && lstat(target, &st) == 0 && !S_ISREG(st.st_mode)) {
    snprintf(in_place, sizeof in_place, "%s stands in its place, not a save", dvh_file_kind(st.st_mode));
    fail = in_place;
  }
  const bool linked = !fail && strcmp(target, final_path) != 0;
  if (!fail && !(linked ? copy_over(temp_path, target) : flush_and_rename(temp_path, final_path)))
    fail = "it could not be put in place of the previous one";
  if (linked && !fail) unlink(temp_path);
  if (fail) {
    say(message, size, fail);
    unlink(temp_path);
    return 0;
  }
  return 1;
}

extern "C" uint32_t dvh_save_read_state(const char *path, uint8_t *out, uint32_t capacity) {
  size_t size = 0;
  uint64_t at = 0;
  uint8_t *bytes = path ? saved_blocks(path, &size, &at) : nullptr;
  if (!bytes) return 0;
  uint32_t n = 0;
  if (size >= at + 12 && memcmp(bytes + at, "DVHSTATE", 8) == 0) {
    uint32_t length = rd32(bytes + at + 8);
    if (length <= capacity && length <= size - at - 12) {
      memcpy(out, bytes + at + 12, length);
      n = length;
    }
  }
  free(bytes);
  return n;
}

extern "C" uint8_t *dvh_save_read_scripts(const char *path, uint32_t *out_length, char *message,
                                          size_t size) {
  *out_length = 0;
  say(message, size, "");
  size_t file_size = 0;
  uint64_t at = 0;
  uint8_t *bytes = path ? saved_blocks(path, &file_size, &at) : nullptr;
  if (!bytes) return nullptr;
  uint8_t *result = nullptr;
  if (file_size >= at + 12 && memcmp(bytes + at, "DVHSTATE", 8) == 0) {
    uint64_t length = rd32(bytes + at + 8);
    at = length > file_size - at - 12 ? file_size + 1 : at + 12 + length;
  }
  if (at <= file_size && file_size - at >= 8 && memcmp(bytes + at, "DVHSCRPT", 8) == 0) {
    char text[80];
    uint64_t length = file_size - at >= 12 ? rd32(bytes + at + 8) : 0;
    if (file_size - at < 12 || length > file_size - at - 12) {
      say(message, size, "its script block is truncated");
    } else if (length == 0 || length > k_script_limit) {
      snprintf(text, sizeof text, "its script block has a size of %u bytes", unsigned(length));
      say(message, size, text);
    } else if ((result = static_cast<uint8_t *>(dvh_alloc(length, 1)))) {
      memcpy(result, bytes + at + 12, length);
      *out_length = uint32_t(length);
    }
  }
  free(bytes);
  return result;
}
